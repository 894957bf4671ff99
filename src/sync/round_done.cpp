/*
 * A one-shot latch: the flag is set before the signal, so late waiters never suspend.
 */
#include "sync/round_done.h"

#include <QCoro/QCoroSignal>

namespace kelvora {

void RoundDone::fire()
{
    if (_fired)
        return;
    _fired = true;
    Q_EMIT done();
}

QCoro::Task<void> RoundDone::wait()
{
    if (!_fired)
        co_await qCoro(this, &RoundDone::done);
}

} // namespace kelvora
