#include "db/schema.h"

#include "db/rows.h"
#include "db/sqlite.h"
#include "support/temp_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kelvora {
namespace {

using Columns = std::vector<std::string>;

// Compared with the text SQLite keeps in sqlite_master, which has no closing semicolon. A change
// of spacing or quoting in a CREATE TABLE statement is therefore a difference too. The order
// matters as well: it is the order in which the tables are created.
const std::vector<std::pair<std::string, std::string>> expectedTables = {
    { "meta", R"(CREATE TABLE "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key")))" },
    { "package",
      R"(CREATE TABLE "package" ("id" INTEGER NOT NULL, "json" TEXT NOT NULL, "received_at" INTEGER NOT NULL, )"
      R"(PRIMARY KEY ("id")))" },
    { "entries",
      R"(CREATE TABLE "entries" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "device_uuid" TEXT NOT NULL, )"
      R"("seq" INTEGER NOT NULL, "uuid" TEXT NOT NULL UNIQUE, "kind" TEXT NOT NULL, "json" TEXT NOT NULL, )"
      R"("hash" TEXT NOT NULL, "created_at" INTEGER NOT NULL, "acked" INTEGER NOT NULL DEFAULT 0 CHECK ("acked" IN (0, 1)), )"
      R"("conflict" INTEGER NOT NULL DEFAULT 0 CHECK ("conflict" IN (0, 1)), "result" TEXT NULL, "reasons" TEXT NULL, )"
      R"(UNIQUE ("device_uuid", "seq")))" },
    { "local_officers",
      R"(CREATE TABLE "local_officers" ("officer_uuid" TEXT NOT NULL, "name" TEXT NOT NULL, "rank" TEXT NOT NULL, )"
      R"("department" TEXT NOT NULL, "voyage" TEXT NOT NULL, "pin_hash" TEXT NOT NULL, "user_id" INTEGER NULL, )"
      R"("created_at" INTEGER NOT NULL, PRIMARY KEY ("officer_uuid")))" },
    { "officer_locks",
      R"(CREATE TABLE "officer_locks" ("officer_key" TEXT NOT NULL, "failures" INTEGER NOT NULL, )"
      R"("locked_until" INTEGER NULL, PRIMARY KEY ("officer_key")))" },
    { "content",
      R"(CREATE TABLE "content" ("id" INTEGER NOT NULL, "version" TEXT NOT NULL, "json_gz" BLOB NOT NULL, )"
      R"("pictures" TEXT NOT NULL, "content_acked_seq" TEXT NOT NULL, PRIMARY KEY ("id")))" },
    { "content_pictures",
      R"(CREATE TABLE "content_pictures" ("kind" TEXT NOT NULL, "id" INTEGER NOT NULL, "sha256" TEXT NOT NULL, )"
      R"("bytes" BLOB NOT NULL, PRIMARY KEY ("kind", "id")))" },
    { "evidence_files",
      R"(CREATE TABLE "evidence_files" ("uuid" TEXT NOT NULL, "origin" TEXT NOT NULL, "book" TEXT NOT NULL, )"
      R"("task_key" TEXT NOT NULL, "kind" TEXT NOT NULL, "mime" TEXT NOT NULL, "bytes" INTEGER NOT NULL, )"
      R"("sha256" TEXT NOT NULL, "entry_uuid" TEXT NULL, "uploaded_at" INTEGER NULL, "refused" TEXT NULL, )"
      R"("removed" INTEGER NOT NULL DEFAULT 0 CHECK ("removed" IN (0, 1)), )"
      R"("seen_on_server" INTEGER NOT NULL DEFAULT 0 CHECK ("seen_on_server" IN (0, 1)), )"
      R"("created_at" INTEGER NOT NULL, PRIMARY KEY ("uuid")))" },
};

// PRAGMA table_info per column: name, type, NOT NULL, default, position in the primary key.
const std::map<std::string, Columns> expectedColumns = {
    { "meta", { "key TEXT notnull pk1", "value TEXT notnull" } },
    { "package", { "id INTEGER notnull pk1", "json TEXT notnull", "received_at INTEGER notnull" } },
    { "entries",
      { "id INTEGER notnull pk1", "device_uuid TEXT notnull", "seq INTEGER notnull", "uuid TEXT notnull",
        "kind TEXT notnull", "json TEXT notnull", "hash TEXT notnull", "created_at INTEGER notnull",
        "acked INTEGER notnull default=0", "conflict INTEGER notnull default=0", "result TEXT", "reasons TEXT" } },
    { "local_officers",
      { "officer_uuid TEXT notnull pk1", "name TEXT notnull", "rank TEXT notnull", "department TEXT notnull",
        "voyage TEXT notnull", "pin_hash TEXT notnull", "user_id INTEGER", "created_at INTEGER notnull" } },
    { "officer_locks", { "officer_key TEXT notnull pk1", "failures INTEGER notnull", "locked_until INTEGER" } },
    { "content",
      { "id INTEGER notnull pk1", "version TEXT notnull", "json_gz BLOB notnull", "pictures TEXT notnull",
        "content_acked_seq TEXT notnull" } },
    { "content_pictures",
      { "kind TEXT notnull pk1", "id INTEGER notnull pk2", "sha256 TEXT notnull", "bytes BLOB notnull" } },
    { "evidence_files",
      { "uuid TEXT notnull pk1", "origin TEXT notnull", "book TEXT notnull", "task_key TEXT notnull",
        "kind TEXT notnull", "mime TEXT notnull", "bytes INTEGER notnull", "sha256 TEXT notnull", "entry_uuid TEXT",
        "uploaded_at INTEGER", "refused TEXT", "removed INTEGER notnull default=0",
        "seen_on_server INTEGER notnull default=0", "created_at INTEGER notnull" } },
};

std::int64_t userVersion(sql::Database &db)
{
    sql::Statement statement = db.prepare("PRAGMA user_version;");
    statement.step();
    return statement.int64(0);
}

// Our tables in creation order; SQLite's own (sqlite_sequence) left out.
std::vector<std::pair<std::string, std::string>> tablesOf(sql::Database &db)
{
    std::vector<std::pair<std::string, std::string>> tables;
    sql::Statement statement = db.prepare(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid;");
    while (statement.step())
        tables.emplace_back(statement.text("name"), statement.text("sql"));
    return tables;
}

std::vector<std::string> tableNamesOf(sql::Database &db)
{
    std::vector<std::string> names;
    for (const auto &table : tablesOf(db))
        names.push_back(table.first);
    return names;
}

// Describes each column as one string, so that a mismatch prints readably. The "acked" column of
// "entries", for example, becomes "acked INTEGER notnull default=0".
Columns columnsOf(sql::Database &db, const std::string &table)
{
    Columns columns;
    // SQLite 3.15 has no pragma_table_info(); the names are the test's own.
    sql::Statement statement = db.prepare("PRAGMA table_info(\"" + table + "\");");
    while (statement.step()) {
        std::string column = statement.text("name") + " " + statement.text("type");
        if (statement.int64("notnull"))
            column += " notnull";
        // dflt_value is NULL for a column without a DEFAULT clause. Otherwise it holds the default
        // as SQL text, so it is read as text even for a number.
        if (!statement.isNull("dflt_value"))
            column += " default=" + statement.text("dflt_value");
        // pk is 0 outside the primary key and otherwise the position within it, counted from 1. In
        // "content_pictures", "kind" gives pk1 and "id" gives pk2.
        if (statement.int64("pk"))
            column += " pk" + std::to_string(statement.int64("pk"));
        columns.push_back(column);
    }
    return columns;
}

// The array size is part of the parameter type, so a ninth name in tableNames() stops this file
// from compiling until the expectations here are looked at again.
std::vector<std::string> asStrings(const std::array<std::string_view, 8> &names)
{
    return { names.begin(), names.end() };
}

// Leaves the database without a schema, so that every test decides for itself what migrateSchema
// will find. The connection is declared after the file it was opened from and is closed first.
class SchemaTest : public ::testing::Test
{
protected:
    test::TempDatabase file;
    sql::Database db = file.open();
};

TEST_F(SchemaTest, NewDatabaseHasExactlyTheEightTables)
{
    migrateSchema(db);

    EXPECT_EQ(userVersion(db), schemaVersion);
    EXPECT_EQ(tablesOf(db), expectedTables);
    for (const auto &[table, columns] : expectedColumns)
        EXPECT_EQ(columnsOf(db, table), columns) << table;
    // tableNames() has to list the tables in creation order, since tableNamesOf returns them that
    // way and vectors compare by position.
    EXPECT_EQ(tableNamesOf(db), asStrings(tableNames()));

    // The indexes SQLite makes for PRIMARY KEY and UNIQUE have a NULL sql column. One made by
    // CREATE INDEX keeps its text and would be found here.
    sql::Statement indexes = db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;");
    EXPECT_FALSE(indexes.step()) << "an index of our own";
    EXPECT_FALSE(db.inTransaction());
}

// Stores the rows that the duplicate cases collide with: device-a with seq 1, uuid-1, the key
// "lang" and the picture ("ship", 7). The entry takes id 1, on which the id test counts.
class SchemaConstraints : public SchemaTest
{
protected:
    void SetUp() override
    {
        migrateSchema(db);
        insertEntryRow(db, { "device-a", 1, "uuid-1", "task.sign", "{}", "hash-1", 100 });
        upsertRow(db, MetaRow { "lang", "et" });
        upsertRow(db, ContentPictureRow { "ship", 7, "digest", QByteArray("png") });
    }
};

TEST_F(SchemaConstraints, RefuseWhatTheSchemaForbids)
{
    struct Case
    {
        const char *what;
        const char *sql;
        int extendedCode;
    };
    // Each statement breaks a single rule, so the extended code tells which constraint refused it.
    // The duplicate device and seq, for instance, come with the unused uuid-2, and the duplicate
    // uuid comes with the unused device-b.
    const Case cases[] = {
        { "truth value 2",
          R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at", "acked"))"
          R"( VALUES ('device-a', 2, 'uuid-2', 'k', '{}', 'h', 1, 2);)",
          SQLITE_CONSTRAINT_CHECK },
        { "truth value -1",
          R"(INSERT INTO "evidence_files" ("uuid", "origin", "book", "task_key", "kind", "mime", "bytes", "sha256", )"
          R"("seen_on_server", "created_at") VALUES ('e', 'own', 'deck', 't', 'photo', 'image/jpeg', 1, 's', -1, 1);)",
          SQLITE_CONSTRAINT_CHECK },
        { "duplicate device and seq",
          R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at"))"
          R"( VALUES ('device-a', 1, 'uuid-2', 'k', '{}', 'h', 1);)",
          SQLITE_CONSTRAINT_UNIQUE },
        { "duplicate uuid",
          R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at"))"
          R"( VALUES ('device-b', 1, 'uuid-1', 'k', '{}', 'h', 1);)",
          SQLITE_CONSTRAINT_UNIQUE },
        { "NULL json",
          R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at"))"
          R"( VALUES ('device-a', 2, 'uuid-2', 'k', NULL, 'h', 1);)",
          SQLITE_CONSTRAINT_NOTNULL },
        { "column without default left out", R"(INSERT INTO "officer_locks" ("officer_key") VALUES ('user:1');)",
          SQLITE_CONSTRAINT_NOTNULL },
        { "duplicate meta key", R"(INSERT INTO "meta" ("key", "value") VALUES ('lang', 'en');)",
          SQLITE_CONSTRAINT_PRIMARYKEY },
        { "duplicate picture key",
          R"(INSERT INTO "content_pictures" ("kind", "id", "sha256", "bytes") VALUES ('ship', 7, 'x', x'00');)",
          SQLITE_CONSTRAINT_PRIMARYKEY },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            db.prepare(c.sql).run();
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted statement
            // does not hide the results of the others.
            ADD_FAILURE() << "accepted";
        } catch (const sql::SqliteError &error) {
            // The low byte of an extended code is the primary code: SQLITE_CONSTRAINT_CHECK is
            // 275, or 256 + 19, and 19 is SQLITE_CONSTRAINT.
            EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
            EXPECT_EQ(error.extendedCode(), c.extendedCode) << error.what();
        }
    }

    sql::Statement count = db.prepare(R"(SELECT count(*) FROM "entries";)");
    ASSERT_TRUE(count.step());
    // Just the row from SetUp: none of the refused inserts left anything behind.
    EXPECT_EQ(count.int64(0), 1);
}

// Rests on AUTOINCREMENT, which remembers the highest id ever given in sqlite_sequence. A plain
// INTEGER PRIMARY KEY continues from the highest id still in the table and would hand out a
// deleted one again.
TEST_F(SchemaConstraints, EntryIdsAreNeverGivenAgain)
{
    EXPECT_EQ(insertEntryRow(db, { "device-a", 2, "uuid-2", "k", "{}", "h", 1 }), 2);
    EXPECT_EQ(insertEntryRow(db, { "device-a", 3, "uuid-3", "k", "{}", "h", 1 }), 3);
    db.exec(R"(DELETE FROM "entries" WHERE "id" = 3;)");
    // Ids 1 and 2 are left, so without AUTOINCREMENT this row would get 3 again.
    EXPECT_EQ(insertEntryRow(db, { "device-a", 3, "uuid-3", "k", "{}", "h", 1 }), 4);
    db.exec(R"(DELETE FROM "entries";)");
    // The table is empty now, and a plain key would start over at 1. The remembered highest id is
    // 4, so the next one is 5.
    EXPECT_EQ(insertEntryRow(db, { "device-a", 1, "uuid-1", "k", "{}", "h", 1 }), 5);
}

// The tables of versions 1 to 4 as those versions made them.
constexpr std::string_view v1Tables
    = R"(CREATE TABLE "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key"));)"
      R"(CREATE TABLE "package" ("id" INTEGER NOT NULL, "json" TEXT NOT NULL, "received_at" INTEGER NOT NULL, )"
      R"(PRIMARY KEY ("id"));)"
      R"(CREATE TABLE "entries" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "device_uuid" TEXT NOT NULL, )"
      R"("seq" INTEGER NOT NULL, "uuid" TEXT NOT NULL UNIQUE, "kind" TEXT NOT NULL, "json" TEXT NOT NULL, )"
      R"("hash" TEXT NOT NULL, "created_at" INTEGER NOT NULL, "acked" INTEGER NOT NULL DEFAULT 0 CHECK ("acked" IN (0, 1)), )"
      R"("conflict" INTEGER NOT NULL DEFAULT 0 CHECK ("conflict" IN (0, 1)), "result" TEXT NULL, "reasons" TEXT NULL, )"
      R"(UNIQUE ("device_uuid", "seq"));)";
// Also the form of version 3. It has no "user_id", which the upgrade has to add.
constexpr std::string_view v2Officers
    = R"(CREATE TABLE "local_officers" ("officer_uuid" TEXT NOT NULL, "name" TEXT NOT NULL, "rank" TEXT NOT NULL, )"
      R"("department" TEXT NOT NULL, "voyage" TEXT NOT NULL, "pin_hash" TEXT NOT NULL, "created_at" INTEGER NOT NULL, )"
      R"(PRIMARY KEY ("officer_uuid"));)";
// Here "user_id" stands before "created_at", as in the present table, so an upgrade from version 4
// has nothing to change in it.
constexpr std::string_view v4Officers
    = R"(CREATE TABLE "local_officers" ("officer_uuid" TEXT NOT NULL, "name" TEXT NOT NULL, "rank" TEXT NOT NULL, )"
      R"("department" TEXT NOT NULL, "voyage" TEXT NOT NULL, "pin_hash" TEXT NOT NULL, "user_id" INTEGER NULL, )"
      R"("created_at" INTEGER NOT NULL, PRIMARY KEY ("officer_uuid"));)";
constexpr std::string_view v2Locks
    = R"(CREATE TABLE "officer_locks" ("officer_key" TEXT NOT NULL, "failures" INTEGER NOT NULL, )"
      R"("locked_until" INTEGER NULL, PRIMARY KEY ("officer_key"));)";
// Two tables in one text, since version 3 brought both. They are created by a single exec.
constexpr std::string_view v3Content
    = R"(CREATE TABLE "content" ("id" INTEGER NOT NULL, "version" TEXT NOT NULL, "json_gz" BLOB NOT NULL, )"
      R"("pictures" TEXT NOT NULL, "content_acked_seq" TEXT NOT NULL, PRIMARY KEY ("id"));)"
      R"(CREATE TABLE "content_pictures" ("kind" TEXT NOT NULL, "id" INTEGER NOT NULL, "sha256" TEXT NOT NULL, )"
      R"("bytes" BLOB NOT NULL, PRIMARY KEY ("kind", "id"));)";

// The old rows and the later comparison use the same constants, so any value the upgrade changes
// or loses shows up.
const MetaRow oldMeta { "device_uuid", "device-a" };
const PackageRow oldPackage { singleRowId, R"({"books":{}})", 1700000000 };
// Marked as acknowledged and with a result, unlike a freshly appended entry. An upgrade that
// rebuilt the table and let the defaults fill these columns would be noticed.
const EntryRow oldEntry { 1,
                          "device-a",
                          1,
                          "uuid-1",
                          "task.sign",
                          R"({"seq":1})",
                          "h-1",
                          1700000001,
                          true,
                          false,
                          std::string("applied"),
                          std::string("[]") };
// No user id, because the tables of versions 2 and 3 cannot hold one. After the upgrade the added
// column must read as NULL for this row.
const LocalOfficer oldOfficer { "officer-1", "Mari Maasikas", "Chief Officer", "Deck",
                                "voyage-1",  "$argon2id$x",   std::nullopt,    1700000002 };
const OfficerLock oldLock { "officer:officer-1", 3, 1700000900 };
const ContentRow oldContent { singleRowId, "v7", QByteArray("\x1f\x8b", 2), "[]", R"({"device-a":1})" };
// Four bytes: the escape gives one and the three letters follow, as P is not a hexadecimal digit
// and ends the escape.
const ContentPictureRow oldPicture { "shared", 4, "digest", QByteArray("\x89PNG", 4) };

// Expects a new database and a version from 1 to 4. Tables are chosen by version: 1 has three, 2
// adds officers and locks, and 3 adds the two content tables, which makes seven. Version 4 differs
// from 3 in the officers table alone.
void buildVersion(sql::Database &db, int version)
{
    db.exec(v1Tables);
    if (version >= 2)
        db.exec(version >= 4 ? v4Officers : v2Officers);
    if (version >= 2)
        db.exec(v2Locks);
    if (version >= 3)
        db.exec(v3Content);
    db.exec("PRAGMA user_version = " + std::to_string(version) + ";");

    upsertRow(db, oldMeta);
    upsertRow(db, oldPackage);
    // Written out in SQL because insertEntryRow takes no values for the marks and the result. The
    // id is left to SQLite, which gives 1 in the empty table, the id that oldEntry expects.
    db.prepare(R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at", )"
               R"("acked", "conflict", "result", "reasons") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)")
        .bindAll(oldEntry.deviceUuid, oldEntry.seq, oldEntry.uuid, oldEntry.kind, oldEntry.json, oldEntry.hash,
                 oldEntry.createdAt, oldEntry.acked, oldEntry.conflict, oldEntry.result, oldEntry.reasons)
        .run();
    if (version >= 2) {
        // Names its columns without "user_id", so the same statement fits the tables of versions 2
        // and 3, which lack it, and of version 4, where it stays NULL.
        db.prepare(R"(INSERT INTO "local_officers" ("officer_uuid", "name", "rank", "department", "voyage", )"
                   R"("pin_hash", "created_at") VALUES (?, ?, ?, ?, ?, ?, ?);)")
            .bindAll(oldOfficer.officerUuid, oldOfficer.name, oldOfficer.rank, oldOfficer.department, oldOfficer.voyage,
                     oldOfficer.pinHash, oldOfficer.createdAt)
            .run();
        upsertRow(db, oldLock);
    }
    if (version >= 3) {
        upsertRow(db, oldContent);
        upsertRow(db, oldPicture);
    }
}

// Works for upgraded and new tables alike, although SELECT * returns "user_id" last in the one and
// before "created_at" in the other: the row types find their columns by name.
template<typename Row> std::vector<Row> rowsOf(sql::Database &db, std::string_view table)
{
    std::vector<Row> rows;
    sql::Statement statement = db.prepare("SELECT * FROM \"" + std::string(table) + "\";");
    while (statement.step())
        rows.push_back(Row::read(statement));
    return rows;
}

// Columns in name order: a column added by ALTER TABLE stands last.
std::map<std::string, Columns> sortedSchemaOf(sql::Database &db)
{
    std::map<std::string, Columns> schema;
    for (const auto &[name, sql] : tablesOf(db)) {
        Columns columns = columnsOf(db, name);
        // Each string starts with the column's name, so sorting the strings brings the columns
        // into the same order on both sides of the comparison.
        std::sort(columns.begin(), columns.end());
        schema[name] = columns;
    }
    return schema;
}

std::map<std::string, Columns> sortedExpectedColumns()
{
    // A copy, because expectedColumns is constant and other tests need its columns in table order.
    std::map<std::string, Columns> schema = expectedColumns;
    for (auto &[name, columns] : schema)
        std::sort(columns.begin(), columns.end());
    return schema;
}

struct UpgradeCase
{
    // The version handed to buildVersion, from 1 to 4.
    int from;
    // Versions 2 and 3 gain "user_id" by ALTER TABLE, after the columns they had.
    bool userIdAdded;
    // An earlier build that upgraded step by step added "user_id" and stopped before it wrote
    // the version.
    bool userIdLeftOver = false;
};

class SchemaUpgrade : public SchemaTest, public ::testing::WithParamInterface<UpgradeCase>
{
};

// Builds the old version, upgrades it, and checks the schema first, then the old rows, and last
// that new rows can be written. The columns are compared in sorted order because an added column
// stands elsewhere than in a new table.
TEST_P(SchemaUpgrade, KeepsEveryRow)
{
    const UpgradeCase upgrade = GetParam();
    buildVersion(db, upgrade.from);
    // Leaves the column in place while the version still says 2 or 3. Adding it a second time
    // without looking would fail with a duplicate column name.
    if (upgrade.userIdLeftOver)
        db.exec(R"(ALTER TABLE "local_officers" ADD COLUMN "user_id" INTEGER NULL;)");

    migrateSchema(db);

    EXPECT_EQ(userVersion(db), schemaVersion);
    EXPECT_EQ(tableNamesOf(db), asStrings(tableNames()));
    EXPECT_EQ(sortedSchemaOf(db), sortedExpectedColumns());
    // The position of "user_id" shows how it got there. Added to an existing table it is the last
    // column. From version 1 the table is created new, and version 4 already had the column in its
    // place, so there "created_at" is last.
    EXPECT_EQ(columnsOf(db, "local_officers").back(),
              upgrade.userIdAdded ? "user_id INTEGER" : "created_at INTEGER notnull");

    EXPECT_EQ(rowsOf<MetaRow>(db, "meta"), std::vector { oldMeta });
    EXPECT_EQ(rowsOf<PackageRow>(db, "package"), std::vector { oldPackage });
    EXPECT_EQ(rowsOf<EntryRow>(db, "entries"), std::vector { oldEntry });
    // Version 1 had no officers table. The upgrade creates it, and it has to be empty.
    EXPECT_EQ(rowsOf<LocalOfficer>(db, "local_officers"),
              upgrade.from >= 2 ? std::vector { oldOfficer } : std::vector<LocalOfficer> {});
    EXPECT_EQ(rowsOf<OfficerLock>(db, "officer_locks"),
              upgrade.from >= 2 ? std::vector { oldLock } : std::vector<OfficerLock> {});
    EXPECT_EQ(rowsOf<ContentRow>(db, "content"),
              upgrade.from >= 3 ? std::vector { oldContent } : std::vector<ContentRow> {});
    EXPECT_EQ(rowsOf<ContentPictureRow>(db, "content_pictures"),
              upgrade.from >= 3 ? std::vector { oldPicture } : std::vector<ContentPictureRow> {});
    EXPECT_FALSE(db.inTransaction());

    // The new tables take rows of the present form.
    const LocalOfficer withAccount { "officer-2", "", "", "", "voyage-1", "$argon2id$y", 42, 1700000003 };
    // The user id 42 shows that the column can be written, whether it was added or created with
    // the table. The empty name, rank and department are accepted because empty text is not NULL.
    insertRow(db, withAccount);
    EXPECT_EQ(rowsOf<LocalOfficer>(db, "local_officers").back(), withAccount);
    const EvidenceFileRow evidence { "e-1", "own",    "deck",       "t-1",        "photo", "image/jpeg", 10,
                                     "sha", "uuid-1", std::nullopt, std::nullopt, false,   false,        1700000004 };
    // None of the versions 1 to 4 had this table, so the new row is the one row in it, whichever
    // version the upgrade started from.
    insertRow(db, evidence);
    EXPECT_EQ(rowsOf<EvidenceFileRow>(db, "evidence_files"), std::vector { evidence });
}

INSTANTIATE_TEST_SUITE_P(FromEachVersion, SchemaUpgrade,
                         ::testing::Values(UpgradeCase { 1, false }, UpgradeCase { 2, true }, UpgradeCase { 3, true },
                                           UpgradeCase { 4, false }, UpgradeCase { 2, true, true },
                                           UpgradeCase { 3, true, true }),
                         [](const auto &info) {
                             // Test names within a suite must differ, and versions 2 and 3 occur
                             // twice. The suffix separates "Version2" from
                             // "Version2WithUserIdLeftOver".
                             return "Version" + std::to_string(info.param.from)
                                 + (info.param.userIdLeftOver ? "WithUserIdLeftOver" : "");
                         });

// The dropped table is the probe. The version number still says current, so migrateSchema must not
// notice the gap, and any step that created tables would bring "evidence_files" back.
TEST_F(SchemaTest, CurrentVersionRunsNothingAndWritesNothing)
{
    migrateSchema(db);
    db.exec(R"(DROP TABLE "evidence_files";)");
    db.close();

    // A read-only connection would fail at any write, the version's included.
    sql::Database readOnly = sql::Database::open(file.path(), sql::Database::Mode::ReadOnly);
    // The key has to be set before the first statement that reads the file, since the pages are
    // encrypted.
    readOnly.key(test::testKey);
    migrateSchema(readOnly);
    EXPECT_EQ(userVersion(readOnly), schemaVersion);
    // Eight tables less the dropped one.
    EXPECT_EQ(tableNamesOf(readOnly).size(), 7u);
}

// The three tables of version 1 carry the number 7. The number must be set to schemaVersion, and
// the tables must stay three, which shows that no upgrade step ran. The number has to differ from
// schemaVersion, or the version check would pass without any write.
TEST_F(SchemaTest, HigherVersionIsMarkedCurrentWithoutSteps)
{
    db.exec(v1Tables);
    db.exec("PRAGMA user_version = 7;");

    migrateSchema(db);

    EXPECT_EQ(userVersion(db), schemaVersion);
    EXPECT_EQ(tableNamesOf(db), (std::vector<std::string> { "meta", "package", "entries" }));
}

TEST_F(SchemaTest, NegativeVersionGetsEveryTable)
{
    // One table exists already, so creating all tables has to cope with it: a plain CREATE TABLE
    // would fail on "meta". Its text equals the expected one, which lets the full comparison below
    // hold.
    db.exec(R"(CREATE TABLE "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key"));)");
    db.exec("PRAGMA user_version = -1;");

    migrateSchema(db);

    EXPECT_EQ(userVersion(db), schemaVersion);
    EXPECT_EQ(tablesOf(db), expectedTables);
}

TEST_F(SchemaTest, UpgradeThatMeetsAFullDiskLeavesTheOldVersion)
{
    // Version 3 adds the column first and then creates a table: the disk fills after the
    // column is there.
    buildVersion(db, 3);
    sql::Statement pages = db.prepare("PRAGMA page_count;");
    ASSERT_TRUE(pages.step());
    const std::int64_t pageCount = pages.int64(0);
    // Leaves room for a single new page. "evidence_files" needs at least two, one for the table
    // and one for the index behind its text primary key, so creating it runs into the limit.
    // Assigning to pages also lets go of the page_count statement before the limit is set.
    pages = db.prepare("PRAGMA max_page_count = " + std::to_string(pageCount + 1) + ";");
    pages.run();

    try {
        migrateSchema(db);
        FAIL() << "no error";
    } catch (const sql::SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_FULL) << error.what();
    }
    // The error must not leave a transaction open, or the connection would keep its lock and the
    // next BEGIN on it would fail.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(userVersion(db), 3);
    // Seven tables and seven officer columns are the state of version 3. An eighth column would
    // mean that the added "user_id" had outlived the failed upgrade.
    EXPECT_EQ(tableNamesOf(db).size(), 7u);
    EXPECT_EQ(columnsOf(db, "local_officers").size(), 7u);
    db.close();

    // The page limit belongs to the closed connection and is not stored in the file, so the same
    // upgrade now has room and must succeed from the state left behind.
    sql::Database reopened = file.open();
    migrateSchema(reopened);
    EXPECT_EQ(userVersion(reopened), schemaVersion);
    EXPECT_EQ(sortedSchemaOf(reopened), sortedExpectedColumns());
    EXPECT_EQ(rowsOf<LocalOfficer>(reopened, "local_officers"), std::vector { oldOfficer });
    EXPECT_EQ(rowsOf<ContentPictureRow>(reopened, "content_pictures"), std::vector { oldPicture });
}

TEST_F(SchemaTest, FileIsEncrypted)
{
    migrateSchema(db);
    upsertRow(db, MetaRow { "cadet_email", "kadett.tamm@example.ee" });
    db.close();

    QByteArray bytes;
    // Changes may still stand in the write-ahead log, so its bytes are searched too. SQLite
    // normally removes that file when the last connection closes, and a path that cannot be opened
    // is passed over.
    for (const std::string &path : { file.path(), file.path() + "-wal" }) {
        QFile raw(QString::fromStdString(path));
        if (raw.open(QIODevice::ReadOnly))
            bytes += raw.readAll();
    }
    // Without any bytes, the searches below would all succeed and prove nothing.
    ASSERT_GT(bytes.size(), 0);
    // The first text is the start of every unencrypted SQLite file, the next three would come from
    // the stored table definitions, and the last two from the row written above.
    for (const char *plain :
         { "SQLite format 3", "CREATE TABLE", "entries", "evidence_files", "cadet_email", "kadett.tamm" })
        EXPECT_FALSE(bytes.contains(plain)) << plain;

    // Opening and setting the key stand outside the try block because neither reads a page. A
    // wrong key is noticed at the first statement that needs one, here the read of sqlite_master.
    sql::Database wrong = sql::Database::open(file.path());
    wrong.key("x'ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
    try {
        wrong.prepare("SELECT count(*) FROM sqlite_master;").run();
        FAIL() << "read with another key";
    } catch (const sql::SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
        EXPECT_NE(error.message().find("is not a database"), std::string::npos) << error.message();
    }
}

} // namespace
} // namespace kelvora
