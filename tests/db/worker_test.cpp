#include "db/worker.h"

#include "support/task_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace kelvora {
namespace {

using test::resultOf;

// Counts its copies: a result must come out of the worker by moves alone, since a document
// is copied by recursion, on the caller's thread.
struct Counted
{
    static inline std::atomic<int> copies = 0;

    std::string text;

    explicit Counted(std::string value)
        : text(std::move(value))
    { }
    Counted(const Counted &other)
        : text(other.text)
    {
        ++copies;
    }
    Counted(Counted &&) noexcept = default;
    Counted &operator=(const Counted &other)
    {
        text = other.text;
        ++copies;
        return *this;
    }
    Counted &operator=(Counted &&) noexcept = default;
};

Counted made(std::string text)
{
    return Counted(std::move(text));
}

int failed(int)
{
    throw std::domain_error("the worker's own error");
}

TEST(InWorker, MovesTheResultOutWithoutACopy)
{
    Counted::copies = 0;
    const Counted result = resultOf(inWorker(&made, std::string("document")));
    EXPECT_EQ(result.text, "document");
    EXPECT_EQ(Counted::copies, 0);
}

TEST(InWorker, RethrowsTheWorkersOwnError)
{
    EXPECT_THROW(resultOf(inWorker(&failed, 1)), std::domain_error);
}

} // namespace
} // namespace kelvora
