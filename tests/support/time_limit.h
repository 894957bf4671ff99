#pragma once

// For the few cases that could loop for ever on broken input: the work runs on a thread of
// its own, and a case that has not ended within the limit fails instead of hanging the run.
// The work must own what it uses (capture by value): a late thread is left to end with the
// process.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace kelvora::test {

class TimeLimitExceeded : public std::runtime_error
{
public:
    TimeLimitExceeded()
        : std::runtime_error("the work did not end within its time limit")
    { }
};

// The work's result or exception; TimeLimitExceeded when it runs past the limit.
template<typename Work>
std::invoke_result_t<Work> endsWithin(Work work, std::chrono::seconds limit = std::chrono::seconds(20))
{
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> future = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (future.wait_for(limit) != std::future_status::ready)
        throw TimeLimitExceeded();
    return future.get();
}

} // namespace kelvora::test
