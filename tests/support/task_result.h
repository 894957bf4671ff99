#pragma once

// QCoro::waitFor never returns when the task throws (QCoro 0.8): its event loop waits for a
// completion that the exception skipped. resultOf runs a task to its end in a nested event
// loop and gives its value or rethrows its exception.

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvora::test {

namespace detail {

template<typename T> struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    bool done = false;
};

template<typename T> QCoro::Task<void> settle(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value.emplace(true);
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

} // namespace detail

template<typename T> T resultOf(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    QCoro::Task<void> settling = detail::settle(std::move(task), outcome, loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace kelvora::test
