#include "sync/timers.h"

#include <QTimer>

namespace kelvora {

namespace {

class QtTimer final : public Timer
{
public:
    explicit QtTimer(std::function<void()> action)
        : _action(std::move(action))
    {
        // Delays of half a minute and more: a coarse timer lets the system group wake-ups.
        _timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _action(); });
    }

    void start(std::chrono::milliseconds delay, bool repeating) override
    {
        _timer.setSingleShot(!repeating);
        _timer.start(delay);
    }

    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    std::function<void()> _action;
    QTimer _timer;
};

} // namespace

std::unique_ptr<Timer> makeQtTimer(std::function<void()> action)
{
    return std::make_unique<QtTimer>(std::move(action));
}

} // namespace kelvora
