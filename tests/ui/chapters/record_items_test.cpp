/*
 * Checks the plain functions behind the record forms, with no widgets involved. layoutItems turns
 * a JSON layout into headings and fields, personalItems adds the training officer rows to that,
 * and certificateItems lists a certificate's columns. fieldError judges one typed value against a
 * field of the kind they produce and returns either nothing or the message to show. Many layouts
 * here are malformed on purpose: they must give fewer or emptier items, not a failure.
 */
#include "ui/chapters/record_items.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// These supply the built-in texts, such as error messages and "Training officer 1". Labels from a
// layout are chosen by the language code instead, which is why personalItems and certificateItems
// take both.
const AppLocalizationsEn en;
const AppLocalizationsEt et;

QString repeated(int count)
{
    return QString(count, u'a');
}

// The cases fix the order of the checks: surrounding blanks are dropped, an empty value passes for
// number and date fields too, and the length is judged before the type. That is why 201 digits
// give the length message, although they are a whole number.
TEST(FieldError, EachTypeAndTheLengthLimit)
{
    const FieldSpec text { "surname", QStringLiteral("Surname"), "text" };
    const FieldSpec number { "tonnage", QStringLiteral("Tonnage"), "number" };
    const FieldSpec date { "born", QStringLiteral("Born"), "date" };
    const FieldSpec other { "x", QStringLiteral("X"), "colour" };
    const QString tooLong = QStringLiteral("At most 200 characters.");
    const QString badDate = QStringLiteral("Enter a date as YYYY-MM-DD.");
    const QString badNumber = QStringLiteral("Enter a whole number.");
    // Length counts characters, not QString units. Each emoji takes two UTF-16 units, so 200 of
    // them have a size() of 400 and must still pass. Number fields take the digits 0 to 9 only:
    // "٣" is a digit to QChar::isDigit and is refused all the same. A date must match as a whole,
    // so a valid first line followed by more text fails.
    const struct
    {
        const char *what;
        FieldSpec field;
        QString value;
        std::optional<QString> expected;
    } cases[] = {
        { "200 characters", text, repeated(200), std::nullopt },
        { "201 characters", text, repeated(201), tooLong },
        { "200 characters with blanks around", text, QStringLiteral("  ") + repeated(200) + QStringLiteral(" "),
          std::nullopt },
        { "200 characters outside the basic plane count once each", text, QString::fromUcs4(std::u32string(200, U'😀').c_str(), 200),
          std::nullopt },
        { "201 of them", text, QString::fromUcs4(std::u32string(201, U'😀').c_str(), 201), tooLong },
        { "201 digits in a number field are too long first", number, QString(201, u'1'), tooLong },
        { "empty", number, QString(), std::nullopt },
        { "blanks only", date, QStringLiteral("   "), std::nullopt },
        { "a whole number", number, QStringLiteral("9000"), std::nullopt },
        { "letters in a number field", number, QStringLiteral("9000t"), badNumber },
        { "a sign", number, QStringLiteral("-5"), badNumber },
        { "a fraction", number, QStringLiteral("1.5"), badNumber },
        { "Arabic-Indic digits", number, QStringLiteral("٣"), badNumber },
        { "a day", date, QStringLiteral("2024-02-29"), std::nullopt },
        { "a day with blanks around", date, QStringLiteral(" 2024-02-29 "), std::nullopt },
        { "the 30th of February", date, QStringLiteral("2024-02-30"), badDate },
        { "the 29th of February of a common year", date, QStringLiteral("2023-02-29"), badDate },
        { "month 13", date, QStringLiteral("2024-13-01"), badDate },
        { "another order", date, QStringLiteral("01.05.2024"), badDate },
        { "a line feed after", date, QStringLiteral("2024-05-01\nx"), badDate },
        { "an unknown type is text", other, QStringLiteral("anything"), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fieldError(en, c.field, c.value), c.expected);
    }
    // The same faults again, to show that the message follows the localizations passed in.
    EXPECT_EQ(fieldError(et, number, QStringLiteral("x")), QStringLiteral("Sisesta täisarv."));
    EXPECT_EQ(fieldError(et, date, QStringLiteral("2024-02-30")), QStringLiteral("Sisesta kuupäev kujul AAAA-KK-PP."));
    EXPECT_EQ(fieldError(et, text, repeated(201)), QStringLiteral("Kõige rohkem 200 märki."));
}

TEST(LayoutItems, GroupsWithHeadingsElsePlainFields)
{
    // A list under "groups" wins over "fields", so the "ignored" key must not appear. A group
    // whose fields are not a list still gives its heading, while an entry that is not an object
    // gives nothing.
    const Json grouped = Json::parse(R"({
        "groups": [
            {"et": "Isik", "en": "Person", "fields": [
                {"key": "surname", "et": "Perekonnanimi", "en": "Surname"},
                {"key": 7, "type": "number", "en": "Seven"}]},
            {"en": "", "fields": "not a list"},
            "not a group"],
        "fields": [{"key": "ignored"}]})");
    // "Seven" has no Estonian label and falls back to the English one. The numeric key 7 becomes
    // the text "7", and a missing type becomes "text".
    EXPECT_EQ(layoutItems(grouped, u"et"),
              (std::vector<LayoutItem> { FieldHeading { QStringLiteral("Isik") },
                                         FieldSpec { "surname", QStringLiteral("Perekonnanimi"), "text" },
                                         FieldSpec { "7", QStringLiteral("Seven"), "number" },
                                         FieldHeading { QString() } }));
    // Here "groups" is an object, not a list, so the plain fields are used.
    const Json plain = Json::parse(R"({"groups": {"a": 1}, "fields": [{"key": "flag", "type": "text", "et": "Lipp"},
                                      {"type": 5}, 3]})");
    // The fallback does not run the other way: asked for English, the Estonian-only "Lipp" gives
    // an empty label. A field without a key is kept with an empty one, but the bare 3 is skipped.
    EXPECT_EQ(layoutItems(plain, u"en"), (std::vector<LayoutItem> { FieldSpec { "flag", QString(), "text" },
                                                                    FieldSpec { "", QString(), "5" } }));
    for (const Json &nothing : { Json::object(), Json::array(), Json("x"), Json::parse(R"({"fields": {"key": "a"}})") })
        EXPECT_TRUE(layoutItems(nothing, u"en").empty());
}

TEST(PersonalItems, TwoTrainingOfficerRowsWithoutColumnsInTheLayout)
{
    // With no training_officers in the layout, the four known columns are used and each is
    // labelled with its own key.
    const Json layout = Json::parse(R"({"fields": [{"key": "surname", "en": "Surname"}]})");
    std::vector<LayoutItem> expected { FieldSpec { "surname", QStringLiteral("Surname"), "text" } };
    for (const char *row : { "0", "1" }) {
        // Keys count rows from 0 and headings from 1, so the fields "to.0.ship" and so on stand
        // under "Training officer 1".
        expected.emplace_back(
            FieldHeading { QStringLiteral("Training officer %1").arg(QString::fromLatin1(row).toInt() + 1) });
        for (const char *column : { "ship", "name", "occupation", "email" })
            expected.emplace_back(FieldSpec { std::string("to.") + row + "." + column, QString::fromLatin1(column), "text" });
    }
    EXPECT_EQ(personalItems(en, layout, 2, u"en"), expected);
}

TEST(PersonalItems, TheLayoutsColumnsOnlyThoseTheRowsKnow)
{
    // The order follows the layout, so email comes before name, and "phone" is dropped because the
    // rows have no such column. An empty list differs from a value that is not a list: the first
    // means no columns, the second brings back the four.
    const struct
    {
        const char *what;
        Json officers;
        std::int64_t rows;
        std::vector<LayoutItem> expected;
    } cases[] = {
        { "listed columns with their labels, unknown ones skipped",
          Json::parse(R"({"columns": [{"key": "email", "et": "E-post", "en": "Email"}, {"key": "phone", "en": "Phone"},
                                      {"key": "name", "en": "Name"}]})"),
          1,
          { FieldHeading { QStringLiteral("Praktikajuhendaja 1") }, FieldSpec { "to.0.email", QStringLiteral("E-post"), "text" },
            FieldSpec { "to.0.name", QStringLiteral("Name"), "text" } } },
        { "columns that are not a list give the four", Json::parse(R"({"columns": {"key": "email"}})"), 1,
          { FieldHeading { QStringLiteral("Praktikajuhendaja 1") }, FieldSpec { "to.0.ship", QStringLiteral("ship"), "text" },
            FieldSpec { "to.0.name", QStringLiteral("name"), "text" },
            FieldSpec { "to.0.occupation", QStringLiteral("occupation"), "text" },
            FieldSpec { "to.0.email", QStringLiteral("email"), "text" } } },
        { "an empty list gives headings only", Json::parse(R"({"columns": []})"), 2,
          { FieldHeading { QStringLiteral("Praktikajuhendaja 1") }, FieldHeading { QStringLiteral("Praktikajuhendaja 2") } } },
        { "no rows", Json::object(), 0, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The layout holds nothing but training_officers, so the expected items start with the
        // first officer's heading.
        EXPECT_EQ(personalItems(et, Json { { "training_officers", c.officers } }, c.rows, u"et"), c.expected);
    }
}

TEST(CertificateItems, AFreeCertificateIsNamedFirst)
{
    const Json layout = Json::parse(R"({"columns": [{"key": "number", "et": "Number", "en": "Number"},
                                                    {"key": "valid_to", "type": "date", "en": "Valid to"}],
                                        "name_label": {"et": "Nimetus", "en": "Name"}})");
    const std::vector<FieldSpec> columns { { "number", QStringLiteral("Number"), "text" },
                                           { "valid_to", QStringLiteral("Valid to"), "date" } };
    // A certificate that the layout lists has its name already, so only the columns are expected.
    EXPECT_EQ(certificateItems(en, layout, false, u"en"), columns);
    std::vector<FieldSpec> free { { "name", QStringLiteral("Nimetus"), "text" } };
    free.insert(free.end(), columns.begin(), columns.end());
    free[2].label = QStringLiteral("Valid to");
    EXPECT_EQ(certificateItems(et, layout, true, u"et")[0], free[0]);
    // A name_label that is text instead of a map is ignored, and the built-in "Tunnistus" takes
    // its place.
    Json unnamed = layout;
    unnamed["name_label"] = "Name";
    EXPECT_EQ(certificateItems(et, unnamed, true, u"et")[0], (FieldSpec { "name", QStringLiteral("Tunnistus"), "text" }));
    // Even an empty layout leaves a free certificate its name field, since nothing else would
    // identify it.
    EXPECT_EQ(certificateItems(en, Json::object(), true, u"en"),
              (std::vector<FieldSpec> { { "name", QStringLiteral("Certificate"), "text" } }));
}

} // namespace
} // namespace kelvora
