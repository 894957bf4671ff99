/*
 * Weighs the device's own test marks against what the server has said, to decide whether a task's
 * test is still open. The constructor indexes the "test.submit" entries by book and task; queries
 * then join each attempt with its mark by uuid. A local pass counts only until the server has
 * spoken on that attempt; from then on the package and the content decide. passRefused is a
 * separate question, used to stop a pass that was turned down from being shown as one.
 */
#include "signing/test_rule.h"

#include "db/app_database.h"
#include "documents/json_read.h"

#include <algorithm>
#include <array>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// Reasons that concern the entry chain and the device clock, not the answers.
constexpr std::array<std::string_view, 3> chainReasons = { "clock", "chain_break", "hash_mismatch" };

// An empty list gives false, so a "check" without reasons is not excused as a chain problem. One
// other code, or a reason without a text code, also makes it false.
bool onlyChainReasons(const std::vector<Json> &reasons)
{
    return !reasons.empty() && std::all_of(reasons.begin(), reasons.end(), [](const Json &reason) {
        const Json *code = json::member(reason, "code");
        return code && code->is_string()
            && std::find(chainReasons.begin(), chainReasons.end(), code->get_ref<const std::string &>())
            != chainReasons.end();
    });
}

const Json &payloadOf(const StoredEntry &entry)
{
    const Json *payload = json::asMap(json::member(entry.json, "payload"));
    return payload ? *payload : json::emptyMap();
}

bool isText(const Json *value)
{
    return value && value->is_string();
}

} // namespace

TestRule::TestRule(PackageView view, std::optional<ContentView> content, std::vector<StoredEntry> entries,
                   std::map<std::string, TestMark> marks)
    : _view(std::move(view))
    , _content(std::move(content))
    , _entries(std::move(entries))
    , _marks(std::move(marks))
{
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].kind != "test.submit")
            continue;
        const Json &payload = payloadOf(_entries[i]);
        const Json *book = json::member(payload, "book");
        const Json *taskNo = json::member(payload, "task_no");
        // Positions are stored instead of pointers, so they stay valid when the rule is copied or
        // moved along with its entries. They rise in log order, which attempts() relies on.
        if (isText(book) && isText(taskNo))
            _attempts[{ book->get<std::string>(), taskNo->get<std::string>() }].push_back(i);
    }
}

QCoro::Task<TestRule> TestRule::load(AppDatabase &database, EntryLog &log, std::optional<ContentView> content)
{
    // With no stored package the rule works on an empty object.
    PackageView view(database.loadPackage().value_or(Json::object()));
    std::vector<StoredEntry> entries = log.all();
    std::map<std::string, TestMark> marks = co_await testMarks(database);
    co_return TestRule(std::move(view), std::move(content), std::move(entries), std::move(marks));
}

const std::vector<std::size_t> &TestRule::_attemptsOf(std::string_view book, std::string_view taskNo) const
{
    // Static, because the function returns a reference that must outlive the call even when there
    // are no attempts.
    static const std::vector<std::size_t> none;
    const auto it = _attempts.find({ std::string(book), std::string(taskNo) });
    return it == _attempts.end() ? none : it->second;
}

std::optional<TaskContent> TestRule::taskContent(std::string_view book, std::string_view taskNo) const
{
    return _content ? _content->task(book, taskNo) : std::nullopt;
}

const TestMark *TestRule::_mark(const StoredEntry &attempt) const
{
    const auto it = _marks.find(attempt.uuid);
    return it == _marks.end() ? nullptr : &it->second;
}

// Acknowledgement alone is not enough: the content must also include the attempt, identified by
// device and sequence number. Until then, or with no content at all, a local pass goes on
// counting, so it does not vanish between the acknowledgement and newer content.
bool TestRule::countedByServer(const StoredEntry &attempt) const
{
    return attempt.acked && attempt.result != "pending" && _content
        && _content->countedByServer(attempt.deviceUuid, attempt.seq);
}

bool TestRule::serverHasSpoken(const StoredEntry &attempt) const
{
    return attempt.conflict || attempt.result == "check" || countedByServer(attempt);
}

bool TestRule::counts(const StoredEntry &attempt) const
{
    const TestMark *mark = _mark(attempt);
    return mark && mark->passed && !serverHasSpoken(attempt);
}

// Only an attempt that the device marked as passed can be refused; a missing or failed mark gives
// false.
bool TestRule::passRefused(const StoredEntry &attempt) const
{
    const TestMark *mark = _mark(attempt);
    if (!mark || !mark->passed)
        return false;
    if (attempt.conflict)
        return true;
    // A "check" for "clock" alone does not refuse the pass, while "clock" together with a code
    // outside chainReasons does. Either way counts() is false for the attempt, since
    // serverHasSpoken makes no such distinction.
    if (attempt.result == "check" && !onlyChainReasons(attempt.reasons))
        return true;
    if (!countedByServer(attempt))
        return false;
    const Json &payload = payloadOf(attempt);
    const std::optional<TaskContent> task = taskContent(json::text(payload, "book"), json::text(payload, "task_no"));
    // The server has counted the attempt, yet the content does not show the questions as passed,
    // so its marking differs from the device's. Without a "test" map there is nothing to compare,
    // and the pass is not called refused.
    return task && json::asMap(json::member(task->map(), "test")) && !json::isTrue(task->map(), "questions_passed");
}

std::vector<LocalAttempt> TestRule::attempts(std::string_view book, std::string_view taskNo) const
{
    const std::vector<std::size_t> &found = _attemptsOf(book, taskNo);
    std::vector<LocalAttempt> attempts;
    attempts.reserve(found.size());
    // Walks the positions backwards to give the newest attempt first, the order in which
    // TaskReadiness looks for a pass.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const StoredEntry &entry = _entries[*it];
        const TestMark *mark = _mark(entry);
        attempts.push_back({ entry, mark ? std::optional(*mark) : std::nullopt, passRefused(entry) });
    }
    return attempts;
}

bool TestRule::_anyCounts(std::string_view book, std::string_view taskNo) const
{
    const std::vector<std::size_t> &found = _attemptsOf(book, taskNo);
    return std::any_of(found.begin(), found.end(), [&](std::size_t i) { return counts(_entries[i]); });
}

bool TestRule::needsReason(std::string_view book, std::string_view taskNo) const
{
    // The package's list is the starting point: local data can close a listed test but never open
    // one that is not listed.
    if (!_view.testsNeedingReason(book).contains(std::string(taskNo)))
        return false;
    // A counting pass settles the questions only, so the task still needs a reason while its
    // colreg part is open and not passed. Without content for the task that part is unknown, and
    // the test stays open despite a local pass.
    if (const std::optional<TaskContent> task = taskContent(book, taskNo); task && _anyCounts(book, taskNo))
        return task->colregOpen() && !task->colregPassed();
    return true;
}

bool TestRule::questionsPassed(std::string_view book, std::string_view taskNo) const
{
    // Either source is enough: the content's own flag, or a local pass the server has not yet
    // spoken on. Unlike needsReason, this ignores the colreg part and the package's list.
    if (const std::optional<TaskContent> task = taskContent(book, taskNo);
        task && json::isTrue(task->map(), "questions_passed"))
        return true;
    return _anyCounts(book, taskNo);
}

} // namespace kelvora
