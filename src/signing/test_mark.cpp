/*
 * Converts test marks to and from a compact JSON array and collects the stored ones from the meta
 * table. Reading is strict about form but never fails on a bad value: fromMetaValue returns
 * nothing and testMarks leaves that row out. The resulting map is keyed by the bare entry uuid,
 * which is how an attempt in the log finds its mark.
 */
#include "signing/test_mark.h"

#include "protocol/json_limits.h"
#include "db/app_database.h"
#include "documents/json_read.h"
#include "db/meta_keys.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace kelvora {

using Json = nlohmann::ordered_json;

std::string TestMark::metaValue() const
{
    return Json::array({ correct, total, passed }).dump();
}

std::optional<TestMark> TestMark::fromMetaValue(std::string_view value)
{
    Json decoded;
    try {
        decoded = parseOutsideJson(value);
    } catch (const JsonLimitError &) {
        // Text that the parser rejects with this error counts as no mark, so one damaged setting
        // does not stop the others from loading.
        return std::nullopt;
    }
    // The array test comes first because indexing a JSON number or text by position throws.
    // "[8,10]" fails on its size and "[8,10,1]" on its last item, which must be a real boolean.
    if (!decoded.is_array() || decoded.size() != 3 || !decoded[2].is_boolean())
        return std::nullopt;
    const std::optional<std::int64_t> correct = json::asWholeNumber(&decoded[0]);
    const std::optional<std::int64_t> total = json::asWholeNumber(&decoded[1]);
    if (!correct || !total)
        return std::nullopt;
    return TestMark { *correct, *total, decoded[2].get<bool>() };
}

std::string toString(const TestMark &mark)
{
    return "TestMark(" + std::to_string(mark.correct) + "/" + std::to_string(mark.total) + ", "
        + (mark.passed ? "true" : "false") + ")";
}

std::ostream &operator<<(std::ostream &out, const TestMark &mark)
{
    return out << toString(mark);
}

std::string testMarkKey(std::string_view entryUuid)
{
    std::string key(meta::testMarkPrefix);
    key += entryUuid;
    return key;
}

QCoro::Task<std::map<std::string, TestMark>> testMarks(AppDatabase &database)
{
    std::map<std::string, TestMark> marks;
    sql::Statement statement
        = database.connection().prepare(R"(SELECT "key", "value" FROM "meta" WHERE "key" LIKE ?;)");
    statement.bind(1, meta::testMarkPattern);
    while (statement.step()) {
        const std::string key = statement.text(0);
        // LIKE ignores case and reads "_" as any character: only the exact prefix is a mark.
        if (!key.starts_with(meta::testMarkPrefix))
            continue;
        // The prefix is cut off, so "test_mark:abc" is stored under "abc".
        if (std::optional<TestMark> mark = TestMark::fromMetaValue(statement.text(1)))
            marks.insert_or_assign(key.substr(meta::testMarkPrefix.size()), *mark);
    }
    co_return marks;
}

} // namespace kelvora

std::size_t std::hash<kelvora::TestMark>::operator()(const kelvora::TestMark &mark) const noexcept
{
    std::size_t seed = std::hash<std::int64_t> {}(mark.correct);
    // Each step mixes the shifted seed back in, so the order of the parts matters and 8 of 10 is
    // not simply combined like 10 of 8. The fields used are those that equality compares, as equal
    // marks must hash alike.
    for (const std::size_t part : { std::hash<std::int64_t> {}(mark.total), std::hash<bool> {}(mark.passed) })
        seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
