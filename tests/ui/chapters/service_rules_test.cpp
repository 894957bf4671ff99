/*
 * Checks the rules behind a sea-service form without building a window. A small JSON layout,
 * calculated values and typed texts go into free functions, and the tests compare the field lists,
 * labels, save results, confirmation lines and start texts that come back. The thread through the
 * cases is the pair of months and days: while both texts match the calculated pair, empty texts
 * are saved and the count stays live, and one change turns both into fixed values. The helpers at
 * the top build the inputs, and the expected values depend on how they treat missing keys.
 */
#include "ui/chapters/service_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Labels come in two forms here, an object keyed by language and a plain string, and the label
// cases cover both. "power" has no "et" entry, so an Estonian label has to fall back to the
// English one. The default position is a number, which the form has to turn into the text "3".
const Json layout = Json::parse(R"j({
    "columns": {"ship": {"et": "Laev (IMO)", "en": "Ship (IMO)"}, "power": {"en": "Engine power"},
                "position": "Position", "service": {"en": "Sea service"}, "watch": {"en": "Watch-keeping"}},
    "position_default": 3
})j");

// Works on a copy because the tests share `layout`. The switch is the top-level key "power"; the
// column label under "columns" stays, so a label alone must not bring the field back.
Json withoutPower()
{
    Json copy = layout;
    copy["power"] = "none";
    return copy;
}

// Keys that are not passed stay absent, unlike in `texts`. The tests need that difference: a
// calculated "months" without "days" is a case of its own.
OrderedMap<std::string> calc(std::initializer_list<std::pair<std::string, std::string>> items)
{
    OrderedMap<std::string> map;
    for (const auto &[key, value] : items)
        map.set(key, value);
    return map;
}

// Fills in an empty text for each service field before the given ones replace it, so the functions
// receive a complete form and a case names just the fields it cares about.
ServiceTexts texts(std::initializer_list<std::pair<std::string, QString>> items)
{
    ServiceTexts map;
    for (const std::string &key : serviceFieldKeys())
        map.set(key, QString());
    for (const auto &[key, value] : items)
        map.set(key, value);
    return map;
}

// A missing value and one that is not a string both give "<absent>". An expected "" therefore
// proves that an empty text was really saved.
std::string saved(const ServiceSave &save, std::string_view key)
{
    const Json *value = save.values.find(key);
    return value && value->is_string() ? value->get<std::string>() : "<absent>";
}

TEST(ServiceFields, PowerNoneLeavesThePowerFieldOut)
{
    EXPECT_EQ(serviceFieldsOf(&layout), serviceFieldKeys());
    // Without a layout nothing can switch a field off, so the full list is expected.
    EXPECT_EQ(serviceFieldsOf(nullptr), serviceFieldKeys());
    const Json none = withoutPower();
    EXPECT_EQ(serviceFieldsOf(&none), (std::vector<std::string>{ "imo", "position", "months", "days",
                                                                  "watch_months", "watch_days" }));
    // The word "none" inside an array is not the text "none". Such a layout must neither throw nor
    // hide the field.
    const Json notText = Json::parse(R"j({"power": ["none"]})j");
    EXPECT_EQ(serviceFieldsOf(&notText), serviceFieldKeys());
}

TEST(ServiceFields, LabelsComeFromTheColumnsWithTheUnit)
{
    // The unit word follows the requested language even when the column label falls back, as in
    // "Sea service – päevad". A key that is no service field comes back as its own label.
    const struct
    {
        const char *key;
        const char *lang;
        QString label;
    } cases[] = {
        { "imo", "et", QStringLiteral("Laev (IMO)") },
        { "power", "et", QStringLiteral("Engine power") },
        { "position", "en", QStringLiteral("Position") },
        { "months", "en", QStringLiteral("Sea service – months") },
        { "days", "et", QStringLiteral("Sea service – päevad") },
        { "watch_months", "et", QStringLiteral("Watch-keeping – kuud") },
        { "watch_days", "en", QStringLiteral("Watch-keeping – days") },
        { "other", "en", QStringLiteral("other") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(serviceFieldLabel(&layout, c.key, QString::fromLatin1(c.lang)), c.label) << c.key << c.lang;
    // With "columns" as an array there is no label to find, but the unit is still added, which
    // leaves " – months".
    const Json broken = Json::parse(R"j({"columns": ["ship"]})j");
    EXPECT_EQ(serviceFieldLabel(&broken, "months", u"en"), QStringLiteral(" – months"));
}

TEST(ServiceSave, MonthsAndDaysStayCalculatedOnlyTogether)
{
    // "watch_months" is calculated without "watch_days". The second pair is thus tested with one
    // half missing, and its days text stays empty in these cases.
    const auto calculated = calc({ { "months", "5" }, { "days", "12" }, { "watch_months", "4" } });
    // An empty saved text means that no fixed value was stored. With 5 and 12 calculated, typing 6
    // for the months saves "6" and also "12", although the days still match: a fixed month count
    // beside a live day count would not add up. Blanks around a number do not count as a change.
    const struct
    {
        const char *name;
        QString months, days, watchMonths;
        std::string savedMonths, savedDays, savedWatchMonths;
    } cases[] = {
        { "untouched", "5", "12", "4", "", "", "" },
        { "blanks around", " 5 ", "12\t", "4", "", "", "" },
        { "months changed", "6", "12", "4", "6", "12", "" },
        { "days changed", "5", "13", "4", "5", "13", "" },
        { "days emptied", "5", "", "4", "5", "", "" },
        { "both emptied", "", "", "", "", "", "" },
        { "watch typed", "5", "12", "7", "", "", "7" },
    };
    for (const auto &c : cases) {
        const ServiceSave save =
            serviceSave(calculated, texts({ { "months", c.months }, { "days", c.days }, { "watch_months", c.watchMonths } }));
        EXPECT_TRUE(save.errors.empty()) << c.name;
        EXPECT_EQ(saved(save, "months"), c.savedMonths) << c.name;
        EXPECT_EQ(saved(save, "days"), c.savedDays) << c.name;
        EXPECT_EQ(saved(save, "watch_months"), c.savedWatchMonths) << c.name;
    }
}

// A calculated value that is missing compares like an empty text. Months "5" with empty days
// therefore still counts as calculated, while days "3" breaks the pair and "5" is saved as a fixed
// value. The days themselves have no calculated value and do not qualify.
TEST(ServiceSave, OnlyMonthsCalculatedNeedsTheDaysEmpty)
{
    const auto calculated = calc({ { "months", "5" } });
    EXPECT_TRUE(isServiceCalculated(calculated, texts({ { "months", "5" } }), "months"));
    EXPECT_FALSE(isServiceCalculated(calculated, texts({ { "months", "5" } }), "days"));
    EXPECT_FALSE(isServiceCalculated(calculated, texts({ { "months", "5" }, { "days", "3" } }), "months"));
    EXPECT_EQ(saved(serviceSave(calculated, texts({ { "months", "5" }, { "days", "3" } })), "months"), "5");
    // Empty text against an empty map is no match: without a calculated value a field is not
    // calculated.
    EXPECT_FALSE(isServiceCalculated({}, texts({}), "months"));
    EXPECT_FALSE(isServiceCalculated({}, texts({}), "imo"));
}

TEST(ServiceSave, NumberFieldsTakeWholeNumbersOnly)
{
    // Digits are kept as typed after trimming, so "007" keeps its zeros. Signs, fractions and
    // exponents are refused, and so is "٣", a digit outside ASCII that a Unicode-aware digit test
    // would accept. Empty input is valid and means no value.
    const struct
    {
        QString text;
        bool refused;
        std::string value;
    } cases[] = {
        { "007", false, "007" }, { "7.5", true, "" }, { "-3", true, "" },  { "", false, "" },
        { " 12 ", false, "12" }, { "1e3", true, "" }, { "٣", true, "" }, { "+4", true, "" },
    };
    for (const auto &c : cases) {
        // One key from the sea-service pair and one from the watch pair, so that both are held to
        // the same rule.
        for (const char *key : { "months", "watch_days" }) {
            const ServiceSave save = serviceSave({}, texts({ { key, c.text } }));
            const TextPair *error = save.errors.find(key);
            EXPECT_EQ(error != nullptr, c.refused) << c.text.toStdString() << key;
            if (error)
                EXPECT_EQ(error->en, QStringLiteral("Enter a whole number."));
            else
                EXPECT_EQ(saved(save, key), c.value) << c.text.toStdString();
        }
    }
    // The position is free text, so the number rule must not reach it.
    EXPECT_TRUE(serviceSave({}, texts({ { "position", "7.5" } })).errors.empty());
}

TEST(ServiceSave, AtMost200CodePoints)
{
    // A character outside the basic plane is two UTF-16 units and one code point.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The clef takes two UTF-16 units, so 2 + 199 gives a size of 201 for 200 code points. A limit
    // that counted `size()` would refuse this text.
    const QString at200 = clef + QString(199, QLatin1Char('a'));
    ASSERT_EQ(at200.size(), 201);
    const QString at201 = at200 + QLatin1Char('b');
    for (const char *key : { "imo", "power", "position", "months" }) {
        const bool number = isServiceNumberKey(key);
        // Number fields get digits instead of letters; otherwise the whole-number error would come
        // up and the length limit would go untested.
        const ServiceSave fits = serviceSave({}, texts({ { key, number ? QString(200, QLatin1Char('7')) : at200 } }));
        EXPECT_TRUE(fits.errors.empty()) << key;
        const ServiceSave over = serviceSave({}, texts({ { key, number ? QString(201, QLatin1Char('7')) : at201 } }));
        ASSERT_TRUE(over.errors.find(key)) << key;
        EXPECT_EQ(over.errors.find(key)->en, QStringLiteral("At most 200 characters.")) << key;
        // One refused field leaves the values empty, so a caller cannot store part of a form.
        EXPECT_TRUE(over.values.empty()) << key;
    }
    // Trimming comes before counting: with its four blanks the text would have 204 code points.
    EXPECT_EQ(saved(serviceSave({}, texts({ { "position", "  " + at200 + "  " } })), "position"), at200.toStdString());
}

// An open voyage whose stored months and days equal the calculated ones, so both are counted anew
// for the chosen day. The other fields mix texts, whole numbers, a fraction, an empty text and an
// unknown key to show which of them can be confirmed.
ServiceView liveView()
{
    ServiceView view;
    view.liveFrom = "2024-01-01";
    view.open = true;
    view.fields = Json::parse(R"j({"imo": "9876543", "power": "4000", "position": "", "months": "2", "days": "5",
                                  "watch_months": 1, "watch_days": 2.5, "other": "x"})j");
    view.calculated = calc({ { "power", "4000" }, { "months", "2" }, { "days", "5" } });
    return view;
}

TEST(ServiceConfirmation, TheValuesAndLinesFollowTheChosenDay)
{
    VoyageInfo voyage;
    voyage.signOn = "2024-01-01";
    const ServiceView view = liveView();
    // Both end days count, and 30 days make a month: 1 to 30 January is 30 days, so 1 month and 0
    // days replace the stored 2 and 5.
    const JsonFields onDay = serviceFieldsOnDay(&layout, view, "2024-01-30");
    ASSERT_TRUE(onDay.find("months"));
    EXPECT_EQ(*onDay.find("months"), "1");
    EXPECT_EQ(*onDay.find("days"), "0");
    // A stored whole number stays a JSON number, while the recounted months and days are texts.
    EXPECT_EQ(*onDay.find("watch_months"), 1);
    EXPECT_FALSE(onDay.find("position")) << "an empty text is not confirmed";
    EXPECT_FALSE(onDay.find("watch_days")) << "not a whole number";
    EXPECT_FALSE(onDay.find("other"));
    // The first line shows "—" for a missing ship name and "…" for a missing sign-off. The months
    // keep their "(calculated)" mark at 1 although `view.calculated` holds 2, so the mark does not
    // need equal values.
    EXPECT_EQ(serviceLines(&layout, voyage, onDay, view.calculated, u"en"),
              (QStringList{ QStringLiteral("—, 2024-01-01 – …"), QStringLiteral("Ship (IMO): 9876543"),
                            QStringLiteral("Engine power: 4000 (calculated)"),
                            QStringLiteral("Sea service – months: 1 (calculated)"),
                            QStringLiteral("Sea service – days: 0 (calculated)"),
                            QStringLiteral("Watch-keeping – months: 1") }));
    // 31 days of January, 29 of February and 15 of March make 75, which is 2 months and 15 days.
    const JsonFields later = serviceFieldsOnDay(&layout, view, "2024-03-15");
    EXPECT_EQ(*later.find("months"), "2");
    EXPECT_EQ(*later.find("days"), "15");
}

TEST(ServiceConfirmation, PowerNoneIsLeftOutOfTheValuesAndLines)
{
    VoyageInfo voyage;
    voyage.shipName = "Aurora";
    voyage.signOn = "2024-01-01";
    voyage.signOffActual = "2024-02-01";
    const Json none = withoutPower();
    ServiceView view = liveView();
    // Closing the voyage stops the recount, so the stored "2" stays where an open voyage would
    // give "1" for the same day.
    view.open = false;
    const JsonFields onDay = serviceFieldsOnDay(&none, view, "2024-01-30");
    EXPECT_FALSE(onDay.find("power"));
    EXPECT_EQ(*onDay.find("months"), "2") << "an ended voyage keeps its count";
    const QStringList lines = serviceLines(&none, voyage, onDay, view.calculated, u"et");
    EXPECT_EQ(lines.first(), QStringLiteral("Aurora, 2024-01-01 – 2024-02-01"));
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("power")));
    // Index 2 follows the title and the IMO line, because power is switched off and the position
    // is empty.
    EXPECT_EQ(lines.at(2), QStringLiteral("Sea service – kuud: 2 (arvutatud)"));
}

TEST(ServiceCard, TitleAndSpans)
{
    VoyageInfo voyage;
    voyage.signOn = "2024-01-01";
    // Missing parts leave their separators in place here, unlike in the confirmation lines with
    // their "—" and "…".
    EXPECT_EQ(serviceVoyageTitle(voyage), QStringLiteral(" · 2024-01-01 – "));
    voyage.shipName = "Aurora";
    voyage.signOffPlanned = "2024-06-30";
    EXPECT_EQ(serviceVoyageTitle(voyage), QStringLiteral("Aurora · 2024-01-01 – 2024-06-30"));

    // Numbers and texts are mixed because both occur in stored fields. An empty half is dropped
    // together with its unit, which leaves "3 päevad".
    const Json fields = Json::parse(R"j({"months": 5, "days": "12", "watch_months": "", "watch_days": "3"})j");
    EXPECT_EQ(serviceSpan(fields, "months", "days", u"en"), QStringLiteral("5 months 12 days"));
    EXPECT_EQ(serviceSpan(fields, "watch_months", "watch_days", u"et"), QStringLiteral("3 päevad"));
    EXPECT_EQ(serviceSpan(Json::object(), "months", "days", u"en"), QString());
}

TEST(ServiceForm, StartTexts)
{
    VoyageInfo voyage;
    voyage.imo = "1234567";
    ServiceView view;
    // A stored value comes before the fallbacks. "power" is stored as an empty text and must stay
    // empty, while "imo" and "position" are absent and take the voyage's IMO and the layout's
    // default.
    view.fields = Json::parse(R"j({"months": 4, "power": ""})j");
    EXPECT_EQ(serviceStartText(&layout, voyage, view, "months"), QStringLiteral("4"));
    EXPECT_EQ(serviceStartText(&layout, voyage, view, "imo"), QStringLiteral("1234567"));
    EXPECT_EQ(serviceStartText(&layout, voyage, view, "position"), QStringLiteral("3"));
    EXPECT_EQ(serviceStartText(&layout, voyage, view, "power"), QString());
    // The calculated value is empty but present, and presence alone blocks the fallback to the
    // voyage's IMO.
    view.calculated = calc({ { "imo", "" } });
    EXPECT_EQ(serviceStartText(&layout, voyage, view, "imo"), QString()) << "a calculated IMO is not replaced";
    EXPECT_EQ(serviceStartText(nullptr, VoyageInfo {}, view, "position"), QString());
}

} // namespace
} // namespace kelvora
