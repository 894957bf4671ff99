#pragma once

// Every clock and timer the application reads, in one place, so that tests can hold time.

#include "security/lock_out.h"
#include "store/entry_log.h"
#include "sync/timers.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>

namespace kelvora {

// Milliseconds since some fixed moment, never moved by a change of the system's clock.
inline std::int64_t steadyMilliseconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

struct AppClocks
{
    // The log, the sync round, the evidence store and the stale rule.
    std::function<std::int64_t()> epochSeconds = &EntryLog::systemSeconds;
    // The PIN guards.
    GuardClock epochMilliseconds = &systemMilliseconds;
    // The scheduler's retry times and the day of an evidence give-up.
    std::function<QDateTime()> localNow = &QDateTime::currentDateTime;
    // How long the window was hidden.
    std::function<std::int64_t()> monotonicMilliseconds = &steadyMilliseconds;
    TimerFactory timers = &makeQtTimer;
};

} // namespace kelvora
