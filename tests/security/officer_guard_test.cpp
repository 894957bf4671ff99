/*
 * Tests the guard that counts wrong officer PINs per key, locks a key out after the fifth, and
 * registers local officers together with their log entry. The guard and the entry log share one
 * test database, and the guard reads its time from a fixture field that the tests move by hand. A
 * check takes key, PIN and verifier, and keeps its count in the officer_locks table. A
 * registration stores the officer and then runs a follow-up that appends the entry; both are kept
 * or neither, and a full disk leads to one more run.
 */
#include "security/officer_guard.h"

#include "pin_check_print.h"
#include "protocol/entry.h"
#include "store/entry_log.h"
#include "db/sqlite.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;
using test::rowCount;

// Very low costs keep the many hashes of these tests quick.
constexpr Argon2Costs cheap { 8, 1, 1 };
// In milliseconds, while stored lock ends are in seconds. The 123 ms show the rounding: 900
// seconds later is 1'700'000'900.123, and the stored end drops the fraction.
constexpr std::int64_t start = 1'700'000'000'123;
// The lock-out end of a fifth wrong PIN at `start`, in whole seconds.
constexpr std::int64_t endSeconds = 1'700'000'900;

const std::string voyageA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string voyageB = "bbbbbbbb-0000-4000-8000-000000000002";

TEST(ValidateOfficerPin, SixToTwelveDigitsThatAreNotARunOfEqualSteps)
{
    struct Case
    {
        std::string pin;
        std::optional<std::string> code;
    };
    const std::optional<std::string> ok;
    // Runs with a step of 1, 0 or -1 are trivial. The format is judged first: "12345" is a run
    // too, but it is reported as too short.
    const std::vector<Case> cases = {
        { "123456", "pin_trivial" },
        { "654321", "pin_trivial" },
        { "111111", "pin_trivial" },
        { "000000000000", "pin_trivial" },
        { "123456789012", ok }, // wraps from 9 to 0
        { "234567890", ok },
        { "135791", ok },
        { "121212", ok },
        { "890123", ok },
        { "024680", ok }, // steps of two
        { "112233", ok },
        { "987654", "pin_trivial" },
        { "12345", "pin_format" },
        { "1234567890123", "pin_format" },
        { "12345a", "pin_format" },
        { "123 456", "pin_format" },
        { "135791\n", "pin_format" },
        { "\uff11\uff13\uff15\uff17\uff19\uff11", "pin_format" },
        { "", "pin_format" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(validateOfficerPin(c.pin), c.code);
    }
}

class OfficerGuardTest : public ::testing::Test
{
protected:
    // The body runs after all members are set up. GoogleTest builds a new fixture for each test,
    // so each has its own database, clock and verifier for the PIN 246810.
    OfficerGuardTest() { verifier = resultOf(hashPin("246810", cheap)); }

    PinCheck check(const std::string &key, const std::string &pin) { return resultOf(guard.check(key, pin, verifier)); }
    std::optional<QDateTime> lockedUntil(const std::string &key) { return resultOf(guard.lockedUntil(key)); }

    // Reads the table directly, past the guard, so that a test can tell what a call stored from
    // what it answered. A key without a row gives no value.
    std::optional<OfficerLock> lockRow(const std::string &key)
    {
        sql::Statement statement
            = db->connection().prepare(R"(SELECT * FROM "officer_locks" WHERE "officer_key" = ?;)");
        statement.bind(1, key);
        if (!statement.step())
            return std::nullopt;
        return OfficerLock::read(statement);
    }

    // Needs a key that is not locked yet. The fifth wrong PIN at the latest sets the end, 900
    // seconds after `now`.
    void lockOut(const std::string &key)
    {
        for (int i = 0; i < 5; ++i)
            check(key, "000000");
    }

    static LocalOfficer officer(std::string uuid, std::string voyage, std::int64_t createdAt)
    {
        return { std::move(uuid), "A. Mate", "Chief Officer", "Deck", std::move(voyage), "", std::nullopt, createdAt };
    }

    // The padding only makes the entry larger; the full-disk test uses it to make the database
    // grow.
    static EntryDraft registration(const LocalOfficer &o, std::string padding = "")
    {
        return {
            .kind = "officer.register",
            .voyage = o.voyage,
            .payload = { { "officer_uuid", o.officerUuid }, { "name", o.name }, { "padding", padding } },
            .bookVersion = "7",
        };
    }

    // Registers as the registration screens do: the entry's id is drawn before the
    // transaction, and the follow-up appends with the retry flag.
    std::vector<Json> registerOfficer(const LocalOfficer &o, std::string padding = "")
    {
        const std::vector<EntryDraft> drafts = { registration(o, std::move(padding)) };
        // The id is drawn once, outside the follow-up, so a second run appends the entry under the
        // same id. The lambda holds references to these locals, which is sound because resultOf
        // finishes the task before they go.
        const std::vector<std::string> ids = { EntryLog::randomId() };
        return resultOf(guard.addLocalOfficerWith(o, "135791", [&](bool retry) {
            followUpRuns.push_back(retry);
            return log.appendDrawn(drafts, ids, retry);
        }));
    }

    std::vector<std::string> uuidsOf(const std::vector<LocalOfficer> &officers)
    {
        std::vector<std::string> uuids;
        for (const LocalOfficer &o : officers)
            uuids.push_back(o.officerUuid);
        return uuids;
    }

    // Declared before the guard and the log, which refer to it, so it is built first and destroyed
    // last.
    test::TestAppDatabase db;
    std::int64_t now = start;
    // The clock lambda reads `now` at each call, so assigning to the field moves the guard's time
    // at once.
    OfficerGuard guard { *db, [this] { return now; }, cheap };
    EntryLog log { *db };
    std::string verifier;
    // One flag for each run of the follow-up, in order: false for a first run, true for a retry.
    std::vector<bool> followUpRuns;
};

TEST_F(OfficerGuardTest, FourTriesThenALockOutOfTheKeyInWholeSeconds)
{
    const std::string key = "user:42";
    EXPECT_EQ(lockRow(key), std::nullopt) << "no row before the first check";

    for (int triesLeft : { 4, 3, 2, 1 })
        EXPECT_EQ(check(key, "000000"), PinCheck(PinWrong { triesLeft }));
    const QDateTime end = QDateTime::fromSecsSinceEpoch(endSeconds);
    // The fifth wrong PIN answers with the end instead of a number of tries. The stored count
    // returns to 0 at the same time, so the next round starts afresh once the lock has run out.
    EXPECT_EQ(check(key, "000000"), PinCheck(PinLocked { end }));
    EXPECT_EQ(lockRow(key), (OfficerLock { key, 0, endSeconds }));

    // The right PIN is not tested during the lock-out, and nothing is written.
    now = endSeconds * 1000 - 1;
    EXPECT_EQ(check(key, "246810"), PinCheck(PinLocked { end }));
    EXPECT_EQ(lockRow(key), (OfficerLock { key, 0, endSeconds }));

    // The end is exclusive: one millisecond earlier the key was locked, and at exactly endSeconds
    // it is free.
    now += 1;
    EXPECT_EQ(lockedUntil(key), std::nullopt);
    EXPECT_EQ(lockRow(key), (OfficerLock { key, 0, endSeconds })) << "the old end stays until the next write";
    EXPECT_EQ(check(key, "000000"), PinCheck(PinWrong { 4 }));
    EXPECT_EQ(lockRow(key), (OfficerLock { key, 1, std::nullopt }));
    // A right PIN clears the count but keeps the row.
    EXPECT_EQ(check(key, "246810"), PinCheck(pinOk));
    EXPECT_EQ(lockRow(key), (OfficerLock { key, 0, std::nullopt }));
}

TEST_F(OfficerGuardTest, ALockOutBindsOnlyItsOwnKey)
{
    lockOut("officer:" + voyageA);
    ASSERT_TRUE(lockedUntil("officer:" + voyageA));

    for (const std::string &key : std::vector<std::string> { "user:42", "user:43", "officer:" + voyageB }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lockedUntil(key), std::nullopt);
        EXPECT_EQ(check(key, "246810"), PinCheck(pinOk));
    }
    // The right PINs given under other keys neither used up tries nor lifted the lock of the first
    // key.
    EXPECT_EQ(check("user:42", "000000"), PinCheck(PinWrong { 4 }));
    EXPECT_TRUE(std::holds_alternative<PinLocked>(check("officer:" + voyageA, "246810")));
}

TEST_F(OfficerGuardTest, AForeignOrHugeVerifierCountsAsAWrongPin)
{
    // This verifier asks for 4194304 KiB, which is 4 GiB, and must be turned down without being
    // computed.
    const std::string huge = "$argon2id$v=19$m=4194304,t=1,p=1$c29tZXNhbHQ$c29tZWhhc2g";
    for (const std::string &foreign : { std::string("$2b$12$notargon"), huge, std::string() }) {
        SCOPED_TRACE(foreign);
        EXPECT_EQ(resultOf(guard.check("user:7", "246810", foreign)), PinCheck(PinWrong { 4 }));
        // The right PIN with the good verifier sets the count back to 0, so that each round
        // expects four tries left again.
        resultOf(guard.check("user:7", "246810", verifier));
    }
}

TEST_F(OfficerGuardTest, StoredStatesThatCannotBeRightNeverLockForLonger)
{
    // `failures` and `lockedUntil` are SQL literals put into the statement as they stand. `cutTo`
    // is the end that must replace a stored one too far ahead, and `triesLeftAfter` of 0 means
    // that the next wrong PIN locks the key.
    struct Case
    {
        const char *name;
        const char *failures;
        const char *lockedUntil;
        std::optional<std::int64_t> cutTo;
        int triesLeftAfter;
    };
    // Thirty days past the longest end possible at `start`. The string must outlive the table,
    // which keeps only a pointer to its characters.
    const std::string farAhead = std::to_string(endSeconds + 30 * 24 * 3600);
    // An unusable end is dropped but its count stays: 2 failures and one more make 3, which leaves
    // 2 of 5 tries. An unusable or negative count reads as 0, so one wrong PIN leaves 4. A count
    // of 9 is no lock by itself, but the next wrong PIN makes it one.
    const std::vector<Case> cases = {
        { "end far ahead", "2", farAhead.c_str(), endSeconds, 0 },
        { "end at the largest number", "2", "9223372036854775807", endSeconds, 0 },
        { "end not a number", "2", "'soon'", std::nullopt, 2 },
        { "end a blob", "2", "x'00ff'", std::nullopt, 2 },
        { "end at the smallest number", "2", "-9223372036854775808", std::nullopt, 2 },
        { "failures not a number", "'four'", "NULL", std::nullopt, 4 },
        { "failures negative", "-3", "NULL", std::nullopt, 4 },
        { "failures above the limit", "9", "NULL", std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("officer:") + c.name;
        // Written as SQL literals, to store values of the wrong type as a damaged file holds them.
        db->connection()
            .prepare(std::string(R"(INSERT INTO "officer_locks" VALUES (?, )") + c.failures + ", " + c.lockedUntil
                     + ");")
            .bindAll(key)
            .run();
        if (c.cutTo) {
            const QDateTime cut = QDateTime::fromSecsSinceEpoch(*c.cutTo);
            // This query itself writes the shortened end. Were it only computed for the answer, it
            // would move along with the clock and the lock would not run out.
            EXPECT_EQ(lockedUntil(key), cut);
            EXPECT_EQ(lockRow(key)->lockedUntil, *c.cutTo) << "the cut end is stored and runs out";
            EXPECT_EQ(check(key, "246810"), PinCheck(PinLocked { cut }));
            // The clock stands still, so this key stays locked and the checks of an open key below
            // do not apply.
            continue;
        }
        EXPECT_EQ(lockedUntil(key), std::nullopt);
        const PinCheck result = check(key, "000000");
        if (c.triesLeftAfter > 0)
            EXPECT_EQ(result, PinCheck(PinWrong { c.triesLeftAfter }));
        else
            EXPECT_TRUE(std::holds_alternative<PinLocked>(result));
    }
}

TEST_F(OfficerGuardTest, LocalOfficersByVoyageInOrderOfRegistration)
{
    // The times run 300, 100, 200, so a list in order of insertion would fail. Without a voyage,
    // the officers of all voyages are listed.
    registerOfficer(officer("10000000-0000-4000-8000-000000000003", voyageA, 300));
    registerOfficer(officer("10000000-0000-4000-8000-000000000001", voyageB, 100));
    registerOfficer(officer("10000000-0000-4000-8000-000000000002", voyageA, 200));

    EXPECT_EQ(
        uuidsOf(guard.localOfficers()),
        (std::vector<std::string> { "10000000-0000-4000-8000-000000000001", "10000000-0000-4000-8000-000000000002",
                                    "10000000-0000-4000-8000-000000000003" }));
    EXPECT_EQ(
        uuidsOf(guard.localOfficers(voyageA)),
        (std::vector<std::string> { "10000000-0000-4000-8000-000000000002", "10000000-0000-4000-8000-000000000003" }));
    EXPECT_TRUE(guard.localOfficers("cccccccc-0000-4000-8000-000000000003").empty());
}

TEST_F(OfficerGuardTest, ARegisteredOfficerIsStoredWithTheHashOfItsPinAndItsEntry)
{
    const LocalOfficer mate = officer("10000000-0000-4000-8000-000000000001", voyageA, 100);
    const std::vector<Json> entries = registerOfficer(mate);

    const std::vector<LocalOfficer> stored = guard.localOfficers(voyageA);
    ASSERT_EQ(stored.size(), 1u);
    // The salt is random, so the hash cannot be known beforehand. It is taken from the stored row
    // to compare the other fields, and then tested against the PIN.
    EXPECT_EQ(stored[0], mate.copyWith(stored[0].pinHash));
    EXPECT_TRUE(resultOf(verifyPin("135791", stored[0].pinHash)));
    EXPECT_EQ(resultOf(guard.check("officer:" + mate.officerUuid, "135791", stored[0].pinHash)), PinCheck(pinOk));
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].uuid, entries.at(0).at("uuid"));
    EXPECT_EQ(followUpRuns, std::vector<bool> { false });
}

TEST_F(OfficerGuardTest, AFailedFollowUpOrInsertLeavesNothingOfTheRegistration)
{
    const LocalOfficer mate = officer("10000000-0000-4000-8000-000000000001", voyageA, 100);
    // The entry is already appended when this throws, so it disappears only if it belongs to the
    // same transaction as the officer.
    const auto appendThenThrow = [&](bool retry) -> std::vector<Json> {
        log.appendDrawn({ registration(mate) }, { EntryLog::randomId() }, retry);
        throw std::runtime_error("the screen gave up");
    };
    EXPECT_THROW(resultOf(guard.addLocalOfficerWith(mate, "135791", appendThenThrow)), std::runtime_error);

    EntryDraft refused = registration(mate);
    // An empty book version makes the log refuse the draft, so here the append itself fails, after
    // the officer was inserted.
    refused.bookVersion = "";
    const auto appendRefused
        = [&](bool retry) { return log.appendDrawn({ refused }, { EntryLog::randomId() }, retry); };
    EXPECT_THROW(resultOf(guard.addLocalOfficerWith(mate, "135791", appendRefused)), EntryShapeError);

    EXPECT_EQ(rowCount(*db, "local_officers"), 0);
    EXPECT_EQ(rowCount(*db, "entries"), 0);

    // A second registration under a stored uuid fails at the insert, before its follow-up.
    registerOfficer(mate);
    // The registration that succeeded left a flag, which would hide whether the next one reached
    // its follow-up.
    followUpRuns.clear();
    EXPECT_THROW(registerOfficer(mate.copyWith("")), sql::SqliteError);
    EXPECT_TRUE(followUpRuns.empty());
    EXPECT_EQ(rowCount(*db, "local_officers"), 1);
    EXPECT_EQ(rowCount(*db, "entries"), 1);
}

TEST_F(OfficerGuardTest, AFullDiskRetryStoresOneOfficerAndOneEntry)
{
    registerOfficer(officer("10000000-0000-4000-8000-000000000001", voyageA, 100));
    QFile reserve(db->reserve().file());
    ASSERT_TRUE(reserve.open(QIODevice::WriteOnly));
    // The reserve needs a file with content, which the guard's database can give up when space
    // runs out.
    reserve.write(QByteArray(4096, 'r'));
    reserve.close();
    // Raising the page limit when the reserve is spent plays the part of the disk space it frees.
    // Without this the retry would meet the same limit and fail too.
    db->reserve().setOnSpent([&] { db->connection().exec("PRAGMA max_page_count = 1000000;"); });
    sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
    pages.step();
    // With the limit at the present page count, the database cannot grow, and SQLite reports it as
    // full, just as on a full disk.
    db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    followUpRuns.clear();

    const LocalOfficer second = officer("10000000-0000-4000-8000-000000000002", voyageA, 200);
    // 64 KiB of padding do not fit into the pages at hand. A small entry might, and then no retry
    // would take place.
    const std::vector<Json> entries = registerOfficer(second, std::string(64 * 1024, 'p'));

    EXPECT_TRUE(db->reserve().spent());
    // The first run got as far as the follow-up, so its officer row had been inserted and had to
    // be undone before the second run.
    EXPECT_EQ(followUpRuns, (std::vector<bool> { false, true }));
    EXPECT_EQ(uuidsOf(guard.localOfficers()),
              (std::vector<std::string> { "10000000-0000-4000-8000-000000000001", second.officerUuid }));
    ASSERT_EQ(log.all().size(), 2u);
    EXPECT_EQ(log.all()[1].uuid, entries.at(0).at("uuid"));
    // The failed run used up no sequence number: the second stored entry has number 2, not 3.
    EXPECT_EQ(log.all()[1].seq, 2);
}

} // namespace
} // namespace kelvora
