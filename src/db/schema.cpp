/*
 * Creates the tables of a new database and upgrades older ones, with SQLite's user_version as the
 * record of the schema a file has. migrateSchema compares versions first and, when they differ,
 * does the work and stamps the new version in one transaction, so a failure undoes both. A new
 * file gets the whole table list; an older one gets the steps that upgrade picks by its version.
 */
#include "db/schema.h"

#include "db/sqlite.h"

#include <string>

namespace kelvora {

namespace {

struct TableSql
{
    std::string_view name;
    std::string_view create;
};

// New databases and upgrades both use these texts, so each shows the newest form of its table. IF
// NOT EXISTS skips a table that is present without altering it, so a column added here also needs
// an ALTER step in upgrade. The first three tables are never created by upgrade, which takes them
// as present from version 1.
constexpr std::array<TableSql, 8> tables { {
    { "meta",
      R"(CREATE TABLE IF NOT EXISTS "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key"));)" },
    { "package",
      R"(CREATE TABLE IF NOT EXISTS "package" ("id" INTEGER NOT NULL, "json" TEXT NOT NULL, )"
      R"("received_at" INTEGER NOT NULL, PRIMARY KEY ("id"));)" },
    { "entries",
      R"(CREATE TABLE IF NOT EXISTS "entries" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
      R"("device_uuid" TEXT NOT NULL, "seq" INTEGER NOT NULL, "uuid" TEXT NOT NULL UNIQUE, "kind" TEXT NOT NULL, )"
      R"("json" TEXT NOT NULL, "hash" TEXT NOT NULL, "created_at" INTEGER NOT NULL, )"
      R"("acked" INTEGER NOT NULL DEFAULT 0 CHECK ("acked" IN (0, 1)), )"
      R"("conflict" INTEGER NOT NULL DEFAULT 0 CHECK ("conflict" IN (0, 1)), )"
      R"("result" TEXT NULL, "reasons" TEXT NULL, UNIQUE ("device_uuid", "seq"));)" },
    { "local_officers",
      R"(CREATE TABLE IF NOT EXISTS "local_officers" ("officer_uuid" TEXT NOT NULL, "name" TEXT NOT NULL, )"
      R"("rank" TEXT NOT NULL, "department" TEXT NOT NULL, "voyage" TEXT NOT NULL, "pin_hash" TEXT NOT NULL, )"
      R"("user_id" INTEGER NULL, "created_at" INTEGER NOT NULL, PRIMARY KEY ("officer_uuid"));)" },
    { "officer_locks",
      R"(CREATE TABLE IF NOT EXISTS "officer_locks" ("officer_key" TEXT NOT NULL, "failures" INTEGER NOT NULL, )"
      R"("locked_until" INTEGER NULL, PRIMARY KEY ("officer_key"));)" },
    { "content",
      R"(CREATE TABLE IF NOT EXISTS "content" ("id" INTEGER NOT NULL, "version" TEXT NOT NULL, )"
      R"("json_gz" BLOB NOT NULL, "pictures" TEXT NOT NULL, "content_acked_seq" TEXT NOT NULL, PRIMARY KEY ("id"));)" },
    { "content_pictures",
      R"(CREATE TABLE IF NOT EXISTS "content_pictures" ("kind" TEXT NOT NULL, "id" INTEGER NOT NULL, )"
      R"("sha256" TEXT NOT NULL, "bytes" BLOB NOT NULL, PRIMARY KEY ("kind", "id"));)" },
    { "evidence_files",
      R"(CREATE TABLE IF NOT EXISTS "evidence_files" ("uuid" TEXT NOT NULL, "origin" TEXT NOT NULL, )"
      R"("book" TEXT NOT NULL, "task_key" TEXT NOT NULL, "kind" TEXT NOT NULL, "mime" TEXT NOT NULL, )"
      R"("bytes" INTEGER NOT NULL, "sha256" TEXT NOT NULL, "entry_uuid" TEXT NULL, "uploaded_at" INTEGER NULL, )"
      R"("refused" TEXT NULL, "removed" INTEGER NOT NULL DEFAULT 0 CHECK ("removed" IN (0, 1)), )"
      R"("seen_on_server" INTEGER NOT NULL DEFAULT 0 CHECK ("seen_on_server" IN (0, 1)), )"
      R"("created_at" INTEGER NOT NULL, PRIMARY KEY ("uuid"));)" },
} };

// The column is nullable because SQLite cannot add a NOT NULL column without a default; officers
// already stored get NULL.
constexpr std::string_view addUserId = R"(ALTER TABLE "local_officers" ADD COLUMN "user_id" INTEGER NULL;)";

// A name that is not in the list creates nothing and raises no error, so the names used in upgrade
// must match it exactly.
void createTable(sql::Database &db, std::string_view name)
{
    for (const TableSql &table : tables) {
        if (table.name == name) {
            db.exec(table.create);
            return;
        }
    }
}

// An earlier build ran the steps one by one without a transaction: one that stopped after
// adding the column left it there under the old version.
bool officersHaveUserId(sql::Database &db)
{
    // table_info gives one row per column. The check is needed because ADD COLUMN has no IF NOT
    // EXISTS and fails on a column that is there.
    sql::Statement columns = db.prepare(R"(PRAGMA table_info("local_officers");)");
    while (columns.step()) {
        if (columns.text("name") == "user_id")
            return true;
    }
    return false;
}

// Each step tests the starting version, so a file can skip several versions at once. From 1 it
// gains both officer tables, both content tables and "evidence_files"; from 3 only the "user_id"
// column, if missing, and "evidence_files".
void upgrade(sql::Database &db, std::int64_t from)
{
    if (from < 2) {
        createTable(db, "local_officers");
        createTable(db, "officer_locks");
    }
    // Version 1 is left out because the table was just created above with "user_id" in it.
    if ((from == 2 || from == 3) && !officersHaveUserId(db))
        db.exec(addUserId);
    if (from < 3) {
        createTable(db, "content");
        createTable(db, "content_pictures");
    }
    if (from < 5)
        createTable(db, "evidence_files");
}

std::int64_t storedVersion(sql::Database &db)
{
    sql::Statement statement = db.prepare("PRAGMA user_version;");
    statement.step();
    return statement.int64(0);
}

void rollBack(sql::Database &db) noexcept
{
    // After some errors, such as a full disk, SQLite may already have rolled back by itself, and a
    // second ROLLBACK would then fail.
    if (!db.inTransaction())
        return;
    try {
        db.exec("ROLLBACK;");
    } catch (const sql::SqliteError &) {
        // The error that ended the upgrade is the one to report.
    }
}

} // namespace

const std::array<std::string_view, 8> &tableNames()
{
    // Built at compile time from the table list, so the names cannot drift from it; the views
    // point to string literals and stay valid.
    static constexpr std::array<std::string_view, 8> names = [] {
        std::array<std::string_view, 8> out {};
        for (std::size_t i = 0; i < tables.size(); ++i)
            out[i] = tables[i].name;
        return out;
    }();
    return names;
}

void migrateSchema(sql::Database &db)
{
    // The usual start ends here, without taking the write lock.
    if (storedVersion(db) == schemaVersion)
        return;
    // IMMEDIATE takes the write lock now, so the version read next cannot change before the
    // commit.
    db.exec("BEGIN IMMEDIATE;");
    try {
        // Read again under the write lock: another connection may have upgraded meanwhile.
        const std::int64_t version = storedVersion(db);
        if (version != schemaVersion) {
            // A version below 0 is no version of ours; creating every table that is missing
            // leaves it usable instead of without its first three tables.
            if (version <= 0) {
                for (const TableSql &table : tables)
                    db.exec(table.create);
            } else if (version < schemaVersion) {
                upgrade(db, version);
            }
            db.exec("PRAGMA user_version = " + std::to_string(schemaVersion) + ";");
        }
        db.exec("COMMIT;");
    } catch (...) {
        rollBack(db);
        throw;
    }
}

} // namespace kelvora
