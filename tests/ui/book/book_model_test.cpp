/*
 * Checks the functions that turn a package and the local entry log into what the book screen
 * shows: the task tree, the current voyage, the familiarisation rules, the texts of signing
 * requests, chapter lines and row texts. Most cases copy a base package, change a few JSON fields,
 * wrap it in a PackageView and, where signatures matter, combine it with built log entries in a
 * BookLocalState. The functions under test are then called directly, without a screen. Several
 * packages are malformed on purpose, to pin down which parts are dropped and which still give a
 * line.
 */
#include "ui/book/book_model.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "support/base_package.h"
#include "support/entry_builder.h"
#include "ui/book/book_row.h"
#include "ui/log_watch.h"
#include "ui/ready_badge.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using test::logOf;

// The voyage that the entry builders use by default. Entries for any other voyage must not count
// as signatures on this ship.
const std::string star = test::starVoyage;
const AppLocalizationsEn en;
const AppLocalizationsEt et;

// Builds one familiarisation signature covering all the given items. Passing another voyage makes
// the same signature belong to a different ship, which the lock table below relies on.
EntryBuilder signItems(std::vector<std::string> items, std::string voyage = star)
{
    return test::entry("familiarisation.sign", { { "book", "deck" }, { "item_ids", std::move(items) } })
        .voyage(std::move(voyage))
        .day("2024-04-10")
        .signedByUser(77);
}

EntryBuilder setMusterEntry(std::string voyage = star)
{
    return test::entry("muster.set", { { "book", "deck" }, { "boat_station", "Boat 2" }, { "fire_station", "Deck A" } })
        .voyage(std::move(voyage))
        .day("2024-04-10")
        .signedByUser(77);
}

// Unlike the two builders above, this one is fixed to the star voyage, because its test does not
// vary the ship.
EntryBuilder signTaskEntry(std::vector<std::string> tasks)
{
    return test::entry("task.sign", { { "book", "deck" }, { "task_nos", std::move(tasks) }, { "remark", "" },
                                      { "override_reason", "" } })
        .voyage(star)
        .day("2024-04-10")
        .signedByUser(77);
}

TEST(BookTree, WalksPartsFunctionsCompetencesGroupsAndTasks)
{
    Json package = test::basePackage();
    Json &structure = package["books"]["deck"]["structure"];
    structure["parts"][0]["title_et"] = "Navigatsioon";
    // A numeric section becomes a prefix with a full stop, giving "1. Navigation at the
    // operational level", whereas the competence below has its number followed by a space only.
    structure["parts"][0]["functions"][0]["section"] = 1;
    Json &competence = structure["parts"][0]["functions"][0]["competences"][0];
    // This second group has a number but an empty text. Its task 1.4 must still appear, which the
    // children list and the flattened numbers both check.
    competence["groups"].push_back({ { "no", "1.b" }, { "en", "" }, { "tasks", { { { "no", "1.4" }, { "en", "Steer" } } } } });
    const PackageView view(package);

    const std::vector<book::TreeNode> tree = book::bookTree(view, "deck", u"en");
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].title, "Navigation");
    EXPECT_EQ(book::bookTree(view, "deck", u"et")[0].title, "Navigatsioon");
    const book::TreeNode &function = tree[0].children.at(0);
    EXPECT_EQ(function.title, "1. Navigation at the operational level");
    const book::TreeNode &shown = function.children.at(0);
    EXPECT_EQ(shown.title, "1 Plan and conduct a passage");
    // The group with an empty text has no line of its own; its task stays under the competence.
    QStringList children;
    for (const book::TreeNode &child : shown.children)
        children << child.title;
    EXPECT_EQ(children, (QStringList { "1.a Passage plan", "Prepare a passage plan", "Keep a lookout",
                                       "Check the charts", "Steer" }));
    // taskNodes flattens the tree and skips the heading nodes. The result has to keep the
    // structure order and include 1.4, although that task has no group line above it.
    std::vector<std::string> numbers;
    for (const book::TreeNode *task : book::taskNodes(tree))
        numbers.push_back(task->key.toStdString());
    EXPECT_EQ(numbers, (std::vector<std::string> { "1.1", "1.2", "1.3", "1.4" }));
}

TEST(BookTree, HostileStructuresGiveWhatCanBeReadOrTheViewsError)
{
    struct Case
    {
        const char *name;
        Json parts;
        std::size_t tasks;
    };
    // Builds 200 nested levels without recursion: each round adds one object to the current array
    // and then moves the pointer to that object's own "functions" array. The pointer stays valid
    // because an array never grows again once the pointer has moved into it.
    Json deep = Json::array();
    Json *at = &deep;
    for (int level = 0; level < 200; ++level) {
        at->push_back({ { "functions", Json::array() } });
        at = &(*at)[0]["functions"];
    }
    // The count is the number of tasks expected when the tree can be read. Wrong types give none,
    // while the task numbered 1e300 still counts as one because only its number is odd.
    const std::vector<Case> cases = {
        { "parts not a list", "parts", 0 },
        { "functions a number", Json::array({ { { "functions", 5 } } }), 0 },
        { "lists of numbers", Json::array({ 1, 2, { { "functions", { 3, nullptr } } } }), 0 },
        { "deep nesting", deep, 0 },
        { "a huge task number", Json::parse(R"([{"functions":[{"competences":[{"groups":[{"tasks":[{"no":1e300}]}]}]}]}])"), 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        package["books"]["deck"]["structure"]["parts"] = c.parts;
        const PackageView view(package);
        // Two outcomes pass: a tree with the expected number of tasks, or a DocumentError. An
        // exception of another type is not caught here and fails the test.
        try {
            EXPECT_EQ(book::taskNodes(book::bookTree(view, "deck", u"en")).size(), c.tasks);
        } catch (const json::DocumentError &) {
            // The screen shows its section error for this.
        }
    }
}

TEST(CurrentVoyage, OnlyTheActiveVoyageOfThisBookOrOfNoBook)
{
    struct Case
    {
        const char *name;
        std::string book;
        std::string day;
        std::optional<std::string> voyage;
    };
    // The book is written into the voyage and the day is the date asked about. The voyage is
    // returned for this book or for no book, and withheld when it belongs to another book or the
    // day lies before the sign-on.
    const std::vector<Case> cases = {
        { "this book", "deck", "2024-05-01", star },
        { "no book", "", "2024-05-01", star },
        { "another book", "engine", "2024-05-01", std::nullopt },
        { "before the sign-on", "deck", "2024-03-01", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        package["voyages"][0]["book"] = c.book;
        const PackageView view(package);
        EXPECT_EQ(book::currentVoyage(voyages(view, {}), "deck", c.day), c.voyage);
    }
}

// The task lock and the folding of the familiarisation are two rules: with no voyage or no
// items the tasks are open, but nothing is folded.
TEST(FamiliarisationRules, LockAndFoldingTable)
{
    struct Case
    {
        const char *name;
        bool voyage;
        bool items;
        bool muster;
        std::vector<EntryBuilder> log;
        bool open;
        bool folded;
    };
    // The flags choose what the package asks for, and the log holds what has been signed. Both
    // results need every item and any requested muster signed on the same voyage: F1 alone leaves
    // the tasks locked, and so do F1 and F2 without the muster. Without a voyage the tasks are
    // open even when all is signed, but nothing folds.
    const std::vector<Case> cases = {
        { "no voyage, nothing signed", false, true, true, {}, true, false },
        { "no voyage, all signed", false, true, true, { signItems({ "F1", "F2" }), setMusterEntry() }, true, false },
        { "no items", true, false, false, {}, true, false },
        { "items unsigned", true, true, true, {}, false, false },
        { "one item unsigned", true, true, true, { signItems({ "F1" }), setMusterEntry() }, false, false },
        { "items signed, muster not", true, true, true, { signItems({ "F1", "F2" }) }, false, false },
        { "items signed, no muster asked", true, true, false, { signItems({ "F1", "F2" }) }, true, true },
        { "everything signed", true, true, true, { signItems({ "F1", "F2" }), setMusterEntry() }, true, true },
        { "signed on another ship", true, true, true,
          { signItems({ "F1", "F2" }, "voyage-wind"), setMusterEntry("voyage-wind") }, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::packageWithShips();
        Json &familiarisation = package["books"]["deck"]["familiarisation"];
        // Emptying the sections removes the items but keeps the familiarisation itself, while the
        // muster is erased as a key. The two can therefore be switched off separately, as in the
        // row that has items but asks for no muster.
        if (!c.items)
            familiarisation["sections"] = Json::array();
        if (!c.muster)
            familiarisation.erase("muster");
        const PackageView view(package);
        const BookLocalState local(view, logOf(c.log), "deck");
        // A missing voyage is passed as an empty optional, not as a voyage with an odd name,
        // because the rules treat "no voyage" as a case of its own.
        const std::optional<std::string> voyage = c.voyage ? std::optional<std::string>(star) : std::nullopt;
        EXPECT_EQ(book::tasksOpen(local, voyage), c.open);
        EXPECT_EQ(book::famComplete(local, voyage), c.folded);
    }
}

TEST(TaskRequest, NumbersInTitleOrderWithTheirLinesAndWarnings)
{
    // Task 1.3 is signed in the package's book state and task 1.2 only in the local log below. The
    // two sources are kept apart so that the table can show that either one alone raises the
    // warning.
    Json package = test::basePackage();
    package["book_state"]["deck"]["tasks"].push_back(
        { { "task_no", "1.3" }, { "status", "passed" }, { "signer_name", "Anna Saar" }, { "day", "2024-04-02" } });
    const PackageView view(package);
    const std::vector<StoredEntry> entries = logOf({ signTaskEntry({ "1.2" }) });
    const BookLocalState local(view, entries, "deck");
    const TaskReadiness readiness(view, std::nullopt, entries, {}, "deck");
    // The readiness line of 1.1 serves as the expected text for every task in the table, since no
    // task was marked done. The three leading spaces are part of the line and indent it under its
    // title.
    const QString notDone = QStringLiteral("   ") + readyLine(en, readiness.of("1.1"));

    struct Case
    {
        const char *name;
        std::set<std::string> ticked;
        std::vector<std::string> keys;
        QStringList titles;
        QStringList warnings;
    };
    // Ticks arrive as a set, so the output order must come from the book structure. Numbers the
    // structure does not know follow at the end, compared as text: "10" comes before "2" because
    // the character 1 sorts before 2.
    const std::vector<Case> cases = {
        { "structure order, not ticking order", { "1.3", "1.1" }, { "1.1", "1.3" },
          { "1.1 Prepare a passage plan", "1.3 Check the charts" },
          { "1.3 already signed – will be kept as also signed" } },
        { "a local waiting signature warns too", { "1.2" }, { "1.2" }, { "1.2 Keep a lookout" },
          { "1.2 already signed – will be kept as also signed" } },
        { "unknown numbers last, as text: 10 before 2", { "2", "10", "1.2" }, { "1.2", "10", "2" },
          { "1.2 Keep a lookout", "10", "2" }, { "1.2 already signed – will be kept as also signed" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const book::RequestTexts texts = book::taskRequestTexts(view, local, readiness, c.ticked, en);
        EXPECT_EQ(texts.keys, c.keys);
        // Each task gives two lines, the title at index 2i and its readiness at 2i + 1. Two titles
        // therefore mean four lines, and the size is asserted first so that the loop cannot read
        // past the end.
        ASSERT_EQ(texts.lines.size(), 2 * c.titles.size());
        for (qsizetype i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(texts.lines[2 * i], c.titles[i]);
            EXPECT_EQ(texts.lines[2 * i + 1], notDone);
        }
        EXPECT_EQ(texts.warnings, c.warnings);
    }
    // The warning follows the language passed in, while the task number in it stays the same.
    EXPECT_EQ(book::taskRequestTexts(view, local, readiness, { "1.3" }, et).warnings,
              QStringList { "1.3 on juba allkirjastatud – jääb alles kui „ka allkirjastatud“" });
}

TEST(FamiliarisationRequest, TickedItemsInPackageOrderDroppingUnlisted)
{
    const PackageView view(test::basePackage());
    const BookLocalState local(view, logOf({ signItems({ "F2" }) }), "deck");
    // F2 is ticked first and is already signed, F1 is unsigned, and "gone" is not in the package.
    // The result lists F1 before F2, warns about F2 only and drops "gone" without a warning.
    const book::RequestTexts texts =
        book::familiarisationRequestTexts(view, local, star, { "F2", "F1", "gone" }, en);
    EXPECT_EQ(texts.keys, (std::vector<std::string> { "F1", "F2" }));
    EXPECT_EQ(texts.lines, (QStringList { "F1 Radar", "F2 Steering gear" }));
    EXPECT_EQ(texts.warnings, QStringList { "F2 already signed – will be kept as also signed" });
    // When all the ticked items are unlisted, nothing remains to sign and the keys are empty.
    EXPECT_TRUE(book::familiarisationRequestTexts(view, local, star, { "gone" }, en).keys.empty());
}

TEST(FamiliarisationSections, OrderHeadingsAndStartingState)
{
    Json package = test::basePackage();
    package["books"]["deck"]["familiarisation"]["sections"] = Json::parse(R"([
        {"id": 2, "en": " Bridge ", "items": [{"id": "B1", "en": "Radar"}]},
        {"id": 10, "et": "Masinaruum", "en": "Engine room", "items": [
            {"id": "E1", "heading_en": "Pumps", "en": "Bilge pump"},
            {"id": "E2", "heading_en": "Pumps", "en": "Fire pump"},
            {"id": "E3", "en": "Boiler"},
            {"id": "E4", "heading_en": "Pumps", "en": "Ballast pump"},
            {"id": "E5", "heading_en": 7, "en": "Purifier"},
            "not a map"]},
        {"id": 3, "en": "Empty", "items": []},
        {"id": 4, "en": "Broken", "items": "x"}
    ])");
    const PackageView view(package);
    const BookLocalState local(view, logOf({ signItems({ "B1" }) }), "deck");
    const std::vector<book::FamSection> sections = book::famSections(local, star, en);
    ASSERT_EQ(sections.size(), 2u);
    // Section 10 is returned ahead of section 2, although the package lists it later. It has
    // unsigned items and starts expanded, while section 2 is fully signed and starts closed.
    EXPECT_EQ(sections[0].key, "fam-deck-10");
    EXPECT_EQ(sections[0].title, "10 Engine room");
    EXPECT_EQ(sections[0].subtitle, "0 / 5 signed");
    EXPECT_TRUE(sections[0].expandedAtStart);
    // The spaces around " Bridge " are trimmed before the number is put in front.
    EXPECT_EQ(sections[1].title, "2 Bridge");
    EXPECT_EQ(sections[1].subtitle, "1 / 1 signed");
    EXPECT_FALSE(sections[1].expandedAtStart);
    std::vector<std::optional<QString>> headings;
    for (const book::FamItem &item : sections[0].items)
        headings.push_back(item.heading);
    // A heading is given only where it differs from that of the item before. E2 repeats "Pumps"
    // and gets none, E3 has no heading, and E4 shows "Pumps" again because E3 broke the run. The
    // number 7 on E5 is not text and counts as no heading.
    EXPECT_EQ(headings, (std::vector<std::optional<QString>> { "Pumps", std::nullopt, std::nullopt, "Pumps",
                                                               std::nullopt }));
    EXPECT_EQ(book::famSections(local, star, et)[0].title, "10 Masinaruum");
}

TEST(ChapterList, KnownKeysOnceAndRecordFormsOnlyWhenThereAreSome)
{
    // The repeated "service" keeps its first entry, so its number is 3 and not 4. The "personal",
    // "secret" and numeric keys give no line. "colreg" keeps its line although its text is a map,
    // which leaves the text empty, and a null number on "feedback" leaves the title without a
    // prefix.
    Json package = test::basePackage();
    package["books"]["deck"]["forms"] = Json::parse(R"({"chapters": [
        {"key": "service", "no": 3, "en": "Sea service", "et": "Meresõit"},
        {"key": "service", "no": 4, "en": "Again"},
        {"key": "personal", "no": 1, "en": "Personal"},
        {"key": "secret", "en": "Unknown"},
        {"key": 5, "en": "Number"},
        {"key": "colreg", "en": {"x": 1}},
        {"key": "feedback", "no": null, "en": "Feedback"}
    ]})");
    const PackageView view(package);
    std::vector<std::pair<QString, QString>> shown;
    for (const book::ChapterLine &line : book::chapterLines(view, "deck", en))
        shown.emplace_back(line.key, line.text);
    const std::vector<std::pair<QString, QString>> wanted = {
        { "chapter-service", "3 Sea service" }, { "chapter-colreg", "" }, { "chapter-feedback", "Feedback" }
    };
    EXPECT_EQ(shown, wanted);
    EXPECT_EQ(book::chapterLines(view, "deck", et)[0].text, "3 Meresõit");
}

TEST(ChapterList, WithoutFormLayoutsFiveSummaryLinesThatDoNotOpen)
{
    Json package = test::basePackage();
    Json &state = package["book_state"]["deck"];
    // Rows that are not maps are not counted, so these four entries make three rows. Only the
    // first is signed: an open status and a null signer name do not count.
    state["service"] = Json::parse(R"([{"status": "signed"}, {"status": "open"}, {"signer_name": null}, 7])");
    state["rows"] = Json::parse(R"([{"confirmed": true}])");
    // A rater name counts as a signature, but the text "true" is not the boolean true, so this
    // gives two rows and one signed.
    state["assessments"] = Json::parse(R"([{"rater_name": "A"}, {"confirmed": "true"}])");
    state["monthly"] = Json::parse(R"([{"confirmed_by_name": "B"}, {"signer_name": "C"}])");
    // A value that is not a list still gives a summary line, with zero rows.
    state["feedback"] = "not a list";
    const PackageView view(package);
    QStringList lines;
    for (const book::ChapterLine &line : book::chapterLines(view, "deck", en)) {
        EXPECT_FALSE(line.opens);
        lines << line.text;
    }
    EXPECT_EQ(lines, (QStringList { "Service: 3 rows, 1 signed or confirmed", "Rows: 1 row, 1 signed or confirmed",
                                    "Assessments: 2 rows, 1 signed or confirmed",
                                    "Monthly reports: 2 rows, 2 signed or confirmed",
                                    "Feedback: 0 rows, 0 signed or confirmed" }));
}

TEST(RowTexts, ChipAndSubLine)
{
    EXPECT_EQ(book::chipText(en, "signed"), "signed");
    EXPECT_EQ(book::chipText(en, "also"), "also signed");
    EXPECT_EQ(book::chipText(et, "corrected"), "parandatud");
    // An unknown status falls back to the same text as "open", so a status the code does not know
    // never looks signed.
    EXPECT_EQ(book::chipText(en, "open"), "not signed");
    EXPECT_EQ(book::chipText(en, "weird"), "not signed");
    EXPECT_EQ(book::subLine(en, { .status = "signed", .signerName = "Jaan Mets", .day = "2024-05-01",
                                  .localState = "waiting" }),
              "Jaan Mets · 2024-05-01 · " + localLabel(en, "waiting"));
    // Without a signer, day or local state the line is empty, with no separators left over.
    EXPECT_EQ(book::subLine(en, { .status = "open" }), "");
}

} // namespace
} // namespace kelvora
