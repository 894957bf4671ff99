#pragma once

// The device's own mark of a test attempt. The server marks the attempt again from the answers
// in its "test.submit" entry; the device's mark is kept beside the entry, never in it, as the
// meta setting "test_mark:<entry uuid>" = "[correct,total,passed]".

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvora {

class AppDatabase;

struct TestMark
{
    std::int64_t correct = 0;
    std::int64_t total = 0;
    bool passed = false;

    bool operator==(const TestMark &) const = default;

    // "[8,10,true]": the value of the mark's meta setting.
    std::string metaValue() const;
    // A value of exactly that form, else nothing.
    static std::optional<TestMark> fromMetaValue(std::string_view value);
};

// "TestMark(8/10, true)".
std::string toString(const TestMark &mark);
std::ostream &operator<<(std::ostream &out, const TestMark &mark);

// "test_mark:" followed by the entry's uuid.
std::string testMarkKey(std::string_view entryUuid);

// Entry uuid to mark, from every stored mark setting; settings of another form are skipped.
QCoro::Task<std::map<std::string, TestMark>> testMarks(AppDatabase &database);

} // namespace kelvora

template<> struct std::hash<kelvora::TestMark>
{
    std::size_t operator()(const kelvora::TestMark &mark) const noexcept;
};
