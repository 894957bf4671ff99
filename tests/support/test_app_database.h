#pragma once

#include "db/app_database.h"
#include "db/rows.h"
#include "support/in_memory_key_store.h"
#include "support/temp_database.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kelvora::test {

// A new AppDatabase opened by openAppDatabase on a TempDatabase, with its key in memory.
// The database is closed with the object.
class TestAppDatabase
{
public:
    TestAppDatabase();
    ~TestAppDatabase();

    AppDatabase &operator*() { return *db; }
    AppDatabase *operator->() { return db.get(); }
    QString path() const { return QString::fromStdString(file.path()); }

    // Closes and opens the same file again with the same key.
    void reopen();

    TempDatabase file;
    InMemoryKeyStore keys;
    std::unique_ptr<AppDatabase> db;
};

// How many rows the table holds; `table` is one of tableNames().
std::int64_t rowCount(AppDatabase &db, std::string_view table);

// An evidence photo of the deck book's task 1.1; "own" or "server" by origin.
EvidenceFileRow evidenceRow(std::string uuid, std::string origin, std::optional<std::int64_t> uploadedAt, bool removed);

// Every key of the "meta" table.
std::set<std::string> metaKeys(AppDatabase &db);

} // namespace kelvora::test
