/*
 * Fixes the Estonian and English wording that forms show. statusChipText and localLabel turn
 * status codes into words, signLine joins the parts of a signature, and stateNotes lists reasons
 * for caution about a row. layoutText and columnLabel pick a text out of layout JSON, with English
 * as the fallback. The tables run both languages over the same input, except the one for
 * layoutText, which names its language in the row.
 */
#include "ui/chapters/form_texts.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/local_label.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Text = std::optional<std::string>;

const AppLocalizations &et()
{
    return lookupAppLocalizations(u"et");
}

const AppLocalizations &en()
{
    return lookupAppLocalizations(u"en");
}

TEST(StatusChipText, EveryStatusInBothLanguages)
{
    // Codes match by exact spelling, so "Signed" is not "signed" and comes back unchanged, as
    // "check" does. An empty status reads the same as "open".
    const struct
    {
        const char *status;
        const char *et, *en;
    } cases[] = {
        { "signed", "allkirjastatud", "signed" },
        { "also", "ka allkirjastatud", "also signed" },
        { "corrected", "parandatud", "corrected" },
        { "draft", "mustand", "draft" },
        { "none", "täitmata", "not filled in" },
        { "open", "allkirjastamata", "not signed" },
        { "", "allkirjastamata", "not signed" },
        { "check", "check", "check" },
        { "Signed", "Signed", "Signed" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(statusChipText(et(), QString::fromUtf8(c.status)), QString::fromUtf8(c.et));
        EXPECT_EQ(statusChipText(en(), QString::fromUtf8(c.status)), QString::fromUtf8(c.en));
    }
}

TEST(LocalLabel, EveryStateInBothLanguages)
{
    // Unlike the chip, an unknown state is not echoed: "other" reads as sent. A new state
    // therefore needs its own wording, or users would be told that it has been sent.
    const struct
    {
        const char *state;
        const char *et, *en;
    } cases[] = {
        { "waiting", "selles seadmes – ootab saatmist", "on this device – waiting" },
        { "check", "selles seadmes – kontrollimisel", "on this device – check" },
        { "pending", "selles seadmes – ootel", "on this device – pending" },
        { "sent", "selles seadmes – saadetud", "on this device – sent" },
        { "other", "selles seadmes – saadetud", "on this device – sent" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(localLabel(et(), QString::fromUtf8(c.state)), QString::fromUtf8(c.et));
        EXPECT_EQ(localLabel(en(), QString::fromUtf8(c.state)), QString::fromUtf8(c.en));
    }
}

TEST(SignLine, PartsInOrderWithTheEmptyOnesLeftOut)
{
    // The fields follow the argument order, but the finished line runs signer, day, method, local
    // state. A method without a known name, such as "telepathy", is dropped and not printed.
    const struct
    {
        const char *name;
        // nullopt and an empty text count alike: the part goes, and its separator with it.
        Text day, localState, method, signer;
        // English comes first here, the reverse of the two tables above. Both are plain char
        // pointers, so a swapped pair would still compile.
        const char *en, *et;
    } cases[] = {
        { "only a day", "2024-05-01", {}, {}, {}, "2024-05-01", "2024-05-01" },
        { "all four", "2024-05-01", "waiting", "offline_pin", "Mari Maasikas",
          "Mari Maasikas · 2024-05-01 · Offline (PIN) · on this device – waiting",
          "Mari Maasikas · 2024-05-01 · Ühenduseta (PIN) · selles seadmes – ootab saatmist" },
        { "empty signer and unknown method", "2024-05-01", {}, "telepathy", "", "2024-05-01", "2024-05-01" },
        { "a sent state without a day", {}, "sent", "card", {}, "ID card · on this device – sent",
          "ID-kaart · selles seadmes – saadetud" },
        { "an empty local state", "", "", {}, "Jaan", "Jaan", "Jaan" },
        { "nothing", {}, {}, {}, {}, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signLine(en(), c.day, c.localState, c.method, c.signer), QString::fromUtf8(c.en));
        EXPECT_EQ(signLine(et(), c.day, c.localState, c.method, c.signer), QString::fromUtf8(c.et));
    }
}

TEST(StateNotes, LockedTextThenTheWaitingCountInItsOneOrManyForm)
{
    const LocalSignature sig;
    // The caller supplies this sentence and stateNotes passes it through untranslated, which is
    // why the Estonian rows expect the same English text.
    const QString locked = QStringLiteral("Your change can't be applied – this row is already signed.");
    const struct
    {
        const char *name;
        bool locked;
        // One and many have separate sentences, in Estonian "allkiri – see" against "allkirja –
        // need". Eleven guards against choosing the form by the last digit.
        std::size_t waiting;
        QStringList en, et;
    } cases[] = {
        { "neither", false, 0, {}, {} },
        { "locked alone", true, 0, { locked }, { locked } },
        { "one waiting", false, 1,
          { QStringLiteral("1 signature on this device still to be sent – will be kept as also signed") },
          { QStringLiteral("Selles seadmes on veel saatmata 1 allkiri – see säilib kui „ka allkirjastatud“") } },
        { "two waiting", false, 2,
          { QStringLiteral("2 signatures on this device still to be sent – will be kept as also signed") },
          { QStringLiteral("Selles seadmes on veel saatmata 2 allkirja – need säilivad kui „ka allkirjastatud“") } },
        { "locked and eleven waiting", true, 11,
          { locked, QStringLiteral("11 signatures on this device still to be sent – will be kept as also signed") },
          { locked,
            QStringLiteral("Selles seadmes on veel saatmata 11 allkirja – need säilivad kui „ka allkirjastatud“") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The notes depend on how many signatures wait and not on what they hold, so copies of one
        // default signature will do.
        const std::vector<LocalSignature> waiting(c.waiting, sig);
        EXPECT_EQ(stateNotes(en(), c.locked, locked, waiting), c.en);
        EXPECT_EQ(stateNotes(et(), c.locked, locked, waiting), c.et);
    }
}

TEST(LayoutText, MapsByLanguageThenEnglishAndNothingElse)
{
    // English stands in for a missing Estonian text, but Estonian does not stand in for English. A
    // plain text serves both languages. Numbers give an empty string here, although the COLREG
    // headings print them, and a map nested under a language is not searched further.
    const struct
    {
        const char *name;
        Json value;
        const char *lang;
        const char *expected;
    } cases[] = {
        { "English fallback in Estonian", { { "en", "Day" } }, "et", "Day" },
        { "no English fallback for Estonian alone", { { "et", "Päev" } }, "en", "" },
        { "own language first", { { "en", "Day" }, { "et", "Päev" } }, "et", "Päev" },
        { "plain text", "Ship", "et", "Ship" },
        { "a number", 42, "en", "" },
        { "a list", Json::array({ "Day", "Päev" }), "en", "" },
        { "a map under the language", { { "en", { { "en", "Day" } } } }, "en", "" },
        { "null", nullptr, "en", "" },
        { "true", true, "en", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layoutText(c.value, QString::fromUtf8(c.lang)), QString::fromUtf8(c.expected));
    }
}

TEST(ColumnLabel, TheChapterLabelWinsOnlyWhenItIsAMap)
{
    // A chapter label is found by the column's key and replaces the column's own texts as a whole.
    // With just "Harbour" in English, Estonian therefore shows "Harbour" and not the column's
    // "Sadam".
    const Json column = { { "key", "port" }, { "en", "Port" }, { "et", "Sadam" } };
    const struct
    {
        const char *name;
        Json column;
        // An entry has to be a map to win; the plain text "Harbour" is passed over, although
        // layoutText would accept it. The number key 7 does not match the label stored under "7",
        // so that column keeps "Seven".
        std::optional<Json> labels;
        const char *en, *et;
    } cases[] = {
        { "no labels", column, std::nullopt, "Port", "Sadam" },
        { "a map label", column, Json { { "port", { { "en", "Harbour" }, { "et", "Kai" } } } }, "Harbour", "Kai" },
        { "a map label without Estonian", column, Json { { "port", { { "en", "Harbour" } } } }, "Harbour",
          "Harbour" },
        { "a plain text label is passed over", column, Json { { "port", "Harbour" } }, "Port", "Sadam" },
        { "a label for another key", column, Json { { "cargo", { { "en", "Cargo" } } } }, "Port", "Sadam" },
        { "labels that are a list", column, Json::array({ "port" }), "Port", "Sadam" },
        { "a column key that is a number", Json { { "key", 7 }, { "en", "Seven" } },
          Json { { "7", { { "en", "Number" } } } }, "Seven", "Seven" },
        { "a column that is a list", Json::array({ "port" }), Json { { "port", { { "en", "Harbour" } } } }, "",
          "" },
        { "a column without texts", Json { { "key", "port" } }, std::nullopt, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Points into the table row, which c refers to, so it stays valid for both calls. A null
        // pointer stands for a chapter without labels.
        const Json *labels = c.labels ? &*c.labels : nullptr;
        EXPECT_EQ(columnLabel(c.column, u"en", labels), QString::fromUtf8(c.en));
        EXPECT_EQ(columnLabel(c.column, u"et", labels), QString::fromUtf8(c.et));
    }
}

} // namespace
} // namespace kelvora
