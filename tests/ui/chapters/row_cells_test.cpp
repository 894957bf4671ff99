/*
 * Pins down how a row of a record book is turned into text: the cell under a column, the line
 * about its signature, the message for a change that can't be applied, and the label and value
 * lines of a whole row. It also covers which rows may be opened. The tests that need a full row
 * take a fresh copy from signedRow() and alter it, so no case affects the next. A JSON column or
 * layout goes in with the row, and its keys and fill decide whether the row's own state or its
 * fields are read.
 */
#include "ui/chapters/row_cells.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

const AppLocalizations &et()
{
    return lookupAppLocalizations(u"et");
}

const AppLocalizations &en()
{
    return lookupAppLocalizations(u"en");
}

// Only 11 and 22 have a name here. The tests use 99 and 3 as ids without one.
ShipNames names()
{
    ShipNames ships;
    ships.set(11, QStringLiteral("Aurora"));
    ships.set(22, QStringLiteral("Borealis"));
    return ships;
}

// The row's own members and its fields disagree, so a text taken from the wrong place shows up:
// vesselId is 22 (Borealis) while the ship field is 11 (Aurora), and the signing day is one day
// after the row's day.
RowView signedRow()
{
    RowView row;
    row.ref = "row:7";
    row.day = "2024-05-15";
    // The times cross midnight, so 23:00 to 01:00 must count as 2 h. The legacy field holds a ship
    // id as text, while flag and nested are values that have no cell text.
    row.fields = Json::parse(R"({"day": "2024-05-15", "ship": 11, "mode": "helm", "start": "23:00", "end": "01:00",
        "note": "calm sea", "count": 3, "flag": true, "nested": {"a": 1}, "legacy": "22"})");
    row.status = "signed";
    row.signerName = "Mari Maasikas";
    row.signMethod = "offline_pin";
    row.signDay = "2024-05-16";
    row.vesselId = 22;
    return row;
}

// Three shapes of a choice: a text for each language, one text for both, and a number, which gives
// no text.
const Json choices = Json::parse(R"({"helm": {"en": "Helm", "et": "Rool"}, "auto": "Autopilot", "odd": 5})");

TEST(CellText, AppColumnsFromTheRowsStateAndCadetColumnsFromItsFields)
{
    // Changes only the status. The signer's name and the method stay in the row, so an empty cell
    // proves that the status alone hides them.
    const auto draft = [](RowView row) {
        row.status = "draft";
        return row;
    };
    const struct
    {
        const char *name;
        Json column;
        // An empty function means the row is used as signedRow() returns it.
        std::function<RowView(RowView)> change;
        const char *en, *et;
    } cases[] = {
        { "signer", { { "key", "signer" }, { "fill", "app" } }, {}, "Mari Maasikas", "Mari Maasikas" },
        { "name of a draft", { { "key", "name" }, { "fill", "app" } }, draft, "", "" },
        { "signature", { { "key", "signature" }, { "fill", "app" } }, {}, "Offline (PIN)", "Ühenduseta (PIN)" },
        { "signature of a draft", { { "key", "signature" }, { "fill", "app" } }, draft, "", "" },
        { "day", { { "key", "day" }, { "fill", "app" } }, {}, "2024-05-15", "2024-05-15" },
        { "vessel", { { "key", "ship" }, { "fill", "app" } }, {}, "Borealis", "Borealis" },
        { "unknown vessel", { { "key", "ship" }, { "fill", "app" } },
          [](RowView row) {
              // An app ship column is empty for an unknown vessel. A cadet ship column shows the
              // stored value instead, as the case with the ship id 3 expects.
              row.vesselId = 99;
              return row;
          },
          "", "" },
        { "duration past midnight", { { "key", "duration" }, { "fill", "app" } }, {}, "2 h", "2 h" },
        { "no duration for equal times", { { "key", "duration" }, { "fill", "app" } },
          [](RowView row) {
              // Equal times give an empty cell, neither 0 h nor 24 h.
              row.fields["end"] = "23:00";
              return row;
          },
          "", "" },
        { "another app key as text", { { "key", "count" }, { "fill", "app" } }, {}, "3", "3" },
        { "a cadet ship", { { "key", "ship" }, { "type", "ship" }, { "fill", "cadet" } }, {}, "Aurora", "Aurora" },
        { "a cadet ship as text", { { "key", "legacy" }, { "type", "ship" }, { "fill", "cadet" } }, {}, "Borealis",
          "Borealis" },
        { "an unknown ship as its value", { { "key", "count" }, { "type", "ship" } }, {}, "3", "3" },
        { "a choice by language", { { "key", "mode" }, { "choices", choices } }, {}, "Helm", "Rool" },
        { "a plain choice", { { "key", "mode" }, { "choices", choices } },
          [](RowView row) {
              row.fields["mode"] = "auto";
              return row;
          },
          "Autopilot", "Autopilot" },
        { "a choice whose text is a number", { { "key", "mode" }, { "choices", choices } },
          [](RowView row) {
              // The key is among the choices but its text is the number 5, so the cell is empty
              // and does not fall back to the key.
              row.fields["mode"] = "odd";
              return row;
          },
          "", "" },
        { "a value no longer a choice", { { "key", "mode" }, { "choices", choices } },
          [](RowView row) {
              // A stored value missing from the choices is shown as it is, so an old row stays
              // readable after the layout has changed.
              row.fields["mode"] = "sail";
              return row;
          },
          "sail", "sail" },
        { "choices that are a list", { { "key", "mode" }, { "choices", Json::array({ "helm" }) } }, {}, "helm", "helm" },
        { "free text", { { "key", "note" } }, {}, "calm sea", "calm sea" },
        { "absent", { { "key", "missing" } }, {}, "", "" },
        { "a truth value", { { "key", "flag" } }, {}, "", "" },
        { "a map", { { "key", "nested" } }, {}, "", "" },
        { "a column without a key", { { "fill", "cadet" } }, {}, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The check is needed because calling an empty std::function throws.
        const RowView row = c.change ? c.change(signedRow()) : signedRow();
        EXPECT_EQ(cellText(en(), c.column, row, names()), QString::fromUtf8(c.en));
        EXPECT_EQ(cellText(et(), c.column, row, names()), QString::fromUtf8(c.et));
    }
}

TEST(RowSignLine, SignerAndMethodLeftToTheirOwnColumns)
{
    RowView waiting = signedRow();
    // With an app signature column the method is left out of the line, but the waiting state must
    // still appear.
    waiting.localState = "waiting";
    RowView draft = signedRow();
    draft.status = "draft";
    // The name stays set while the signing day and method are cleared, so the empty line expected
    // for a draft shows that a name alone does not produce one.
    draft.signDay.reset();
    draft.signMethod.reset();
    const struct
    {
        const char *name;
        Json layout;
        RowView row;
        const char *en;
    } cases[] = {
        { "no app columns", Json::object(), signedRow(), "Mari Maasikas · 2024-05-16 · Offline (PIN)" },
        { "an app signer column", Json::parse(R"({"columns": [{"key": "signer", "fill": "app"}]})"), signedRow(),
          "2024-05-16 · Offline (PIN)" },
        { "a cadet signer column does not count", Json::parse(R"({"columns": [{"key": "name", "fill": "cadet"}]})"),
          signedRow(), "Mari Maasikas · 2024-05-16 · Offline (PIN)" },
        { "an app signature column", Json::parse(R"({"columns": [{"key": "signature", "fill": "app"}]})"), waiting,
          "Mari Maasikas · 2024-05-16 · on this device – waiting" },
        { "a draft", Json::object(), draft, "" },
        { "a layout that is a list", Json::array({ 1, 2 }), signedRow(), "Mari Maasikas · 2024-05-16 · Offline (PIN)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowSignLine(en(), c.layout, c.row), QString::fromUtf8(c.en));
    }
}

TEST(RowLockedText, DeletionOrChange)
{
    RowView row = signedRow();
    // Nothing is locked yet, and the text for a change is the one given.
    EXPECT_EQ(rowLockedText(row).en, QStringLiteral("Your change can't be applied – this row is already signed."));
    // The entry is reached through locked, so it needs a value before its kind can be set.
    row.locked = LocalSignature {};
    row.locked->entry.kind = "bookrow.save";
    EXPECT_EQ(rowLockedText(row).et, QStringLiteral("Sinu muudatust ei saa rakendada – see rida on juba allkirjastatud."));
    // Only this kind switches the wording from a change to a deletion; the rest of the sentence
    // stays the same.
    row.locked->entry.kind = "bookrow.delete";
    EXPECT_EQ(rowLockedText(row).en, QStringLiteral("Your deletion can't be applied – this row is already signed."));
    EXPECT_EQ(rowLockedText(row).et,
              QStringLiteral("Sinu kustutamist ei saa rakendada – see rida on juba allkirjastatud."));
}

TEST(CanOpenRow, OnlyDraftsThatAreNotUnsentReviews)
{
    const struct
    {
        const char *ref, *status;
        // Both conditions must hold: the status is draft and the ref does not start with "local:".
        // A bare UUID as ref still opens.
        bool open;
    } cases[] = {
        { "row:7", "draft", true },  { "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "draft", true },
        { "local:abc", "draft", false }, { "row:7", "signed", false }, { "row:7", "also", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ref) + " " + c.status);
        RowView row;
        row.ref = c.ref;
        row.status = c.status;
        EXPECT_EQ(canOpenRow(row), c.open);
    }
}

TEST(RowLines, CadetColumnsWithTheirLabelsAndReadableValues)
{
    // The layout mixes usable columns with ones that must yield no line: flag holds a truth value,
    // missing has no field, signer is filled by the app, one key is a number and one entry is no
    // map. Ship has no Estonian label, so its English one is expected in both languages.
    const Json layout = Json::parse(R"({"columns": [
        {"key": "day", "type": "date", "fill": "cadet", "en": "Day", "et": "Päev"},
        {"key": "ship", "type": "ship", "fill": "cadet", "en": "Ship"},
        {"key": "mode", "fill": "cadet", "en": "Mode", "choices": {"helm": {"en": "Helm", "et": "Rool"}}},
        {"key": "note", "fill": "cadet", "en": "Note"},
        {"key": "count", "fill": "cadet", "en": "Count"},
        {"key": "flag", "fill": "cadet", "en": "Flag"},
        {"key": "missing", "fill": "cadet", "en": "Missing"},
        {"key": "signer", "fill": "app", "en": "Officer"},
        {"key": 3, "fill": "cadet"},
        "stray"
    ]})");
    // A label given as a map replaces the layout's own, so Note becomes Remarks. The plain text
    // given for day is passed over and the column keeps Day.
    const Json labels = Json::parse(R"({"note": {"en": "Remarks", "et": "Märkused"}, "day": "Date"})");
    RowView row = signedRow();
    // Only this copy gets the unknown ship. The English check below takes a fresh signedRow() and
    // still expects Aurora, while the Estonian one expects the bare 99.
    row.fields["ship"] = 99;
    EXPECT_EQ(rowLines(en(), layout, &labels, names(), signedRow()),
              QStringList({ QStringLiteral("Day: 2024-05-15"), QStringLiteral("Ship: Aurora"),
                            QStringLiteral("Mode: Helm"), QStringLiteral("Remarks: calm sea"),
                            QStringLiteral("Count: 3") }));
    EXPECT_EQ(rowLines(et(), layout, &labels, names(), row),
              QStringList({ QStringLiteral("Päev: 2024-05-15"), QStringLiteral("Ship: 99"),
                            QStringLiteral("Mode: Rool"), QStringLiteral("Märkused: calm sea"),
                            QStringLiteral("Count: 3") }));
    // Fields that are a list have no keys to look up, so no line comes out, not even an empty one.
    row.fields = Json::array({ "2024-05-15" });
    EXPECT_TRUE(rowLines(en(), layout, &labels, names(), row).isEmpty());
    // A layout wrapped in a list gives no lines either. The labels pointer may be null.
    EXPECT_TRUE(rowLines(en(), Json::array({ layout }), nullptr, names(), signedRow()).isEmpty());
}

} // namespace
} // namespace kelvora
