/*
 * Checks the rules behind the steering certificate's hours: minimums read from a layout, totals
 * and warnings, typed hours, and the labels of modes and sections. Hours and minimums are ordered
 * maps from a mode's key to whole hours, and warnings come from comparing the two. Layouts are
 * written as JSON text, so wrong types can be tried as easily as right ones; an unusable value
 * falls back to a default, a key or an empty text.
 */
#include "ui/chapters/cert_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Hours = OrderedMap<std::int64_t>;

Hours hours(std::initializer_list<std::pair<std::string, std::int64_t>> items)
{
    Hours map;
    for (const auto &[key, value] : items)
        map.set(key, value);
    return map;
}

// Comparing as a list checks the order of the keys along with their values.
std::vector<std::pair<std::string, std::int64_t>> listed(const Hours &map)
{
    return { map.begin(), map.end() };
}

TEST(CertMinimums, TheLayoutsWholeNumbersElseTheDefaults)
{
    using List = std::vector<std::pair<std::string, std::int64_t>>;
    const List defaults = { { "compass_day", 10 }, { "compass_night", 10 }, { "sight", 5 }, { "port", 5 } };
    // Only JSON integers count: "12", 2.5, true and 1e2, which parses as a floating-point number,
    // are passed over. A single usable entry replaces the whole set of defaults, so
    // {"compass_day": 12} leaves the other modes without a minimum. A 0 and an unfamiliar key are
    // kept.
    const struct
    {
        const char *layout;
        List minimums;
    } cases[] = {
        { "null", defaults },
        { R"({})", defaults },
        { R"({"minimums": [1, 2]})", defaults },
        { R"({"minimums": {"compass_day": "12", "sight": 2.5, "port": true}})", defaults },
        { R"({"minimums": {"compass_day": 12}})", { { "compass_day", 12 } } },
        { R"({"minimums": {"sight": 0, "other": 3, "port": "x"}})", { { "sight", 0 }, { "other", 3 } } },
        { R"({"minimums": {"port": 1e2}})", defaults },
    };
    for (const auto &c : cases) {
        const Json layout = Json::parse(c.layout);
        EXPECT_EQ(listed(certMinimums(layout.is_null() ? nullptr : &layout)), c.minimums) << c.layout;
    }
}

TEST(CertHours, NineHoursGiveTheUnderTenLineAndFourBelowMinimum)
{
    // 3 + 3 + 2 + 1 = 9, one short of the 10 hours in total, and each mode is below its own
    // minimum as well.
    const Hours typed = hours({ { "compass_day", 3 }, { "compass_night", 3 }, { "sight", 2 }, { "port", 1 } });
    const Hours minimums = certMinimums(nullptr);
    EXPECT_EQ(certTotal(typed), 9);
    EXPECT_EQ(certTotalLine(9, u"en"), QStringLiteral("Total at the wheel: 9 h"));
    // Just one mode gets a label, so the other warnings show the bare key.
    OrderedMap<QString> labels;
    labels.set("compass_day", QStringLiteral("1 By compass, day"));
    const QStringList warnings = certWarnings(typed, minimums, labels, u"en");
    EXPECT_EQ(warnings,
              (QStringList{ QStringLiteral("Under 10 hours at the wheel in total (9 h). The master may still sign on "
                                           "the device; the record book notes it."),
                            QStringLiteral("1 By compass, day: under the recommended minimum of 10 h"),
                            QStringLiteral("compass_night: under the recommended minimum of 10 h"),
                            QStringLiteral("sight: under the recommended minimum of 5 h"),
                            QStringLiteral("port: under the recommended minimum of 5 h") }));
    // Hours equal to the minimum are enough.
    EXPECT_EQ(certWarnings(hours({ { "compass_day", 10 }, { "compass_night", 10 }, { "sight", 5 }, { "port", 5 } }),
                           minimums, labels, u"et"),
              QStringList());
    EXPECT_EQ(underMinimums({}, minimums), steeringModes()) << "absent hours count 0";
    // An absent mode counts as 0 hours, which is not under a minimum of 0.
    EXPECT_EQ(underMinimums({}, hours({ { "sight", 0 } })), std::vector<std::string>{});
}

TEST(CertHours, TypedTextsAndTheRangeSigningTakes)
{
    // Reading a text and accepting it for signing are separate steps: "1000" reads as 1000 but
    // lies above the limit of 999. Nineteen nines exceed the largest 64-bit value, about 9.22e18,
    // and give no number, as does a digit outside ASCII.
    const struct
    {
        QString text;
        std::optional<std::int64_t> hours;
        bool signable;
    } cases[] = {
        { "0", 0, true },         { "999", 999, true },         { " 12 ", 12, true },         { "1000", 1000, false },
        { "", std::nullopt, false }, { "-1", std::nullopt, false }, { "1.5", std::nullopt, false },
        { "٣", std::nullopt, false }, { QString(19, QLatin1Char('9')), std::nullopt, false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(certHoursOf(c.text), c.hours) << c.text.toStdString();
        EXPECT_EQ(isCertHours(certHoursOf(c.text)), c.signable) << c.text.toStdString();
    }
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The sum stops at the largest value instead of overflowing.
    EXPECT_EQ(certTotal(hours({ { "compass_day", most }, { "sight", most } })), most);
}

TEST(CertLabels, TheOxuSummaryReplacesTheFieldTexts)
{
    // Of the five entries two remain, in layout order: a key must be text, start with "hours." and
    // name a known mode. The prefix is cut off.
    const Json layout = Json::parse(R"j({"hours_unit": {"en": "h"}, "fields": [
        {"key": "hours.sight", "no": 3, "en": "Sight", "et": "Nägemine"},
        {"key": "day"}, "text", {"key": "hours.unknown"}, {"key": 7},
        {"key": "hours.compass_day", "en": "Compass, day"}]})j");
    const auto fields = certHourFields(layout);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "sight");
    EXPECT_EQ(fields[1].first, "compass_day");
    // The field's number precedes its text when there is one; without a field the key itself is
    // the label.
    EXPECT_EQ(certLabel("sight", fields[0].second, nullptr, u"et"), QStringLiteral("3 Nägemine"));
    EXPECT_EQ(certLabel("compass_day", fields[1].second, nullptr, u"en"), QStringLiteral("Compass, day"));
    EXPECT_EQ(certLabel("port", nullptr, nullptr, u"en"), QStringLiteral("port"));

    const Json oxu = Json::parse(R"j({"cert_layout": "oxu", "summary": {"modes": {
        "sight": {"en": "Visual", "et": "Visuaalne"}, "compass_day": "plain"}}})j");
    const Json *summary = oxuSummary(oxu);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(certLabel("sight", fields[0].second, summary, u"et"), QStringLiteral("Visuaalne"));
    EXPECT_EQ(certLabel("compass_day", fields[1].second, summary, u"en"), QStringLiteral("Compass, day"))
        << "only a map replaces the label";
    EXPECT_EQ(certLabel("port", nullptr, summary, u"en"), QStringLiteral("port"));
    // A summary counts only if it is a map and the layout is "oxu".
    EXPECT_EQ(oxuSummary(Json::parse(R"j({"cert_layout": "oxu", "summary": "x"})j")), nullptr);
    EXPECT_EQ(oxuSummary(Json::parse(R"j({"cert_layout": "other", "summary": {}})j")), nullptr);
    EXPECT_EQ(oxuSummary(Json::array()), nullptr);
}

TEST(CertLabels, SectionTitleByLanguage)
{
    // The Estonian part is not a map, so its title comes from the English one.
    const Json entry = Json::parse(R"j({"cert_en": {"title": "Steering certificate"}, "cert_et": "broken"})j");
    EXPECT_EQ(certSectionTitle(entry, u"en"), QStringLiteral("Steering certificate"));
    EXPECT_EQ(certSectionTitle(entry, u"et"), QStringLiteral("Steering certificate"));
    EXPECT_EQ(certSectionTitle(Json::object(), u"en"), QString());
    // Without a unit no trailing space is left.
    EXPECT_EQ(certValue(5, QString()), QStringLiteral("5"));
    EXPECT_EQ(certValue(5, QStringLiteral("h")), QStringLiteral("5 h"));
}

} // namespace
} // namespace kelvora
