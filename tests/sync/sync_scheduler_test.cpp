/*
 * Drives the sync scheduler with a fake clock, a fake connection and scripted rounds, so hours of
 * waiting pass at once and each start can be counted. Rounds are started by a call, the regular
 * timer, a due retry or the connection coming back, and all of them meet in one state: at most one
 * round runs, and its result sets the last error, the failure count and the next retry. Tests
 * queue the outcomes first, then trigger a round or move the clock, and compare the number of
 * rounds started before and after. The later tests cover stopping, disposing and destroying the
 * scheduler while a round is still in progress.
 */
#include "sync/sync_scheduler.h"

#include "api/api_error.h"
#include "support/fake_connectivity.h"
#include "support/fake_timeline.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::FakeConnectivity;
using test::FakeTimeline;

// Throwing and catching is what turns the error into an exception_ptr of its real derived class,
// the form in which the scheduler keeps a failure.
std::exception_ptr apiFailure(ApiErrorKind kind)
{
    try {
        throwApiError(kind, "detail");
    } catch (...) {
        return std::current_exception();
    }
}

// An empty result means the failure is no ApiError, whatever else it is. The pointer must not be
// null, as rethrowing a null exception_ptr is undefined.
std::optional<ApiErrorKind> kindOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// Stands for the application's sync. The script says what the next rounds do, in order; once
// it is used up, every round succeeds at once. A held round runs until the test finishes it.
class ScriptedRounds
{
public:
    SyncScheduler::RunCallback callback()
    {
        return [this] { return round(); };
    }

    void fail(std::exception_ptr failure) { _script.push_back({ .failure = std::move(failure) }); }
    void hold() { _script.push_back({ .hold = true }); }

    // Resuming runs the rest of the round, and whatever awaits it, inside this call, so a test can
    // check the outcome on the next line. The failure is stored before that because the round
    // picks it up as soon as it wakes.
    void finish(std::exception_ptr failure = nullptr)
    {
        ASSERT_TRUE(_held) << "no round is held";
        _heldFailure = std::move(failure);
        // The handle is emptied before the resume, so a round that starts and is held during it
        // can store its own handle without losing it afterwards.
        std::exchange(_held, {}).resume();
    }

    bool holding() const { return bool(_held); }
    int started() const { return _started; }

private:
    struct Step
    {
        bool hold = false;
        std::exception_ptr failure = nullptr;
    };

    // An awaiter that always suspends and hands the coroutine's handle to the script, which makes
    // finish() the only way on.
    struct Held
    {
        ScriptedRounds *rounds;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> round) { rounds->_held = round; }
        void await_resume() const noexcept { }
    };

    // QCoro tasks start running when called, so the start is counted before the caller gets the
    // task back, held or not. A step taken from an empty script keeps its defaults and succeeds.
    QCoro::Task<void> round()
    {
        ++_started;
        Step step;
        if (!_script.empty()) {
            step = _script.front();
            _script.pop_front();
        }
        if (step.hold) {
            Held held { this };
            co_await held;
            // For a held round the outcome comes from finish(), not from the script: this replaces
            // the step's own failure, also with none.
            step.failure = std::exchange(_heldFailure, nullptr);
        }
        if (step.failure)
            std::rethrow_exception(step.failure);
    }

    std::deque<Step> _script;
    int _started = 0;
    std::coroutine_handle<> _held;
    std::exception_ptr _heldFailure;
};

// What a listener sees at each notification.
struct Seen
{
    bool running;
    bool error;
    bool retry;

    bool operator==(const Seen &) const = default;
};

class SyncSchedulerTest : public testing::Test
{
protected:
    // The scheduler is built from the other members, which works because they are declared before
    // it. For the same reason it is destroyed before the rounds, whose callback holds a plain
    // pointer to them.
    SyncSchedulerTest()
        : scheduler(std::make_unique<SyncScheduler>(online, rounds.callback(), timeline.clock(), timeline.timers()))
    { }

    // A coroutine left suspended would never free its frame. The destructor's body runs while all
    // members still exist, so the scheduler can take the round's end in the usual way.
    ~SyncSchedulerTest() override
    {
        if (rounds.holding())
            rounds.finish();
    }

    // Seconds from now to the next try; none when no retry is set.
    std::optional<qint64> retryIn() const
    {
        if (const auto &at = scheduler->nextRetryAt())
            return timeline.now().secsTo(*at);
        return std::nullopt;
    }

    // The state is read inside the signal handler, so the record holds what a listener could see
    // at that very moment, not what is true after the call has returned.
    void watch()
    {
        QObject::connect(scheduler.get(), &SyncScheduler::changed, scheduler.get(), [this] {
            seen.push_back(
                { scheduler->running(), bool(scheduler->lastError()), scheduler->nextRetryAt().has_value() });
        });
    }

    FakeTimeline timeline;
    FakeConnectivity online;
    ScriptedRounds rounds;
    std::unique_ptr<SyncScheduler> scheduler;
    std::vector<Seen> seen;
};

// The delay is 30 s times 2^(n - 1), capped at 900 s: five failures give 480 s, six would give 960
// s and get 900 s. Counts below 1 are treated as 1, and a million failures must not overflow the
// doubling.
TEST(SyncSchedulerBackoff, DelaysDoubleFromHalfAMinuteUpToTheRegularPeriod)
{
    const std::vector<std::pair<int, std::chrono::seconds>> cases {
        { -5, 30s }, { 0, 30s },  { 1, 30s },   { 2, 60s },   { 3, 120s },  { 4, 240s },
        { 5, 480s }, { 6, 900s }, { 10, 900s }, { 11, 900s }, { 12, 900s }, { 1'000'000, 900s },
    };
    for (const auto &[failures, delay] : cases)
        EXPECT_EQ(SyncScheduler::backoffDelay(failures), delay) << failures << " failures";
}

TEST_F(SyncSchedulerTest, RetryableFailuresBackOffStepByStepUntilAGoodRoundResetsTheCount)
{
    const std::vector<ApiErrorKind> failures { ApiErrorKind::NetworkError,    ApiErrorKind::ServerError,
                                               ApiErrorKind::TooManyRequests, ApiErrorKind::NetworkError,
                                               ApiErrorKind::NetworkError,    ApiErrorKind::ServerError,
                                               ApiErrorKind::NetworkError };
    for (ApiErrorKind kind : failures)
        rounds.fail(apiFailure(kind));

    scheduler->syncNow();
    const std::vector<qint64> delays { 30, 60, 120, 240, 480, 900, 900 };
    // Each pass goes to one second before the retry and finds no new round, then one second
    // further and finds exactly one. That round uses the next scripted failure, so the seven
    // passes consume seven failures and the eighth round succeeds.
    for (std::size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "after failure " << i + 1);
        EXPECT_EQ(kindOf(scheduler->lastError()), failures[i]);
        ASSERT_EQ(retryIn(), delays[i]);
        EXPECT_EQ(timeline.nextDue(), scheduler->nextRetryAt());
        const int before = rounds.started();
        timeline.advance(std::chrono::seconds(delays[i] - 1));
        EXPECT_EQ(rounds.started(), before);
        timeline.advance(1s);
        EXPECT_EQ(rounds.started(), before + 1);
    }

    // The last retry was good.
    EXPECT_FALSE(scheduler->lastError());
    EXPECT_EQ(retryIn(), std::nullopt);
    EXPECT_EQ(timeline.nextDue(), std::nullopt);

    // A count that had not been reset would give 900 s here; 30 s shows that the next failure
    // counts as the first again.
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    scheduler->syncNow();
    EXPECT_EQ(retryIn(), 30);
}

TEST_F(SyncSchedulerTest, TheNextTryIsClearedWhileTheRetryRuns)
{
    rounds.fail(apiFailure(ApiErrorKind::ServerError));
    rounds.hold();
    scheduler->syncNow();
    ASSERT_EQ(retryIn(), 30);

    timeline.advance(30s);
    EXPECT_TRUE(scheduler->running());
    EXPECT_EQ(retryIn(), std::nullopt);
    // The error stays on show until the retry has ended.
    EXPECT_EQ(kindOf(scheduler->lastError()), ApiErrorKind::ServerError);

    rounds.finish(apiFailure(ApiErrorKind::ServerError));
    EXPECT_EQ(retryIn(), 60);
}

// The first failure at 0 s sets a retry for 30 s. The manual sync at 10 s cancels it and fails
// too, which makes the second failure and a 60 s delay, due at 70 s. Going to 69 s passes the old
// time without a round.
TEST_F(SyncSchedulerTest, ASyncOnDemandDuringTheBackoffCancelsThePendingRetryAndKeepsTheCount)
{
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    rounds.hold();
    scheduler->syncNow();
    ASSERT_EQ(retryIn(), 30);

    timeline.advance(10s);
    QCoro::Task<void> manual = scheduler->syncNow();
    EXPECT_EQ(timeline.nextDue(), std::nullopt);
    rounds.finish(apiFailure(ApiErrorKind::NetworkError));
    EXPECT_TRUE(manual.isReady());
    ASSERT_EQ(retryIn(), 60);

    // Nothing at the moment the cancelled retry was due; the new one comes a minute on.
    timeline.advance(59s);
    EXPECT_EQ(rounds.started(), 2);
    timeline.advance(1s);
    EXPECT_EQ(rounds.started(), 3);
}

// The failure is a function because it is needed twice: once for the script and once as the value
// to compare with.
struct Unretried
{
    std::string name;
    std::function<std::exception_ptr()> failure;
};

class SyncSchedulerUnretried : public SyncSchedulerTest, public testing::WithParamInterface<Unretried>
{
};

// The middle failure sits between two retryable ones to show what it does to the count: nothing.
// The first gives 30 s, the middle one cancels any retry, and the last gives 60 s as the second in
// the count, neither 30 s for a reset nor 120 s for a third.
TEST_P(SyncSchedulerUnretried, IsKeptAsTheLastErrorWithoutARetryAndLeavesTheCount)
{
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    rounds.fail(GetParam().failure());
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));

    scheduler->syncNow();
    ASSERT_EQ(retryIn(), 30);
    scheduler->syncNow();
    ASSERT_TRUE(scheduler->lastError());
    try {
        std::rethrow_exception(scheduler->lastError());
    } catch (...) {
        const std::exception_ptr expected = GetParam().failure();
        // For the two cases that are no ApiError both sides are empty, so the comparison then says
        // only that the kept error is no ApiError either.
        EXPECT_EQ(kindOf(std::current_exception()), kindOf(expected));
    }
    EXPECT_EQ(retryIn(), std::nullopt);
    EXPECT_EQ(timeline.nextDue(), std::nullopt);
    timeline.advance(1h);
    EXPECT_EQ(rounds.started(), 2);

    // The count went on from where the retryable failure left it.
    scheduler->syncNow();
    EXPECT_EQ(retryIn(), 60);
}

// The kinds listed are those for which no retry is set. The last two cases, a plain runtime error
// and a thrown int, show that a failure of any type is caught and kept.
std::vector<Unretried> unretriedFailures()
{
    std::vector<Unretried> cases;
    for (ApiErrorKind kind :
         { ApiErrorKind::BadRequest, ApiErrorKind::Unauthorized, ApiErrorKind::Forbidden, ApiErrorKind::ApiOff,
           ApiErrorKind::ConflictError, ApiErrorKind::PayloadTooLarge, ApiErrorKind::UnexpectedStatus })
        cases.push_back({ std::string(kindName(kind)), [kind] { return apiFailure(kind); } });
    cases.push_back({ "RoundOrDatabaseFailure", [] {
                         return std::make_exception_ptr(std::runtime_error("need_from_loop: the server kept asking"));
                     } });
    cases.push_back({ "NotAnException", [] { return std::make_exception_ptr(42); } });
    return cases;
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants each to be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, SyncSchedulerUnretried, testing::ValuesIn(unretriedFailures()),
                         [](const testing::TestParamInfo<Unretried> &info) { return info.param.name; });

struct Reports
{
    std::string name;
    std::vector<bool> reports;
    int rounds;
};

class SyncSchedulerComeback : public SyncSchedulerTest, public testing::WithParamInterface<Reports>
{
};

// A round starts when a report says online and the last one heard did not. In BackTwice that
// happens at the second, fourth and eighth report, hence 3 rounds. The script is empty, so each
// round ends at once and none is dropped because another is running.
TEST_P(SyncSchedulerComeback, SyncsOnTheFirstConnectionAndOnEveryReturnOfIt)
{
    scheduler->start();
    for (bool report : GetParam().reports)
        online.report(report);
    EXPECT_EQ(rounds.started(), GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SyncSchedulerComeback,
    testing::Values(Reports { "NoReport", {}, 0 }, Reports { "OnlyOffline", { false, false }, 0 },
                    Reports { "FirstReportOnline", { true }, 1 }, Reports { "OnlineRepeated", { true, true, true }, 1 },
                    Reports { "OfflineTwiceThenOnlineTwice", { false, false, true, true }, 1 },
                    Reports { "LostAndBack", { true, false, true }, 2 },
                    Reports { "BackTwice", { false, true, false, true, true, false, false, true }, 3 }),
    [](const testing::TestParamInfo<Reports> &info) { return info.param.name; });

// A report made before the first start goes unheard, so the repeated "online" after it counts as
// the first connection. From then on reports are followed even while stopped, though they start no
// round until the scheduler runs again.
TEST_F(SyncSchedulerTest, TheConnectionIsFollowedFromTheFirstStartAndWhileStopped)
{
    online.report(true);
    scheduler->start();
    EXPECT_EQ(rounds.started(), 0);
    online.report(true);
    EXPECT_EQ(rounds.started(), 1);

    EXPECT_TRUE(scheduler->stop().isReady());
    online.report(false);
    online.report(true);
    EXPECT_EQ(rounds.started(), 1);

    // The connection came back while stopped: being online still is no comeback.
    scheduler->start();
    online.report(true);
    EXPECT_EQ(rounds.started(), 1);
    online.report(false);
    online.report(true);
    EXPECT_EQ(rounds.started(), 2);
}

// Three triggers meet the held round: a second call, a returning connection and the regular tick
// at 900 s. The count stays at 2 after the round has ended as well, which shows that none of them
// was saved for later.
TEST_F(SyncSchedulerTest, TriggersWhileARoundRunsAreDroppedNotQueued)
{
    scheduler->start();
    online.report(true);
    rounds.hold();
    QCoro::Task<void> first = scheduler->syncNow();
    ASSERT_TRUE(scheduler->running());

    // Asked again, it returns at once rather than waiting for the round in progress.
    QCoro::Task<void> second = scheduler->syncNow();
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(first.isReady());
    online.report(false);
    online.report(true);
    timeline.advance(900s);
    EXPECT_EQ(rounds.started(), 2);

    rounds.finish(apiFailure(ApiErrorKind::NetworkError));
    EXPECT_TRUE(first.isReady());
    // A failed round does not make the caller's task throw; the error is to be read from the
    // scheduler.
    EXPECT_NO_THROW(test::resultOf(std::move(first)));
    EXPECT_FALSE(scheduler->running());
    EXPECT_EQ(kindOf(scheduler->lastError()), ApiErrorKind::NetworkError);
    EXPECT_EQ(rounds.started(), 2);
}

// Ticks fall on multiples of 900 s from the first start. The second start at 500 s does not move
// them, and neither does the manual sync at 1200 s: the next tick is still at 1800 s, not at 2100
// s.
TEST_F(SyncSchedulerTest, RegularSyncsKeepTheirOwnPhaseOfFifteenMinutes)
{
    scheduler->start();
    timeline.advance(500s);
    scheduler->start();
    timeline.advance(399s);
    EXPECT_EQ(rounds.started(), 0);
    timeline.advance(1s);
    EXPECT_EQ(rounds.started(), 1);

    timeline.advance(300s);
    scheduler->syncNow();
    EXPECT_EQ(rounds.started(), 2);
    timeline.advance(599s);
    EXPECT_EQ(rounds.started(), 2);
    timeline.advance(1s);
    EXPECT_EQ(rounds.started(), 3);

    // A round longer than the period: the tick it overlaps is lost, the next one is on time.
    rounds.hold();
    // This tick at 2700 s starts the held round. The one at 3600 s is lost to it, and the next
    // round comes at 4500 s.
    timeline.advance(900s);
    EXPECT_EQ(rounds.started(), 4);
    timeline.advance(900s);
    rounds.finish();
    EXPECT_EQ(rounds.started(), 4);
    timeline.advance(899s);
    EXPECT_EQ(rounds.started(), 4);
    timeline.advance(1s);
    EXPECT_EQ(rounds.started(), 5);
}

// Four notifications belong to two rounds. When the retry begins, its time is already cleared
// while the old error is still there; the good end then clears the error.
TEST_F(SyncSchedulerTest, ListenersSeeEachRoundBeginAndEnd)
{
    watch();
    rounds.fail(apiFailure(ApiErrorKind::TooManyRequests));
    scheduler->syncNow();
    timeline.advance(30s);
    EXPECT_EQ(seen,
              (std::vector<Seen> {
                  { true, false, false }, { false, true, true }, { true, true, false }, { false, false, false } }));
}

// The task from stop() completes only when the round in progress has ended, and new syncs are
// refused meanwhile. What that round reports is discarded, so neither an error nor a retry appears
// after the stop.
TEST_F(SyncSchedulerTest, StopDuringARoundWaitsForItAndDropsItsFailure)
{
    scheduler->start();
    rounds.hold();
    scheduler->syncNow();
    // Watching starts after the round has begun, so its first notification is not recorded. Both
    // that follow show the scheduler as not running and without an error.
    watch();

    QCoro::Task<void> stopping = scheduler->stop();
    EXPECT_FALSE(stopping.isReady());
    EXPECT_TRUE(scheduler->syncNow().isReady());
    EXPECT_EQ(rounds.started(), 1);

    rounds.finish(apiFailure(ApiErrorKind::NetworkError));
    EXPECT_TRUE(stopping.isReady());
    EXPECT_FALSE(scheduler->running());
    EXPECT_FALSE(scheduler->lastError());
    EXPECT_EQ(retryIn(), std::nullopt);
    EXPECT_EQ(timeline.nextDue(), std::nullopt);
    EXPECT_EQ(seen, (std::vector<Seen> { { false, false, false }, { false, false, false } }));
    timeline.advance(1h);
    EXPECT_EQ(rounds.started(), 1);

    // Started again, the period runs from the new start.
    timeline.advance(123s);
    scheduler->start();
    timeline.advance(899s);
    EXPECT_EQ(rounds.started(), 1);
    timeline.advance(1s);
    EXPECT_EQ(rounds.started(), 2);
}

TEST_F(SyncSchedulerTest, StopBetweenRoundsClearsTheErrorTheRetryAndTheCount)
{
    scheduler->start();
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    scheduler->syncNow();
    ASSERT_EQ(retryIn(), 30);
    watch();

    EXPECT_TRUE(scheduler->stop().isReady());
    EXPECT_EQ(seen, (std::vector<Seen> { { false, false, false } }));
    EXPECT_EQ(timeline.nextDue(), std::nullopt);

    scheduler->start();
    scheduler->syncNow();
    // The second scripted failure would mean 60 s if the count had survived the stop.
    EXPECT_EQ(retryIn(), 30);
}

// Disposing is final where stopping is not: a later start has no effect, and calls still return
// finished tasks so that a caller awaiting them does not hang. No notification is sent, not even
// for the retry and the error that were there before.
TEST_F(SyncSchedulerTest, AfterDisposeNothingStartsARoundOrNotifies)
{
    scheduler->start();
    online.report(true);
    rounds.fail(apiFailure(ApiErrorKind::NetworkError));
    scheduler->syncNow();
    ASSERT_EQ(retryIn(), 30);
    watch();

    scheduler->dispose();
    EXPECT_EQ(timeline.nextDue(), std::nullopt);
    online.report(false);
    online.report(true);
    scheduler->start();
    EXPECT_TRUE(scheduler->syncNow().isReady());
    EXPECT_TRUE(scheduler->stop().isReady());
    timeline.advance(2h);
    EXPECT_EQ(rounds.started(), 2);
    EXPECT_TRUE(seen.empty());
}

// The round cannot be cancelled, so it ends after the disposal. Its waiter is still released and
// the running state cleared, but its failure sets no timer and emits nothing.
TEST_F(SyncSchedulerTest, ARoundEndingAfterDisposeSetsNoRetryAndTellsNoOne)
{
    rounds.hold();
    QCoro::Task<void> sync = scheduler->syncNow();
    watch();
    scheduler->dispose();

    rounds.finish(apiFailure(ApiErrorKind::ServerError));
    EXPECT_TRUE(sync.isReady());
    EXPECT_FALSE(scheduler->running());
    EXPECT_EQ(timeline.nextDue(), std::nullopt);
    EXPECT_TRUE(seen.empty());
}

// Two tasks wait on the held round when the scheduler is destroyed. The code that resumes must
// find out that the scheduler is gone before touching its members, and still complete both tasks,
// or their awaiting callers would never go on.
TEST_F(SyncSchedulerTest, ARoundOutlivingTheSchedulerEndsItsWaitersSafely)
{
    rounds.hold();
    QCoro::Task<void> sync = scheduler->syncNow();
    QCoro::Task<void> stopping = scheduler->stop();
    scheduler.reset();

    rounds.finish(apiFailure(ApiErrorKind::NetworkError));
    EXPECT_TRUE(sync.isReady());
    EXPECT_TRUE(stopping.isReady());
}

} // namespace
} // namespace kelvora
