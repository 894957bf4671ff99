/*
 * Checks what a book's task page shows by comparing whole result values with expected ones,
 * without building a widget. JSON maps go in, and taskMaterial, taskTypeLabel, testSection and
 * offersDoneMark give back texts and flags. The test section and the done mark also need a view
 * over the base package, plus a rule or readiness object built from that view, the content, the
 * logged entries and the marks. Most checks run from tables whose `what` text names the failing
 * case.
 */
#include "ui/book/task_sections.h"

#include "signing/book_state.h"
#include "documents/json_read.h"
#include "support/base_package.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// The real wordings of both languages, shared by the tests. Expected texts are compared literally,
// so a reworded translation fails here too.
const AppLocalizationsEn en;
const AppLocalizationsEt et;

// The caller passes the stem "instructions" and the language suffix is added in the lookup. In the
// first case Estonian is asked for, "instructions_et" is blank, so " Rig " from "instructions_en"
// is taken and trimmed to "Rig".
TEST(TaskMaterial, ReadsTextsPicturesVideosAndLinksOfAnyShape)
{
    const struct
    {
        const char *what;
        // A brace list made up of pairs that start with a text turns into a map, so `{ { "id", 1 }
        // }` is {"id": 1} and no list. Json::array forces a list where a case needs one.
        Json map;
        // A pointer to one of the two objects above, so one table can mix languages without
        // copying the localization into its base type.
        const AppLocalizations *l10n;
        // Fields left out of an initializer are expected at their defaults, so a case also states
        // what must not be filled in.
        TaskMaterial expected;
    } cases[] = {
        { "instructions in either language", { { "instructions_en", " Rig " }, { "instructions_et", "  " } }, &et,
          { .text = QStringLiteral("Rig") } },
        { "a picture id that is text is skipped",
          { { "pictures",
              Json::array({ { { "id", "7" }, { "sha256", "aa" } },
                            { { "id", 7.5 }, { "sha256", "bb" } },
                            { { "id", 8 }, { "caption_et", "Kai" }, { "caption_en", "Quay" } } }) } },
          &en,
          { .pictures = { { QStringLiteral("shared"), 8, QString(), QStringLiteral("Quay") } } } },
        { "a list that is no list counts as empty, items that are no maps are skipped",
          { { "pictures", { { "id", 1 } } }, { "videos", "https://v.example" },
            { "links", Json::array({ "https://x.example", 3, { { "url", "https://ok.example" }, { "title_en", "OK" } } }) } },
          &en,
          { .tiles = { { false, QStringLiteral("OK"), QStringLiteral("https://ok.example"),
                         { QStringLiteral("https://ok.example"), QStringLiteral("needs internet") } } } } },
        { "an untitled link shows its address as the title and only the note below",
          { { "links", Json::array({ { { "url", " https://chart.example/a " }, { "title_en", " " } } }) } }, &en,
          { .tiles = { { false, QStringLiteral("https://chart.example/a"), QStringLiteral("https://chart.example/a"),
                         { QStringLiteral("needs internet") } } } } },
        { "videos before links, titles in the language",
          { { "links", Json::array({ { { "url", "u2" }, { "title_et", "Link" } } }) },
            { "videos", Json::array({ { { "url", "u1" }, { "title_et", "Video" }, { "title_en", "Clip" } } }) } },
          &et,
          { .tiles = { { true, QStringLiteral("Video"), QStringLiteral("u1"),
                         { QStringLiteral("u1"), QStringLiteral("vajab internetiühendust") } },
                       { false, QStringLiteral("Link"), QStringLiteral("u2"),
                         { QStringLiteral("u2"), QStringLiteral("vajab internetiühendust") } } } } },
        { "markup stays as written", { { "instructions_en", "<img src=x>" } }, &en,
          { .text = QStringLiteral("<img src=x>") } },
        { "no map", Json::array({ 1 }), &en, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument comes back as the origin of each picture: it is the "shared" in front
        // of id 8 in the expected value.
        EXPECT_EQ(taskMaterial(*c.l10n, &c.map, "instructions", QStringLiteral("shared")), c.expected);
    }
    // The map may be null. Nothing is read then and the material is empty, just as for the JSON
    // value that is no map.
    EXPECT_TRUE(taskMaterial(en, nullptr, "note", QStringLiteral("ship")).empty());
}

TEST(TaskMaterial, TaskTypes)
{
    EXPECT_EQ(taskTypeLabel(en, "both"), QStringLiteral("Practical + knowledge"));
    EXPECT_EQ(taskTypeLabel(et, "practical"), QStringLiteral("Praktiline ülesanne"));
    EXPECT_EQ(taskTypeLabel(en, "knowledge"), QStringLiteral("Knowledge"));
    // Type words are matched with their case, and an unknown one gives no label at all instead of
    // a fallback text.
    EXPECT_EQ(taskTypeLabel(en, "Practical"), std::nullopt);
    // "both" includes the practical part, so it needs practice as "practical" does by its label.
    EXPECT_TRUE(needsPractice("both"));
    EXPECT_FALSE(needsPractice("knowledge"));
}

// Builds a set with ids from 0, two empty options per question and option 0 as the right one. The
// total is capped at ten: 25 questions give 10, 3 give 3.
Json setMap(int questions, int passMark, std::string source = {})
{
    Json list = Json::array();
    for (int i = 0; i < questions; ++i)
        list.push_back({ { "id", i }, { "src", "s" }, { "options", Json::array({ Json::object(), Json::object() }) },
                         { "correct", 0 } });
    Json map = { { "set", "set-1" }, { "questions", list }, { "pass_mark", passMark }, { "total", std::min(questions, 10) } };
    // Without a source the key is absent, not present with an empty text.
    if (!source.empty())
        map["source"] = source;
    return map;
}

TEST(TaskTestSection, CountsPassAndColregLines)
{
    const PackageView view(test::basePackage());
    const struct
    {
        const char *what;
        Json task;
        // A default value stands for a section that is not shown; the other cases set `shown`
        // themselves.
        TestSection expected;
    } cases[] = {
        { "nothing to test", { { "shared", Json::object() } }, {} },
        { "25 questions with pass mark 8 ask 10",
          { { "test", setMap(25, 8) } },
          { .shown = true,
            .heading = QStringLiteral("Test"),
            .countsLine = QStringLiteral("10 questions, 8 right to pass."),
            .pass = PassText { false, QStringLiteral("Not passed yet") } } },
        { "a ship's test passed on the server",
          { { "test", setMap(3, 2, "ship") }, { "ship", { { "vessel_name", "Nord" } } }, { "questions_passed", true } },
          { .shown = true,
            .heading = QStringLiteral("Ship test · Nord"),
            .countsLine = QStringLiteral("3 questions, 2 right to pass."),
            .pass = PassText { true, QStringLiteral("Passed") } } },
        { "COLREG open and passed",
          { { "shared", { { "colreg", { { "open", true }, { "title", "Rules 4-19" } } } } }, { "colreg_passed", true } },
          { .shown = true,
            .heading = QStringLiteral("Test"),
            .colregLine = QStringLiteral("COLREG: Rules 4-19"),
            .colregPass = PassText { true, QStringLiteral("Passed") },
            .colregLines = { QStringLiteral("Practise on the website: at least 80 % in one finished round.") },
            .colregNote = QStringLiteral("needs internet") } },
        { "COLREG not open: \"true\" as text is not true",
          { { "shared", { { "colreg", { { "open", "true" }, { "title", 12 } } } } } },
          { .shown = true,
            .heading = QStringLiteral("Test"),
            .colregLine = QStringLiteral("COLREG: 12"),
            .colregLines = { QStringLiteral("Not open to cadets yet") } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case's task is filed as "1.1" of "deck", the same names that the lookup and
        // testSection use below. With other names the lookup would find no task, and the next
        // lines dereference it.
        const ContentView content({ { "version", "c" }, { "books", { { "deck", { { "tasks", { { "1.1", c.task } } } } } } } },
                                  {});
        // No entries and no marks are passed, so a pass text can come only from the task's own
        // flags and no attempts are listed.
        const TestRule rule(view, content, {}, {});
        const std::optional<TaskContent> task = content.task("deck", "1.1");
        // The set is parsed apart from the task. The COLREG cases have no "test" member, so they
        // run without a set and expect no counts line.
        const std::optional<TestSet> set = TestSet::parse(json::asMap(json::member(task->map(), "test")));
        EXPECT_EQ(testSection(en, rule, task, set, "deck", "1.1"), c.expected);
    }
}

TEST(TaskTestSection, AttemptsNewestFirstWithMarksAndLocalState)
{
    const PackageView view(test::basePackage());
    std::vector<StoredEntry> entries;
    // Appends one logged submission. Its book and task number must match those asked for below, or
    // the attempt would not belong to this section.
    const auto attempt = [&](const std::string &uuid, const std::string &day, bool acked) {
        StoredEntry entry;
        entry.uuid = uuid;
        entry.kind = "test.submit";
        // Decides between the two endings: acknowledged reads "sent", otherwise "waiting".
        entry.acked = acked;
        entry.json = SharedJson(Json { { "kind", "test.submit" },
                                                         { "ship_date", day },
                                                         { "payload", { { "book", "deck" }, { "task_no", "1.1" } } } });
        entries.push_back(entry);
    };
    // Added oldest first, so the expected order c, b, a shows that the section turns them round.
    attempt("a", "2024-05-01", true);
    attempt("b", "2024-05-02", false);
    attempt("c", "2024-05-03", false);
    // Marks are found by the entry's uuid. "a" has 3 of 10 and failed, "b" has 9 of 10, and "c"
    // has none, so its line is the day alone.
    const TestRule rule(view, std::nullopt, entries, { { "a", { 3, 10, false } }, { "b", { 9, 10, true } } });
    const TestSection section = testSection(en, rule, std::nullopt, std::nullopt, "deck", "1.1");
    // Stops here on a wrong count, because the lines below index the list.
    ASSERT_EQ(section.attempts.size(), 3u);
    EXPECT_EQ(section.attempts[0], (AttemptText { "c", "2024-05-03", "on this device – waiting" }));
    EXPECT_EQ(section.attempts[1], (AttemptText { "b", "2024-05-02 · 9 / 10", "on this device – waiting" }));
    EXPECT_EQ(section.attempts[2], (AttemptText { "a", "2024-05-01 · 3 / 10 · Not passed", "on this device – sent" }));
    // Attempts alone are enough to show the section. Neither a task nor a set was passed, which is
    // also why no counts line appears.
    EXPECT_TRUE(section.shown);
    EXPECT_EQ(section.countsLine, std::nullopt);
}

// The first case meets all the conditions. The others either lack the done marks or add a reason
// against offering one: a test, a COLREG map, a server result or a signature.
TEST(TaskDoneMark, OfferedOnlyForAnOpenTaskWithoutATestWhileDoneMarksAreKnown)
{
    const struct
    {
        const char *what;
        Json bookState;
        Json task;
        bool offered;
    } cases[] = {
        { "all hold", { { "done_marks", Json::object() } }, Json::object(), true },
        { "no done marks in the book state", Json::object(), Json::object(), false },
        { "a content test", { { "done_marks", { { "1.1", "2024-05-01" } } } }, { { "test", { { "set", "x" } } } }, false },
        { "a COLREG map", { { "done_marks", Json::object() } }, { { "shared", { { "colreg", Json::object() } } } }, false },
        { "in the book state's tests", { { "done_marks", Json::object() }, { "tests", { "1.1" } } }, Json::object(), false },
        { "a server test result",
          { { "done_marks", Json::object() }, { "test_results", { { "1.1", { { "score", 8 } } } } } },
          Json::object(),
          false },
        { "signed on the server",
          { { "done_marks", Json::object() },
            { "tasks", Json::array({ { { "task_no", "1.1" }, { "status", "passed" }, { "day", "2024-05-01" } } }) } },
          Json::object(),
          false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh package for each case, so keys set by one case do not reach the next.
        Json package = test::basePackage();
        // Lays the case's keys over the deck's state and leaves its other keys alone. The second
        // case therefore relies on the base package having no "done_marks" for this book.
        for (const auto &[key, value] : c.bookState.items())
            package["book_state"]["deck"][key] = value;
        const PackageView view(package);
        const ContentView content({ { "version", "c" }, { "books", { { "deck", { { "tasks", { { "1.1", c.task } } } } } } } },
                                  {});
        // Readiness and local state both get empty local data, so the answer depends on the
        // package and the content alone.
        const TaskReadiness readiness(view, content, {}, {}, "deck");
        const BookLocalState local(view, {}, "deck");
        EXPECT_EQ(offersDoneMark(readiness, local, "1.1"), c.offered);
    }
}

} // namespace
} // namespace kelvora
