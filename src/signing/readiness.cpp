/*
 * Folds the log once, at construction, into a map of done marks, then answers queries from that
 * map, the TestRule it owns and the book's state in the package. A task with a test is judged by
 * needsReason, then by the local attempts, and lastly by the server's result. A task without one
 * is judged by its done marks, local before server. Entries logged from markTaskDone drafts are
 * seen only by an object built afterwards from the newer log.
 */
#include "signing/readiness.h"

#include "protocol/text.h"
#include "documents/json_read.h"

#include <chrono>
#include <cstdio>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// 9999-12-31T23:59:59Z: later moments have no "YYYY-MM-DD" day.
constexpr std::int64_t lastWritableSecond = 253402300799;

// The UTC day of a moment in epoch seconds.
std::optional<std::string> utcDay(std::int64_t at)
{
    // Zero and negative moments give no day, so the division below never has to round a negative
    // number. The upper bound keeps the year at four digits, which the text buffer relies on.
    if (at <= 0 || at > lastWritableSecond)
        return std::nullopt;
    // Whole days since the epoch: 86399 / 86400 is 0 and gives 1970-01-01, while 86400 gives
    // 1970-01-02.
    const std::chrono::year_month_day date { std::chrono::sys_days { std::chrono::days { at / 86400 } } };
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return std::string(text);
}

// Null stands both for a missing key and for a value of another kind, so a caller that has tested
// the pointer can call get<std::string>() without a type error.
const Json *textAt(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    return value && value->is_string() ? value : nullptr;
}

} // namespace

std::string_view toString(Readiness readiness)
{
    switch (readiness) {
    case Readiness::testPassed:
        return "Readiness.testPassed";
    case Readiness::testOpen:
        return "Readiness.testOpen";
    case Readiness::markedDone:
        return "Readiness.markedDone";
    case Readiness::notDone:
        return "Readiness.notDone";
    }
    // Reached only by a value outside the four enumerators, since each case above returns.
    return "Readiness.notDone";
}

std::ostream &operator<<(std::ostream &out, Readiness readiness)
{
    return out << toString(readiness);
}

TaskReadiness::TaskReadiness(PackageView view, std::optional<ContentView> content, std::vector<StoredEntry> entries,
                             std::map<std::string, TestMark> marks, std::string book)
    : _rule(std::move(view), std::move(content), std::move(entries), std::move(marks))
    , _book(std::move(book))
{
    // The entries were moved into _rule, so they are read back from there; the parameter no longer
    // holds them.
    for (const StoredEntry &entry : _rule.entries()) {
        // A refused or conflicting mark is skipped rather than stored as "not done", so an earlier
        // mark for the same task stays in force. If "done" was accepted and a later withdrawal
        // came back with "check", the task is still done.
        if (entry.kind != "task.done" || entry.conflict || entry.result == "check")
            continue;
        const Json *payload = json::asMap(json::member(entry.json, "payload"));
        if (!payload || json::text(*payload, "book") != _book)
            continue;
        const Json *taskNo = textAt(*payload, "task_no");
        if (!taskNo)
            continue;
        const Json *day = textAt(*payload, "day");
        // Later entries overwrite earlier ones, so the order of the log decides which mark wins. A
        // mark without a text day is kept, with no day.
        _localDone.insert_or_assign(
            taskNo->get<std::string>(),
            LocalDone { json::isTrue(*payload, "done"), day ? std::optional(day->get<std::string>()) : std::nullopt });
    }
}

const Json &TaskReadiness::_state() const
{
    return json::requiredMap(json::requiredMap(view().package(), "book_state"), _book);
}

// One sign of a test is enough: a "test" map in the content, a "colreg" map in the shared content,
// the package listing the test as needing a reason, or a stored result. The last two work without
// any content, so a missing content document does not by itself turn a tested task into one that
// is marked by hand.
bool TaskReadiness::hasTest(std::string_view taskNo) const
{
    if (const std::optional<TaskContent> task = _rule.taskContent(_book, taskNo)) {
        if (json::asMap(json::member(task->map(), "test")))
            return true;
        if (const Json *shared = task->shared(); shared && json::asMap(json::member(*shared, "colreg")))
            return true;
    }
    if (view().testsNeedingReason(_book).contains(std::string(taskNo)))
        return true;
    const Json *results = json::asMap(json::member(_state(), "test_results"));
    return results && json::asMap(json::member(*results, taskNo));
}

bool TaskReadiness::doneMarksKnown() const
{
    return _state().contains("done_marks");
}

// The order of the steps matters. needsReason settles whether the test is open; the attempts and
// the server's result are consulted only once it is not, and then merely supply the day and the
// score.
TaskReady TaskReadiness::of(std::string_view taskNo) const
{
    if (!hasTest(taskNo))
        return _doneMark(taskNo);
    if (_rule.needsReason(_book, taskNo))
        return { .readiness = Readiness::testOpen };
    // Attempts come newest first, so the latest pass that was not refused is shown. One marked 8
    // of 10 gives score 8 and total 10, and leaves pct empty because that figure comes from the
    // server's result.
    for (const LocalAttempt &attempt : _rule.attempts(_book, taskNo)) {
        if (attempt.mark && attempt.mark->passed && !attempt.passRefused) {
            const Json *day = textAt(attempt.entry.json, "ship_date");
            return {
                .readiness = Readiness::testPassed,
                .day = day ? std::optional(day->get<std::string>()) : std::nullopt,
                .score = attempt.mark->correct,
                .total = attempt.mark->total,
            };
        }
    }
    // The server no longer lists the test as open, so its result stands.
    return _testResult(taskNo);
}

// Called only after needsReason has returned false, which is why the readiness is testPassed even
// when no result is stored. In that case the empty map leaves the day and all the figures unset.
TaskReady TaskReadiness::_testResult(std::string_view taskNo) const
{
    const Json *results = json::asMap(json::member(_state(), "test_results"));
    const Json *found = results ? json::asMap(json::member(*results, taskNo)) : nullptr;
    const Json &result = found ? *found : json::emptyMap();
    TaskReady ready {
        .readiness = Readiness::testPassed,
        .score = json::asWholeNumber(json::member(result, "score")),
        .total = json::asWholeNumber(json::member(result, "total")),
        .pct = json::asWholeNumber(json::member(result, "pct")),
    };
    // The written day takes precedence; the epoch moment "at" is converted only when "day" is
    // absent or not text.
    if (const Json *day = textAt(result, "day"))
        ready.day = day->get<std::string>();
    else if (const std::optional<std::int64_t> at = json::asWholeNumber(json::member(result, "at")))
        ready.day = utcDay(*at);
    return ready;
}

TaskReady TaskReadiness::_doneMark(std::string_view taskNo) const
{
    // A local mark wins over the server's, and a local "done": false takes the server's back.
    if (const auto local = _localDone.find(taskNo); local != _localDone.end()) {
        // Returning here keeps the server's mark from showing again after the cadet has withdrawn
        // it on the device.
        if (!local->second.done)
            return { .readiness = Readiness::notDone };
        return { .readiness = Readiness::markedDone, .day = local->second.day };
    }
    const Json *marks = json::asMap(json::member(_state(), "done_marks"));
    const Json *day = marks ? textAt(*marks, taskNo) : nullptr;
    // An empty day text counts as no mark, because the day itself is what records the mark in this
    // map.
    if (day && !day->get_ref<const std::string &>().empty())
        return { .readiness = Readiness::markedDone, .day = day->get<std::string>() };
    return { .readiness = Readiness::notDone };
}

EntryDraft markTaskDone(const std::string &book, const std::string &bookVersion, const std::string &day, bool done,
                        const std::string &taskNo)
{
    if (book.empty() || taskNo.empty())
        throw ArgumentError("book and task_no are needed");
    if (!isDayShape(day))
        throw ArgumentError("day is not YYYY-MM-DD: " + day);
    // The TaskReadiness constructor finds this entry by its kind and by the payload keys "book",
    // "task_no", "done" and "day", so a renamed key must change in both places. The day is written
    // twice, and the constructor reads the copy in the payload.
    return {
        .kind = "task.done",
        .day = day,
        .payload = { { "book", book }, { "task_no", taskNo }, { "done", done }, { "day", day } },
        .bookVersion = bookVersion,
    };
}

} // namespace kelvora
