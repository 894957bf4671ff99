/*
 * Pins down the contract of keep(): it commits the body's writes as one transaction, rolls them
 * back on failure, and after a full disk gives up the reserve and runs the body one more time with
 * retry set. The first tests cover isDiskFull and isRolledBack, the two questions on which a retry
 * depends. The KeepTest fixture then imitates a full disk by capping the page count of the
 * connection, and the reserve's onSpent callback lifts the cap where the retry is meant to
 * succeed. Most tests record the retry flag of each run, so the vector shows both how often and in
 * what way the body ran.
 */
#include "db/app_database.h"

#include "db/database_failures.h"
#include "support/held_pool.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using test::TestAppDatabase;

// The low byte of an extended code is the primary code: 778 is 3 * 256 + 10, so its primary code
// is 10. The default message speaks of a full disk whatever the code is.
sql::SqliteError sqliteError(int extendedCode, std::string message = "database or disk is full")
{
    return sql::SqliteError(extendedCode & 0xff, extendedCode, std::move(message));
}

// Holds two errors: the cause, with the given code, and the failure of the rollback, which has the
// general code 1 and so can be told apart only by its message.
std::exception_ptr couldNotRollBack(int causeCode, std::string rollbackMessage)
{
    return std::make_exception_ptr(
        CouldNotRollBack(std::make_exception_ptr(sqliteError(causeCode)),
                         std::make_exception_ptr(sqliteError(1, std::move(rollbackMessage)))));
}

TEST(IsDiskFull, ReadsTheExtendedCodeInsideEveryForm)
{
    struct Case
    {
        int code;
        bool full;
    };
    // 778 and 1034 share the primary code 10, an I/O error, yet only the first counts as full, so
    // the extended code has to decide. The false cases carry the same "disk is full" message,
    // which shows that the text plays no part.
    for (const Case &c : { Case { 13, true }, Case { 269, true }, Case { 778, true }, Case { 4874, true },
                           Case { 10, false }, Case { 1034, false }, Case { 19, false }, Case { 2067, false } }) {
        SCOPED_TRACE(c.code);
        const auto plain = std::make_exception_ptr(sqliteError(c.code));
        EXPECT_EQ(isDiskFull(plain), c.full);
        // The code must be found through a wrapper and, on the next line, in the cause of a failed
        // rollback, whose own error has code 1.
        EXPECT_EQ(isDiskFull(std::make_exception_ptr(WrappedDatabaseError("while saving", plain))), c.full);
        EXPECT_EQ(isDiskFull(couldNotRollBack(c.code, "disk I/O error")), c.full);
        EXPECT_EQ(_sqlite(plain)->extendedCode(), c.code);
    }
    // The right words in an exception that is not an SqliteError are not enough.
    EXPECT_FALSE(isDiskFull(std::make_exception_ptr(std::runtime_error("database or disk is full"))));
    EXPECT_FALSE(_sqlite(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST(IsRolledBack, OnlyAFailedRollbackOfAnActiveTransactionCountsAsNot)
{
    EXPECT_TRUE(isRolledBack(std::make_exception_ptr(sqliteError(13))));
    EXPECT_TRUE(isRolledBack(std::make_exception_ptr(std::runtime_error("any"))));
    // SQLite may end a transaction by itself after a serious error such as a full disk. The
    // explicit rollback then fails with this message although nothing is left to undo.
    EXPECT_TRUE(isRolledBack(couldNotRollBack(13, "cannot rollback - no transaction is active")));
    EXPECT_FALSE(isRolledBack(couldNotRollBack(13, "disk I/O error")));
    // The message counts only when it comes from an SqliteError.
    EXPECT_FALSE(isRolledBack(std::make_exception_ptr(
        CouldNotRollBack(std::make_exception_ptr(sqliteError(13)),
                         std::make_exception_ptr(std::runtime_error("no transaction is active"))))));
}

class KeepTest : public ::testing::Test
{
protected:
    // Uses the nested form, so it works only inside the body of a keep; outside it throws
    // std::logic_error.
    void insert(const std::string &key, const std::string &value = "v") { db->setMetaNested(key, value); }

    bool has(const std::string &key) { return db->getMeta(key).has_value(); }

    // From here on the file cannot grow: the next page it needs fails with SQLITE_FULL.
    void capFileSize()
    {
        sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
        pages.step();
        // The cap equals the present size, so existing pages can still be rewritten but no page
        // can be added. It belongs to this connection and is not stored in the file.
        db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    }

    void uncapFileSize() { db->connection().exec("PRAGMA max_page_count = 1000000;"); }

    // A value too large for the pages the file has.
    static std::string big() { return std::string(64 * 1024, 'b'); }

    // A reserve file and the temporary file of a make in progress.
    void makeReserveFiles()
    {
        for (const QString &name : { db->reserve().file(), db->reserve().file() + ".tmp" }) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'r'));
        }
    }

    TestAppDatabase db;
};

TEST_F(KeepTest, CommitsAndGivesTheBodysResult)
{
    const int result = test::resultOf(db->keep([&](bool retry) {
        EXPECT_FALSE(retry);
        insert("a");
        return 7;
    }));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(has("a"));
    EXPECT_FALSE(db->keeping());
}

TEST_F(KeepTest, FailureRollsBackAndReachesTheCallerWithoutRetry)
{
    std::vector<bool> runs;
    EXPECT_THROW(test::resultOf(db->keep([&](bool retry) {
                     runs.push_back(retry);
                     insert("a");
                     // Fails with an SqliteError other than a full disk, and after "a" has been
                     // written, so there is something to roll back and no reason to retry.
                     db->connection().prepare(R"(INSERT INTO "package" ("id", "json") VALUES (1, 'x');)").run();
                 })),
                 sql::SqliteError);
    EXPECT_EQ(runs, std::vector<bool>({ false }));
    EXPECT_FALSE(has("a"));
    EXPECT_FALSE(db->reserve().spent());
    EXPECT_FALSE(db->connection().inTransaction());
}

TEST_F(KeepTest, NestedKeepJoinsTheOuterTransaction)
{
    EXPECT_THROW(test::resultOf(db->keep([&](bool) {
                     db->keepNested([&](bool retry) {
                         EXPECT_FALSE(retry);
                         insert("inner");
                     });
                     insert("outer");
                     // The nested keep has already returned successfully here. That its row still
                     // disappears shows that it commits nothing by itself.
                     throw std::runtime_error("after the nested keep");
                 })),
                 std::runtime_error);
    EXPECT_FALSE(has("inner"));
    EXPECT_FALSE(has("outer"));

    test::resultOf(db->keep([&](bool) {
        db->keepNested([&](bool) { insert("inner"); });
        insert("outer");
    }));
    EXPECT_TRUE(has("inner"));
    EXPECT_TRUE(has("outer"));
}

TEST_F(KeepTest, FailedNestedKeepCaughtByTheOuterBodyUndoesOnlyItsOwnWrites)
{
    test::resultOf(db->keep([&](bool) {
        insert("before");
        // Catching the failure inside the outer body keeps the outer transaction alive: the rows
        // before and after the nested keep are committed and only the nested one is undone.
        try {
            db->keepNested([&](bool) {
                insert("inner");
                throw std::runtime_error("inner failure");
            });
        } catch (const std::runtime_error &) { }
        insert("after");
    }));
    EXPECT_TRUE(has("before"));
    EXPECT_FALSE(has("inner"));
    EXPECT_TRUE(has("after"));
}

TEST_F(KeepTest, MisplacedFormsFailAtOnce)
{
    // The nested forms throw straight from the call when no keep is running; there is no task to
    // wait for.
    EXPECT_THROW(db->keepNested([](bool) {}), std::logic_error);
    EXPECT_THROW(db->setMetaNested("a", "b"), std::logic_error);
    EXPECT_THROW(test::resultOf(db->keep([&](bool) {
                     insert("a");
                     // A keep inside a body could not be awaited there; its failure would be lost.
                     (void)db->keep([](bool) {});
                 })),
                 std::logic_error);
    EXPECT_FALSE(has("a"));
}

TEST_F(KeepTest, FullDiskGivesUpTheReserveAndRunsTheBodyOnceMore)
{
    makeReserveFiles();
    int spentCalls = 0;
    // Deleting the reserve files does not change the page cap, so the callback stands for the room
    // they would free on a real disk.
    db->reserve().setOnSpent([&] {
        ++spentCalls;
        uncapFileSize();
    });
    capFileSize();
    std::vector<bool> runs;

    test::resultOf(db->keep([&](bool retry) {
        runs.push_back(retry);
        insert("small");
        insert("big", big());
    }));

    EXPECT_EQ(runs, std::vector<bool>({ false, true }));
    // Two files are removed, but giving up the reserve is reported once.
    EXPECT_EQ(spentCalls, 1);
    EXPECT_TRUE(db->reserve().spent());
    EXPECT_FALSE(QFileInfo::exists(db->reserve().file()));
    EXPECT_FALSE(QFileInfo::exists(db->reserve().file() + ".tmp"));
    EXPECT_TRUE(has("small"));
    EXPECT_EQ(db->getMeta("big"), big());
}

// The retry must wait until a making of the reserve in progress has ended: its writer would
// otherwise fill the room that giving the reserve up has just freed.
TEST_F(KeepTest, RetryWaitsForTheReservesWriterToEnd)
{
    // Keeps the reserve's writer from finishing until release(), so that the retry can be caught
    // while it waits.
    test::HeldPool pool;
    auto making = db->reserve().ensure([] { return true; });
    ASSERT_FALSE(making.isReady());
    db->reserve().setOnSpent([&] { uncapFileSize(); });
    capFileSize();
    std::vector<bool> runs;

    auto kept = db->keep([&](bool retry) {
        runs.push_back(retry);
        insert("big", big());
    });
    // The first run has already happened inside the call to keep(), before anything waits for its
    // result; the task is now held up ahead of the second run.
    EXPECT_EQ(runs, std::vector<bool>({ false }));
    EXPECT_FALSE(kept.isReady());

    pool.release();
    test::resultOf(std::move(kept));
    EXPECT_EQ(runs, std::vector<bool>({ false, true }));
    EXPECT_EQ(db->getMeta("big"), big());
    // The making reports false because the reserve was given up while it was under way.
    EXPECT_FALSE(test::resultOf(std::move(making)));
}

TEST_F(KeepTest, SecondFullDiskReachesTheCaller)
{
    makeReserveFiles();
    int spentCalls = 0;
    // Only counts and leaves the cap in place, so the retry meets the same limit. There is no
    // third run.
    db->reserve().setOnSpent([&] { ++spentCalls; });
    capFileSize();
    std::vector<bool> runs;

    std::exception_ptr failure;
    try {
        test::resultOf(db->keep([&](bool retry) {
            runs.push_back(retry);
            insert("small");
            insert("big", big());
        }));
    } catch (...) {
        failure = std::current_exception();
    }

    EXPECT_TRUE(isDiskFull(failure));
    EXPECT_EQ(runs, std::vector<bool>({ false, true }));
    EXPECT_EQ(spentCalls, 1);
    // The small row was written in both runs and rolled back both times.
    EXPECT_FALSE(has("small"));
    EXPECT_FALSE(db->connection().inTransaction());
}

TEST_F(KeepTest, FullDiskInANestedKeepRetriesTheWholeOuterBody)
{
    db->reserve().setOnSpent([&] { uncapFileSize(); });
    capFileSize();
    std::vector<bool> outerRuns;
    std::vector<bool> innerRuns;

    test::resultOf(db->keep([&](bool retry) {
        outerRuns.push_back(retry);
        insert("outer");
        db->keepNested([&](bool innerRetry) {
            innerRuns.push_back(innerRetry);
            insert("big", big());
        });
    }));

    EXPECT_EQ(outerRuns, std::vector<bool>({ false, true }));
    // The nested body runs twice but sees false each time. Only the outer body learns of the
    // retry, because the nested failure passes through it and the whole transaction starts again.
    EXPECT_EQ(innerRuns, std::vector<bool>({ false, false }));
    EXPECT_TRUE(has("outer"));
    EXPECT_TRUE(has("big"));
}

TEST_F(KeepTest, CouldNotRollBackIsRetriedOnlyWhenTheTransactionHadEnded)
{
    struct Case
    {
        const char *rollbackMessage;
        std::vector<bool> runs;
    };
    for (const Case &c : { Case { "cannot rollback - no transaction is active", { false, true } },
                           Case { "disk I/O error", { false } } }) {
        SCOPED_TRACE(c.rollbackMessage);
        std::vector<bool> runs;
        const auto run = [&] {
            test::resultOf(db->keep([&](bool retry) {
                runs.push_back(retry);
                // The cause is a full disk in both cases, so the rollback's message alone decides
                // whether a second run is allowed. With the transaction possibly still active,
                // running the body again could mix its writes with those of the first run.
                if (!retry)
                    std::rethrow_exception(couldNotRollBack(13, c.rollbackMessage));
            }));
        };
        if (c.runs.size() == 2)
            EXPECT_NO_THROW(run());
        else
            EXPECT_THROW(run(), CouldNotRollBack);
        EXPECT_EQ(runs, c.runs);
    }
}

} // namespace
} // namespace kelvora
