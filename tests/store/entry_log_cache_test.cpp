/*
 * Puts one long-lived EntryLog through appends, server verdicts, rollbacks, a clear and a wipe,
 * and compares its reads with those of a second log opened on the same file.
 * CachedLog::expectFresh makes that comparison and has to run outside a transaction, because the
 * second connection sees committed rows only. Several tests call all() just before a change, so
 * that the log holds kept entries which could turn stale.
 */
#include "store/entry_log.h"

#include "protocol/canonical_json.h"
#include "db/app_database.h"
#include "db/open_database.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The log keeps each row's decoded entry between reads. Whatever has happened to the rows, a
// read must give what a connection of its own, with nothing kept, reads from the same file.

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

struct CachedLog : ::testing::Test
{
    EntryDraft draft(std::string remark)
    {
        return { .kind = "task.sign",
                 .voyage = "voyage-star",
                 .day = "2024-05-01",
                 .signer = { { "user", 77 }, { "method", "offline_pin" } },
                 .payload = { { "book", "deck" }, { "task_nos", { "1.1" } }, { "remark", std::move(remark) } },
                 .bookVersion = "5" };
    }

    // Numbers the remarks, such as "first 0" and "first 1", so that entries differ in content and
    // a stale one can be told from the entry that took its place.
    std::vector<std::string> append(int count, const std::string &remark)
    {
        std::vector<EntryDraft> drafts;
        for (int i = 0; i < count; ++i)
            drafts.push_back(draft(remark + " " + std::to_string(i)));
        std::vector<std::string> uuids;
        for (const Json &entry : resultOf(log.appendAll(drafts)))
            uuids.push_back(entry.at("uuid").get<std::string>());
        return uuids;
    }

    struct Reads
    {
        std::vector<StoredEntry> unsent;
        std::vector<StoredEntry> fromFirst;
        std::vector<StoredEntry> all;
    };

    // The filtered reads come first: they share what the last all() kept.
    static Reads readsOf(EntryLog &log, const std::string &device)
    {
        Reads reads { log.unsent(device), log.fromSeq(device, 1), {} };
        reads.all = log.all();
        return reads;
    }

    // The log as a second connection to the file reads it.
    Reads freshReads(const std::string &device)
    {
        // Opened anew for each comparison, so nothing kept from an earlier read can hide a
        // difference. It is closed before the reads are compared, so a StoredEntry has to outlive
        // the log and connection it came from.
        std::unique_ptr<AppDatabase> other = resultOf(openAppDatabase(db.path(), db.keys));
        EntryLog otherLog(*other);
        Reads reads = readsOf(otherLog, device);
        resultOf(other->close());
        return reads;
    }

    static void expectSame(const std::vector<StoredEntry> &ours, const std::vector<StoredEntry> &fresh)
    {
        // Stops here on a difference in length, since the loop below indexes both lists.
        ASSERT_EQ(ours.size(), fresh.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i], fresh[i]) << "row " << ours[i].id;
            // Compares the canonical text as well, the form in which entries are stored and which
            // their hashes rest on.
            EXPECT_EQ(canonicalString(ours[i].json), canonicalString(fresh[i].json)) << "row " << ours[i].id;
        }
    }

    void expectFresh(const std::string &after)
    {
        SCOPED_TRACE(after);
        // Read again on every call, because the device uuid does not exist until the first append.
        const std::string device = db->getMeta("device_uuid").value_or("");
        const Reads ours = readsOf(log, device);
        const Reads fresh = freshReads(device);
        expectSame(ours.unsent, fresh.unsent);
        expectSame(ours.fromFirst, fresh.fromFirst);
        expectSame(ours.all, fresh.all);
    }

    test::TestAppDatabase db;
    int idsDrawn = 0;
    // The clock stands still and the ids count up, so a run repeats exactly. The id lambda uses
    // idsDrawn, which is declared first and therefore exists when the log is built.
    EntryLog log { *db, [] { return std::int64_t(1'700'000'000); }, [this] {
                      char id[40];
                      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++idsDrawn);
                      return std::string(id);
                  } };
};

TEST_F(CachedLog, ReadsStayFreshAfterEveryVerdictOfTheServer)
{
    const std::vector<std::string> uuids = append(4, "first");
    expectFresh("appends");
    expectFresh("an unchanged log");

    resultOf(log.markAcked({ uuids[0] }));
    expectFresh("an acknowledgement");
    // Checked directly too: expectFresh would also pass if the mark had never been written, since
    // both logs would then agree.
    EXPECT_TRUE(log.all()[0].acked);

    OrderedMap<EntryResultUpdate> results;
    results.set(uuids[1], { "check", { { { "code", "clock" }, { "params", Json::object() } } } });
    resultOf(log.saveResults(results));
    expectFresh("a result with reasons");
    EXPECT_EQ(log.all()[1].result, "check");
    EXPECT_EQ(log.all()[1].reasons.size(), 1u);

    resultOf(log.markConflicts({ uuids[2] }));
    expectFresh("a conflict mark");
    EXPECT_TRUE(log.all()[2].conflict);

    // Of seqs 1 to 4, the first is already acknowledged and the third is in conflict, so the call
    // newly marks two.
    EXPECT_EQ(resultOf(log.markAckedUpTo(log.all()[0].deviceUuid, 4)), 2);
    expectFresh("acknowledgement up to a seq");

    append(2, "second");
    expectFresh("more appends");
}

TEST_F(CachedLog, RolledBackAppendReadInsideItsTransactionLeavesNoTrace)
{
    append(2, "kept");
    // Fills the kept entries before the transaction begins.
    log.all();

    // Read inside the transaction, the rolled-back rows are seen and kept; the ids they had
    // are taken again by the next append, with other entries under them.
    std::vector<StoredEntry> seenInside;
    EXPECT_THROW(resultOf(db->keep([&](bool) {
                     log.appendAllNested({ draft("rolled back"), draft("rolled back too") });
                     seenInside = log.all();
                     throw std::runtime_error("the officer row failed");
                 })),
                 std::runtime_error);
    ASSERT_EQ(seenInside.size(), 4u);

    append(2, "after");
    expectFresh("appends under the rolled-back ids");
    const std::vector<StoredEntry> entries = log.all();
    // Same id, different hash: the new entry took the rolled-back row's place, so an entry kept
    // under its id alone would be wrong here.
    EXPECT_EQ(entries[2].id, seenInside[2].id);
    EXPECT_NE(entries[2].hash, seenInside[2].hash);
    EXPECT_EQ(entries[2].json->at("payload").at("remark"), "after 0");
}

TEST_F(CachedLog, RolledBackAppendReadsFreshAtOnce)
{
    append(2, "kept");
    log.all();
    // Nothing is appended after the rollback, so the log still holds an entry for a row that is
    // gone and must notice this without help from a later write.
    EXPECT_THROW(resultOf(db->keep([&](bool) {
                     log.appendAllNested({ draft("rolled back") });
                     EXPECT_EQ(log.all().size(), 3u);
                     throw std::runtime_error("the officer row failed");
                 })),
                 std::runtime_error);
    expectFresh("a rolled-back append");
}

TEST_F(CachedLog, RolledBackNestedBodyInsideACommittedTransaction)
{
    append(1, "kept");
    log.all();

    // The outer transaction commits while the inner body is undone. "committed" is then appended
    // in the same transaction, so a log that dropped kept entries only when the whole transaction
    // failed could still serve "given up".
    resultOf(db->keep([&](bool) {
        try {
            db->keepNested([&](bool) {
                log.appendAllNested({ draft("given up") });
                EXPECT_EQ(log.all().size(), 2u);
                throw std::runtime_error("the evidence row failed");
            });
        } catch (const std::runtime_error &) {
        }
        log.appendAllNested({ draft("committed") });
        EXPECT_EQ(log.all().back().json->at("payload").at("remark"), "committed");
    }));
    expectFresh("a nested body rolled back inside a committed transaction");
    EXPECT_EQ(log.all().back().json->at("payload").at("remark"), "committed");
}

TEST_F(CachedLog, ClearedLogReadsEmptyAndThenOnlyTheNewEntries)
{
    const std::vector<std::string> uuids = append(3, "before");
    log.all();
    // The clear is refused while an entry is unacknowledged, so all three are marked first.
    resultOf(log.markAcked(uuids));
    resultOf(log.clearAfterFullAck());
    expectFresh("a clear");
    EXPECT_TRUE(log.all().empty());

    append(2, "after");
    expectFresh("appends after a clear");
    EXPECT_EQ(log.all().front().json->at("payload").at("remark"), "after 0");
}

TEST_F(CachedLog, RowsRemovedBehindTheLogAreGoneFromTheNextRead)
{
    resultOf(log.markAcked(append(3, "first")));
    log.all();
    // The wipe goes through the database and not through the log, so the log gets no call that
    // could tell it to drop its kept entries.
    resultOf(db->wipeForRelease());
    expectFresh("a wipe at release");
    EXPECT_TRUE(log.all().empty());
    append(1, "after");
    expectFresh("an append after a wipe");
}

} // namespace
} // namespace kelvora
