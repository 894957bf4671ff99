/*
 * Pins down how days travel between QDate and their text. ymd writes a date, or a moment's local
 * date, and parseDay reads text back or returns nullopt. The tables run row by row, with
 * SCOPED_TRACE naming the row that failed.
 */
#include "ui/day.h"

#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvora {
namespace {

TEST(Day, YmdPadsYearMonthAndDay)
{
    const struct
    {
        QDate date;
        std::string text;
    } cases[] = {
        { QDate(2024, 3, 5), "2024-03-05" },
        { QDate(987, 1, 1), "0987-01-01" },
        { QDate(7, 12, 31), "0007-12-31" },
        { QDate(12345, 10, 10), "12345-10-10" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ymd(c.date), c.text);
        // Text must have exactly ten characters to read back: year 987 is padded to "0987-01-01"
        // and survives, while year 12345 gives eleven characters and parses to nullopt.
        EXPECT_EQ(parseDay(c.text), c.text.size() == 10 ? std::optional(c.date) : std::nullopt);
    }
}

TEST(Day, YmdOfAMomentIsItsLocalDay)
{
    const QDateTime lateEvening(QDate(2024, 3, 5), QTime(23, 59), Qt::LocalTime);
    EXPECT_EQ(ymd(lateEvening), "2024-03-05");
    // toUTC keeps the instant but can change the date: west of UTC, 23:59 on 5 March is already 6
    // March there. On a machine set to UTC both checks are the same.
    EXPECT_EQ(ymd(lateEvening.toUTC()), "2024-03-05") << "the local day, whatever the time's zone";
}

TEST(Day, ParseDayTakesOnlyDaysTheCalendarHas)
{
    // Length alone is not enough: "+024-05-01" has ten characters, and a lenient number parser
    // would take its sign. 2000 is a leap year because 400 divides it; 1900 is not.
    const struct
    {
        const char *text;
        std::optional<QDate> day;
    } cases[] = {
        { "2024-02-29", QDate(2024, 2, 29) },
        { "2000-02-29", QDate(2000, 2, 29) },
        { "2023-02-29", std::nullopt },
        { "1900-02-29", std::nullopt },
        { "2024-04-31", std::nullopt },
        { "2024-12-31", QDate(2024, 12, 31) },
        { "2024-01-01", QDate(2024, 1, 1) },
        { "2024-00-10", std::nullopt },
        { "2024-13-01", std::nullopt },
        { "2024-05-00", std::nullopt },
        { "2024-05-32", std::nullopt },
        { "2024-5-01", std::nullopt },
        { "2024-05-1", std::nullopt },
        { "24-05-01", std::nullopt },
        { "2024-05-01\n", std::nullopt },
        { "\n2024-05-01", std::nullopt },
        { " 2024-05-01", std::nullopt },
        { "2024-05-01 ", std::nullopt },
        { "2024/05/01", std::nullopt },
        { "2024-05-01T00:00", std::nullopt },
        { "+024-05-01", std::nullopt },
        { "2024-+5-01", std::nullopt },
        { "2024-05--1", std::nullopt },
        { "", std::nullopt },
        { "x", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDay(std::string_view(c.text)), c.day);
        EXPECT_EQ(parseDay(QString::fromUtf8(c.text)), c.day);
    }
    // Digits of other scripts are not ASCII digits.
    EXPECT_EQ(parseDay(QStringLiteral("２０２４-05-01")), std::nullopt);
    EXPECT_EQ(parseDay(QStringLiteral("٢٠٢٤-05-01")), std::nullopt);
}

} // namespace
} // namespace kelvora
