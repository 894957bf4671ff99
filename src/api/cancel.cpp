/*
 * Fires the abort signal at most once, marking it requested before the connected slots run.
 */
#include "api/cancel.h"

namespace kelvora {

void CancelSignal::fire()
{
    if (_requested)
        return;
    _requested = true;
    Q_EMIT fired();
}

Cancel::Cancel()
    : _signal(std::make_shared<CancelSignal>())
{ }

} // namespace kelvora
