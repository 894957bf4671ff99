#pragma once

// A test attempt is marked on the device at once, and the server marks it again from its
// answers. The local pass counts only until the server has spoken on the attempt; from then on
// the server's verdict, carried by the package's book state and the content, decides.

#include "signing/test_mark.h"
#include "documents/content_view.h"
#include "store/entry_log.h"
#include "documents/package_view.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora {

class AppDatabase;

struct LocalAttempt
{
    // The stored "test.submit" entry.
    StoredEntry entry = {};
    std::optional<TestMark> mark = std::nullopt;
    // The device marked a pass, but the server's answer refuses it.
    bool passRefused = false;

    bool operator==(const LocalAttempt &) const = default;
};

// Built for one moment's package, content, log and marks; build a new one after any changes.
class TestRule
{
public:
    TestRule(PackageView view, std::optional<ContentView> content, std::vector<StoredEntry> entries,
             std::map<std::string, TestMark> marks);

    // Over the stored package (an empty one when none), the whole log and the stored marks.
    static QCoro::Task<TestRule> load(AppDatabase &database, EntryLog &log, std::optional<ContentView> content);

    const PackageView &view() const { return _view; }
    const std::optional<ContentView> &content() const { return _content; }
    const std::vector<StoredEntry> &entries() const { return _entries; }
    const std::map<std::string, TestMark> &marks() const { return _marks; }

    // The "test.submit" entries of the book's task, newest first.
    std::vector<LocalAttempt> attempts(std::string_view book, std::string_view taskNo) const;
    // Signing the task needs an override reason because its test is not passed.
    bool needsReason(std::string_view book, std::string_view taskNo) const;
    bool questionsPassed(std::string_view book, std::string_view taskNo) const;

    // On one attempt. Counted: the content in hand already reflects the acknowledged entry.
    bool countedByServer(const StoredEntry &attempt) const;
    // In conflict, answered "check", or counted.
    bool serverHasSpoken(const StoredEntry &attempt) const;
    // A local pass on which the server has not spoken yet.
    bool counts(const StoredEntry &attempt) const;
    // The mark passed, and the server's answer on the attempt refuses the pass.
    bool passRefused(const StoredEntry &attempt) const;

    std::optional<TaskContent> taskContent(std::string_view book, std::string_view taskNo) const;

private:
    const TestMark *_mark(const StoredEntry &attempt) const;
    bool _anyCounts(std::string_view book, std::string_view taskNo) const;
    const std::vector<std::size_t> &_attemptsOf(std::string_view book, std::string_view taskNo) const;

    PackageView _view;
    std::optional<ContentView> _content;
    std::vector<StoredEntry> _entries;
    std::map<std::string, TestMark> _marks;
    // (book, task number) to the indexes of its "test.submit" entries, in log order.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> _attempts;
};

} // namespace kelvora
