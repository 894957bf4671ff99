/*
 * Tests EntryLog, which stores entries as one hash chain per device: drafts go in through append
 * or appendAll, get a sequence number and the hash of the entry before, and come back through all,
 * unsent and fromSeq. Server verdicts then mark the entries, and clearAfterFullAck empties the
 * account once nothing waits to be sent, saving the chain's tail so that numbering goes on.
 * LogFixture supplies the database, the clock and the ids, so the tests can count how often each
 * is drawn. Methods ending in Nested, and appendDrawn, must run inside the database's keep.
 */
#include "store/entry_log.h"

#include "protocol/canonical_json.h"
#include "db/app_database.h"
#include "db/log_not_clearable.h"
#include "db/meta_keys.h"
#include "db/rows.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::evidenceRow;
using test::metaKeys;
using test::resultOf;
using test::rowCount;

// Matches none of the ids the fixture draws, so it stands for an entry the log does not hold.
const std::string unknownUuid = "ffffffff-ffff-4fff-bfff-ffffffffffff";

// A draft that passes every check as it stands. Tests for bad drafts change one field of it, so
// the failure can have no other cause.
EntryDraft draft(Json payload = { { "book", "deck" }, { "task_no", 3 } })
{
    return { .kind = "task.done", .day = "2024-05-01", .payload = std::move(payload), .bookVersion = "7" };
}

// A database on disk with a log whose clock and ids the test sets.
struct LogFixture
{
    // Serves the scripted ids first and then counts up. Only the counted ones add to idsDrawn, so
    // a test that scripts ids cannot use that number as a total.
    std::string nextId()
    {
        if (!scriptedIds.empty()) {
            std::string id = scriptedIds.front();
            scriptedIds.pop_front();
            return id;
        }
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++idsDrawn);
        return id;
    }

    std::string device() { return db->getMeta(meta::deviceUuid).value_or(""); }
    // Overwrites the device uuid in place. The next append then starts or continues the chain of
    // that device, which lets one test weave several chains together.
    void useDevice(const std::string &uuid) { resultOf(db->setMeta(std::string(meta::deviceUuid), uuid)); }
    std::int64_t entryRows() { return rowCount(*db, "entries"); }

    // Reads the table row itself, so that what the log returns can be held against what is really
    // stored.
    EntryRow row(const std::string &uuid)
    {
        sql::Statement statement = db->connection().prepare(R"(SELECT * FROM "entries" WHERE "uuid" = ?;)");
        statement.bind(1, uuid);
        EXPECT_TRUE(statement.step()) << uuid;
        return EntryRow::read(statement);
    }

    std::vector<std::string> uuidsOf(const std::vector<Json> &entries)
    {
        std::vector<std::string> uuids;
        for (const Json &entry : entries)
            uuids.push_back(entry.at("uuid").get<std::string>());
        return uuids;
    }

    std::vector<std::int64_t> seqsOf(const std::vector<StoredEntry> &entries)
    {
        std::vector<std::int64_t> seqs;
        for (const StoredEntry &entry : entries)
            seqs.push_back(entry.seq);
        return seqs;
    }

    // Puts a file at the reserve's path, so that a test can see whether it was given up or
    // deleted.
    void makeReserveFile()
    {
        QFile file(db->reserve().file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'r'));
    }

    test::TestAppDatabase db;
    std::int64_t now = 1'700'000'000;
    int clockReads = 0;
    int idsDrawn = 0;
    std::deque<std::string> scriptedIds;
    // Counting the clock's reads shows how often an append's body ran, because a run reads the
    // clock once however many drafts it stores.
    EntryLog log {
        *db,
        [this] {
            ++clockReads;
            return now;
        },
        [this] { return nextId(); },
    };
};

// The fixture is a plain struct apart from the test class, so that table-driven tests can make a
// fresh database and log for each case.
class EntryLogTest : public ::testing::Test, public LogFixture
{
};

// One device's entries in seq order: numbered from 1, each linked to the one before by hash,
// and stored as the canonical text of the whole entry.
void expectChain(LogFixture &f, const std::vector<StoredEntry> &entries, const std::string &device)
{
    // The first entry links to the genesis hash. Each later one must carry the hash just computed
    // for its predecessor, so a missing, swapped or altered entry breaks every check from there
    // on.
    std::string previous = genesisHash();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const StoredEntry &entry = entries[i];
        EXPECT_EQ(entry.deviceUuid, device);
        EXPECT_EQ(entry.json->at("device"), device);
        EXPECT_EQ(entry.seq, std::int64_t(i + 1));
        EXPECT_EQ(entry.json->at("seq"), entry.seq);
        EXPECT_EQ(entry.json->at("prev_hash"), previous);
        EXPECT_EQ(entry.hash, entryHash(previous, entry.json));
        EXPECT_EQ(entry.json->at("hash"), entry.hash);
        const EntryRow row = f.row(entry.uuid);
        // Decoding an entry and writing it out again must give the stored text exactly; otherwise
        // its hash could no longer be reproduced from the decoded form.
        EXPECT_EQ(canonicalString(entry.json), row.json);
        EXPECT_EQ(row.createdAt, entry.json->at("device_time"));
        previous = entry.hash;
    }
}

TEST_F(EntryLogTest, TwoDevicesKeepTheirOwnChainsSideBySide)
{
    const Json first = resultOf(log.append(draft()));
    const std::string deviceA = device();
    ASSERT_FALSE(deviceA.empty());
    EXPECT_EQ(first.at("device"), deviceA);
    EXPECT_EQ(first.at("seq"), 1);
    EXPECT_EQ(first.at("prev_hash"), genesisHash());
    // Moves the clock between appends, so the device times are 0, 60 and 120 seconds after the
    // start and the batch further down gets 180.
    now += 60;
    resultOf(log.append(draft()));
    now += 60;
    resultOf(log.append(draft()));

    // Switches to a new device while the entries of the first are still unsent. They have to keep
    // their chain and stay listed for sending.
    const std::string deviceB = resultOf(db->renewDeviceUuid());
    now += 60;
    const std::vector<Json> batch = resultOf(log.appendAll({ draft(), draft(Json::object()), draft() }));

    const std::vector<StoredEntry> entries = log.all();
    ASSERT_EQ(entries.size(), 6u);
    // Entries come back in the order they were stored, so the first three form one chain and the
    // last three the other, each numbered from 1.
    expectChain(*this, { entries.begin(), entries.begin() + 3 }, deviceA);
    expectChain(*this, { entries.begin() + 3, entries.end() }, deviceB);
    ASSERT_EQ(batch.size(), 3u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(canonicalString(batch[i]), row(entries[3 + i].uuid).json);
        EXPECT_EQ(batch[i].at("device_time"), now);
    }
    EXPECT_EQ(entries[0].json->at("device_time"), now - 180);
    // The tail belongs to the current device: seq 3 is the second chain's third entry, not the
    // log's sixth.
    EXPECT_EQ(resultOf(log.currentTail()), (ChainTail { 3, entries[5].hash }));
    EXPECT_EQ(seqsOf(log.unsent(deviceA)), (std::vector<std::int64_t> { 1, 2, 3 }));
    // The device passed in is left out of the answer, so the first device is named alone although
    // the second has unsent entries too.
    EXPECT_EQ(log.unsentDevices(deviceB), std::vector<std::string> { deviceA });
}

TEST_F(EntryLogTest, StoredEntryIsWrittenAgainByteForByte)
{
    // Keys out of order, quotes, control characters, a character outside the basic plane, a very
    // large integer and empty containers are the places where writing JSON a second time could
    // differ from the first.
    Json payload = {
        { "zeta", "Õppus ✓ 𝄞 \"quoted\" \\ tab\t line\n bell\u0001" },
        { "alpha", { 9007199254740991, -5, 0, true, nullptr, Json::object(), Json::array() } },
        { "nested", { { "b", { { "d", 1 }, { "c", 2 } } }, { "a", "x" } } },
    };
    EntryDraft signedDraft = draft(payload);
    signedDraft.signer = { { "officer", "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d" }, { "method", "offline_pin" } };
    signedDraft.voyage = "0b7e4f2a-1c3d-4e5f-9a8b-7c6d5e4f3a2b";
    const Json appended = resultOf(log.append(signedDraft));

    const StoredEntry stored = log.all().at(0);
    const EntryRow raw = row(stored.uuid);
    EXPECT_EQ(canonicalString(stored.json), raw.json);
    EXPECT_EQ(canonicalString(appended), raw.json);
    // Recomputes the hash from the decoded entry alone, as anyone who checks the chain would have
    // to.
    EXPECT_EQ(entryHash(stored.json->at("prev_hash").get<std::string>(), stored.json), stored.hash);
    EXPECT_EQ(stored.kind, "task.done");
    EXPECT_EQ(stored.uuid, appended.at("uuid"));
    EXPECT_EQ(raw.kind, "task.done");
    EXPECT_FALSE(stored.acked);
    EXPECT_FALSE(stored.conflict);
    EXPECT_EQ(stored.result, std::nullopt);
    EXPECT_TRUE(stored.reasons.empty());
}

TEST_F(EntryLogTest, BadDraftAnywhereInTheListStoresNoneOfThem)
{
    struct Case
    {
        const char *name;
        EntryDraft bad;
        // Empty: the canonical writer refuses the draft before any shape check.
        std::vector<std::string> problems;
    };
    EntryDraft noKind = draft();
    noKind.kind = "";
    EntryDraft badDay = draft();
    badDay.day = "2024-5-01";
    EntryDraft badSigner = draft();
    badSigner.signer = { { "method", "offline_pin" } };
    // The NUL case gives the string's length, since a plain literal would end at the NUL and leave
    // a harmless "a". The 1.5 case lists no problems because it fails with CanonicalError and not
    // with EntryShapeError.
    const std::vector<Case> cases = {
        { "empty kind", noKind, { "bad kind" } },
        { "one-digit month", badDay, { "bad ship_date" } },
        { "signer without identity", badSigner, { "bad signer" } },
        { "NUL in the payload", draft({ { "note", std::string("a\0b", 3) } }), { "NUL character" } },
        { "floating-point number", draft({ { "hours", 1.5 } }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        const Json first = resultOf(f.log.append(draft()));
        const ChainTail before = resultOf(f.log.currentTail());
        try {
            // The bad draft comes last, after two good ones, so the test would notice if those had
            // been stored before the failure.
            resultOf(f.log.appendAll({ draft(), draft(), c.bad }));
            ADD_FAILURE() << "stored a bad draft";
        } catch (const EntryShapeError &error) {
            EXPECT_EQ(error.problems(), c.problems);
        } catch (const CanonicalError &) {
            EXPECT_TRUE(c.problems.empty());
        }
        EXPECT_EQ(f.entryRows(), 1);
        EXPECT_EQ(resultOf(f.log.currentTail()), before);
        // Both error types derive from std::runtime_error, so this one check serves every case
        // when the bad draft is appended alone.
        EXPECT_THROW(resultOf(f.log.append(c.bad)), std::runtime_error);
        EXPECT_EQ(f.entryRows(), 1);
        // The next good entry links straight to the first one: a failed append uses up no sequence
        // number and does not move the tail.
        EXPECT_EQ(resultOf(f.log.append(draft())).at("prev_hash"), first.at("hash"));
    }
}

TEST_F(EntryLogTest, FailedFirstAppendLeavesTheDatabaseUntouched)
{
    EntryDraft bad = draft();
    bad.bookVersion = "";
    EXPECT_THROW(resultOf(log.append(bad)), EntryShapeError);
    EXPECT_EQ(entryRows(), 0);
    // The device uuid is made within the append's transaction, so a failed first append takes it
    // back as well.
    EXPECT_EQ(db->getMeta(meta::deviceUuid), std::nullopt);

    const int readsBefore = clockReads;
    EXPECT_TRUE(resultOf(log.appendAll({})).empty());
    EXPECT_EQ(db->getMeta(meta::deviceUuid), std::nullopt);
    EXPECT_EQ(clockReads, readsBefore);
    // The one id was drawn by the failed append. The empty list draws none, and it neither reads
    // the clock nor creates a device uuid.
    EXPECT_EQ(idsDrawn, 1);
}

TEST_F(EntryLogTest, DuplicateUuidFailsWithTheDatabaseErrorAndStoresNothing)
{
    const Json first = resultOf(log.append(draft()));
    // The first new entry gets an unused id and the second repeats a stored one. The insert
    // therefore fails halfway through the list, and the entry already inserted must go too.
    scriptedIds = { "00000000-0000-4000-8000-00000000aaaa", first.at("uuid").get<std::string>() };
    try {
        resultOf(log.appendAll({ draft(), draft() }));
        ADD_FAILURE() << "stored a duplicate uuid";
    } catch (const sql::SqliteError &error) {
        // The extended code tells a uniqueness failure from other broken constraints, which share
        // one primary code.
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    }
    EXPECT_EQ(entryRows(), 1);
}

TEST_F(EntryLogTest, NestedAppendJoinsTheEnclosingTransaction)
{
    // The meta value and both entries are written in the same transaction, so the exception at its
    // end has to undo all three.
    EXPECT_THROW(resultOf(db->keep([&](bool) {
                     db->setMetaNested("registered_officer", "x");
                     log.appendAllNested({ draft(), draft() });
                     throw std::runtime_error("the officer row failed");
                 })),
                 std::runtime_error);
    EXPECT_EQ(entryRows(), 0);
    EXPECT_EQ(db->getMeta("registered_officer"), std::nullopt);

    // A caught failure of the nested append leaves none of its entries in the outer transaction.
    resultOf(db->keep([&](bool) {
        db->setMetaNested("registered_officer", "x");
        EntryDraft bad = draft();
        bad.kind = "";
        // The error is caught inside the body, so the outer transaction goes on and commits. The
        // meta value stays, while the good draft before the bad one is undone with the nested
        // append.
        EXPECT_THROW(log.appendAllNested({ draft(), bad }), EntryShapeError);
    }));
    EXPECT_EQ(entryRows(), 0);
    EXPECT_EQ(db->getMeta("registered_officer"), "x");

    const std::vector<Json> stored = resultOf(db->keep([&](bool) {
        return log.appendAllNested({ draft(), draft() });
    }));
    EXPECT_EQ(seqsOf(log.all()), (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(stored.at(1).at("prev_hash"), stored.at(0).at("hash"));

    // Outside keep there is no transaction to join, so both calls fail as misuse instead of
    // writing without the protection of a rollback.
    EXPECT_THROW(log.appendAllNested({ draft() }), std::logic_error);
    EXPECT_THROW(log.appendDrawn({ draft() }, { unknownUuid }, false), std::logic_error);
}

TEST_F(EntryLogTest, FullDiskRetryStoresEachEntryOnce)
{
    resultOf(log.append(draft()));
    makeReserveFile();
    // Lifts the page limit when the reserve is given up, standing in for the disk space that this
    // frees. It has to be set before the append that fills the file, or the second run would fail
    // like the first.
    db->reserve().setOnSpent([&] { db->connection().exec("PRAGMA max_page_count = 1000000;"); });
    sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
    pages.step();
    db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    clockReads = 0;

    // The 64 KB text cannot fit in the pages the file already has, so the first run fails and its
    // rows are rolled back.
    const std::vector<Json> entries
        = resultOf(log.appendAll({ draft(), draft({ { "text", std::string(64 * 1024, 'b') } }), draft() }));

    EXPECT_TRUE(db->reserve().spent());
    EXPECT_FALSE(QFileInfo::exists(db->reserve().file()));
    EXPECT_EQ(clockReads, 2) << "the body ran twice";
    // One id for the entry stored before and three for this list. Both runs use the same three,
    // which is what lets a second run recognise rows of the first.
    EXPECT_EQ(idsDrawn, 4) << "ids are drawn once, before the transaction";
    EXPECT_EQ(entryRows(), 4);
    expectChain(*this, log.all(), device());
    EXPECT_EQ(canonicalString(entries.at(2)), row(entries.at(2).at("uuid")).json);
}

TEST_F(EntryLogTest, RetryFindsTheRowsOfAFirstRunThatReachedTheDatabase)
{
    const std::vector<EntryDraft> drafts = { draft(), draft(Json::object()), draft() };
    // The ids are deliberately not in ascending order: the entries found again must come back in
    // the order of the list, not sorted by uuid.
    const std::vector<std::string> ids
        = { "10000000-0000-4000-8000-000000000003", "10000000-0000-4000-8000-000000000001",
            "10000000-0000-4000-8000-000000000002" };
    const std::vector<Json> first = resultOf(db->keep([&](bool) { return log.appendDrawn(drafts, ids, false); }));
    // With the clock moved on, an entry made anew would carry another device time and so another
    // text and hash. Equal text, together with no clock read, proves that the stored entries were
    // returned.
    now += 100;
    clockReads = 0;

    // The last argument marks a retry. The rows are then looked up by uuid and returned if they
    // are there, where a first run would insert them and fail on the duplicates.
    const std::vector<Json> again = resultOf(db->keep([&](bool) { return log.appendDrawn(drafts, ids, true); }));

    EXPECT_EQ(entryRows(), 3);
    EXPECT_EQ(clockReads, 0);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(canonicalString(again[i]), canonicalString(first[i])) << i;

    // Without the first run's rows the retry appends as a first run does.
    const std::vector<Json> more = resultOf(
        db->keep([&](bool) { return log.appendDrawn({ draft() }, { "10000000-0000-4000-8000-000000000009" }, true); }));
    EXPECT_EQ(more.at(0).at("seq"), 4);
    EXPECT_EQ(more.at(0).at("prev_hash"), first.at(2).at("hash"));
    EXPECT_EQ(entryRows(), 4);
}

// What signing out clears, and what it keeps.
void fillAccount(LogFixture &f)
{
    // Gives every key that belongs to the account a value, so that one forgotten by the clear
    // would show up in the list of remaining keys.
    for (const std::string_view key : meta::clearedWithLog)
        resultOf(f.db->setMeta(std::string(key), "1"));
    // The first four outlive a clear. The two with a colon are removed with the account although
    // they are written separately from the list above.
    for (const char *key : { "lang", "demo", "registered_uuid", "blocked", "test_mark:abc", "printout:deck" })
        resultOf(f.db->setMeta(key, "1"));
    resultOf(f.db->savePackage("{}", 5));
    sql::Database &connection = f.db->connection();
    insertRow(connection, LocalOfficer { "officer-1", "A. Mate", "Chief Officer", "Deck", "voyage-1", "hash", {}, 1 });
    upsertRow(connection, OfficerLock { "officer:officer-1", 2, {} });
    upsertRow(connection, ContentRow { singleRowId, "v1", QByteArray("gz"), "[]", "{}" });
    upsertRow(connection, ContentPictureRow { "task", 1, std::string(64, 'b'), QByteArray("png") });
    // Own evidence with an upload time, so it does not stand in the way of a clear. A test that
    // wants a refusal adds what is needed itself.
    insertRow(connection, evidenceRow("evidence-1", "own", 10, false));
    f.makeReserveFile();
}

TEST_F(EntryLogTest, ClearAfterFullAckEmptiesTheAccountAndTheChainGoesOn)
{
    resultOf(log.appendAll({ draft(), draft(), draft() }));
    const std::string own = device();
    resultOf(log.markAckedUpTo(own, 3));
    fillAccount(*this);
    // Read before the clear, while it still comes from the last row, to be compared with the tail
    // that is later read from the saved value.
    const ChainTail tail = resultOf(log.currentTail());
    ASSERT_TRUE(log.canClear());

    resultOf(log.clearAfterFullAck());

    EXPECT_TRUE(log.all().empty());
    for (const char *table :
         { "entries", "package", "local_officers", "officer_locks", "evidence_files", "content", "content_pictures" })
        EXPECT_EQ(rowCount(*db, table), 0) << table;
    // chain_tail is the one key the account did not have before: the clear writes it as it removes
    // the rows it was taken from.
    EXPECT_EQ(metaKeys(*db),
              (std::set<std::string> { "blocked", "chain_tail", "demo", "device_uuid", "lang", "registered_uuid" }));
    EXPECT_EQ(db->getMeta(meta::chainTail), R"({"device":")" + own + R"(","seq":3,"hash":")" + tail.hash + R"("})");
    EXPECT_FALSE(QFileInfo::exists(db->reserve().file()));

    EXPECT_EQ(resultOf(log.currentTail()), tail);
    const Json next = resultOf(log.append(draft()));
    // The entries were 1 to 3 and are gone, yet the next one is 4 and links to the saved hash, so
    // the server sees one unbroken chain.
    EXPECT_EQ(next.at("seq"), 4);
    EXPECT_EQ(next.at("prev_hash"), tail.hash);
    EXPECT_EQ(next.at("device"), own);

    resultOf(log.markAcked({ next.at("uuid").get<std::string>() }));
    resultOf(log.clearAfterFullAck());
    // The second clear replaces the saved tail, moving it from 3 to 4.
    EXPECT_EQ(resultOf(log.currentTail()), (ChainTail { 4, next.at("hash").get<std::string>() }));
}

TEST_F(EntryLogTest, ClearIsRefusedWhileSomethingIsUnsent)
{
    struct Case
    {
        const char *name;
        std::function<void(LogFixture &, const std::string &uuid)> unsettle;
    };
    // A fresh entry is unacknowledged already, so the first case has nothing to add. In the
    // second, the conflict blocks the clear although the entry is acknowledged. In the third the
    // log itself is settled and one own file without an upload time blocks it.
    const std::vector<Case> cases = {
        { "unacknowledged entry", [](LogFixture &, const std::string &) {} },
        { "acknowledged entry in conflict",
          [](LogFixture &f, const std::string &uuid) {
              resultOf(f.log.markAcked({ uuid }));
              resultOf(f.log.markConflicts({ uuid }));
          } },
        { "own evidence not uploaded",
          [](LogFixture &f, const std::string &uuid) {
              resultOf(f.log.markAcked({ uuid }));
              insertRow(f.db->connection(), evidenceRow("evidence-2", "own", std::nullopt, false));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        const Json entry = resultOf(f.log.append(draft()));
        fillAccount(f);
        c.unsettle(f, entry.at("uuid").get<std::string>());
        // Taken after the case has made its change, so the comparison below covers just what the
        // refused clear does.
        const std::set<std::string> keys = metaKeys(*f.db);

        EXPECT_FALSE(f.log.canClear());
        // The refusal must come before anything is deleted: the entry, the meta keys, the package
        // and the reserve file are all still there afterwards.
        EXPECT_THROW(resultOf(f.log.clearAfterFullAck()), LogNotClearable);

        EXPECT_EQ(f.entryRows(), 1);
        EXPECT_EQ(metaKeys(*f.db), keys);
        EXPECT_EQ(rowCount(*f.db, "package"), 1);
        EXPECT_TRUE(QFileInfo::exists(f.db->reserve().file()));
    }
}

TEST_F(EntryLogTest, CanClearCountsOnlyOwnEvidenceThatWaitsToBeSent)
{
    // An empty log can be cleared: there is nothing that waits to be sent.
    EXPECT_TRUE(log.canClear());
    sql::Database &connection = db->connection();
    // None of these three blocks a clear: the first came from the server, the second has been
    // uploaded, and the third is marked as removed.
    insertRow(connection, evidenceRow("server-1", "server", std::nullopt, false));
    insertRow(connection, evidenceRow("own-uploaded", "own", 20, false));
    insertRow(connection, evidenceRow("own-removed", "own", std::nullopt, true));
    EXPECT_TRUE(log.canClear());
    insertRow(connection, evidenceRow("own-waiting", "own", std::nullopt, false));
    EXPECT_FALSE(log.canClear());
}

TEST_F(EntryLogTest, SavedTailOfAnotherDeviceIsIgnoredAndSurvivesItsClears)
{
    const std::vector<Json> firstChain = resultOf(log.appendAll({ draft(), draft(), draft() }));
    const std::string deviceA = device();
    resultOf(log.markAckedUpTo(deviceA, 3));
    resultOf(log.clearAfterFullAck());
    const std::optional<std::string> savedByA = db->getMeta(meta::chainTail);

    resultOf(db->renewDeviceUuid());
    // The saved tail names the first device, so the new one does not continue from it but starts
    // at 0 with the genesis hash.
    EXPECT_EQ(resultOf(log.currentTail()), (ChainTail { 0, genesisHash() }));
    const Json fresh = resultOf(log.append(draft()));
    EXPECT_EQ(fresh.at("seq"), 1);
    EXPECT_EQ(fresh.at("prev_hash"), genesisHash());

    // The new device's own row is its tail; A's saved tail is left alone.
    resultOf(log.markAcked({ fresh.at("uuid").get<std::string>() }));
    // Another uuid is current when the clear runs. It has no entries and so no tail of its own to
    // save, and the first device's tail must not be overwritten by an empty one.
    resultOf(db->renewDeviceUuid());
    resultOf(log.clearAfterFullAck());
    EXPECT_EQ(db->getMeta(meta::chainTail), savedByA);

    // Back on the first device, the saved tail counts again: its three entries were cleared long
    // before, and the chain goes on with 4.
    useDevice(deviceA);
    const Json resumed = resultOf(log.append(draft()));
    EXPECT_EQ(resumed.at("seq"), 4);
    EXPECT_EQ(resumed.at("prev_hash"), firstChain.back().at("hash"));
}

TEST_F(EntryLogTest, SavedTailIsReadStrictly)
{
    const std::string own = "own-device";
    const std::string hash(64, 'c');
    struct Case
    {
        const char *name;
        std::string saved;
        std::optional<ChainTail> tail; // none: currentTail and every append fail
    };
    // A tail without a device is treated like another device's and ignored, while a damaged one is
    // an error, since starting over at 1 would fork the chain. The largest 64-bit number is
    // refused because no sequence number can follow it, and 7.0 because it is not written as an
    // integer.
    const std::vector<Case> cases = {
        { "this device", R"({"device":"own-device","seq":7,"hash":")" + hash + R"("})", ChainTail { 7, hash } },
        { "no device", R"({"seq":7,"hash":")" + hash + R"("})", ChainTail { 0, genesisHash() } },
        { "not JSON", "seq 7", std::nullopt },
        { "not an object", "[7]", std::nullopt },
        { "fractional seq", R"({"device":"own-device","seq":7.0,"hash":")" + hash + R"("})", std::nullopt },
        { "seq as text", R"({"device":"own-device","seq":"7","hash":")" + hash + R"("})", std::nullopt },
        { "seq past every chain", R"({"device":"own-device","seq":9223372036854775807,"hash":")" + hash + R"("})",
          std::nullopt },
        { "hash as number", R"({"device":"own-device","seq":7,"hash":7})", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        f.useDevice(own);
        resultOf(f.db->setMeta(std::string(meta::chainTail), c.saved));
        if (c.tail) {
            EXPECT_EQ(resultOf(f.log.currentTail()), *c.tail);
            // The next entry follows the tail: 7 gives 8, and an ignored tail gives 0 and then 1.
            EXPECT_EQ(resultOf(f.log.append(draft())).at("seq"), c.tail->seq + 1);
        } else {
            EXPECT_THROW(resultOf(f.log.currentTail()), std::exception);
            EXPECT_THROW(resultOf(f.log.append(draft())), std::exception);
            // A failed append must not leave an entry with a made-up number behind.
            EXPECT_EQ(f.entryRows(), 0);
        }
    }
}

// The defaults describe an entry no verdict has touched, so {} in the tables below stands for an
// unchanged entry.
struct Marks
{
    bool acked = false;
    bool conflict = false;
    std::optional<std::string> result = std::nullopt;
    std::vector<Json> reasons = {};
};

TEST_F(EntryLogTest, VerdictsOfTheServerMarkTheirEntriesOnly)
{
    // Entries 0 to 3, made at 100, 200, 300 and 400; -1 names a uuid the log does not hold.
    struct Case
    {
        const char *name;
        std::vector<int> acked;
        std::vector<std::pair<int, EntryResultUpdate>> results;
        std::vector<int> conflicts;
        std::vector<Marks> marks;
        EntryCounts counts;
        std::optional<std::int64_t> oldestUnsentAt;
    };
    const Json dayReason = { { "code", "day_outside_voyage" }, { "detail", "Päev on väljaspool reisi" } };
    // The counts are, in order, unsent entries, entries with the result "check", and conflicts. In
    // "conflict with a check" one of four entries is in conflict and so no longer counts as
    // unsent, which gives 3, 1, 1. The oldest unsent is then still the entry made at 100.
    // "applied" and "pending" add to none of the three.
    const std::vector<Case> cases = {
        { "empty answer", {}, {}, {}, { {}, {}, {}, {} }, { 4, 0, 0 }, 100 },
        { "acknowledged with results",
          { 0, 1, -1 },
          { { 0, { "applied", {} } }, { 1, { "check", { dayReason } } }, { -1, { "pending", {} } } },
          {},
          { { true, false, "applied" }, { true, false, "check", { dayReason } }, {}, {} },
          { 2, 1, 0 },
          300 },
        { "conflict with a check",
          {},
          { { 2, { "check", { dayReason, { { "code", "other" } } } } } },
          { 2, -1 },
          { {}, {}, { false, true, "check", { dayReason, { { "code", "other" } } } }, {} },
          { 3, 1, 1 },
          100 },
        { "acknowledged and in conflict",
          { 3, 0 },
          { { 3, { "pending", {} } } },
          { 3 },
          { { true }, {}, {}, { true, true, "pending" } },
          { 2, 0, 1 },
          200 },
        { "result before the acknowledgement",
          {},
          { { 0, { "pending", {} } } },
          {},
          { { false, false, "pending" }, {}, {}, {} },
          { 4, 0, 0 },
          100 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        std::vector<std::string> uuids;
        for (const std::int64_t at : { 100, 200, 300, 400 }) {
            f.now = at;
            uuids.push_back(resultOf(f.log.append(draft())).at("uuid").get<std::string>());
        }
        // Turns the table's indexes into uuids once the entries exist, since the ids are not known
        // when the table is written.
        const auto uuid = [&](int index) { return index < 0 ? unknownUuid : uuids[std::size_t(index)]; };
        std::vector<std::string> acked, conflicts;
        OrderedMap<EntryResultUpdate> results;
        for (const int index : c.acked)
            acked.push_back(uuid(index));
        for (const auto &[index, update] : c.results)
            results.set(uuid(index), update);
        for (const int index : c.conflicts)
            conflicts.push_back(uuid(index));

        // The verdicts touch different columns: an acknowledgement leaves the result alone, and a
        // conflict leaves an earlier acknowledgement in place, as the case with both marks shows.
        resultOf(f.log.markAcked(acked));
        resultOf(f.log.saveResults(results));
        resultOf(f.log.markConflicts(conflicts));

        const std::vector<StoredEntry> entries = f.log.all();
        ASSERT_EQ(entries.size(), c.marks.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entries[i].acked, c.marks[i].acked);
            EXPECT_EQ(entries[i].conflict, c.marks[i].conflict);
            EXPECT_EQ(entries[i].result, c.marks[i].result);
            EXPECT_EQ(entries[i].reasons, c.marks[i].reasons);
        }
        EXPECT_EQ(f.log.counts(), c.counts);
        EXPECT_EQ(f.log.oldestUnsentAt(), c.oldestUnsentAt);
        // A verdict for the unknown uuid neither fails nor adds a row.
        EXPECT_EQ(f.entryRows(), 4);
    }
}

TEST_F(EntryLogTest, LaterResultReplacesTheEarlierAndLeavesTheMarks)
{
    const std::string uuid = resultOf(log.append(draft())).at("uuid").get<std::string>();
    resultOf(log.markAcked({ uuid }));
    OrderedMap<EntryResultUpdate> results;
    results.set(uuid, { "pending", { { { "code", "wait" } } } });
    resultOf(log.saveResults(results));
    // Replaces the update under the same uuid. The empty reasons must overwrite the stored ones,
    // or the entry would show "applied" next to a reason that belonged to "pending".
    results.set(uuid, { "applied", {} });
    resultOf(log.saveResults(results));

    const StoredEntry entry = log.all().at(0);
    EXPECT_TRUE(entry.acked);
    EXPECT_EQ(entry.result, "applied");
    EXPECT_TRUE(entry.reasons.empty());
    EXPECT_EQ(row(uuid).reasons, "[]");
}

TEST_F(EntryLogTest, VerdictsOfOneAnswerCommitTogether)
{
    const std::string uuid = resultOf(log.append(draft())).at("uuid").get<std::string>();
    OrderedMap<EntryResultUpdate> results;
    results.set(uuid, { "check", {} });
    const auto storeAnswer = [&](bool fail) {
        // fail is captured by value because it is a parameter of the outer lambda: the body may
        // run after that lambda has returned its task, when a reference to it would dangle.
        return db->keep([&, fail](bool) {
            log.markAckedNested({ uuid });
            log.saveResultsNested(results);
            log.markConflictsNested({ uuid });
            if (fail)
                throw std::runtime_error("the summary did not save");
        });
    };
    EXPECT_THROW(resultOf(storeAnswer(true)), std::runtime_error);
    // The exception comes after all three marks were written, so finding the entry unsent and
    // unmarked shows that they were undone together.
    EXPECT_EQ(log.counts(), (EntryCounts { 1, 0, 0 }));

    resultOf(storeAnswer(false));
    // The entry is acknowledged, has the result "check" and is in conflict, so it counts in the
    // last two numbers and no longer as unsent.
    EXPECT_EQ(log.counts(), (EntryCounts { 0, 1, 1 }));
    EXPECT_THROW(log.markAckedNested({ uuid }), std::logic_error);
}

TEST_F(EntryLogTest, MarkAckedUpToSkipsConflictsAndOtherDevices)
{
    useDevice("device-other");
    resultOf(log.appendAll({ draft(), draft() }));
    useDevice("device-own");
    const std::vector<Json> own = resultOf(log.appendAll({ draft(), draft(), draft(), draft(), draft() }));
    resultOf(log.markConflicts({ own[2].at("uuid").get<std::string>() }));

    // Seqs 1 to 4 are in range and 3 is in conflict, so 1, 2 and 4 are marked. The second call
    // returns 0 because the result counts newly marked entries, not those in range.
    EXPECT_EQ(resultOf(log.markAckedUpTo("device-own", 4)), 3);
    EXPECT_EQ(resultOf(log.markAckedUpTo("device-own", 4)), 0);
    EXPECT_EQ(resultOf(log.markAckedUpTo("device-unknown", 10)), 0);

    std::vector<std::int64_t> acked;
    for (const StoredEntry &entry : log.all()) {
        if (entry.acked)
            acked.push_back(entry.seq);
        if (entry.deviceUuid == "device-other") {
            // The other device has entries with seqs 1 and 2 as well, so a missing check on the
            // device would mark them here.
            EXPECT_FALSE(entry.acked);
        }
    }
    EXPECT_EQ(acked, (std::vector<std::int64_t> { 1, 2, 4 }));
    // The conflicting entry 3 is not acknowledged, yet it is not offered for sending again; only 5
    // is left.
    EXPECT_EQ(seqsOf(log.unsent("device-own")), (std::vector<std::int64_t> { 5 }));
}

TEST_F(EntryLogTest, ListsBeyondTheParameterLimitAreMarkedWhole)
{
    // Long enough that the lookups and updates by uuid may have to be split into several
    // statements. The test then shows that no part is lost and that entries found in parts keep
    // the list's order.
    std::vector<EntryDraft> drafts(1500, draft());
    const std::vector<Json> entries = resultOf(log.appendAll(drafts));
    const std::vector<std::string> uuids = uuidsOf(entries);
    EXPECT_EQ(log.counts(), (EntryCounts { 1500, 0, 0 }));

    const std::vector<Json> found = resultOf(db->keep([&](bool) { return log.appendDrawn(drafts, uuids, true); }));
    EXPECT_EQ(uuidsOf(found), uuids);
    EXPECT_EQ(entryRows(), 1500);

    std::vector<std::string> conflicts(uuids.begin(), uuids.begin() + 1000);
    // Puts 200 unknown uuids in the middle, which makes 1,200 in all and moves the last 500 known
    // ones to places 700 to 1,199. A stretch without a match must not end the work early.
    conflicts.insert(conflicts.begin() + 500, 200, unknownUuid);
    resultOf(log.markConflicts(conflicts));
    EXPECT_EQ(log.counts(), (EntryCounts { 500, 0, 1000 }));

    std::vector<std::string> acked = uuids;
    acked.insert(acked.end(), 300, unknownUuid);
    resultOf(log.markAcked(acked));
    // All 1,500 entries are acknowledged now. The 1,000 conflicts still count, since an
    // acknowledgement does not clear them.
    EXPECT_EQ(log.counts(), (EntryCounts { 0, 0, 1000 }));
    EXPECT_EQ(log.oldestUnsentAt(), std::nullopt);
    EXPECT_EQ(entryRows(), 1500);
}

TEST_F(EntryLogTest, UnsentDevicesAndOldestUnsentFollowTheVerdicts)
{
    struct Append
    {
        const char *device;
        std::int64_t at;
    };
    // Stored out of time order, so that only the times can give the order.
    std::map<std::string, std::vector<std::string>> uuids;
    for (const Append &a : { Append { "device-c", 100 }, Append { "device-a", 60 }, Append { "device-a", 100 },
                             Append { "device-own", 10 }, Append { "device-b", 50 }, Append { "device-d", 20 },
                             Append { "device-a", 300 } }) {
        useDevice(a.device);
        now = a.at;
        uuids[a.device].push_back(resultOf(log.append(draft())).at("uuid").get<std::string>());
    }
    resultOf(log.markAckedUpTo("device-a", 1));
    resultOf(log.markAckedUpTo("device-d", 1));

    // Devices are ordered by their oldest unsent entry. Device-b has 50; device-a has 100, because
    // its entry at 60 is acknowledged; device-c also has 100 and comes after device-a although it
    // was stored first. Device-d has nothing left to send.
    EXPECT_EQ(log.unsentDevices("device-own"), (std::vector<std::string> { "device-b", "device-a", "device-c" }));
    // The current device is left out of the list above but not of this time: its entry at 10 is
    // the oldest.
    EXPECT_EQ(log.oldestUnsentAt(), 10);
    EXPECT_EQ(seqsOf(log.unsent("device-a")), (std::vector<std::int64_t> { 2, 3 }));
    EXPECT_EQ(seqsOf(log.fromSeq("device-a", 1)), (std::vector<std::int64_t> { 1, 2, 3 }));

    resultOf(log.markAcked(uuids.at("device-own")));
    EXPECT_EQ(log.oldestUnsentAt(), 50);
    resultOf(log.markConflicts({ uuids.at("device-b")[0], uuids.at("device-a")[1] }));
    // The conflicts take device-b out altogether and leave device-a with its entry at 300, so
    // device-c with 100 now comes first.
    EXPECT_EQ(log.unsentDevices("device-own"), (std::vector<std::string> { "device-c", "device-a" }));
    EXPECT_EQ(log.oldestUnsentAt(), 100);
    // Unlike unsent, fromSeq includes the acknowledged entry 1. Entry 2 is left out because it is
    // in conflict.
    EXPECT_EQ(seqsOf(log.fromSeq("device-a", 1)), (std::vector<std::int64_t> { 1, 3 }));
    // The starting number itself is included.
    EXPECT_EQ(seqsOf(log.fromSeq("device-a", 3)), (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(log.unsentDevices("device-c"), (std::vector<std::string> { "device-a" }));
}

} // namespace
} // namespace kelvora
