/*
 * Starts syncs from timers, from a returning connection and from direct calls, and lets only one
 * run at a time. Each trigger ends in syncNow(), which awaits the callback, hands its outcome to
 * record() for the retry state and then releases whoever waits in stop(). Code after a suspension
 * checks a QPointer before it touches members, since the scheduler may be gone by then.
 */
#include "sync/sync_scheduler.h"

#include "api/api_error.h"
#include "sync/connectivity.h"

#include <algorithm>
#include <coroutine>
#include <utility>
#include <vector>

namespace kelvora {

// The end of one sync, awaited by stop. The sync's own frame holds it too, so that the waiters
// are resumed even when the scheduler is destroyed while the sync runs.
class SyncScheduler::RoundEnd
{
public:
    void fire()
    {
        _fired = true;
        // The list is emptied before the first resume, so a waiter that runs on at once cannot
        // disturb the loop.
        for (std::coroutine_handle<> waiter : std::exchange(_waiters, {}))
            waiter.resume();
    }

    struct Awaiter
    {
        std::shared_ptr<RoundEnd> end;

        bool await_ready() const noexcept { return end->_fired; }
        void await_suspend(std::coroutine_handle<> waiter) { end->_waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

private:
    bool _fired = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

SyncScheduler::SyncScheduler(Connectivity &online, RunCallback run, Clock now, TimerFactory timers, QObject *parent)
    : QObject(parent)
    , _online(&online)
    , _run(std::move(run))
    , _now(std::move(now))
    , _timer(timers([this] { syncNow(); }))
    , _retryTimer(timers([this] { syncNow(); }))
{ }

SyncScheduler::~SyncScheduler() = default;

std::chrono::seconds SyncScheduler::backoffDelay(int failures)
{
    // Failures 1, 2 and 3 give 30, 60 and 120 seconds, up to the regular interval. The clamp keeps
    // the shift between 0 and 10 for any count.
    const int k = std::clamp(failures - 1, 0, 10);
    return std::min(std::chrono::seconds(30LL << k), interval);
}

bool SyncScheduler::retryable(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        switch (error.kind()) {
        case ApiErrorKind::TooManyRequests:
        case ApiErrorKind::ServerError:
        case ApiErrorKind::NetworkError:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

void SyncScheduler::start()
{
    if (_started || _disposed)
        return;
    _started = true;
    _stopped = false;
    // Made once and kept across stop, so that the last state of the connection is known when
    // the scheduler starts again.
    if (!_subscription && _online)
        _subscription = connect(_online, &Connectivity::connected, this, &SyncScheduler::onConnection);
    _timer->start(interval, true);
}

void SyncScheduler::onConnection(bool online)
{
    // Only a change to online counts; a repeated online report starts nothing. The state is
    // recorded even while stopped.
    const bool comeback = online && _lastOnline != true;
    _lastOnline = online;
    if (comeback && !_stopped)
        syncNow();
}

QCoro::Task<void> SyncScheduler::syncNow()
{
    if (_running || _stopped || _disposed)
        co_return;
    _running = true;
    auto roundEnd = std::make_shared<RoundEnd>();
    _runDone = roundEnd;
    _retryTimer->stop();
    _nextRetryAt.reset();
    QPointer<SyncScheduler> self(this);
    notify();
    if (!self)
        co_return;

    std::exception_ptr failure;
    try {
        auto round = _run();
        co_await std::move(round);
    } catch (...) {
        failure = std::current_exception();
    }

    if (self) {
        // The outcome is recorded and the running state cleared before fire(), so a resumed stop()
        // finds the scheduler idle. The local roundEnd is fired even when the scheduler is gone.
        record(failure);
        _running = false;
        _runDone.reset();
    }
    roundEnd->fire();
    if (self)
        notify();
}

void SyncScheduler::record(const std::exception_ptr &failure)
{
    if (!failure) {
        _failures = 0;
        _lastError = nullptr;
        return;
    }
    // Whoever stopped or disposed of the scheduler meanwhile wants no error shown and no retry.
    if (_stopped || _disposed)
        return;
    _lastError = failure;
    // Other failures are shown but neither raise the count nor set a retry.
    if (!retryable(failure))
        return;
    ++_failures;
    const std::chrono::seconds delay = backoffDelay(_failures);
    _nextRetryAt = _now().addSecs(delay.count());
    _retryTimer->start(delay, false);
}

QCoro::Task<void> SyncScheduler::stop()
{
    // Set before the wait, so that a running sync which fails meanwhile leaves no error and no
    // retry behind. The sync itself is not cancelled, only awaited.
    _stopped = true;
    _started = false;
    _timer->stop();
    _retryTimer->stop();
    _nextRetryAt.reset();
    _failures = 0;
    _lastError = nullptr;
    if (std::shared_ptr<RoundEnd> roundEnd = _runDone) {
        QPointer<SyncScheduler> self(this);
        // A named awaiter: GCC 12 destroys a temporary inside a co_await expression twice.
        RoundEnd::Awaiter roundOver { std::move(roundEnd) };
        co_await roundOver;
        if (!self)
            co_return;
    }
    notify();
}

void SyncScheduler::dispose()
{
    // Nothing here clears this flag, so start() and syncNow() return at once from now on. Unlike
    // stop(), this does not wait for a running sync.
    _disposed = true;
    disconnect(_subscription);
    _subscription = {};
    _timer->stop();
    _retryTimer->stop();
    disconnect(this, &SyncScheduler::changed, nullptr, nullptr);
}

void SyncScheduler::notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

} // namespace kelvora
