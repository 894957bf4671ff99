/*
 * Writes rows through insertEntryRow, insertRow and upsertRow into a migrated database and reads
 * them back with the static read of the row types. Most checks compare whole structs, so a column
 * bound or read in the wrong place shows up as a difference. The remaining tests feed the readers
 * hand-written SELECTs, for values and column names that the tables themselves would not give.
 */
#include "db/rows.h"

#include "db/schema.h"
#include "db/sqlite.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace kelvora {
namespace {

class RowsTest : public ::testing::Test
{
protected:
    void SetUp() override { migrateSchema(db); }

    // Runs the SELECT and turns every result row into a Row. The text must yield the columns that
    // Row::read looks up, which SELECT * on the matching table does.
    template<typename Row> std::vector<Row> all(std::string_view select)
    {
        std::vector<Row> rows;
        sql::Statement statement = db.prepare(select);
        while (statement.step())
            rows.push_back(Row::read(statement));
        return rows;
    }

    test::TempDatabase file;
    // Opened from file, so it has to be declared after it. Members are destroyed in reverse order,
    // which closes the connection while file still exists.
    sql::Database db = file.open();
};

TEST_F(RowsTest, AppendedEntryStartsUnmarkedWithoutResult)
{
    const std::int64_t id = insertEntryRow(db, { "device-a", 1, "uuid-1", "task.sign", R"({"a":1})", "hash-1", 100 });

    // The id comes from the insert. The two false values are the column defaults of "acked" and
    // "conflict", and the two empty optionals are "result" and "reasons", which the insert does
    // not take.
    const EntryRow expected { id,       "device-a", 1,     "uuid-1", "task.sign",  R"({"a":1})",
                              "hash-1", 100,        false, false,    std::nullopt, std::nullopt };
    EXPECT_EQ(all<EntryRow>(R"(SELECT * FROM "entries";)"), std::vector { expected });
}

TEST_F(RowsTest, TruthValuesReadTrueForAnyNonZero)
{
    insertEntryRow(db, { "device-a", 1, "uuid-1", "k", "{}", "h", 1 });
    db.exec(R"(UPDATE "entries" SET "acked" = 1, "result" = 'applied';)");
    // The CHECK on "conflict" refuses to store anything but 0 and 1, so the 5 is made in the
    // SELECT and given the column's name. "acked" covers the ordinary stored 1.
    sql::Statement statement
        = db.prepare(R"(SELECT "id", "device_uuid", "seq", "uuid", "kind", "json", "hash", )"
                     R"("created_at", "acked", 5 AS "conflict", "result", "reasons" FROM "entries";)");
    ASSERT_TRUE(statement.step());
    const EntryRow row = EntryRow::read(statement);
    EXPECT_TRUE(row.acked);
    EXPECT_TRUE(row.conflict);
    EXPECT_EQ(row.result, "applied");
    EXPECT_EQ(row.reasons, std::nullopt);
}

TEST_F(RowsTest, OfficerWithoutUserIdIsStoredWithNull)
{
    // The PIN hash is empty here. copyWith replaces just that field, which is why copying back
    // with an empty hash must equal this value again.
    const LocalOfficer written { "officer-1", "Jaan Kask", "Master", "Deck", "voyage-1", "", std::nullopt, 10 };
    const LocalOfficer officer = written.copyWith("$argon2id$v=19$m=65536,t=3,p=1$c2FsdA$aGFzaA");
    EXPECT_EQ(officer.pinHash, "$argon2id$v=19$m=65536,t=3,p=1$c2FsdA$aGFzaA");
    EXPECT_EQ(officer.copyWith(""), written);
    insertRow(db, officer);

    // typeof asks SQLite for the storage class, so a user id stored as 0 or as empty text would
    // show up here even if the reader turned it into an empty optional.
    sql::Statement type = db.prepare(R"(SELECT typeof("user_id") FROM "local_officers";)");
    ASSERT_TRUE(type.step());
    EXPECT_EQ(type.text(0), "null");
    EXPECT_EQ(all<LocalOfficer>(R"(SELECT * FROM "local_officers";)"), std::vector { officer });

    // insertRow does not replace: the same officer_uuid with another hash must fail on the primary
    // key.
    try {
        insertRow(db, officer.copyWith("other"));
        FAIL() << "second registration stored";
    } catch (const sql::SqliteError &error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
}

TEST_F(RowsTest, UpsertLeavesOneRowWithTheLastValues)
{
    upsertRow(db, MetaRow { "lang", "et" });
    upsertRow(db, MetaRow { "lang", "en" });
    EXPECT_EQ(all<MetaRow>(R"(SELECT * FROM "meta";)"), std::vector<MetaRow>({ { "lang", "en" } }));

    upsertRow(db, PackageRow { singleRowId, "{}", 1 });
    upsertRow(db, PackageRow { singleRowId, R"({"books":{}})", 2 });
    EXPECT_EQ(all<PackageRow>(R"(SELECT * FROM "package";)"),
              std::vector<PackageRow>({ { singleRowId, R"({"books":{}})", 2 } }));

    upsertRow(db, ContentRow { singleRowId, "v1", QByteArray("a"), "[]", "{}" });
    // The length is passed because the last byte is zero. Measured as a C string, the array would
    // end after two bytes.
    const ContentRow content { singleRowId, "v2", QByteArray("\x1f\x8b\x00", 3), R"([{"kind":"ship"}])", R"({"d":3})" };
    upsertRow(db, content);
    EXPECT_EQ(all<ContentRow>(R"(SELECT * FROM "content";)"), std::vector { content });

    upsertRow(db, OfficerLock { "user:7", 5, 900 });
    // The empty optional has to overwrite the stored 900. An upsert that skipped empty values
    // would leave the old lock time in place.
    upsertRow(db, OfficerLock { "user:7", 1, std::nullopt });
    EXPECT_EQ(all<OfficerLock>(R"(SELECT * FROM "officer_locks";)"),
              std::vector<OfficerLock>({ { "user:7", 1, std::nullopt } }));

    upsertRow(db, ContentPictureRow { "ship", 1, "old", QByteArray("old") });
    // "bytes" is NOT NULL, so the empty array must be bound as a blob of length zero. Bound as
    // NULL, the upsert would fail.
    const ContentPictureRow empty { "ship", 1, "e3b0", QByteArray() };
    upsertRow(db, empty);
    EXPECT_EQ(all<ContentPictureRow>(R"(SELECT * FROM "content_pictures";)"), std::vector { empty });
}

TEST_F(RowsTest, ServerEvidenceReplacesARemovedRow)
{
    const EvidenceFileRow own { "e-1", "own",    "deck",       "t-1",    "photo", "image/jpeg", 10,
                                "sha", "uuid-1", std::nullopt, "format", true,    true,         100 };
    insertRow(db, own);
    EXPECT_THROW(insertRow(db, own), sql::SqliteError);

    // Same uuid as the row above, with the optional fields empty and both flags false. The upsert
    // must clear the old "uuid-1", "format" and true values as well as write the new ones.
    const EvidenceFileRow server { "e-1",  "server",     "deck",       "t-1",        "photo", "image/jpeg", 12,
                                   "sha2", std::nullopt, std::nullopt, std::nullopt, false,   false,        200 };
    upsertRow(db, server);
    EXPECT_EQ(all<EvidenceFileRow>(R"(SELECT * FROM "evidence_files";)"), std::vector { server });
}

TEST_F(RowsTest, AliasNamesTheColumnsOfAJoin)
{
    insertEntryRow(db, { "device-a", 1, "uuid-1", "evidence.add", "{}", "h", 1 });
    const EvidenceFileRow evidence { "e-1", "own",    "deck",       "t-1",        "video", "video/mp4", 10,
                                     "sha", "uuid-1", std::nullopt, std::nullopt, false,   false,       100 };
    insertRow(db, evidence);

    // Both tables have "uuid", "kind" and "created_at". The prefix in each result name keeps them
    // apart, and read(statement, "f") looks for "f.uuid" where plain read looks for "uuid".
    sql::Statement statement = db.prepare(
        R"(SELECT "f"."uuid" AS "f.uuid", "f"."origin" AS "f.origin", "f"."book" AS "f.book", )"
        R"("f"."task_key" AS "f.task_key", "f"."kind" AS "f.kind", "f"."mime" AS "f.mime", "f"."bytes" AS "f.bytes", )"
        R"("f"."sha256" AS "f.sha256", "f"."entry_uuid" AS "f.entry_uuid", "f"."uploaded_at" AS "f.uploaded_at", )"
        R"("f"."refused" AS "f.refused", "f"."removed" AS "f.removed", "f"."seen_on_server" AS "f.seen_on_server", )"
        R"("f"."created_at" AS "f.created_at", "e"."kind" AS "e.kind" )"
        R"(FROM "evidence_files" "f" INNER JOIN "entries" "e" ON "e"."uuid" = "f"."entry_uuid";)");
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(EvidenceFileRow::read(statement, "f"), evidence);
    EXPECT_EQ(statement.text("e.kind"), "evidence.add");
    EXPECT_THROW(EvidenceFileRow::read(statement), sql::SqliteError);
}

TEST_F(RowsTest, NullInANotNullColumnIsAnError)
{
    // The schema would refuse to store this NULL, so the row comes from a SELECT without a table.
    // SQLite delivers it without complaint, and the error arises when the value is read.
    sql::Statement statement = db.prepare(R"(SELECT 'lang' AS "key", NULL AS "value";)");
    ASSERT_TRUE(statement.step());
    try {
        MetaRow::read(statement);
        FAIL() << "read a NULL value";
    } catch (const sql::SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_MISMATCH);
    }

    // The same for a blob: a NULL must not pass as an empty array, which is a legal value of this
    // column.
    statement = db.prepare(R"(SELECT 'ship' AS "kind", 1 AS "id", 's' AS "sha256", NULL AS "bytes";)");
    ASSERT_TRUE(statement.step());
    EXPECT_THROW(ContentPictureRow::read(statement), sql::SqliteError);
}

} // namespace
} // namespace kelvora
