/*
 * Follows a test taken on the device from its question set to the stored attempt. TestSet::parse
 * accepts or refuses the set, drawTest picks questions and shuffles their options, markTest counts
 * the right answers, and testSubmit builds the draft that saveTest writes together with its mark.
 * Option indexes and shown positions are different numbers throughout, tied together by the order
 * of each drawn question. The last tests use a real database to check that entry and mark are
 * stored both or not at all, and that marks are read back strictly.
 */
#include "signing/tests_on_device.h"

#include "protocol/json_limits.h"
#include "protocol/text.h"
#include "signing/readiness.h"
#include "signing/secure_random.h"
#include "signing/test_rule.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "db/meta_keys.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;
using test::rowCount;

// Builds a question that parses with its default arguments. The caller must keep correct below
// options, as it is an index into the list.
Json question(std::int64_t id, int options = 4, std::int64_t correct = 0, std::string src = "shared")
{
    Json list = Json::array();
    for (int i = 0; i < options; ++i)
        list.push_back({ { "et", "Valik " + std::to_string(i) }, { "en", "Option " + std::to_string(i) } });
    return { { "id", id },
             { "src", src },
             { "text_en", "Question " + std::to_string(id) },
             { "options", list },
             { "correct", correct } };
}

// A set of `count` questions with ids 1 to count, each with 2 to 5 options.
Json setOf(int count, std::int64_t passMark = 1)
{
    Json questions = Json::array();
    // The right option is 0 or 1, which fits since no question has fewer than two options.
    // Question 3 gets 5 options and right option 1, question 4 gets 2 options and right option 0.
    for (int i = 1; i <= count; ++i)
        questions.push_back(question(i, 2 + i % 4, i % 2));
    // The total must equal the number of questions a test asks, at most 10, or the set is refused.
    return { { "set", "s-" + std::to_string(count) },
             { "source", "ship" },
             { "questions", questions },
             { "pass_mark", passMark },
             { "total", std::min(count, 10) } };
}

// For sets a test expects to be valid. Throwing ends the test with the set's text instead of
// reading an empty optional.
TestSet parsed(const Json &map)
{
    std::optional<TestSet> set = TestSet::parse(&map);
    if (!set)
        throw std::runtime_error("the set does not parse: " + map.dump());
    return std::move(*set);
}

// Besides the plain fields, covers what the parser tolerates: a source that is a number becomes
// its text, and a missing source becomes an empty one.
TEST(TestSetParse, ReadsAWellFormedSet)
{
    const Json map = setOf(7, 7);
    const TestSet set = parsed(map);
    EXPECT_EQ(set.set, "s-7");
    EXPECT_EQ(set.source, "ship");
    EXPECT_EQ(set.passMark, 7);
    EXPECT_EQ(set.drawCount(), 7u);
    ASSERT_EQ(set.questions.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(set.questions[i].id, std::int64_t(i + 1));
        EXPECT_EQ(set.questions[i].src, "shared");
        // The whole map of the question is kept beside the fields read from it.
        EXPECT_EQ(set.questions[i].raw, map["questions"][i]);
        EXPECT_EQ(Json(set.questions[i].options), map["questions"][i]["options"]);
        EXPECT_EQ(set.questions[i].correct, map["questions"][i]["correct"].get<std::int64_t>());
    }

    // A test asks at most 10 questions, so 25 are kept but 10 are drawn; the set of 7 above is
    // drawn in full.
    const TestSet large = parsed(setOf(25, 10));
    EXPECT_EQ(large.questions.size(), 25u);
    EXPECT_EQ(large.drawCount(), 10u);

    Json numberedSource = setOf(3);
    numberedSource["source"] = 12;
    EXPECT_EQ(parsed(numberedSource).source, "12");
    Json noSource = setOf(3);
    noSource.erase("source");
    EXPECT_EQ(parsed(noSource).source, "");

    // The same id from two sources is two questions.
    Json twoSources = setOf(2);
    // Both questions now have id 1, and only src tells them apart.
    twoSources["questions"][1]["id"] = 1;
    twoSources["questions"][1]["src"] = "ship";
    EXPECT_EQ(parsed(twoSources).questions.size(), 2u);
}

// A set that no cadet could finish, or that the device cannot read, shows no test at all.
TEST(TestSetParse, RefusesMalformedSets)
{
    using Change = std::function<void(Json &)>;
    // The largest unsigned 64-bit value. It parses as an integer, but a plain cast to a signed
    // 64-bit one would turn it into -1, so the range has to be checked before converting.
    const Json huge = Json::parse("18446744073709551615");
    // Each change spoils one thing in a valid set of 7 questions with pass mark 5. Most target
    // questions[3], so a parser that looked only at the first question would fail here. Numbers
    // must be integers by type: a total of 7.0 is refused although it equals 7.
    const std::vector<std::pair<const char *, Change>> cases = {
        { "not a map", [](Json &set) { set = Json::array({ set }); } },
        { "no set id", [](Json &set) { set.erase("set"); } },
        { "empty set id", [](Json &set) { set["set"] = ""; } },
        { "set id a number", [](Json &set) { set["set"] = 12; } },
        { "no questions", [](Json &set) { set.erase("questions"); } },
        { "empty question list", [](Json &set) { set["questions"] = Json::array(); } },
        { "questions a map",
          [](Json &set) {
              set["questions"] = { { "1", set["questions"][0] } };
          } },
        { "a question that is a text", [](Json &set) { set["questions"][3] = "question"; } },
        { "id a text", [](Json &set) { set["questions"][3]["id"] = "4"; } },
        { "id a fraction", [](Json &set) { set["questions"][3]["id"] = 4.5; } },
        { "id beyond 64 bits", [&](Json &set) { set["questions"][3]["id"] = huge; } },
        { "no id", [](Json &set) { set["questions"][3].erase("id"); } },
        { "src a number", [](Json &set) { set["questions"][3]["src"] = 1; } },
        // Texts that the attempt's entry could not carry: the cadet could take the test but
        // never save it.
        { "src a NUL", [](Json &set) { set["questions"][3]["src"] = std::string(1, '\0'); } },
        { "src holding a NUL", [](Json &set) { set["questions"][3]["src"] = std::string("sh\0ip", 5); } },
        { "src not UTF-8", [](Json &set) { set["questions"][3]["src"] = "sh\xffip"; } },
        { "src an encoded surrogate", [](Json &set) { set["questions"][3]["src"] = "\xed\xa0\x80"; } },
        { "set id a NUL", [](Json &set) { set["set"] = std::string(1, '\0'); } },
        { "set id holding a NUL", [](Json &set) { set["set"] = std::string("s-\0", 3); } },
        { "set id not UTF-8", [](Json &set) { set["set"] = "s-\xc3"; } },
        { "no src", [](Json &set) { set["questions"][3].erase("src"); } },
        { "options a map",
          [](Json &set) {
              // A map with one entry has a size just as a list has, so the type must be checked
              // and not only the number of options.
              set["questions"][3]["options"] = { { "et", "a" } };
          } },
        { "an option that is a text", [](Json &set) { set["questions"][3]["options"][1] = "Yes"; } },
        { "no options",
          [](Json &set) {
              set["questions"][3]["options"] = Json::array();
              // The smallest index there is, yet with an empty list even 0 points at nothing.
              set["questions"][3]["correct"] = 0;
          } },
        { "correct equal to the number of options",
          [](Json &set) { set["questions"][3]["correct"] = set["questions"][3]["options"].size(); } },
        { "correct negative", [](Json &set) { set["questions"][3]["correct"] = -1; } },
        { "correct beyond 64 bits", [&](Json &set) { set["questions"][3]["correct"] = huge; } },
        { "correct a text", [](Json &set) { set["questions"][3]["correct"] = "0"; } },
        { "two questions with one source and id", [](Json &set) { set["questions"][5]["id"] = 2; } },
        { "pass mark 0", [](Json &set) { set["pass_mark"] = 0; } },
        { "pass mark negative", [](Json &set) { set["pass_mark"] = -3; } },
        { "no pass mark", [](Json &set) { set.erase("pass_mark"); } },
        { "pass mark a text", [](Json &set) { set["pass_mark"] = "5"; } },
        { "pass mark above the total", [](Json &set) { set["pass_mark"] = 8; } },
        { "pass mark beyond 64 bits", [&](Json &set) { set["pass_mark"] = huge; } },
        { "total above the questions", [](Json &set) { set["total"] = 8; } },
        { "total below the questions", [](Json &set) { set["total"] = 6; } },
        { "total a text", [](Json &set) { set["total"] = "7"; } },
        { "total a fraction", [](Json &set) { set["total"] = 7.0; } },
        { "no total", [](Json &set) { set.erase("total"); } },
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        Json set = setOf(7, 5);
        // Shows that the set is valid before the change, so the refusal below is due to the change
        // alone.
        ASSERT_TRUE(TestSet::parse(&set));
        change(set);
        EXPECT_EQ(TestSet::parse(&set), std::nullopt);
    }

    // Of 25 questions a test asks 10: a total of 25 does not match.
    Json large = setOf(25);
    // The total is compared with min(25, 10) = 10, not with the length of the question list.
    large["total"] = 25;
    EXPECT_EQ(TestSet::parse(&large), std::nullopt);
    EXPECT_EQ(TestSet::parse(nullptr), std::nullopt);
}

TEST(TestSetParse, KeepsDeepQuestionMapsThatTheContentReaderLetThrough)
{
    // The content is read with the limited parser: whatever it lets through, the set copies safely.
    const std::size_t depth = kMaxJsonDepth - 8;
    // Leaves 8 levels to spare. Inside the set the figure sits three levels deeper, under the set,
    // its list and the question, so the whole still keeps below the limit.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    Json map = setOf(1);
    map["questions"][0]["figure"] = parseOutsideJson(deep);
    EXPECT_EQ(parsed(map).questions[0].raw, map["questions"][0]);

    // So deep a text must already fail in the reader, with its own error, and never reach the set,
    // where copying or destroying it could exhaust the stack.
    const std::string tooDeep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parseOutsideJson(R"({"set":"s","questions":[{"id":1,"figure":)" + tooDeep + "}]}"), JsonLimitError);
}

// Keeps the order of the drawing; a caller that compares with a fixed list has to sort first.
std::vector<std::int64_t> idsOf(const std::vector<DrawnQuestion> &drawn)
{
    std::vector<std::int64_t> ids;
    for (const DrawnQuestion &question : drawn)
        ids.push_back(question.question.id);
    return ids;
}

// A drawing repeats no question, takes each unchanged from the set and shuffles the options
// without losing or doubling one. When the set has no more than ten questions, all are drawn.
TEST(DrawTest, DrawsTenDistinctQuestionsOfTheSetWithEveryOptionKept)
{
    const TestSet set = parsed(setOf(25));
    // A fixed seed makes a failure repeatable.
    std::mt19937_64 engine(20240501);
    const std::vector<DrawnQuestion> drawn = drawTest(set, engine);

    ASSERT_EQ(drawn.size(), 10u);
    std::set<std::int64_t> ids;
    for (const DrawnQuestion &question : drawn) {
        ids.insert(question.question.id);
        // Compares whole questions, so a drawn question with an altered text or right option would
        // not be found.
        const auto inSet = std::find(set.questions.begin(), set.questions.end(), question.question);
        ASSERT_NE(inSet, set.questions.end()) << question.question.id;
        // Sorted, the order must read 0, 1, 2 and so on up to the number of options, which proves
        // it a permutation.
        std::vector<std::int64_t> sorted = question.order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int64_t> every(question.question.options.size());
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(sorted, every) << question.question.id;
    }
    // Ten drawn questions with ten different ids, so none was drawn twice.
    EXPECT_EQ(ids.size(), 10u);

    const TestSet small = parsed(setOf(7));
    std::vector<std::int64_t> all = idsOf(drawTest(small, engine));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, std::vector<std::int64_t>({ 1, 2, 3, 4, 5, 6, 7 }));
}

// The drawing is a function of the set and the generator alone: equal seeds give equal drawings,
// and no hidden state adds to it.
TEST(DrawTest, TheDrawingDependsOnTheRandomSource)
{
    const TestSet set = parsed(setOf(25));
    std::mt19937_64 first(1);
    std::mt19937_64 again(1);
    std::mt19937_64 other(2);
    const std::vector<DrawnQuestion> drawn = drawTest(set, first);
    EXPECT_EQ(drawTest(set, again), drawn);
    EXPECT_NE(drawTest(set, other), drawn);
    // Two drawings of 10 out of 25 in order can agree only by a chance too small to matter.
    EXPECT_NE(drawTest(set, SecureRandom()), drawTest(set, SecureRandom()));

    // Questions beyond the first ten are drawn, and options move.
    bool laterQuestion = false;
    bool movedOption = false;
    // A single drawing could leave one question's options in their old order, so twenty are looked
    // at together. The seeds are fixed, which keeps the outcome from changing between runs.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        std::mt19937_64 engine(seed);
        for (const DrawnQuestion &question : drawTest(set, engine)) {
            laterQuestion = laterQuestion || question.question.id > 10;
            movedOption = movedOption || !std::is_sorted(question.order.begin(), question.order.end());
        }
    }
    EXPECT_TRUE(laterQuestion);
    EXPECT_TRUE(movedOption);
}

// Guards against a source that fills only part of the 64 bits, such as one built from a 32-bit
// value.
TEST(SecureRandom, GivesBitsOverTheWholeRange)
{
    SecureRandom random;
    std::uint64_t high = 0;
    std::uint64_t seen = 0;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t value = random();
        high = std::max(high, value);
        // Collects the bits seen so far. A given bit stays 0 through all 64 draws with chance
        // 2^-64, so the sum of them can be expected to be full.
        seen |= value;
    }
    // That 64 even draws all stay at or below a quarter of the range has a chance of about 2^-128.
    EXPECT_GT(high, std::uint64_t(1) << 62);
    EXPECT_EQ(seen, SecureRandom::max());
}

// One question whose right option, option 0, is shown at position 2.
DrawnQuestion shownAtTwo(std::int64_t id)
{
    // The order lists the option shown at each position: position 0 shows option 1, position 1
    // option 3, position 2 option 0 and position 3 option 2. Choosing position 0 is therefore
    // wrong although the right option is number 0.
    return { .question = { .id = id, .src = "shared", .options = std::vector<Json>(4, Json::object()), .correct = 0 },
             .order = { 1, 3, 0, 2 } };
}

// Marking translates each chosen position through the order before comparing it with the right
// option. A missing answer, a position past the last option and a list shorter than the drawing
// count as not right, and the total stays the number of drawn questions.
TEST(MarkTest, CountsTheChosenPositionsThatShowTheRightOption)
{
    const TestSet set { .set = "s", .questions = { shownAtTwo(1).question, shownAtTwo(2).question }, .passMark = 1 };
    const std::vector<DrawnQuestion> drawn = { shownAtTwo(1), shownAtTwo(2) };
    struct Case
    {
        // Positions on the screen, not option indexes; empty where the cadet chose nothing.
        ChosenAnswers chosen;
        TestMark mark;
    };
    const std::vector<Case> cases = {
        { { 2, 2 }, { 2, 2, true } },
        { { 2, 0 }, { 1, 2, true } },
        { { 0, 1 }, { 0, 2, false } },
        { { std::nullopt, 2 }, { 1, 2, true } },
        { { std::nullopt, std::nullopt }, { 0, 2, false } },
        { { 3, 7 }, { 0, 2, false } },
        { { 2 }, { 1, 2, true } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(markTest(set, drawn, c.chosen), c.mark);

    TestSet strict = set;
    // One right answer passed with a pass mark of 1 and now fails, while the count itself stays
    // the same.
    strict.passMark = 2;
    EXPECT_EQ(markTest(strict, drawn, { 2, 0 }), (TestMark { 1, 2, false }));
}

// The draft carries what is needed to mark the attempt again: each question's id and source, the
// order its options were shown in and the chosen position.
TEST(TestSubmit, BuildsTheSubmissionDraft)
{
    const TestSet set { .set = "s-2", .questions = { shownAtTwo(1).question, shownAtTwo(2).question }, .passMark = 1 };
    // Question 2 is drawn before question 1, so the answers are seen to follow the drawing and not
    // the set.
    const EntryDraft draft
        = testSubmit("deck", "7", { 2, std::nullopt }, "2024-05-02", { shownAtTwo(2), shownAtTwo(1) }, set, "1.1");
    // An unanswered question keeps its place in the list with a null, so it can be told from one
    // that was not asked.
    const Json answers = Json::array({
        { { "id", 2 }, { "src", "shared" }, { "order", { 1, 3, 0, 2 } }, { "chosen", 2 } },
        { { "id", 1 }, { "src", "shared" }, { "order", { 1, 3, 0, 2 } }, { "chosen", nullptr } },
    });
    EXPECT_EQ(
        draft,
        (EntryDraft { .kind = "test.submit",
                      .day = "2024-05-02",
                      .payload = { { "book", "deck" }, { "task_no", "1.1" }, { "set", "s-2" }, { "answers", answers } },
                      .bookVersion = "7" }));
}

// A drawing is accepted only with the number of questions the set asks, no question twice and one
// answer slot for each. After that come a plain day and positions within the options.
TEST(TestSubmit, RefusesADrawingOrAnswersThatAreNotATestOfTheSet)
{
    std::vector<TestQuestion> twelve;
    std::vector<DrawnQuestion> drawnTen;
    // Twelve questions, so that a test asks ten and both nine and eleven can be tried without
    // running out of questions.
    for (std::int64_t id = 1; id <= 12; ++id) {
        twelve.push_back(shownAtTwo(id).question);
        if (id <= 10)
            drawnTen.push_back(shownAtTwo(id));
    }
    const TestSet set { .set = "s-12", .questions = twelve, .passMark = 5 };
    // Position 1 exists in every question here, so these answers are valid until a case changes
    // one.
    const ChosenAnswers tenAnswers(10, 1);

    struct Case
    {
        const char *name;
        std::vector<DrawnQuestion> drawn;
        ChosenAnswers chosen;
        std::string day;
        std::string message;
    };
    std::vector<DrawnQuestion> nine(drawnTen.begin(), drawnTen.begin() + 9);
    std::vector<DrawnQuestion> repeated = drawnTen;
    repeated[9] = repeated[0];
    std::vector<DrawnQuestion> otherSource = drawnTen;
    // The same repeat as above, until the next line gives it another source and so makes it a
    // different question.
    otherSource[9] = drawnTen[0];
    otherSource[9].question.src = "ship";
    std::vector<DrawnQuestion> eleven = drawnTen;
    eleven.push_back(shownAtTwo(11));
    // Changes a single answer of a valid list, so the range check must look at each place and not
    // just the first.
    const auto answering = [&](std::size_t index, std::optional<std::int64_t> position) {
        ChosenAnswers chosen = tenAnswers;
        chosen[index] = position;
        return chosen;
    };

    // The message names the number of drawn questions even when the answers are short, so nine
    // answers for ten questions report 10. With four options the positions run from 0 to 3, which
    // makes 4 the first one refused.
    const std::vector<Case> cases = {
        { "nine of twelve", nine, ChosenAnswers(9, 1), "2024-05-02", "not a test of the set: 9 questions" },
        { "eleven of twelve", eleven, ChosenAnswers(11, 1), "2024-05-02", "not a test of the set: 11 questions" },
        { "a question twice", repeated, tenAnswers, "2024-05-02", "not a test of the set: 10 questions" },
        { "an answer short", drawnTen, ChosenAnswers(9, 1), "2024-05-02", "not a test of the set: 10 questions" },
        { "no day", drawnTen, tenAnswers, "", "day is not YYYY-MM-DD: " },
        { "a day with a time", drawnTen, tenAnswers, "2024-05-02T10:00", "day is not YYYY-MM-DD: 2024-05-02T10:00" },
        { "past the last option", drawnTen, answering(3, 4), "2024-05-02", "answer 4 is not an option" },
        { "before the first option", drawnTen, answering(0, -1), "2024-05-02", "answer -1 is not an option" },
        { "far past", drawnTen, answering(9, INT64_MAX), "2024-05-02", "answer 9223372036854775807 is not an option" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only an ArgumentError is caught; another exception leaves the test and fails it.
        try {
            testSubmit("deck", "7", c.chosen, c.day, c.drawn, set, "1.1");
            ADD_FAILURE() << "not refused";
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // The same id from another source is another question.
    EXPECT_NO_THROW(testSubmit("deck", "7", tenAnswers, "2024-05-02", otherSource, set, "1.1"));
}

// Gives each test its own database with a log on it, and a valid draft to save.
class SaveTestTest : public ::testing::Test
{
protected:
    // The seed and the answers are fixed, so each call builds the same attempt. The marks that the
    // tests pass beside it are made up: saveTest stores the mark it is given and does not work it
    // out from the draft.
    EntryDraft attemptDraft()
    {
        const TestSet set = parsed(setOf(12, 5));
        std::mt19937_64 engine(3);
        const std::vector<DrawnQuestion> drawn = drawTest(set, engine);
        return testSubmit("deck", "7", ChosenAnswers(drawn.size(), 0), "2024-05-02", drawn, set, "1.1");
    }

    std::int64_t entries() { return rowCount(*db, "entries"); }

    // Reads the raw settings by their prefix instead of through testMarks, so that writing is
    // checked apart from reading.
    std::map<std::string, std::string> markSettings()
    {
        std::map<std::string, std::string> settings;
        for (const std::string &key : test::metaKeys(*db)) {
            if (key.starts_with(meta::testMarkPrefix))
                settings.emplace(key, db->getMeta(key).value_or(""));
        }
        return settings;
    }

    test::TestAppDatabase db;
    // Must come after db, since it is built from it: members are constructed in the order declared
    // and destroyed in reverse, so the log is gone before its database.
    EntryLog log { *db };
};

// The uuid of the entry links the two: it is the end of the setting's key, and TestRule uses it to
// find the mark of an attempt.
TEST_F(SaveTestTest, StoresTheEntryAndItsMarkTogether)
{
    const Json entry = resultOf(saveTest(*db, log, attemptDraft(), { 8, 10, true }));
    const std::string uuid = entry.at("uuid").get<std::string>();

    EXPECT_EQ(markSettings(), (std::map<std::string, std::string> { { "test_mark:" + uuid, "[8,10,true]" } }));
    const std::vector<StoredEntry> stored = log.all();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].uuid, uuid);
    EXPECT_EQ(stored[0].hash, entry.at("hash"));
    EXPECT_EQ(stored[0].kind, "test.submit");

    // Loads from the database afresh, so the attempt and its mark are seen as a later start of the
    // app would see them.
    const TestRule rule = resultOf(TestRule::load(*db, log, std::nullopt));
    const std::vector<LocalAttempt> attempts = rule.attempts("deck", "1.1");
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].entry.uuid, uuid);
    EXPECT_EQ(attempts[0].mark, (TestMark { 8, 10, true }));
}

// Ties the parser to the log: a set accepted at the start must not lead to an attempt refused at
// the end, when the cadet's work would be lost. Each text is tried as a source and within a set
// id.
TEST_F(SaveTestTest, EverySetThatParsesGivesAnAttemptThatSaves)
{
    struct Case
    {
        const char *name;
        std::string text;
    };
    // Read as the content reader reads them, escapes and all.
    const Case cases[] = {
        { "plain", R"("ship")" },
        { "empty", R"("")" },
        { "accents and emoji", R"("la\u00e4v \ud83d\udea2")" },
        { "controls other than NUL", R"("\u0001\t\n\u001f")" },
        { "NUL", R"("\u0000")" },
        { "NUL inside", R"("sh\u0000ip")" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json text = parseOutsideJson(c.text);
        for (const bool inSetId : { false, true }) {
            Json map = setOf(3, 2);
            // The prefix keeps the empty text from making an empty set id, which the parser
            // refuses.
            if (inSetId)
                map["set"] = "s-" + text.get<std::string>();
            else
                map["questions"][1]["src"] = text;
            const std::optional<TestSet> set = TestSet::parse(&map);
            // A refused set offers no test, so there is nothing to save. The count at the end
            // keeps this from hiding a parser that refuses too much.
            if (!set)
                continue;
            std::mt19937_64 engine(5);
            const std::vector<DrawnQuestion> drawn = drawTest(*set, engine);
            // Each question of the set has at least three options, so position 1 is a valid answer
            // for all of them.
            const ChosenAnswers chosen(drawn.size(), 1);
            const EntryDraft draft = testSubmit("deck", "7", chosen, "2024-05-02", drawn, *set, "1.1");
            EXPECT_NO_THROW(resultOf(saveTest(*db, log, draft, markTest(*set, drawn, chosen))))
                << (inSetId ? "set id" : "src");
        }
    }
    // The four texts without a NUL parse, in the set id and in a source.
    EXPECT_EQ(entries(), 8);
}

TEST_F(SaveTestTest, AFailedSettingLeavesNeitherTheEntryNorTheMark)
{
    // Makes just the writing of the mark fail while other settings and the entry go through, so
    // the entry can only be missing afterwards if both share a transaction.
    db->connection().exec(R"(CREATE TEMP TRIGGER "refuse_marks" BEFORE INSERT ON main."meta"
                             WHEN NEW."key" LIKE 'test_mark:%' BEGIN SELECT RAISE(ABORT, 'refused'); END;)");
    EXPECT_THROW(resultOf(saveTest(*db, log, attemptDraft(), { 8, 10, true })), sql::SqliteError);
    EXPECT_EQ(entries(), 0);
    EXPECT_TRUE(markSettings().empty());
    // A transaction left open would hold up or swallow the writes that follow.
    EXPECT_FALSE(db->connection().inTransaction());
}

// The other half of the rule: when the entry is refused, here for its empty book version, no mark
// may be left for an attempt that does not exist.
TEST_F(SaveTestTest, AFailedAppendLeavesNoMark)
{
    EntryDraft draft = attemptDraft();
    draft.bookVersion = "";
    EXPECT_THROW(resultOf(saveTest(*db, log, draft, { 8, 10, true })), EntryShapeError);
    EXPECT_EQ(entries(), 0);
    EXPECT_TRUE(markSettings().empty());
}

TEST_F(SaveTestTest, AFullDiskStoresTheAttemptOnce)
{
    // Until the reserve is given up, the file cannot grow by a page.
    resultOf(db->ensureDeviceUuid());
    // Plays the part of the disk space that giving up the reserve sets free: only from then on may
    // the file grow.
    db->reserve().setOnSpent([&] { db->connection().exec("PRAGMA max_page_count = 1000000;"); });
    sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
    pages.step();
    // With the limit set to the pages already in use, a write that needs a new page fails as on a
    // full disk.
    db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");

    EntryDraft draft = attemptDraft();
    // Far larger than what free space may be left in the existing pages, so the first try is
    // certain to need more.
    draft.payload["answers"][0]["pad"] = std::string(64 * 1024, 'p');
    const Json entry = resultOf(saveTest(*db, log, draft, { 3, 10, false }));

    // Proves that the limit was really met; without it the test could pass by never filling the
    // file.
    EXPECT_TRUE(db->reserve().spent());
    // The failed try must be rolled back before the second one, or the attempt would be stored
    // twice.
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(markSettings(),
              (std::map<std::string, std::string> {
                  { "test_mark:" + entry.at("uuid").get<std::string>(), "[3,10,false]" } }));
}

// A setting of another form is passed over and the rest are still read, so one bad value cannot
// hide the other marks.
TEST_F(SaveTestTest, MarksAreReadOnlyFromSettingsOfTheirForm)
{
    // The form is a list of exactly two integers within 64 bits and a truth value. The upper-case
    // key and the one with X in place of the underscore would both match an SQL LIKE on the
    // prefix, which ignores ASCII case and reads an underscore as any character, so the prefix has
    // to be compared exactly.
    const std::vector<std::pair<std::string, std::string>> settings = {
        { "test_mark:good", "[8,10,true]" },
        { "test_mark:failed", "[0,7,false]" },
        { "test_mark:short", "[8,10]" },
        { "test_mark:long", "[8,10,true,1]" },
        { "test_mark:text-total", R"([8,"10",true])" },
        { "test_mark:number-passed", "[8,10,1]" },
        { "test_mark:fraction", "[8.5,10,true]" },
        { "test_mark:huge", "[18446744073709551615,10,true]" },
        { "test_mark:map", R"({"correct":8,"total":10,"passed":true})" },
        { "test_mark:not-json", "[8,10,tru" },
        { "test_mark:deep", std::string(100000, '[') + std::string(100000, ']') },
        { "test_mark:", "[1,1,true]" },
        { "TEST_MARK:upper", "[8,10,true]" },
        { "testXmark:wildcard", "[8,10,true]" },
        { "lang", "[8,10,true]" },
    };
    for (const auto &[key, value] : settings)
        resultOf(db->setMeta(key, value));

    // Keyed by what follows the prefix, which may be empty.
    const std::map<std::string, TestMark> expected = {
        { "good", { 8, 10, true } },
        { "failed", { 0, 7, false } },
        { "", { 1, 1, true } },
    };
    EXPECT_EQ(resultOf(testMarks(*db)), expected);
}

TEST(TestMarkForm, WritesAndReadsTheMetaValue)
{
    // Written without blanks, though blanks are accepted when reading. The form does not limit the
    // numbers: -1 of 0 is written as it is.
    EXPECT_EQ((TestMark { 8, 10, true }).metaValue(), "[8,10,true]");
    EXPECT_EQ((TestMark { -1, 0, false }).metaValue(), "[-1,0,false]");
    EXPECT_EQ(TestMark::fromMetaValue(" [ 8 , 10 , true ] "), (TestMark { 8, 10, true }));
    EXPECT_EQ(std::hash<TestMark> {}({ 8, 10, true }), std::hash<TestMark> {}({ 8, 10, true }));
    // Swapping the two numbers should change the hash, so they must not be combined in a way that
    // ignores their order, such as a plain sum.
    EXPECT_NE(std::hash<TestMark> {}({ 8, 10, true }), std::hash<TestMark> {}({ 10, 8, true }));
}

} // namespace
} // namespace kelvora
