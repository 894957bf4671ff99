#pragma once

#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>

namespace kelvora {

// Runs work(inputs...) on a pool thread and gives its result. The worker is handed copies of
// its inputs and shares nothing with the caller. QtConcurrent wraps any exception that is not a
// QException in a QUnhandledException; the worker's own error is rethrown instead.
template<typename Work, typename... Inputs>
QCoro::Task<std::invoke_result_t<Work, Inputs...>> inWorker(Work work, Inputs... inputs)
{
    try {
        co_return co_await QtConcurrent::run(std::move(work), std::move(inputs)...);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace kelvora
