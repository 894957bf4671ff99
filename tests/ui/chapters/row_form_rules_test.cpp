/*
 * Checks the rules behind the form for a row: which layout columns it offers, what it starts with
 * for stored fields, and what validateRow makes of the user's input. Input travels in two maps,
 * typed texts in texts and picked ships or choices in values, both under the column's key.
 * validateRow answers with one error for a failing column, or with the values to store when there
 * is none. The broken-rule cases start from goodRow(), which passes, and override single entries,
 * so an error can be traced to the entry that was changed.
 */
#include "ui/chapters/row_form_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Errors = std::vector<std::pair<std::string, TextPair>>;

// Each pair holds the Estonian text first and the English one second. Errors are compared as whole
// pairs, so a change of wording in either language fails the tests.
const TextPair required { QStringLiteral("Kohustuslik."), QStringLiteral("Required.") };
const TextPair chooseOne { QStringLiteral("Vali üks."), QStringLiteral("Choose one.") };
const TextPair syncFirst { QStringLiteral("Selle praktikapäeviku laevu ei ole selles seadmes veel teada – "
                                         "sünkrooni kõigepealt."),
                          QStringLiteral("No ship of this record book is known on this device yet – sync first.") };
const TextPair badDay { QStringLiteral("Sisesta kuupäev kujul AAAA-KK-PP."), QStringLiteral("Enter a date as YYYY-MM-DD.") };
const TextPair badTime { QStringLiteral("Sisesta kellaaeg kujul HH:MM."), QStringLiteral("Enter the time as HH:MM.") };
const TextPair sameTimes { QStringLiteral("Lõpuaeg peab erinema algusajast."),
                           QStringLiteral("The end time must differ from the start time.") };
const TextPair noVoyage { QStringLiteral("See päev ei jää ühegi selle praktikapäeviku reisi sisse."),
                          QStringLiteral("This day is in no voyage of this record book.") };
const TextPair notAboard { QStringLiteral("Sa ei olnud sel päeval selle laeva pardal."),
                           QStringLiteral("You were not aboard that ship on that day.") };

// The limit is put into both languages, so atMost(20) and atMost(200) tell a column's own max from
// the default.
TextPair atMost(int max)
{
    return { QStringLiteral("Kõige rohkem %1 märki.").arg(max), QStringLiteral("At most %1 characters.").arg(max) };
}

// Eight of these columns belong to the form: day, start, end, note and remark are read from texts,
// and ship, mode and weather from values. The app columns, the stray text and the column with a
// number as key are skipped. Nothing in the layout marks a column as required, yet an empty mode
// is refused and an empty weather accepted, although both are choices.
Json steeringLayout()
{
    return Json::parse(R"({"columns": [
        {"key": "day", "type": "date", "fill": "cadet", "en": "Day"},
        {"key": "ship", "type": "ship", "fill": "cadet"},
        {"key": "mode", "fill": "cadet", "choices": {"helm": {"en": "Helm"}, "auto": "Autopilot"}},
        {"key": "weather", "fill": "cadet", "choices": {"calm": "Calm"}},
        {"key": "start", "type": "time", "fill": "cadet"},
        {"key": "end", "type": "time", "fill": "cadet"},
        {"key": "note", "fill": "cadet", "max": 20},
        {"key": "remark", "fill": "cadet"},
        {"key": "signer", "fill": "app"},
        {"key": "duration", "fill": "app"},
        "stray text",
        {"key": 5, "fill": "cadet"}
    ]})");
}

// The ship's name doubles as the uuid, which keeps the voyages distinct as long as the names
// differ.
VoyageInfo voyage(std::string signOn, std::string signOff, std::int64_t ship, std::string name)
{
    VoyageInfo v;
    // Copies the name, so it must come before the move into shipName below; after that the
    // parameter no longer holds a dependable value.
    v.uuid = name;
    v.signOn = std::move(signOn);
    v.signOffActual = std::move(signOff);
    v.shipId = ship;
    v.shipName = std::move(name);
    return v;
}

// Aurora from January to March, Borealis from March to May.
std::vector<VoyageInfo> voyages()
{
    // The voyages overlap from 2024-03-01 to 2024-03-31. On 2024-03-15 either ship is accepted, on
    // 2024-05-15 only 22 is, and 2024-06-01 lies after both.
    return { voyage("2024-01-10", "2024-03-31", 11, "Aurora"), voyage("2024-03-01", "2024-05-31", 22, "Borealis") };
}

// A steering watch on Borealis that Save accepts.
RowFormInput goodRow()
{
    RowFormInput input;
    // An end before the start is accepted as the next day; only equal times are refused.
    input.texts = { { "day", QStringLiteral("2024-05-15") }, { "start", QStringLiteral("23:00") },
                    { "end", QStringLiteral("01:00") }, { "note", QString() }, { "remark", QString() } };
    // Weather is left out on purpose of the test for a good row, which expects it back as an empty
    // text, not as a missing key.
    input.values = { { "ship", 22 }, { "mode", "helm" } };
    return input;
}

// Turns the errors into a vector, whose comparison also checks their order, and so that they
// follow the layout's columns.
Errors errorsOf(const RowCheck &check)
{
    return Errors(check.errors.begin(), check.errors.end());
}

TEST(RowFormRules, AGoodRowGivesEveryColumnsValueInOrder)
{
    const RowCheck check = validateRow("steering", steeringLayout(), goodRow(), voyages(), shipNamesOf(voyages()));
    EXPECT_TRUE(check.errors.empty());
    ASSERT_TRUE(check.values);
    // Objects of ordered_json compare their keys in order, so this also checks that the values
    // come in the order of the columns.
    EXPECT_EQ(*check.values, Json::parse(R"({"day": "2024-05-15", "ship": 22, "mode": "helm", "weather": "",
        "start": "23:00", "end": "01:00", "note": "", "remark": ""})"));
}

TEST(RowFormRules, TheFirstBrokenRuleOfEachColumnInOrder)
{
    // One character over the default limit of 200. As a day it is also no date, yet the length
    // error is the one expected.
    const QString long201 = QString(201, QLatin1Char('x'));
    // 20 code points that take 40 UTF-16 units.
    QString emoji20;
    // Each pass adds one code point made of two UTF-16 units. QString::size() is 40 at the end, so
    // a limit counted with it would refuse this text at max 20.
    for (int i = 0; i < 20; ++i)
        emoji20 += QString::fromUtf8("\xF0\x9F\x9A\xA2");
    const struct
    {
        const char *name;
        // The kind of log matters for equal times: "steering" refuses 08:00 to 08:00 at the end
        // column, "cargo" accepts it.
        const char *kind;
        std::vector<std::pair<std::string, QString>> texts;
        std::vector<std::pair<std::string, Json>> values;
        // The complete list expected, so an additional error fails the case as well. A day in no
        // voyage, for example, must not also report the ship as not aboard.
        Errors errors;
        // When false, no ship names are passed. A missing ship then asks the user to sync, since
        // there is nothing to choose from.
        bool names = true;
    } cases[] = {
        { "an empty day is required", "steering", { { "day", QStringLiteral("   ") } }, {}, { { "day", required } } },
        { "a day that is no day", "steering", { { "day", QStringLiteral("2024-02-30") } }, {}, { { "day", badDay } } },
        { "length before the day's form", "steering", { { "day", long201 } }, {}, { { "day", atMost(200) } } },
        { "a day with spaces around is trimmed", "steering", { { "day", QStringLiteral(" 2024-05-15\t") } }, {}, {} },
        { "24:00 is no time", "steering", { { "start", QStringLiteral("24:00") } }, {}, { { "start", badTime } } },
        { "7:30 is no time", "steering", { { "end", QStringLiteral("7:30") } }, {}, { { "end", badTime } } },
        { "07:60 is no time", "steering", { { "start", QStringLiteral("07:60") } }, {}, { { "start", badTime } } },
        { "an empty start is required", "steering", { { "start", QString() } }, {}, { { "start", required } } },
        { "equal times are refused at the end", "steering",
          { { "start", QStringLiteral("08:00") }, { "end", QStringLiteral("08:00") } }, {}, { { "end", sameTimes } } },
        { "equal times in another log are fine", "cargo",
          { { "start", QStringLiteral("08:00") }, { "end", QStringLiteral("08:00") } }, {}, {} },
        { "no duration check over a bad start", "steering",
          { { "start", QStringLiteral("24:00") }, { "end", QStringLiteral("24:00") } }, {},
          { { "start", badTime }, { "end", badTime } } },
        { "a day in no voyage", "steering", { { "day", QStringLiteral("2024-06-01") } }, {}, { { "day", noVoyage } } },
        { "a ship not aboard that day", "steering", {}, { { "ship", 11 } }, { { "ship", notAboard } } },
        { "either ship on a day of both", "steering", { { "day", QStringLiteral("2024-03-15") } }, { { "ship", 11 } }, {} },
        { "no aboard check over a day in no voyage", "steering", { { "day", QStringLiteral("2024-06-01") } },
          { { "ship", 11 } }, { { "day", noVoyage } } },
        { "no ship chosen", "steering", {}, { { "ship", nullptr } }, { { "ship", chooseOne } } },
        { "a ship that is a text", "steering", {}, { { "ship", "22" } }, { { "ship", chooseOne } } },
        { "no ship known asks to sync", "steering", {}, { { "ship", nullptr } }, { { "ship", syncFirst } }, false },
        { "a required choice", "steering", {}, { { "mode", nullptr } }, { { "mode", chooseOne } } },
        { "a choice no longer offered", "steering", {}, { { "mode", "sail" } }, { { "mode", chooseOne } } },
        { "an optional choice may stay empty", "steering", {}, { { "weather", nullptr } }, {} },
        { "max 20 takes 20 code points", "steering", { { "note", emoji20 } }, {}, {} },
        { "max 20 refuses 21", "steering", { { "note", QString(21, QLatin1Char('n')) } }, {},
          { { "note", atMost(20) } } },
        { "200 code points by default", "steering", { { "remark", QString(200, QLatin1Char('r')) } }, {}, {} },
        { "201 code points by default", "steering", { { "remark", long201 } }, {}, { { "remark", atMost(200) } } },
        { "an optional text may be empty", "steering", { { "remark", QStringLiteral("  ") } }, {}, {} },
        { "every column's first error together", "steering",
          { { "day", QString() }, { "start", QStringLiteral("x") }, { "note", QString(21, QLatin1Char('n')) } },
          { { "ship", nullptr }, { "mode", nullptr } },
          { { "day", required }, { "ship", chooseOne }, { "mode", chooseOne }, { "start", badTime }, { "note", atMost(20) } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RowFormInput input = goodRow();
        // Replaces the entry of goodRow() under the same key; entries not named by the case keep
        // their good values.
        for (const auto &[key, text] : c.texts)
            input.texts[key] = text;
        for (const auto &[key, value] : c.values)
            input.values[key] = value;
        const ShipNames names = c.names ? shipNamesOf(voyages()) : ShipNames {};
        const RowCheck check = validateRow(c.kind, steeringLayout(), input, voyages(), names);
        EXPECT_EQ(errorsOf(check), c.errors);
        // Values exist exactly when there are no errors, so a caller never gets a partly valid
        // row.
        EXPECT_EQ(check.values.has_value(), c.errors.empty());
    }
}

TEST(RowFormRules, AMaxThatIsNoCountKeepsTheDefault)
{
    // A text, a negative number, a fraction, a list and a number too large for a signed 64-bit
    // integer are no usable limits. The last would turn into -1 if it were simply converted to
    // one.
    for (const Json &max : { Json("20"), Json(-1), Json(2.5), Json(Json::array({ 20 })),
                            Json(std::numeric_limits<std::uint64_t>::max()) }) {
        SCOPED_TRACE(max.dump());
        Json layout = Json::parse(R"({"columns": [{"key": "note", "fill": "cadet"}]})");
        layout["columns"][0]["max"] = max;
        RowFormInput input;
        // Tests both sides of the default: 200 characters pass and 201 fail. The layout has no day
        // or ship column, so empty voyages and names are enough.
        input.texts["note"] = QString(200, QLatin1Char('n'));
        EXPECT_TRUE(validateRow("cargo", layout, input, {}, {}).errors.empty());
        input.texts["note"] = QString(201, QLatin1Char('n'));
        EXPECT_EQ(errorsOf(validateRow("cargo", layout, input, {}, {})), (Errors { { "note", atMost(200) } }));
    }
}

TEST(RowFormRules, TheStartOfAFormForARowsFields)
{
    const ShipNames names = shipNamesOf(voyages());
    ShipNames oneShip;
    oneShip.set(22, QStringLiteral("Borealis"));
    const struct
    {
        const char *name;
        Json fields;
        // Refers to one of the two locals above, which therefore have to outlive the table.
        const ShipNames &names;
        // No value means that the key is absent from the input. With one known ship, a new row or
        // the unreadable "11x" starts with 22. The readable but unknown id 99 starts with nothing,
        // so a stored ship is not silently swapped for another one.
        std::optional<Json> ship, mode;
        QString note;
    } cases[] = {
        { "a new row, two ships known", Json::object(), names, std::nullopt, std::nullopt, QString() },
        { "a new row, one ship known", Json::object(), oneShip, Json(22), std::nullopt, QString() },
        { "a stored ship id", Json { { "ship", 11 }, { "mode", "auto" }, { "note", "calm sea" } }, names, Json(11),
          Json("auto"), QStringLiteral("calm sea") },
        { "a ship id as text", Json { { "ship", "11" } }, names, Json(11), std::nullopt, QString() },
        { "a ship text that is no number", Json { { "ship", "11x" } }, oneShip, Json(22), std::nullopt, QString() },
        { "an unknown ship", Json { { "ship", 99 } }, names, std::nullopt, std::nullopt, QString() },
        { "an unknown ship with one known", Json { { "ship", 99 } }, oneShip, std::nullopt, std::nullopt, QString() },
        { "a stale choice and a number note", Json { { "mode", "sail" }, { "note", 42 } }, names, std::nullopt,
          std::nullopt, QStringLiteral("42") },
        { "a choice that is a number, a note that is a map", Json { { "mode", 1 }, { "note", { { "a", 1 } } } }, names,
          std::nullopt, std::nullopt, QString() },
        { "fields that are a list", Json::array({ 11, "auto" }), names, std::nullopt, std::nullopt, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RowFormInput input = rowFormStart(steeringLayout(), c.fields, c.names);
        const auto value = [&input](const char *key) -> std::optional<Json> {
            const auto it = input.values.find(key);
            // Keeps an absent key apart from a stored JSON null, which would come back as a value
            // and fail the comparison with nullopt.
            return it == input.values.end() ? std::nullopt : std::optional(it->second);
        };
        EXPECT_EQ(value("ship"), c.ship);
        EXPECT_EQ(value("mode"), c.mode);
        // A number is turned into text, 42 into "42", while a map gives an empty text. at() throws
        // if the key is missing, so this also requires an entry for an empty note.
        EXPECT_EQ(input.texts.at("note"), c.note);
        // One entry for each text column (day, start, end, note and remark), even when the fields
        // hold nothing for it.
        EXPECT_EQ(input.texts.size(), 5u);
    }
}

TEST(RowFormRules, ColumnsOfTheCadetWithATextKeyAndTheLastShipColumn)
{
    const Json layout = steeringLayout();
    // The list holds pointers to columns, so the layout is kept in a named variable for as long as
    // they are used.
    const json::MapList columns = rowFormColumns(layout);
    std::vector<std::string> keys;
    for (const Json *column : columns)
        keys.push_back(column->at("key"));
    EXPECT_EQ(keys, (std::vector<std::string> { "day", "ship", "mode", "weather", "start", "end", "note", "remark" }));
    EXPECT_EQ(shipColumnKey(columns), "ship");
    // With two ship columns the later one, "to", is the ship column. It has choices as well, but
    // its type decides and it stays a ship.
    const Json twoShips = Json::parse(R"({"columns": [{"key": "from", "type": "ship", "fill": "cadet"},
        {"key": "to", "type": "ship", "fill": "cadet", "choices": {"a": "A"}}]})");
    EXPECT_EQ(shipColumnKey(rowFormColumns(twoShips)), "to");
    EXPECT_EQ(rowColumnKind(twoShips["columns"][1]), RowColumnKind::ship);
    const Json empty = Json::object();
    EXPECT_EQ(shipColumnKey(rowFormColumns(empty)), std::nullopt);
}

TEST(RowFormRules, HostileLayoutsGiveNoColumnsAndNoCrash)
{
    // In turn: a list as the layout, no columns, columns that are a text or a map, entries that
    // are no maps, columns not filled by the cadet, and a bare text or null as the layout.
    const Json layouts[] = {
        Json::array({ { { "key", "day" }, { "fill", "cadet" } } }),
        Json::object(),
        Json { { "columns", "day" } },
        Json { { "columns", Json::object({ { "key", "day" } }) } },
        Json { { "columns", Json::array({ 1, "day", nullptr, Json::array() }) } },
        Json { { "columns", Json::array({ { { "key", "day" } }, { { "key", "ship" }, { "fill", true } } }) } },
        Json("columns"),
        Json(nullptr),
    };
    for (const Json &layout : layouts) {
        SCOPED_TRACE(layout.dump());
        const RowCheck check = validateRow("steering", layout, goodRow(), voyages(), shipNamesOf(voyages()));
        EXPECT_TRUE(check.errors.empty());
        // Without columns there is nothing to refuse, so the check succeeds with an empty object
        // rather than without values.
        EXPECT_EQ(check.values, Json::object());
        // A stored day is not taken over when no column asks for it; the start equals an untouched
        // input.
        EXPECT_EQ(rowFormStart(layout, Json { { "day", "2024-05-15" } }, shipNamesOf(voyages())), RowFormInput {});
    }
}

TEST(RowFormRules, OddlyTypedColumnKeysAndSharedKeysDoNotCrash)
{
    // A text column under the ship column's key: the ship check reads a text and is skipped.
    const Json layout = Json::parse(R"({"columns": [
        {"key": "day", "type": "date", "fill": "cadet"},
        {"key": "ship", "type": "ship", "fill": "cadet"},
        {"key": "ship", "fill": "cadet", "type": ["time"], "choices": ["a"], "max": {"n": 1}}
    ]})");
    RowFormInput input;
    // Ship 11 was signed off on 2024-03-31, so an aboard check for this day would refuse it. None
    // is expected, because the value gathered under "ship" is the text.
    input.texts = { { "day", QStringLiteral("2024-05-15") }, { "ship", QStringLiteral("Aurora") } };
    input.values = { { "ship", 11 } };
    const RowCheck check = validateRow("steering", layout, input, voyages(), shipNamesOf(voyages()));
    EXPECT_TRUE(check.errors.empty());
    // Both columns write to the same key and the later one wins, so the text replaces 11. Its list
    // as type, list as choices and map as max are all passed over, which leaves a plain text
    // column.
    EXPECT_EQ(check.values, Json::parse(R"({"day": "2024-05-15", "ship": "Aurora"})"));
}

} // namespace
} // namespace kelvora
