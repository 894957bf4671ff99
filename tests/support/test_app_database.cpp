/*
 * Runs the application's asynchronous open and close to their end from plain test code, and adds
 * helpers that count rows, build an evidence row and read the meta keys. The file and the key
 * store outlive each connection, so a reopened database finds its data under the same key.
 */
#include "support/test_app_database.h"

#include "db/open_database.h"
#include "db/schema.h"
#include "support/task_result.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kelvora::test {

TestAppDatabase::TestAppDatabase()
{
    db = resultOf(openAppDatabase(path(), keys));
}

TestAppDatabase::~TestAppDatabase()
{
    // Null after a reopen whose open threw, since the old database is reset first.
    if (db)
        resultOf(db->close());
}

void TestAppDatabase::reopen()
{
    resultOf(db->close());
    db.reset();
    db = resultOf(openAppDatabase(path(), keys));
}

std::int64_t rowCount(AppDatabase &db, std::string_view table)
{
    const auto &names = tableNames();
    // A table name cannot be bound as a parameter, so only names from tableNames() reach the SQL
    // text.
    if (std::find(names.begin(), names.end(), table) == names.end())
        throw std::invalid_argument("no such table");
    sql::Statement count = db.connection().prepare("SELECT count(*) FROM \"" + std::string(table) + "\";");
    count.step();
    return count.int64(0);
}

EvidenceFileRow evidenceRow(std::string uuid, std::string origin, std::optional<std::int64_t> uploadedAt, bool removed)
{
    EvidenceFileRow row;
    row.uuid = std::move(uuid);
    row.origin = std::move(origin);
    row.book = "deck";
    row.taskKey = "1.1";
    row.kind = "photo";
    row.mime = "image/jpeg";
    row.bytes = 100;
    row.sha256 = std::string(64, 'a');
    row.uploadedAt = uploadedAt;
    row.removed = removed;
    row.createdAt = 1;
    return row;
}

std::set<std::string> metaKeys(AppDatabase &db)
{
    std::set<std::string> keys;
    sql::Statement statement = db.connection().prepare(R"(SELECT "key" FROM "meta";)");
    while (statement.step())
        keys.insert(statement.text(0));
    return keys;
}

} // namespace kelvora::test
