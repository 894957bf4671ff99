#pragma once

// Decides when a sync runs: every 900 s, when the connection comes back, on demand, and after a
// failure worth retrying once more after a growing delay. What a sync is belongs to the caller's
// run callback; the scheduler calls it, waits for it and classifies what it throws. Never two
// syncs at once, and a failure never reaches the caller: it is kept for the home screen with the
// time of the next try.

#include "sync/timers.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kelvora {

class Connectivity;

class SyncScheduler : public QObject
{
    Q_OBJECT

public:
    // One sync: completes normally or throws its failure.
    using RunCallback = std::function<QCoro::Task<void>()>;
    // Local date and time.
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds interval { 900 };

    SyncScheduler(Connectivity &online, RunCallback run, Clock now = &QDateTime::currentDateTime,
                  TimerFactory timers = makeQtTimer, QObject *parent = nullptr);
    ~SyncScheduler() override;

    // Begins the regular syncs and follows the connection. Nothing when started or disposed.
    void start();
    // Completes when the sync it started has ended, or at once when it starts none (a sync
    // already runs, or the scheduler is stopped or disposed). Never throws.
    QCoro::Task<void> syncNow();
    // Completes when the sync in progress, if any, has ended; no sync starts until start.
    QCoro::Task<void> stop();
    // For good: no timer, no connection, no listener afterwards.
    void dispose();

    bool running() const { return _running; }
    // What the last sync threw; null after a good sync and after stop.
    const std::exception_ptr &lastError() const { return _lastError; }
    // When the retry timer fires; none while no retry is set.
    const std::optional<QDateTime> &nextRetryAt() const { return _nextRetryAt; }

    // The delay before the next try after the n-th retryable failure in a row.
    static std::chrono::seconds backoffDelay(int failures);
    // Too many requests, a server error and a network error are worth another try soon; every
    // other failure waits for the next regular sync, comeback or request.
    static bool retryable(const std::exception_ptr &failure);

Q_SIGNALS:
    // running, lastError or nextRetryAt may have changed.
    void changed();

private:
    class RoundEnd;

    void onConnection(bool online);
    void record(const std::exception_ptr &failure);
    void notify();

    QPointer<Connectivity> _online;
    RunCallback _run;
    Clock _now;
    std::unique_ptr<Timer> _timer;
    std::unique_ptr<Timer> _retryTimer;
    QMetaObject::Connection _subscription;
    std::optional<bool> _lastOnline;
    bool _started = false;
    bool _stopped = false;
    bool _disposed = false;
    std::shared_ptr<RoundEnd> _runDone;
    bool _running = false;
    int _failures = 0;
    std::exception_ptr _lastError;
    std::optional<QDateTime> _nextRetryAt;
};

} // namespace kelvora
