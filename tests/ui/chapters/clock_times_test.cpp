/*
 * Pins down how clock texts are accepted, subtracted and worded. isClockTime decides which strings
 * count as a time, durationMinutes turns a start and an end into minutes or nullopt, and
 * formatMinutes words such a number. The larger checks are tables, and SCOPED_TRACE names the row
 * that failed.
 */
#include "ui/chapters/clock_times.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

TEST(ClockTime, OnlyTwoDigitHoursAndMinutesOfOneDay)
{
    // The last row spells 07:30 with Arabic-Indic digits, so a check that accepts Unicode digits
    // in general would fail here.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        { "00:00", true }, { "23:59", true }, { "09:05", true }, { "24:00", false },  { "7:30", false },
        { "07:60", false }, { "07:5", false }, { "07-30", false }, { " 07:30", false }, { "07:30\n", false },
        { "0a:30", false }, { "", false },     { "07:30:00", false }, { "٠٧:٣٠", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isClockTime(c.text), c.valid);
    }
}

TEST(DurationMinutes, PastMidnightCountsOnAndEqualOrBadTimesGiveNone)
{
    // An end before the start is read as the next day: 22:30 to 01:15 is 75 - 1350 + 1440 = 165.
    // Equal times give nullopt rather than 0 or 1440, so 1439 is the longest duration.
    const struct
    {
        const char *start, *end;
        std::optional<int> minutes;
    } cases[] = {
        { "23:00", "01:00", 120 }, { "22:30", "01:15", 165 }, { "08:00", "08:45", 45 },
        { "00:00", "23:59", 1439 }, { "00:01", "00:00", 1439 }, { "08:00", "08:00", std::nullopt },
        { "24:00", "01:00", std::nullopt }, { "07:30", "7:45", std::nullopt }, { "07:60", "08:00", std::nullopt },
        { "", "08:00", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " to " + c.end);
        EXPECT_EQ(durationMinutes(c.start, c.end), c.minutes);
    }
}

TEST(DurationMinutes, RowFieldsThatAreNotTextsGiveNone)
{
    // The pointer overload takes raw row fields, so a number, a list or a null pointer has to end
    // in nullopt and not in a JSON type error.
    const Json start = "23:00", end = "01:00", number = 2300, list = Json::array({ "23:00" });
    EXPECT_EQ(durationMinutes(&start, &end), 120);
    EXPECT_EQ(durationMinutes(&number, &end), std::nullopt);
    EXPECT_EQ(durationMinutes(&start, &list), std::nullopt);
    EXPECT_EQ(durationMinutes(nullptr, &end), std::nullopt);
    EXPECT_EQ(durationMinutes(&start, nullptr), std::nullopt);
}

TEST(FormatMinutes, HoursAndMinutesWithTheZeroPartLeftOut)
{
    const struct
    {
        int minutes;
        const char *text;
    } cases[] = {
        { 45, "45 min" }, { 120, "2 h" }, { 165, "2 h 45 min" }, { 60, "1 h" }, { 1, "1 min" }, { 1439, "23 h 59 min" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(formatMinutes(c.minutes), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace kelvora
