/*
 * Measures time as milliseconds elapsed since the start and fires timers against that count, so a
 * change of the wall clock leaves them alone. Each timer lists itself with the timeline while it
 * exists. advance() asks for the earliest active timer afresh after each firing, because an action
 * may start, stop, create or destroy timers.
 */
#include "support/fake_timeline.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace kelvora::test {

class FakeTimeline::FakeTimer final : public Timer
{
public:
    FakeTimer(FakeTimeline &timeline, std::function<void()> action)
        : _timeline(timeline)
        , _action(std::move(action))
    {
        _timeline._timers.push_back(this);
    }

    ~FakeTimer() override { std::erase(_timeline._timers, this); }

    void start(std::chrono::milliseconds delay, bool repeating) override
    {
        if (delay <= std::chrono::milliseconds(0))
            throw std::invalid_argument("a fake timer needs a positive delay");
        _period = repeating ? std::optional(delay) : std::nullopt;
        _due = _timeline._elapsed + delay;
        // Breaks ties: of two timers due at the same moment the one started first fires first, and
        // a restart goes behind.
        _order = ++_timeline._starts;
    }

    void stop() override { _due.reset(); }
    bool isActive() const override { return _due.has_value(); }

    // Fires at its due moment: a repeating timer is due again one period on.
    void fire()
    {
        // The next due moment is set before the action runs, so that a stop() or start() inside it
        // has the last word.
        if (_period)
            _due = *_due + *_period;
        else
            _due.reset();
        // The action may restart or stop this timer: it runs on a copy.
        std::function<void()> action = _action;
        action();
    }

    // Both timers must be active, which nextActive() checks first.
    bool before(const FakeTimer &other) const { return std::tie(*_due, _order) < std::tie(*other._due, other._order); }

    std::optional<std::chrono::milliseconds> due() const { return _due; }

private:
    FakeTimeline &_timeline;
    std::function<void()> _action;
    std::optional<std::chrono::milliseconds> _period;
    std::optional<std::chrono::milliseconds> _due;
    std::uint64_t _order = 0;
};

FakeTimeline::FakeTimeline(QDateTime start)
    : _start(std::move(start))
{ }

std::function<QDateTime()> FakeTimeline::clock()
{
    return [this] { return now(); };
}

TimerFactory FakeTimeline::timers()
{
    return [this](std::function<void()> action) -> std::unique_ptr<Timer> {
        return std::make_unique<FakeTimer>(*this, std::move(action));
    };
}

FakeTimeline::FakeTimer *FakeTimeline::nextActive() const
{
    FakeTimer *next = nullptr;
    for (FakeTimer *timer : _timers) {
        if (timer->isActive() && (!next || timer->before(*next)))
            next = timer;
    }
    return next;
}

void FakeTimeline::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = _elapsed + by;
    while (FakeTimer *next = nextActive()) {
        // A timer due exactly at the target still fires. With a repeating 40 ms timer started at
        // 0, advance(100) fires at 40 and 80, then leaves the clock at 100.
        if (*next->due() > target)
            break;
        _elapsed = *next->due();
        next->fire();
    }
    _elapsed = target;
}

bool FakeTimeline::advanceToNextTimer()
{
    FakeTimer *next = nextActive();
    if (!next)
        return false;
    advance(*next->due() - _elapsed);
    return true;
}

std::optional<QDateTime> FakeTimeline::nextDue() const
{
    if (FakeTimer *next = nextActive())
        return _start.addMSecs(next->due()->count());
    return std::nullopt;
}

} // namespace kelvora::test
