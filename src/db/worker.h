#pragma once

#include <QFuture>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>

namespace kelvora {

// Runs work(inputs...) on a pool thread and gives its result. The worker is handed copies of
// its inputs and shares nothing with the caller. The result is moved out, never copied: a large
// document would be copied for nothing, and a deep one copied by recursion on this thread.
// QtConcurrent wraps any exception that is not a QException in a QUnhandledException; the
// worker's own error is rethrown instead.
template<typename Work, typename... Inputs>
QCoro::Task<std::invoke_result_t<Work, Inputs...>> inWorker(Work work, Inputs... inputs)
{
    using Result = std::invoke_result_t<Work, Inputs...>;
    QFuture<Result> future = QtConcurrent::run(std::move(work), std::move(inputs)...);
    try {
        // Waiting on the void future rethrows the worker's error and reads no result.
        co_await QFuture<void>(future);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
    if constexpr (!std::is_void_v<Result>)
        co_return future.takeResult();
}

} // namespace kelvora
