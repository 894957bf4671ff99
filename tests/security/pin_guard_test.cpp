/*
 * Drives PinGuard against a test database and a clock that the tests move by hand, and checks both
 * its answers and the settings it stores. The guard is built anew for each call, so the failure
 * count and the lock-out end must travel through the database from one check to the next. The
 * fifth wrong PIN starts a lock-out of 900 seconds, a right PIN or a new one clears the count, and
 * stored values that make no sense must not lock for longer than that.
 */
#include "security/pin_guard.h"

#include "pin_check_print.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

constexpr Argon2Costs cheap { 8, 1, 1 };
// The 123 ms at the end would expose a lock-out end rounded to whole seconds.
constexpr std::int64_t start = 1'700'000'000'123;

class PinGuardTest : public ::testing::Test
{
protected:
    // Built anew for each use, so that it follows the database across a reopen.
    PinGuard guard()
    {
        // The lambda reads now when the guard asks for the time, so a test moves the clock by
        // changing the member alone.
        return PinGuard(
            *db, [this] { return now; }, cheap);
    }

    PinCheck check(const std::string &pin) { return resultOf(guard().check(pin)); }
    std::optional<QDateTime> lockedUntil() { return resultOf(guard().lockedUntil()); }
    std::optional<std::string> meta(std::string_view key) { return db->getMeta(key); }

    // A missing setting stays in the map as nullopt, so comparing two snapshots also notices a key
    // that was added or removed.
    std::map<std::string, std::optional<std::string>> guardSettings()
    {
        std::map<std::string, std::optional<std::string>> settings;
        for (std::string_view key : { meta::appPinHash, meta::pinFailures, meta::pinLockedUntil })
            settings[std::string(key)] = meta(key);
        return settings;
    }

    void store(std::string_view key, const std::string &value) { resultOf(db->setMeta(std::string(key), value)); }

    // A failure of the database on a write of "pin_failures" = "0".
    void failResetOfTheCount()
    {
        // The condition lets a count such as '4' through and aborts the reset to '0'. A TEMP
        // trigger belongs to its connection, so it would not outlast a reopen.
        db->connection().exec(R"(CREATE TEMP TRIGGER "fail_reset" BEFORE INSERT ON "meta" )"
                              R"(WHEN NEW."key" = 'pin_failures' AND NEW."value" = '0' )"
                              R"(BEGIN SELECT RAISE(ABORT, 'the write failed'); END;)");
    }

    test::TestAppDatabase db;
    std::int64_t now = start;
};

TEST_F(PinGuardTest, FourTriesThenALockOutThatEndsAfter900Seconds)
{
    resultOf(guard().setPin("2580"));
    EXPECT_TRUE(guard().hasPin());

    // The tries left are 5 minus the failures so far: 5 - 1 = 4 after the first, 5 - 4 = 1 after
    // the fourth.
    for (int triesLeft : { 4, 3, 2, 1 })
        EXPECT_EQ(check("0000"), PinCheck(PinWrong { triesLeft }));
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(start + 900'000);
    EXPECT_EQ(check("0000"), PinCheck(PinLocked { end }));
    // The fifth failure is not stored as "5": the count returns to 0 and the end takes over, which
    // leaves a full set of tries for after the lock-out.
    EXPECT_EQ(meta(meta::pinFailures), "0");
    EXPECT_EQ(meta(meta::pinLockedUntil), std::to_string(start + 900'000));

    // The right PIN is not even tested while the lock-out runs.
    now += 899'999;
    const auto during = guardSettings();
    EXPECT_EQ(check("2580"), PinCheck(PinLocked { end }));
    EXPECT_EQ(lockedUntil(), end);
    EXPECT_EQ(guardSettings(), during);

    // The end is exclusive: 899'999 ms after the start the lock-out holds, one millisecond later
    // it is over.
    now += 1;
    EXPECT_EQ(lockedUntil(), std::nullopt);
    EXPECT_EQ(check("0000"), PinCheck(PinWrong { 4 }));
    EXPECT_EQ(check("2580"), PinCheck(pinOk));
    EXPECT_EQ(meta(meta::pinFailures), "0");
    EXPECT_EQ(meta(meta::pinLockedUntil), std::nullopt);
    EXPECT_EQ(check("0000"), PinCheck(PinWrong { 4 })) << "a right PIN starts the count again";
}

TEST_F(PinGuardTest, WithoutAPinEveryCheckCountsAsWrong)
{
    EXPECT_FALSE(guard().hasPin());
    EXPECT_EQ(check(""), PinCheck(PinWrong { 4 }));
    EXPECT_EQ(check("1234"), PinCheck(PinWrong { 3 }));
    EXPECT_EQ(meta(meta::pinFailures), "2");
}

TEST_F(PinGuardTest, ADamagedVerifierCountsTowardsTheLockOut)
{
    // The text starts like a real verifier and then breaks off, so it has to count as a wrong PIN
    // and not as an error or as no limit at all.
    store(meta::appPinHash, "$argon2id$v=19$m=8,t=1,p=1$broken");
    for (int triesLeft : { 4, 3, 2, 1 })
        EXPECT_EQ(check("1234"), PinCheck(PinWrong { triesLeft }));
    EXPECT_TRUE(std::holds_alternative<PinLocked>(check("1234")));
}

TEST_F(PinGuardTest, SetPinEndsALockOutAndReplacesTheOldPin)
{
    resultOf(guard().setPin("1111"));
    for (int i = 0; i < 5; ++i)
        check("0000");
    ASSERT_TRUE(lockedUntil());

    resultOf(guard().setPin("2222"));

    EXPECT_EQ(lockedUntil(), std::nullopt);
    EXPECT_EQ(meta(meta::pinLockedUntil), std::nullopt);
    EXPECT_EQ(meta(meta::pinFailures), "0");
    EXPECT_EQ(check("1111"), PinCheck(PinWrong { 4 }));
    EXPECT_EQ(check("2222"), PinCheck(pinOk));
}

TEST_F(PinGuardTest, ALockOutSurvivesClosingAndOpeningTheDatabase)
{
    resultOf(guard().setPin("2580"));
    for (int i = 0; i < 5; ++i)
        check("0000");

    db.reopen();

    const QDateTime end = QDateTime::fromMSecsSinceEpoch(start + 900'000);
    EXPECT_EQ(lockedUntil(), end);
    EXPECT_EQ(check("2580"), PinCheck(PinLocked { end }));
}

TEST_F(PinGuardTest, StoredValuesThatCannotBeRightNeverLockForLonger)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> failures;
        std::optional<std::string> lockedUntil;
        // Of a wrong PIN checked next; 0 for a lock-out.
        int triesLeft;
    };
    // An unreadable count is taken as 0, so the wrong PIN that follows leaves 4 tries. A readable
    // "2" beside a broken end survives: 2 + 1 = 3 failures leave 2. A count of "7" is already past
    // the limit, so the next failure locks.
    const std::vector<Case> cases = {
        { "failures not a number", "four", std::nullopt, 4 },
        { "failures negative", "-3", std::nullopt, 4 },
        { "failures beyond 64 bits", "99999999999999999999", std::nullopt, 4 },
        { "failures with a blank", " 3", std::nullopt, 4 },
        { "failures above the limit", "7", std::nullopt, 0 },
        { "end not a number", "2", "soon", 2 },
        { "end with a fraction", "2", std::to_string(start + 1000) + ".5", 2 },
        { "end beyond 64 bits", "0", "99999999999999999999", 4 },
        { "end long past", "1", "-5", 3 },
        { "end at the smallest number", "1", "-9223372036854775808", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, and the check of the case before has left its own count
        // behind.
        resultOf(db->deleteMeta(std::string(meta::pinFailures)));
        resultOf(db->deleteMeta(std::string(meta::pinLockedUntil)));
        if (c.failures)
            store(meta::pinFailures, *c.failures);
        if (c.lockedUntil)
            store(meta::pinLockedUntil, *c.lockedUntil);
        EXPECT_EQ(lockedUntil(), std::nullopt);
        const PinCheck result = check("0000");
        if (c.triesLeft > 0)
            EXPECT_EQ(result, PinCheck(PinWrong { c.triesLeft }));
        else
            EXPECT_TRUE(std::holds_alternative<PinLocked>(result));
    }
}

TEST_F(PinGuardTest, AnEndStoredFarAheadIsCutTo900SecondsAndRunsOut)
{
    resultOf(guard().setPin("2580"));
    store(meta::pinFailures, "3");
    // 30 days are 2'592'000'000 ms, more than a 32-bit int holds, hence the LL on the first
    // factor.
    store(meta::pinLockedUntil, std::to_string(start + 30LL * 24 * 3600 * 1000));

    const QDateTime cut = QDateTime::fromMSecsSinceEpoch(start + 900'000);
    EXPECT_EQ(check("2580"), PinCheck(PinLocked { cut }));
    EXPECT_EQ(meta(meta::pinLockedUntil), std::to_string(start + 900'000));
    EXPECT_EQ(meta(meta::pinFailures), "3");

    // Two steps of 450'000 ms make up the 900 seconds. An end cut anew from the current time would
    // stand at start + 1'350'000 after the first step.
    now += 450'000;
    EXPECT_EQ(lockedUntil(), cut) << "the cut end does not move on with the clock";
    now += 450'000;
    EXPECT_EQ(lockedUntil(), std::nullopt);
    EXPECT_EQ(check("2580"), PinCheck(pinOk));
}

TEST_F(PinGuardTest, TheWritesOfOneCheckAreStoredTogetherOrNotAtAll)
{
    resultOf(guard().setPin("2580"));
    for (int i = 0; i < 4; ++i)
        check("0000");
    // This must follow setPin, which writes the count "0" itself and would hit the trigger.
    failResetOfTheCount();

    // The lock-out writes its end and resets the count: a failure of the second write takes
    // the first back, so "4" never stays beside a lock-out end.
    EXPECT_ANY_THROW(check("0000"));
    EXPECT_EQ(meta(meta::pinFailures), "4");
    EXPECT_EQ(meta(meta::pinLockedUntil), std::nullopt);

    // setPin writes nothing of the new PIN when one of its writes fails.
    const auto before = guardSettings();
    EXPECT_ANY_THROW(resultOf(guard().setPin("1357")));
    EXPECT_EQ(guardSettings(), before);
}

} // namespace
} // namespace kelvora
