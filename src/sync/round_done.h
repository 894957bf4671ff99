#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

namespace kelvora {

// The one-shot completion signal of one sync round. Whoever waits keeps a shared pointer to
// it, so it outlives the round that fires it.
class RoundDone : public QObject
{
    Q_OBJECT

public:
    bool fired() const noexcept { return _fired; }
    void fire();
    // Completes when fired; at once when it already has.
    QCoro::Task<void> wait();

Q_SIGNALS:
    void done();

private:
    bool _fired = false;
};

} // namespace kelvora
