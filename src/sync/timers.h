#pragma once

// The timers of the background loops are handed in, so that tests run them on a timeline of
// their own instead of waiting for real time to pass.

#include <chrono>
#include <functional>
#include <memory>

namespace kelvora {

// Runs its action on the event loop, once after the delay or every delay when repeating, until
// stopped or destroyed. The owner keeps one timer for its life and starts and stops it; the
// action may start or stop the timer that runs it.
class Timer
{
public:
    virtual ~Timer() = default;

    // Starting a started timer starts it afresh from now.
    virtual void start(std::chrono::milliseconds delay, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes a stopped timer with its action.
using TimerFactory = std::function<std::unique_ptr<Timer>(std::function<void()> action)>;

// A timer over QTimer on the calling thread's event loop.
std::unique_ptr<Timer> makeQtTimer(std::function<void()> action);

} // namespace kelvora
