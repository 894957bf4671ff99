/*
 * Pins down how a task's readiness is worked out from a package, downloaded content, local log
 * entries and local test marks. Small builders make entries and JSON for one device and one task,
 * and two large tables run through the rule's predicates and then the readiness built on top of
 * them. A mark is tied to its attempt by the entry's uuid, and content is tied to entries by
 * device and seq, so builders and tables have to agree on these keys. The last tests cover the
 * text forms and the draft that marks a task done or takes the mark back.
 */
#include "signing/readiness.h"

#include "protocol/text.h"
#include "signing/test_rule.h"
#include "documents/json_read.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Shared by the entries and by the acked map in contentWith. If the two differed, the content's
// seq would not apply to the entries and the counted cases would fail.
const std::string device = "d0000000-0000-4000-8000-000000000001";
const std::string task = "1.1";

// Writes uuid, device, seq and kind twice, into the entry's fields and into its JSON, so code
// reading either side sees the same values. The ship date and the payload exist only in the JSON.
// acked, conflict, result and reasons keep their defaults, which the tables treat as an unsent
// entry.
StoredEntry stored(std::string kind, std::string uuid, std::int64_t seq, Json payload,
                   std::string shipDate = "2024-05-01")
{
    StoredEntry entry;
    entry.id = seq;
    entry.deviceUuid = device;
    entry.seq = seq;
    entry.uuid = uuid;
    entry.kind = kind;
    entry.json = Json { { "uuid", uuid }, { "device", device },      { "seq", seq },
                   { "kind", kind }, { "ship_date", shipDate }, { "payload", std::move(payload) } };
    return entry;
}

// The answers are empty because nothing is graded here: whether an attempt passed comes from the
// marks map, looked up by uuid. The ship date matters, since it is the day expected for a task
// passed by a local attempt.
StoredEntry submit(std::string uuid, std::int64_t seq, std::string shipDate = "2024-05-01", std::string taskNo = task,
                   std::string book = "deck")
{
    return stored("test.submit", std::move(uuid), seq,
                  { { "book", book }, { "task_no", taskNo }, { "set", "s-1" }, { "answers", Json::array() } },
                  std::move(shipDate));
}

// Task number and day are Json rather than strings so that a case can pass a wrong kind, such as
// the number 1.1 or 20240502. The ship date stays at 2024-05-01, so an expected day of 2024-05-02
// can only have come from the payload.
StoredEntry done(std::string uuid, std::int64_t seq, Json taskNo, bool flag, Json day, std::string book = "deck")
{
    return stored("task.done", std::move(uuid), seq,
                  { { "book", book }, { "task_no", std::move(taskNo) }, { "done", flag }, { "day", std::move(day) } });
}

Json packageWith(Json deckState)
{
    return { { "book_state", { { "deck", std::move(deckState) } } } };
}

// Puts the material under task 1.1 of the deck book and states that the content already takes in
// this device's entries up to and including ackedSeq. An entry with a higher seq is newer than the
// content.
ContentView contentWith(Json taskMaterial, std::int64_t ackedSeq)
{
    Json content
        = { { "version", "c-1" }, { "books", { { "deck", { { "tasks", { { task, std::move(taskMaterial) } } } } } } } };
    return ContentView(std::move(content), { { device, ackedSeq } });
}

// A test has to be a map to count as one; the tables also try a string and a list in its place,
// and both are treated as no test.
const Json someTest = { { "set", "s-1" } };

// Score, total and the passed flag. The flag decides, not the score: a case further down uses 6 of
// 10 with the flag set, and it is a pass.
const TestMark pass { 8, 10, true };
const TestMark fail { 3, 10, false };

// One attempt in every state the server can leave it in, seen through the four predicates.
struct AttemptCase
{
    // Designated initializers must follow declaration order, so the place of a new field here
    // fixes its place in the rows. A row that names only its expectations describes an unsent,
    // passed attempt with no content in hand.
    const char *name;
    bool acked = false;
    bool conflict = false;
    // Absent means the server gave no result. The rows also use "pending", which keeps an acked
    // entry from being counted, "sent", which does not, and "check", which is a verdict against
    // the entry.
    std::optional<std::string> result = std::nullopt;
    std::vector<Json> reasons = {};
    // Empty means the uuid gets no place in the marks map at all, which is different from a failed
    // mark but leads to the same outcome: the attempt does not count.
    std::optional<TestMark> mark = pass;
    // The content in hand: none, or one that counts the device's entries up to this seq.
    std::optional<std::int64_t> contentAcked = std::nullopt;
    // Read only when contentAcked is set. The default has a test whose questions are not passed,
    // so a passed attempt that the content counts comes out as refused unless the row says
    // otherwise.
    Json material = { { "test", someTest }, { "questions_passed", false } };

    // Expected values of countedByServer, serverHasSpoken, counts and passRefused, in that order.
    // In the rows, counts holds for a passed attempt while the server has not spoken, and refused
    // needs a passed attempt after it has spoken, so the two are not true together. A counted
    // attempt is also a spoken one, but a conflict or a check is spoken without being counted.
    bool counted;
    bool spoken;
    bool counts;
    bool refused;
};

// The code is Json so that a row can give a code that is no text. The detail is the same for each
// reason, so outcomes can differ by code only.
Json reason(Json code)
{
    return { { "code", std::move(code) }, { "detail", "…" } };
}

// Being counted takes three things: the entry is acked, its result is not pending, and the content
// reaches its seq. The attempt has seq 7, so content acked to 6 leaves it uncounted and content
// acked to 7 counts it, which fixes the comparison as inclusive.
TEST(TestRuleOnAnAttempt, CountedSpokenCountsAndRefusedFollowTheServersAnswer)
{
    // A counted pass is refused when the content has a test map and questions_passed is not JSON
    // true; the string "true" does not do. A conflict refuses a pass outright. A check spares the
    // pass if its reasons are a non-empty set drawn from clock, chain_break and hash_mismatch,
    // because those concern the chain and not the answers. No reasons, one other code, or a
    // malformed reason is enough to refuse. A failed mark is not refused in any row, as there is
    // no pass to take away.
    const std::vector<AttemptCase> cases = {
        { .name = "unsent pass", .counted = false, .spoken = false, .counts = true, .refused = false },
        { .name = "unsent fail", .mark = fail, .counted = false, .spoken = false, .counts = false, .refused = false },
        { .name = "no mark",
          .mark = std::nullopt,
          .counted = false,
          .spoken = false,
          .counts = false,
          .refused = false },
        { .name = "acked, no content",
          .acked = true,
          .counted = false,
          .spoken = false,
          .counts = true,
          .refused = false },
        { .name = "acked, content made before it",
          .acked = true,
          .contentAcked = 6,
          .counted = false,
          .spoken = false,
          .counts = true,
          .refused = false },
        { .name = "acked, counted, questions not passed",
          .acked = true,
          .contentAcked = 7,
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "acked, counted, questions passed",
          .acked = true,
          .contentAcked = 9,
          .material = Json { { "test", someTest }, { "questions_passed", true } },
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "acked, counted, \"questions_passed\" not JSON true",
          .acked = true,
          .contentAcked = 9,
          .material = Json { { "test", someTest }, { "questions_passed", "true" } },
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "acked, counted, content without a test map",
          .acked = true,
          .contentAcked = 9,
          .material = Json { { "test", "s-1" }, { "questions_passed", false } },
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "acked, counted, failed mark",
          .acked = true,
          .mark = fail,
          .contentAcked = 9,
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "acked with result pending",
          .acked = true,
          .result = "pending",
          .contentAcked = 9,
          .counted = false,
          .spoken = false,
          .counts = true,
          .refused = false },
        { .name = "acked with result sent",
          .acked = true,
          .result = "sent",
          .contentAcked = 9,
          .material = Json { { "test", someTest }, { "questions_passed", true } },
          .counted = true,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "counted by the content but not acked",
          .contentAcked = 9,
          .counted = false,
          .spoken = false,
          .counts = true,
          .refused = false },
        { .name = "conflict", .conflict = true, .counted = false, .spoken = true, .counts = false, .refused = true },
        { .name = "conflict, failed mark",
          .conflict = true,
          .mark = fail,
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "check without reasons",
          .result = "check",
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "check: clock",
          .result = "check",
          .reasons = { reason("clock") },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "check: chain_break",
          .result = "check",
          .reasons = { reason("chain_break") },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "check: hash_mismatch",
          .result = "check",
          .reasons = { reason("hash_mismatch") },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "check: all three chain reasons",
          .result = "check",
          .reasons = { reason("clock"), reason("chain_break"), reason("hash_mismatch") },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
        { .name = "check: clock and a wrong answer",
          .result = "check",
          .reasons = { reason("clock"), reason("test_failed") },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "check: a code that is no text",
          .result = "check",
          .reasons = { reason(7) },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "check: a reason that is no map",
          .result = "check",
          .reasons = { "clock" },
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = true },
        { .name = "check: chain reasons, failed mark",
          .result = "check",
          .reasons = { reason("clock") },
          .mark = fail,
          .counted = false,
          .spoken = true,
          .counts = false,
          .refused = false },
    };
    for (const AttemptCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Same uuid as the key put into marks below, and the seq that the contentAcked values 6, 7
        // and 9 are measured against.
        StoredEntry attempt = submit("a-1", 7);
        attempt.acked = c.acked;
        attempt.conflict = c.conflict;
        attempt.result = c.result;
        attempt.reasons = c.reasons;
        std::map<std::string, TestMark> marks;
        if (c.mark)
            marks.emplace("a-1", *c.mark);
        // Left empty when the row has no contentAcked, so the rule is tested without content and
        // not with content that counts nothing.
        std::optional<ContentView> content;
        if (c.contentAcked)
            content = contentWith(c.material, *c.contentAcked);
        // The task is in the package's "tests" list in each row, so differences between rows come
        // from the attempt, its mark and the content.
        const TestRule rule(PackageView(packageWith({ { "tests", { task } } })), content, { attempt }, marks);

        EXPECT_EQ(rule.countedByServer(attempt), c.counted);
        EXPECT_EQ(rule.serverHasSpoken(attempt), c.spoken);
        EXPECT_EQ(rule.counts(attempt), c.counts);
        EXPECT_EQ(rule.passRefused(attempt), c.refused);
        const std::vector<LocalAttempt> attempts = rule.attempts("deck", task);
        // Fatal on purpose: with an empty list the index in the next check would be out of range.
        ASSERT_EQ(attempts.size(), 1u);
        // The refused flag stored in the listed attempt has to agree with what passRefused says
        // for the same entry, so callers may use either.
        EXPECT_EQ(attempts[0], (LocalAttempt { attempt, c.mark, c.refused }));
    }
}

// The entries go in with the lowest seq first and must come out reversed. Five of the seven drop
// out: another task, another book, a task_no given as the number 1.1 and not as text, a payload
// that is a list, and a done entry, which has the right book and task but the wrong kind.
TEST(TestRuleAttempts, AreTheTasksOwnSubmissionsNewestFirst)
{
    const std::vector<StoredEntry> entries = {
        submit("a-1", 1),
        submit("other-task", 2, "2024-05-02", "1.2"),
        submit("other-book", 3, "2024-05-03", task, "engine"),
        stored("test.submit", "task-no-number", 4, { { "book", "deck" }, { "task_no", 1.1 } }),
        stored("test.submit", "payload-a-list", 5, Json::array({ "deck", task })),
        done("a-done", 6, task, true, "2024-05-04"),
        submit("a-2", 7),
    };
    // An empty package and no content show that listing attempts depends on neither. Only a-2 has
    // a mark; a-1 must still be listed, with an empty mark.
    const TestRule rule(PackageView(), std::nullopt, entries, { { "a-2", pass } });

    const std::vector<LocalAttempt> attempts = rule.attempts("deck", task);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].entry.uuid, "a-2");
    EXPECT_EQ(attempts[0].mark, pass);
    EXPECT_EQ(attempts[1].entry.uuid, "a-1");
    EXPECT_EQ(attempts[1].mark, std::nullopt);
    // A task without submissions gives an empty list and no error.
    EXPECT_TRUE(rule.attempts("deck", "9.9").empty());
}

// The readiness of task 1.1 of the deck book in one situation.
struct ReadyCase
{
    const char *name;
    // Goes in as the deck's entry under book_state, so its keys are the ones a book state carries:
    // tests, test_results and done_marks.
    Json state;
    // Empty means no content in hand, which is not the same as content without a test: an open
    // test with a local pass stays open in the first case.
    std::optional<Json> material = std::nullopt;
    // Zero lies below the lowest seq used in the rows, which is 1, so by default the content
    // counts none of the entries.
    std::int64_t contentAcked = 0;
    std::vector<StoredEntry> entries = {};
    std::map<std::string, TestMark> marks = {};

    // Expected from the TestRule inside the TaskReadiness, while hasTest and ready are asked of
    // the TaskReadiness itself. Checking both levels shows which one went wrong when a row fails.
    bool needsReason;
    bool questionsPassed;
    bool hasTest;
    // Readiness, day, score, total and pct. A part left out is expected to be empty, so a row also
    // proves that no stray day or number is reported.
    TaskReady ready;
};

// An entry the server has answered and questioned. For a submission the reasons decide whether its
// pass is refused; a done mark in this state is ignored.
StoredEntry checked(StoredEntry entry, std::vector<Json> reasons = {})
{
    entry.acked = true;
    entry.result = "check";
    entry.reasons = std::move(reasons);
    return entry;
}

// Acked with no result. Whether it is also counted depends on the row's contentAcked being at
// least its seq.
StoredEntry acked(StoredEntry entry)
{
    entry.acked = true;
    return entry;
}

// Leaves acked unset. The entry comes in by value, as in the two helpers above, so calls can be
// nested around a freshly built entry.
StoredEntry inConflict(StoredEntry entry)
{
    entry.conflict = true;
    return entry;
}

// With a test, the task is open while the rule needs a reason. Otherwise it is passed, with day
// and score from the newest passed attempt that is not refused, or from the server's result if
// there is none. Without a test, the newest usable local done entry decides, even when it takes
// the mark back, and the server's done mark is used only if there is no such entry.
TEST(TaskReadiness, TestsAndDoneMarksGiveTheTasksReadiness)
{
    // "tests" is a list of task numbers; the last row gives it as a map, and it then counts as
    // absent.
    const Json openTest = { { "tests", { task } } };
    // Has no shared COLREG part, so passing the questions is enough to close the test.
    const Json localTest = { { "test", someTest } };
    // COLREG is open and not passed, so a local pass of the questions satisfies questionsPassed
    // but still leaves the task open. Adding colreg_passed, as below, is what closes it.
    const Json colregOpen = { { "test", someTest }, { "shared", { { "colreg", { { "open", true } } } } } };
    const Json colregDone
        = { { "test", someTest }, { "shared", { { "colreg", { { "open", true } } } } }, { "colreg_passed", true } };
    // Differs from the local marks in day, score and pct, so a row shows which source was used. A
    // local pass gives no pct, so 90 points to the server.
    const Json serverResult = { { "score", 9 }, { "total", 10 }, { "pct", 90 }, { "day", "2024-04-02" } };
    // Gives a result but no "tests" list, so the task is not open and the result is free to be
    // used.
    const auto results = [](Json result) { return Json { { "test_results", { { task, std::move(result) } } } }; };

    // The day from "at" is taken in UTC: 1717196400 is 23:00 on 2024-05-31, and a zone one hour
    // ahead would already give June 1. Values of a wrong kind or size are dropped one by one
    // without losing the pass: "9" is text, 10.0 is a float, and 18446744073709551615 does not fit
    // a signed 64-bit integer. In the row with a refused newer pass, a-2 is in conflict, so the
    // day and 7 of 10 come from a-1, which the content counts with its questions passed.
    const std::vector<ReadyCase> cases = {
        { .name = "not in \"tests\": the server's result",
          .state = results(serverResult),
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-04-02", 9, 10, 90 } },
        { .name = "server result with only \"at\": its UTC day",
          .state = results({ { "score", 9 }, { "at", 1717196400 } }), // 2024-05-31 23:00 UTC
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-05-31", 9 } },
        { .name = "server result with neither \"day\" nor \"at\"",
          .state = results({ { "pct", 70 } }),
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testPassed, .pct = 70 } },
        { .name = "server result of the wrong kinds and sizes",
          .state = results({ { "score", "9" },
                             { "total", 10.0 },
                             { "pct", Json::parse("18446744073709551615") },
                             { "day", 20240402 },
                             { "at", Json::parse("9223372036854775807") } }),
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testPassed } },
        { .name = "server result at 0 or before",
          .state = results({ { "at", -86400 } }),
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testPassed } },
        { .name = "open test, no attempt",
          .state = openTest,
          .material = localTest,
          .needsReason = true,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testOpen } },
        { .name = "open test, unsent local pass",
          .state = openTest,
          .material = localTest,
          .entries = { submit("a-1", 1, "2024-05-09") },
          .marks = { { "a-1", pass } },
          .needsReason = false,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-05-09", 8, 10 } },
        { .name = "open test, two unsent local passes and a newer fail: the newer pass",
          .state = openTest,
          .material = localTest,
          .entries = { submit("a-1", 1, "2024-05-07"), submit("a-2", 2, "2024-05-08"), submit("a-3", 3, "2024-05-09") },
          .marks = { { "a-1", TestMark { 6, 10, true } }, { "a-2", pass }, { "a-3", fail } },
          .needsReason = false,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-05-08", 8, 10 } },
        { .name = "open test, local pass, no content",
          .state = openTest,
          .entries = { submit("a-1", 1, "2024-05-09") },
          .marks = { { "a-1", pass } },
          .needsReason = true,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { .readiness = Readiness::testOpen } },
        { .name = "open test, unsent local fail",
          .state = openTest,
          .material = localTest,
          .entries = { submit("a-1", 1) },
          .marks = { { "a-1", fail } },
          .needsReason = true,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testOpen } },
        { .name = "local pass, COLREG open and not passed",
          .state = openTest,
          .material = colregOpen,
          .entries = { submit("a-1", 1) },
          .marks = { { "a-1", pass } },
          .needsReason = true,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { .readiness = Readiness::testOpen } },
        { .name = "local pass, COLREG passed",
          .state = openTest,
          .material = colregDone,
          .entries = { submit("a-1", 1, "2024-05-09") },
          .marks = { { "a-1", pass } },
          .needsReason = false,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-05-09", 8, 10 } },
        { .name = "local pass answered check: a reason again",
          .state = openTest,
          .material = localTest,
          .entries = { checked(submit("a-1", 1), { reason("test_failed") }) },
          .marks = { { "a-1", pass } },
          .needsReason = true,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testOpen } },
        { .name = "refused newer pass, older pass the server let stand",
          .state = results(serverResult),
          .material = Json { { "test", someTest }, { "questions_passed", true } },
          .contentAcked = 1,
          .entries = { acked(submit("a-1", 1, "2024-05-08")), inConflict(submit("a-2", 2, "2024-05-09")) },
          .marks = { { "a-1", TestMark { 7, 10, true } }, { "a-2", pass } },
          .needsReason = false,
          .questionsPassed = true,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-05-08", 7, 10 } },
        { .name = "counted pass, questions not passed: the server's result",
          .state = results(serverResult),
          .material = Json { { "test", someTest }, { "questions_passed", false } },
          .contentAcked = 5,
          .entries = { acked(submit("a-1", 1)) },
          .marks = { { "a-1", pass } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { Readiness::testPassed, "2024-04-02", 9, 10, 90 } },
        { .name = "a COLREG map alone is a test",
          .state = Json::object(),
          .material = Json { { "shared", { { "colreg", { { "open", false } } } } } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = true,
          .ready = { .readiness = Readiness::testPassed } },
        { .name = "no test, nothing done",
          .state = { { "done_marks", Json::object() } },
          .material = Json { { "shared", { { "colreg", "open" } } }, { "test", Json::array() } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { .readiness = Readiness::notDone } },
        { .name = "no test, the server's done mark",
          .state = { { "done_marks", { { task, "2024-03-01" } } } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { Readiness::markedDone, "2024-03-01" } },
        { .name = "no test, the server's done mark empty or no text",
          .state = { { "done_marks", { { task, "" }, { "1.2", "2024-03-01" } } } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { .readiness = Readiness::notDone } },
        { .name = "no test, local mark wins over the server's",
          .state = { { "done_marks", { { task, "2024-03-01" } } } },
          .entries = { done("d-1", 1, task, true, "2024-05-02") },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { Readiness::markedDone, "2024-05-02" } },
        { .name = "no test, local mark taken back",
          .state = { { "done_marks", { { task, "2024-03-01" } } } },
          .entries = { done("d-1", 1, task, true, "2024-05-02"), done("d-2", 2, task, false, "2024-05-03") },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { .readiness = Readiness::notDone } },
        { .name = "no test, local mark without a text day",
          .state = Json::object(),
          .entries = { done("d-1", 1, task, true, 20240502) },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { .readiness = Readiness::markedDone } },
        { .name = "no test, entries the server turned down or of others are ignored",
          .state = { { "done_marks", { { task, "2024-03-01" } } } },
          .entries
          = { checked(done("d-1", 1, task, false, "2024-05-02")), inConflict(done("d-2", 2, task, false, "2024-05-02")),
              done("d-3", 3, task, false, "2024-05-02", "engine"), done("d-4", 4, 1.1, false, "2024-05-02") },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { Readiness::markedDone, "2024-03-01" } },
        { .name = "book state lists of the wrong kinds count as absent",
          .state = { { "tests", { { task, true } } }, { "test_results", { task } }, { "done_marks", task } },
          .needsReason = false,
          .questionsPassed = false,
          .hasTest = false,
          .ready = { .readiness = Readiness::notDone } },
    };
    for (const ReadyCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ContentView> content;
        // Keyed on material alone: a contentAcked set in a row without material would have no
        // effect.
        if (c.material)
            content = contentWith(*c.material, c.contentAcked);
        const TaskReadiness readiness(PackageView(packageWith(c.state)), content, c.entries, c.marks, "deck");

        EXPECT_EQ(readiness.rule().needsReason("deck", task), c.needsReason);
        EXPECT_EQ(readiness.rule().questionsPassed("deck", task), c.questionsPassed);
        EXPECT_EQ(readiness.hasTest(task), c.hasTest);
        // Compares the whole value, so a right readiness with a wrong day or score still fails.
        EXPECT_EQ(readiness.of(task), c.ready);
    }
}

// The presence of the key decides, not its contents: an empty done_marks map is known to hold no
// marks, while a state with just "tests", or a package with no book state, leaves the marks
// unknown.
TEST(TaskReadiness, DoneMarksAreKnownWhenTheBookStateCarriesThem)
{
    EXPECT_TRUE(
        TaskReadiness(PackageView(packageWith({ { "done_marks", Json::object() } })), std::nullopt, {}, {}, "deck")
            .doneMarksKnown());
    EXPECT_FALSE(TaskReadiness(PackageView(packageWith({ { "tests", Json::array() } })), std::nullopt, {}, {}, "deck")
                     .doneMarksKnown());
    EXPECT_FALSE(TaskReadiness(PackageView(), std::nullopt, {}, {}, "deck").doneMarksKnown());
}

// Stricter than for the lists inside a book state, which count as absent when they have the wrong
// kind. The object is built outside EXPECT_THROW, so construction has to succeed and the error has
// to come from the query.
TEST(TaskReadiness, ABookStateThatIsNoMapIsAnErrorOfThePackage)
{
    const TaskReadiness readiness(PackageView(Json { { "book_state", { { "deck", "broken" } } } }), std::nullopt, {},
                                  {}, "deck");
    EXPECT_THROW(readiness.of(task), json::DocumentError);
}

// The strings are exact, prefix included, and the passed flag is written as a word, not as 1 or 0.
TEST(Readiness, TextForms)
{
    EXPECT_EQ(toString(Readiness::testPassed), "Readiness.testPassed");
    EXPECT_EQ(toString(Readiness::testOpen), "Readiness.testOpen");
    EXPECT_EQ(toString(Readiness::markedDone), "Readiness.markedDone");
    EXPECT_EQ(toString(Readiness::notDone), "Readiness.notDone");
    EXPECT_EQ(toString(TestMark { 8, 10, true }), "TestMark(8/10, true)");
}

// Uses false to show that taking a mark back is an entry of the same kind with the flag turned
// off, not a separate kind. The day has to appear both on the draft and in the payload, while the
// book version "7" stays outside the payload.
TEST(MarkTaskDone, BuildsTheDoneDraft)
{
    EXPECT_EQ(markTaskDone("deck", "7", "2024-05-02", false, task),
              (EntryDraft { .kind = "task.done",
                            .day = "2024-05-02",
                            .payload
                            = { { "book", "deck" }, { "task_no", task }, { "done", false }, { "day", "2024-05-02" } },
                            .bookVersion = "7" }));
}

// Book and task number are checked before the day: the third row has all of them wrong and gets
// the message about the first two.
TEST(MarkTaskDone, RefusesWhatIsNoTaskOrNoDay)
{
    struct Case
    {
        std::string book;
        std::string day;
        std::string taskNo;
        std::string message;
    };
    // The day must match as a whole and in ASCII digits: a one-digit month, a trailing newline and
    // full-width digits are each refused. The message repeats the day unchanged, newline included.
    const std::vector<Case> cases = {
        { "", "2024-05-02", task, "book and task_no are needed" },
        { "deck", "2024-05-02", "", "book and task_no are needed" },
        { "", "not a day", "", "book and task_no are needed" },
        { "deck", "2024-5-02", task, "day is not YYYY-MM-DD: 2024-5-02" },
        { "deck", "2024-05-02\n", task, "day is not YYYY-MM-DD: 2024-05-02\n" },
        { "deck", "２０２４-05-02", task, "day is not YYYY-MM-DD: ２０２４-05-02" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // A plain try block rather than EXPECT_THROW, because the message has to be compared as
        // well as the type.
        try {
            markTaskDone(c.book, "7", c.day, true, c.taskNo);
            // Reached only if the call returned normally. Without it, an argument wrongly accepted
            // would let the row pass with nothing checked.
            ADD_FAILURE() << "not refused";
        } catch (const ArgumentError &error) {
            // The expected message is a std::string, so the text is compared and not a pointer.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace kelvora
