/*
 * Adapts the entry log and the application state to steps without a result, dropping the stored
 * entry's JSON that append() returns.
 */
#include "ui/save_steps.h"

#include "store/entry_log.h"
#include "app/app_state.h"

#include <nlohmann/json.hpp>

namespace kelvora {

QCoro::Task<void> appendEntry(EntryLog *log, EntryDraft draft)
{
    QCoro::Task<nlohmann::ordered_json> appending = log->append(std::move(draft));
    co_await std::move(appending);
}

QCoro::Task<void> appendEntry(EntryLog *log, std::function<EntryDraft()> build)
{
    // An exception from build() is kept in this coroutine's task and comes out where that task is
    // awaited.
    QCoro::Task<nlohmann::ordered_json> appending = log->append(build());
    co_await std::move(appending);
}

QCoro::Task<void> refreshState(QPointer<AppState> state)
{
    // A state deleted before the step starts is no failure: the step just ends.
    if (!state)
        co_return;
    QCoro::Task<void> refreshing = state->refresh();
    co_await std::move(refreshing);
}

} // namespace kelvora
