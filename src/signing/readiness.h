#pragma once

// Whether a cadet is ready for the officer to sign a task: its test passed, or, for a task
// without a test, marked done.

#include "protocol/entry.h"
#include "signing/test_rule.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

enum class Readiness { testPassed, testOpen, markedDone, notDone };

// "Readiness.testPassed" and so on.
std::string_view toString(Readiness readiness);
std::ostream &operator<<(std::ostream &out, Readiness readiness);

struct TaskReady
{
    Readiness readiness = Readiness::notDone;
    // The day of the pass or of the done mark.
    std::optional<std::string> day = std::nullopt;
    // Right answers and questions asked.
    std::optional<std::int64_t> score = std::nullopt;
    std::optional<std::int64_t> total = std::nullopt;
    // The percentage the server reports.
    std::optional<std::int64_t> pct = std::nullopt;

    bool operator==(const TaskReady &) const = default;
};

// The readiness of one book's tasks, for one moment's package, content, log and marks.
class TaskReadiness
{
public:
    TaskReadiness(PackageView view, std::optional<ContentView> content, std::vector<StoredEntry> entries,
                  std::map<std::string, TestMark> marks, std::string book);

    const PackageView &view() const { return _rule.view(); }
    const std::optional<ContentView> &content() const { return _rule.content(); }
    const TestRule &rule() const { return _rule; }
    const std::string &book() const { return _book; }

    TaskReady of(std::string_view taskNo) const;
    bool hasTest(std::string_view taskNo) const;
    // The book state carries "done_marks" at all: only then does the task screen offer them.
    bool doneMarksKnown() const;

private:
    struct LocalDone
    {
        bool done = false;
        std::optional<std::string> day;
    };

    const nlohmann::ordered_json &_state() const;
    TaskReady _testResult(std::string_view taskNo) const;
    TaskReady _doneMark(std::string_view taskNo) const;

    TestRule _rule;
    std::string _book;
    // Task number to the last "task.done" of the book that the server has not turned down.
    std::map<std::string, LocalDone, std::less<>> _localDone;
};

// The "task.done" draft: the cadet marks the task done, or takes the mark back. ArgumentError
// for an empty book or task number, or a day that is not "YYYY-MM-DD".
EntryDraft markTaskDone(const std::string &book, const std::string &bookVersion, const std::string &day, bool done,
                        const std::string &taskNo);

} // namespace kelvora
