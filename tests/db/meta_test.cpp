/*
 * Checks the values, the package and the clearings of an AppDatabase. Each test works on a
 * TestAppDatabase of its own, and asynchronous calls go through test::resultOf, which hands back
 * the result or throws the failure, so a write is over before the next line reads. The small
 * helpers write rows straight through the connection to reach states such as an entry in conflict.
 * The clearing tests first fill all tables, then compare row counts per table, the meta keys and
 * the reserve file with what should be left, so a row too many fails as surely as a row too few.
 */
#include "db/app_database.h"

#include "db/log_not_clearable.h"
#include "db/meta_keys.h"
#include "db/rows.h"
#include "db/schema.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace kelvora {
namespace {

using test::metaKeys;
using test::rowCount;
using test::TestAppDatabase;

// Waits for the write to end; a failed write throws here and so fails the calling test.
void set(AppDatabase &db, const std::string &key, const std::string &value)
{
    test::resultOf(db.setMeta(key, value));
}

// Adds a log entry in the given state of sending. The insert takes no flags, so a second statement
// sets them, finding the row by its uuid; two entries with the same uuid would both be changed.
void addEntry(AppDatabase &db, const std::string &uuid, bool acked, bool conflict)
{
    // The next number follows from the row count: with "e1" already there, "e2" gets 2. This holds
    // only as long as no entry is deleted in between.
    const std::int64_t seq = rowCount(db, "entries") + 1;
    insertEntryRow(db.connection(), NewEntryRow { "device", seq, uuid, "task.sign", "{}", "hash", 1 });
    db.connection()
        .prepare(R"(UPDATE "entries" SET "acked" = ?, "conflict" = ? WHERE "uuid" = ?;)")
        .bindAll(acked, conflict, uuid)
        .run();
}

// With uploadedAt empty and removed false, an "own" file counts as unsent. A refused reason is
// optional and does not make the file count as sent.
void addEvidence(AppDatabase &db, const std::string &uuid, const std::string &origin,
                 std::optional<std::int64_t> uploadedAt, bool removed,
                 std::optional<std::string> refused = std::nullopt)
{
    EvidenceFileRow row = test::evidenceRow(uuid, origin, uploadedAt, removed);
    row.refused = std::move(refused);
    insertRow(db.connection(), row);
}

// A row in every table, every meta key there is, and the reserve file.
void fillEverything(AppDatabase &db)
{
    // The value is "1" throughout because the clearing tests compare keys and not values. These 19
    // keys and the three set below make 22 meta rows; the expected counts further down depend on
    // that number.
    for (std::string_view key :
         { meta::deviceUuid, meta::chainTail, meta::token, meta::tokenExpiresAt, meta::cadetEmail, meta::registeredUuid,
           meta::blocked, meta::switching, meta::released, meta::lastSyncAt, meta::lastSyncSummary,
           meta::evidenceVideosMobile, meta::evidenceNotice, meta::lang, meta::demo, meta::biometrics, meta::appPinHash,
           meta::pinFailures, meta::pinLockedUntil })
        set(db, std::string(key), "1");
    set(db, "printout:deck", "{}");
    set(db, "printout:engine", "{}");
    set(db, "test_mark:e1", "[1,2,false]");
    // Acknowledged and without conflict, as the evidence file below is already uploaded at 10:
    // wipeForRelease refuses a database with anything unsent, so the filled state has to be one it
    // accepts.
    addEntry(db, "e1", true, false);
    test::resultOf(db.savePackage("{}", 5));
    insertRow(db.connection(), LocalOfficer { "o1", "Mate", "", "", "v1", "hash", std::nullopt, 1 });
    upsertRow(db.connection(), OfficerLock { "user:1", 2, std::nullopt });
    upsertRow(db.connection(), ContentRow { singleRowId, "v1", QByteArray("gz"), "[]", "{}" });
    upsertRow(db.connection(), ContentPictureRow { "task", 1, std::string(64, '0'), QByteArray("png") });
    addEvidence(db, "f1", "own", 10, false);
    // Opening for writing is enough to create the file, which stays empty. The clearing tests ask
    // only whether it exists.
    QFile reserve(db.reserve().file());
    EXPECT_TRUE(reserve.open(QIODevice::WriteOnly));
}

// Counts by the table list of the schema, not by a list kept here. A table added to tableNames()
// therefore appears in the map and fails the comparison until its expected count is written down.
std::map<std::string, std::int64_t> rowCounts(AppDatabase &db)
{
    std::map<std::string, std::int64_t> counts;
    for (std::string_view table : tableNames())
        counts[std::string(table)] = rowCount(db, table);
    return counts;
}

TEST(Meta, SetReplacesAndDeleteRemoves)
{
    TestAppDatabase db;
    EXPECT_EQ(db->getMeta("lang"), std::nullopt);
    set(*db, "lang", "et");
    set(*db, "lang", "en");
    EXPECT_EQ(db->getMeta("lang"), "en");
    test::resultOf(db->deleteMeta("lang"));
    EXPECT_EQ(db->getMeta("lang"), std::nullopt);
    // Deleting a key that is already gone is no error.
    EXPECT_NO_THROW(test::resultOf(db->deleteMeta("lang")));
    set(*db, "empty", "");
    // An empty value is a stored value: it reads back as "" and not as nullopt, which stands for a
    // missing row.
    EXPECT_EQ(db->getMeta("empty"), "");
}

// Only the exact text "1" turns a flag on. Near misses such as "01", "1 " and "true" are off, and
// so is a missing row.
TEST(Meta, FlagIsOnOnlyForTheTextOne)
{
    TestAppDatabase db;
    struct Case
    {
        std::optional<std::string> value;
        bool on;
    };
    for (const Case &c : { Case { std::nullopt, false }, Case { "1", true }, Case { "0", false },
                           Case { "true", false }, Case { "01", false }, Case { "1 ", false }, Case { "", false } }) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        // The cases share one database, so the case without a value has to delete the key instead
        // of merely not setting it.
        if (c.value)
            set(*db, "biometrics", *c.value);
        else
            test::resultOf(db->deleteMeta("biometrics"));
        EXPECT_EQ(db->metaFlag("biometrics"), c.on);
    }
}

// The pattern demands a random (version 4) UUID in lower case: the third group starts with 4 and
// the fourth with 8, 9, a or b.
TEST(Meta, DeviceUuidIsMadeOnceAndRenewed)
{
    TestAppDatabase db;
    const std::string first = test::resultOf(db->ensureDeviceUuid());
    EXPECT_TRUE(
        std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(test::resultOf(db->ensureDeviceUuid()), first);
    EXPECT_EQ(db->getMeta("device_uuid"), first);

    // Renewing replaces the stored value: the following ensure returns the new uuid and makes no
    // third one.
    const std::string renewed = test::resultOf(db->renewDeviceUuid());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(test::resultOf(db->ensureDeviceUuid()), renewed);
}

// Within the transaction the second call already sees the uuid of the first. The exception then
// rolls the row back, and the last line shows that the lost uuid is not remembered outside the
// database either, since the next ensure makes a different one.
TEST(Meta, DeviceUuidMadeInAFailedTransactionIsNotKept)
{
    TestAppDatabase db;
    std::string made;
    EXPECT_THROW(test::resultOf(db->keep([&](bool) {
                     made = db->ensureDeviceUuidNested();
                     EXPECT_EQ(db->ensureDeviceUuidNested(), made);
                     throw std::runtime_error("append failed");
                 })),
                 std::runtime_error);
    EXPECT_EQ(db->getMeta("device_uuid"), std::nullopt);
    EXPECT_NE(test::resultOf(db->ensureDeviceUuid()), made);
}

// The second save replaces the first whole, without merging: "b" is gone. The dump has "z" before
// "a", so the stored order of keys survives the reading, which a plain json object would have
// sorted.
TEST(Meta, PackageIsOneRowWithTheLastText)
{
    TestAppDatabase db;
    EXPECT_EQ(db->loadPackage(), std::nullopt);
    test::resultOf(db->savePackage(R"({"b":1,"a":{"x":[1,2.5]}})", 10));
    test::resultOf(db->savePackage(R"({"z":1,"a":2})", 20));

    EXPECT_EQ(rowCount(*db, "package"), 1);
    const std::optional<nlohmann::ordered_json> package = db->loadPackage();
    ASSERT_TRUE(package);
    EXPECT_EQ(package->dump(), R"({"z":1,"a":2})");
    sql::Statement row = db->connection().prepare(R"(SELECT "id", "received_at" FROM "package";)");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.int64(0), 1);
    EXPECT_EQ(row.int64(1), 20);
}

// The rows are written with upsertRow because savePackage would refuse at least the deep one.
// Loading has to check for itself: the texts are no JSON, an array instead of an object, a number
// beyond the range of a double, and 20,000 nested arrays.
TEST(Meta, StoredPackageThatIsNoObjectWithinTheLimitsFails)
{
    TestAppDatabase db;
    const std::string deep = R"({"books":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    for (const std::string &text : { std::string("not json"), std::string("[1,2]"), std::string(R"({"n":1e400})"), deep }) {
        // Cut to 40 characters, since the deep text is over 40,000 long.
        SCOPED_TRACE(text.substr(0, 40));
        upsertRow(db->connection(), PackageRow { singleRowId, text, 1 });
        EXPECT_THROW(db->loadPackage(), std::invalid_argument);
    }
}

// A package nested that deep would stop every later read of it, and every screen with it.
TEST(Meta, APackageNestedTooDeepIsNotStored)
{
    TestAppDatabase db;
    test::resultOf(db->savePackage(R"({"a":1})", 1));
    const std::string deep = R"({"books":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    EXPECT_THROW(test::resultOf(db->savePackage(deep, 2)), std::invalid_argument);
    // The refused save leaves the earlier package in place.
    EXPECT_EQ(db->loadPackage()->dump(), R"({"a":1})");
}

// Evidence from the server, uploaded files and removed files do not hold anything back. An own
// file that was refused still does: it has no upload time and is not removed, so it remains
// unsent.
TEST(Meta, EvidenceAllSentCountsOwnFilesNeitherUploadedNorRemoved)
{
    TestAppDatabase db;
    EXPECT_TRUE(db->evidenceAllSent());
    addEvidence(*db, "server", "server", std::nullopt, false);
    addEvidence(*db, "uploaded", "own", 100, false);
    addEvidence(*db, "removed", "own", std::nullopt, true);
    EXPECT_TRUE(db->evidenceAllSent());

    addEvidence(*db, "refused", "own", std::nullopt, false, "format");
    EXPECT_FALSE(db->evidenceAllSent());
}

// Each case starts from a newly filled database and names exactly what may be left, so both a
// clearing that forgets a table and one that takes too much fail.
TEST(Meta, ClearingsKeepExactlyTheirRows)
{
    const std::set<std::string> allButPrintouts = { "device_uuid",
                                                    "chain_tail",
                                                    "token",
                                                    "token_expires_at",
                                                    "cadet_email",
                                                    "registered_uuid",
                                                    "blocked",
                                                    "switching",
                                                    "released",
                                                    "last_sync_at",
                                                    "last_sync_summary",
                                                    "evidence_videos_mobile",
                                                    "evidence_notice",
                                                    "lang",
                                                    "demo",
                                                    "biometrics",
                                                    "app_pin_hash",
                                                    "pin_failures",
                                                    "pin_locked_until",
                                                    "test_mark:e1" };
    // Only the content tables are emptied. Of the 22 meta rows the two "printout:" ones go, which
    // leaves 20.
    const std::map<std::string, std::int64_t> contentCleared = {
        { "meta", 20 },         { "package", 1 }, { "entries", 1 },          { "local_officers", 1 },
        { "officer_locks", 1 }, { "content", 0 }, { "content_pictures", 0 }, { "evidence_files", 1 },
    };
    // The single meta row left is "lang".
    const std::map<std::string, std::int64_t> wiped = {
        { "meta", 1 },          { "package", 0 }, { "entries", 0 },          { "local_officers", 0 },
        { "officer_locks", 0 }, { "content", 0 }, { "content_pictures", 0 }, { "evidence_files", 0 },
    };
    struct Case
    {
        const char *name;
        std::function<void(AppDatabase &)> clear;
        std::set<std::string> keptKeys;
        std::map<std::string, std::int64_t> rows;
        bool reserveFileKept;
    };
    // The second case runs the nested form inside the transaction of keep and must have the same
    // effect as the form that stands alone.
    const std::vector<Case> cases = {
        { "clearContent", [](AppDatabase &d) { test::resultOf(d.clearContent()); }, allButPrintouts, contentCleared,
          true },
        { "clearContent inside a keep",
          [](AppDatabase &d) { test::resultOf(d.keep([&](bool) { d.clearContentNested(); })); }, allButPrintouts,
          contentCleared, true },
        { "wipeForRelease", [](AppDatabase &d) { test::resultOf(d.wipeForRelease()); }, { "lang" }, wiped, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestAppDatabase db;
        fillEverything(*db);
        c.clear(*db);
        EXPECT_EQ(metaKeys(*db), c.keptKeys);
        EXPECT_EQ(rowCounts(*db), c.rows);
        EXPECT_EQ(QFileInfo::exists(db->reserve().file()), c.reserveFileKept);
        // A wipe removes the reserve file without marking the reserve as spent.
        EXPECT_FALSE(db->reserve().spent());
    }
}

// One unsent thing is enough to refuse the whole wipe. The entry in conflict is acknowledged,
// which shows that the acknowledgement alone does not make an entry clearable.
TEST(Meta, WipeWithSomethingUnsentChangesNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(AppDatabase &)> add;
    };
    const std::vector<Case> cases = {
        { "unacknowledged entry", [](AppDatabase &d) { addEntry(d, "e2", false, false); } },
        { "entry in conflict", [](AppDatabase &d) { addEntry(d, "e3", true, true); } },
        { "own evidence not sent", [](AppDatabase &d) { addEvidence(d, "f2", "own", std::nullopt, false); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestAppDatabase db;
        fillEverything(*db);
        c.add(*db);
        // Taken after the unsent row was added, so that row is among those that must still be
        // there after the refusal.
        const auto counts = rowCounts(*db);
        const auto keys = metaKeys(*db);

        EXPECT_THROW(test::resultOf(db->wipeForRelease()), LogNotClearable);

        EXPECT_EQ(rowCounts(*db), counts);
        EXPECT_EQ(metaKeys(*db), keys);
        EXPECT_TRUE(QFileInfo::exists(db->reserve().file()));
    }
}

} // namespace
} // namespace kelvora
