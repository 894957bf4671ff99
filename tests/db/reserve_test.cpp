/*
 * Checks the life of the reserve file: made at full size under a temporary name, given back, or
 * spent. ensure() asks the caller's live test at the start and again once the making is over, and
 * it shares one making among all callers that arrive meanwhile. A HeldPool keeps the writer from
 * running until release(), so tests can act at a chosen moment in between. Deleting or stopping
 * raises the generation, which makes a running making void but lets a later ensure() try again;
 * spending is final and is told once. Many tests loop over cases in one directory and so have to
 * leave it without a reserve file.
 */
#include "db/reserve.h"

#include "support/held_pool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kelvora {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// The live test of a caller that never stops.
bool always()
{
    return true;
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// Returns nothing because the ASSERT macros need a void function. A failed assertion leaves only
// this helper, not the test that called it.
void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(QByteArray(size, '\0')), size);
}

// The temporary directory goes away with the fixture, so tests do not see each other's files,
// while cases looped within one test do.
class ReserveTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    QString reservePath() const { return _dir.filePath(QStringLiteral("kelvora.db.reserve")); }
    // The name under which the writer fills the file before it becomes the reserve. No making may
    // leave it behind, whatever its outcome.
    QString temporaryPath() const { return reservePath() + QStringLiteral(".tmp"); }

    QTemporaryDir _dir;
};

// The default size is 16 MiB, 16 * 1024 * 1024 = 16,777,216 bytes. A file one byte short is not
// whole, and ensure() makes it again as if it were missing.
TEST_F(ReserveTest, EnsureMakesTheWholeFileAndMakesItAgainWhenItIsDamaged)
{
    Reserve reserve(reservePath());
    ASSERT_TRUE(QCoro::waitFor(reserve.ensure(always)));
    EXPECT_EQ(sizeOf(reservePath()), 16'777'216);
    EXPECT_TRUE(reserve.whole());
    EXPECT_FALSE(exists(temporaryPath()));

    const std::vector<std::pair<const char *, std::function<void()>>> damages = {
        { "deleted", [&] { reserve.deleteFile(); } },
        { "one byte short", [&] { ASSERT_TRUE(QFile::resize(reservePath(), 16'777'215)); } },
    };
    for (const auto &[name, damage] : damages) {
        SCOPED_TRACE(name);
        damage();
        EXPECT_FALSE(reserve.whole());
        EXPECT_TRUE(QCoro::waitFor(reserve.ensure(always)));
        EXPECT_EQ(sizeOf(reservePath()), 16'777'216);
        EXPECT_FALSE(exists(temporaryPath()));
    }
    EXPECT_FALSE(reserve.spent());
}

TEST_F(ReserveTest, EnsureWithAWholeFileStartsNoWriter)
{
    Reserve reserve(reservePath(), 2 * kMiB);
    writeFile(reservePath(), 2 * kMiB);

    auto ensured = reserve.ensure(always);
    // Ready before anything has waited: the whole file was recognised at once, without a trip
    // through the thread pool.
    ASSERT_TRUE(ensured.isReady());
    EXPECT_TRUE(QCoro::waitFor(std::move(ensured)));
    EXPECT_TRUE(reserve.ended().isReady());
    QFile file(reservePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(2 * kMiB, '\0'));
    EXPECT_FALSE(exists(temporaryPath()));
}

// Refusal comes in two ways, from a spent reserve and from a caller that is no longer live. In
// both, the file at the path is left as it is, even though it is too short to count as whole.
TEST_F(ReserveTest, EnsureThatMayNotMakeTheFileTouchesNothing)
{
    struct Case
    {
        const char *name;
        bool spent;
        bool live;
    };
    for (const Case &c : { Case { "spent", true, true }, Case { "caller no longer live", false, false } }) {
        SCOPED_TRACE(c.name);
        Reserve reserve(reservePath(), 2 * kMiB);
        if (c.spent) {
            // Has to come before the file is written, as spending deletes whatever is at the path.
            reserve.spend();
        }
        // One byte short, 2,097,151 bytes, so that ensure() would have work to do if it were
        // allowed to.
        writeFile(reservePath(), 2 * kMiB - 1);

        auto ensured = reserve.ensure([&] { return c.live; });
        ASSERT_TRUE(ensured.isReady());
        EXPECT_FALSE(QCoro::waitFor(std::move(ensured)));
        EXPECT_EQ(sizeOf(reservePath()), 2 * kMiB - 1);
        EXPECT_FALSE(exists(temporaryPath()));
    }
}

// Callers that wait for one making each ask their own live test when it is over; a caller
// that has stopped gives the file back only when nobody still live waited for it.
TEST_F(ReserveTest, CallersOfOneMakingKeepTheFileWhileOneOfThemIsLive)
{
    struct Case
    {
        const char *name;
        std::vector<bool> staysLive;
        bool fileKept;
    };
    // In "stopped, then live" the first caller gets false and the second true, and the file stays
    // for the second. Only when all of them have stopped is it removed.
    const std::vector<Case> cases = {
        { "one caller, stopped", { false }, false },     { "stopped, then live", { false, true }, true },
        { "live, then stopped", { true, false }, true }, { "both stopped", { false, false }, false },
        { "both live", { true, true }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::HeldPool pool;
        Reserve reserve(reservePath(), 3 * kMiB);
        // All start live, because a caller that is not live at the start is turned away at once
        // and would never wait for the making.
        std::deque<bool> live(c.staysLive.size(), true);
        std::vector<QCoro::Task<bool>> ensures;
        for (std::size_t i = 0; i < live.size(); ++i) {
            ensures.push_back(reserve.ensure([&live, i] { return live[i]; }));
        }
        // Changed while the writer is still held, so each caller finds its new state when it looks
        // again. The live tests read this container by reference.
        for (std::size_t i = 0; i < live.size(); ++i) {
            live[i] = c.staysLive[i];
        }
        pool.release();
        for (std::size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(QCoro::waitFor(std::move(ensures[i])), c.staysLive[i]) << "caller " << i;
        }
        EXPECT_EQ(reserve.whole(), c.fileKept);
        EXPECT_FALSE(exists(temporaryPath()));
        EXPECT_FALSE(reserve.spent());
        // A whole file left here would let the next case return at once, with no making to share.
        reserve.deleteFile();
    }
}

// Deleting during a making voids it for everyone waiting, including a caller that arrives after
// the deletion. Once it is over, a new ensure() starts afresh, because a deletion does not spend
// the reserve.
TEST_F(ReserveTest, ACallerArrivingDuringAMakingGetsItsOutcome)
{
    test::HeldPool pool;
    Reserve reserve(reservePath(), 3 * kMiB);
    auto first = reserve.ensure(always);
    reserve.deleteFile();
    // The making in progress has been told off; the late caller waits for it instead of
    // starting a writer of its own, so it gets no file either.
    auto late = reserve.ensure(always);
    pool.release();
    EXPECT_FALSE(QCoro::waitFor(std::move(first)));
    EXPECT_FALSE(QCoro::waitFor(std::move(late)));
    EXPECT_FALSE(exists(reservePath()));
    EXPECT_FALSE(exists(temporaryPath()));

    EXPECT_TRUE(QCoro::waitFor(reserve.ensure(always)));
    EXPECT_TRUE(reserve.whole());
    EXPECT_FALSE(reserve.spent());
}

// By the time a stopped caller looks again, the file of its making is gone and the reserve is
// being made again, or is whole again: that reserve is not its to give back.
TEST_F(ReserveTest, AStoppedCallerLeavesALaterReserveAlone)
{
    struct Case
    {
        const char *name;
        bool deleted;
        bool makingAgain;
    };
    const std::vector<Case> cases = {
        { "deleted and being made again", true, true },
        { "cut short and being made again", false, true },
        { "deleted and whole again", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reserve reserve(reservePath(), 3 * kMiB);
        int asked = 0;
        std::optional<QCoro::Task<bool>> later;
        // The first question, at the start, is answered with yes. The second comes after the
        // making, and the changes to the reserve are made inside it, between the end of the making
        // and the moment the stopped caller would give its file back.
        auto stopped = reserve.ensure([&] {
            if (++asked == 1) {
                return true;
            }
            if (c.deleted) {
                reserve.deleteFile();
            } else {
                // One byte short is enough for the file not to be whole, so the ensure() below
                // starts a new making, this time without a deletion before it.
                QFile::resize(reservePath(), 3 * kMiB - 1);
            }
            if (c.makingAgain) {
                later = reserve.ensure(always);
            } else {
                writeFile(reservePath(), 3 * kMiB);
            }
            return false;
        });
        EXPECT_FALSE(QCoro::waitFor(std::move(stopped)));
        // The later making has to end before whole() can be asked. Its success shows that the
        // stopped caller did not void it.
        if (later) {
            EXPECT_TRUE(QCoro::waitFor(std::move(*later)));
        }
        EXPECT_TRUE(reserve.whole());
        reserve.deleteFile();
    }
}

// A second spend still deletes a file that has turned up since, but the callback is not called
// again. Both spends raise the generation, from 0 to 2.
TEST_F(ReserveTest, SpendDeletesTheFilesAndTellsOnce)
{
    Reserve reserve(reservePath(), 2 * kMiB);
    int told = 0;
    reserve.setOnSpent([&] { ++told; });
    writeFile(reservePath(), 2 * kMiB);
    writeFile(temporaryPath(), kMiB);

    reserve.spend();
    EXPECT_TRUE(reserve.spent());
    EXPECT_FALSE(exists(reservePath()));
    EXPECT_FALSE(exists(temporaryPath()));

    writeFile(reservePath(), 2 * kMiB);
    reserve.spend();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(exists(reservePath()));
    EXPECT_EQ(reserve.generation(), 2);
}

// With no writer to wait for, both tasks are complete when returned. stop() raises the generation
// even so.
TEST_F(ReserveTest, EndedAndStopWithoutAWriterCompleteAtOnce)
{
    Reserve reserve(reservePath(), 2 * kMiB);
    EXPECT_TRUE(reserve.ended().isReady());
    EXPECT_TRUE(reserve.stop().isReady());
    EXPECT_EQ(reserve.generation(), 1);
}

TEST_F(ReserveTest, AFileThatCannotBePutInPlaceSpendsTheReserve)
{
    Reserve reserve(reservePath(), 2 * kMiB);
    int told = 0;
    reserve.setOnSpent([&] { ++told; });
    // A directory with something in it stands where the reserve belongs, so the finished temporary
    // file cannot take that name. This failure spends the reserve just as a full disk does.
    ASSERT_TRUE(QDir(_dir.path()).mkpath(QStringLiteral("kelvora.db.reserve/occupied")));

    EXPECT_FALSE(QCoro::waitFor(reserve.ensure(always)));
    EXPECT_TRUE(reserve.spent());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(exists(temporaryPath()));
}

// The task outlives the reserve and must still complete, with false. The 64 MiB size is for a
// writer still at work, the 2 MiB size for one that has finished while its file is not yet in
// place.
TEST_F(ReserveTest, DestroyingTheReserveDuringAMakingLeavesNoFile)
{
    for (const bool writerFinished : { false, true }) {
        SCOPED_TRACE(writerFinished ? "once the writer has finished" : "while writing");
        test::HeldPool pool;
        auto reserve = std::make_unique<Reserve>(reservePath(), (writerFinished ? 2 : 64) * kMiB);
        auto ensured = reserve->ensure(always);
        ASSERT_FALSE(ensured.isReady());
        pool.release();
        if (writerFinished) {
            // Blocks without running the event loop, so the writer is done but the waiting
            // ensure() has not yet resumed to put the file in place.
            QThreadPool::globalInstance()->waitForDone();
        }
        reserve.reset();
        // Checked before the task is waited for: the destructor itself must see to it that the
        // temporary file is gone.
        EXPECT_FALSE(exists(temporaryPath()));
        EXPECT_FALSE(QCoro::waitFor(std::move(ensured)));
        EXPECT_FALSE(exists(reservePath()));
        EXPECT_FALSE(exists(temporaryPath()));
    }
}

// The reserve is destroyed from within a live test, while a second caller still waits on it.
// Neither may touch the reserve afterwards, and the second gets false although its own live test
// says yes.
TEST_F(ReserveTest, CallersStillWaitingWhenTheReserveGoesGetNoFile)
{
    test::HeldPool pool;
    auto reserve = std::make_unique<Reserve>(reservePath(), 3 * kMiB);
    int asked = 0;
    // The first caller to look again after the making closes the reserve before the second does.
    auto first = reserve->ensure([&] {
        if (++asked == 1) {
            return true;
        }
        reserve.reset();
        return false;
    });
    auto second = reserve->ensure(always);
    pool.release();
    EXPECT_FALSE(QCoro::waitFor(std::move(first)));
    // Makes sure that the first caller was asked a second time and did destroy the reserve;
    // otherwise the check below would prove nothing.
    ASSERT_FALSE(reserve);
    EXPECT_FALSE(QCoro::waitFor(std::move(second)));
}

// A file system of 8 MiB: a reserve that does not fit fills it.
class ReserveOnASmallDiskTest : public ReserveTest
{
protected:
    // Mounts the small file system over the temporary directory, so the paths of the base fixture
    // lead into it. Where that is not possible, the tests are skipped and not failed.
    void SetUp() override
    {
        ReserveTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        }
        if (::mount("tmpfs", QFile::encodeName(_dir.path()).constData(), "tmpfs", 0, "size=8m") != 0) {
            GTEST_SKIP() << "could not mount a small tmpfs: " << std::strerror(errno);
        }
        _mounted = true;
    }

    // Runs even when SetUp skipped the test, hence the flag. The unmount has to come before the
    // temporary directory is removed, which happens when the fixture is destroyed.
    void TearDown() override
    {
        if (_mounted) {
            EXPECT_EQ(::umount(QFile::encodeName(_dir.path()).constData()), 0) << std::strerror(errno);
        }
    }

    bool _mounted = false;
};

// The default 16 MiB cannot fit into 8 MiB. The failed making removes its partial file, which
// frees the space again, and a further ensure() neither tries again nor tells a second time.
TEST_F(ReserveOnASmallDiskTest, AFullDiskWhileMakingSpendsTheReserve)
{
    Reserve reserve(reservePath());
    int told = 0;
    reserve.setOnSpent([&] { ++told; });

    EXPECT_FALSE(QCoro::waitFor(reserve.ensure(always)));
    EXPECT_TRUE(reserve.spent());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(exists(temporaryPath()));
    EXPECT_FALSE(exists(reservePath()));

    EXPECT_FALSE(QCoro::waitFor(reserve.ensure(always)));
    EXPECT_EQ(told, 1);
}

// A writer that went on after being told to stop would fill the disk, and a file that was
// finished under an older generation must not take the reserve's name.
TEST_F(ReserveOnASmallDiskTest, DeleteOrStopDuringAMakingEndsItWithoutSpending)
{
    struct Case
    {
        const char *name;
        std::int64_t size;
        bool writerFinished;
        bool byStop;
    };
    // 64 MiB is more than the disk holds, so a writer that ignored the order would hit the full
    // disk and spend the reserve. 2 MiB fits, so that writer can finish before the order comes.
    const std::vector<Case> cases = {
        { "delete while writing", 64 * kMiB, false, false },
        { "stop while writing", 64 * kMiB, false, true },
        { "delete once the writer has finished", 2 * kMiB, true, false },
        { "stop once the writer has finished", 2 * kMiB, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::HeldPool pool;
        Reserve reserve(reservePath(), c.size);
        int told = 0;
        reserve.setOnSpent([&] { ++told; });

        auto ensured = reserve.ensure(always);
        ASSERT_FALSE(ensured.isReady());
        pool.release();
        if (c.writerFinished) {
            QThreadPool::globalInstance()->waitForDone();
        } else {
            // Waits until the first bytes are in the temporary file, so the order arrives at a
            // writer that has really begun. The limit of 30 seconds turns a writer that never
            // starts into a failure instead of a hang.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sizeOf(temporaryPath()) == 0) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the writer wrote nothing";
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        if (c.byStop) {
            QCoro::waitFor(reserve.stop());
        } else {
            reserve.deleteFile();
        }
        EXPECT_FALSE(QCoro::waitFor(std::move(ensured)));
        // One deletion or stop raises the generation by exactly one, and ending the making that
        // way must not count as spending.
        EXPECT_EQ(reserve.generation(), 1);
        EXPECT_FALSE(reserve.spent());
        EXPECT_EQ(told, 0);
        EXPECT_FALSE(exists(reservePath()));
        EXPECT_FALSE(exists(temporaryPath()));
    }
}

} // namespace
} // namespace kelvora
