/*
 * Checks how a content document is read through ContentView and the TaskContent it hands out. The
 * tests start from one shared fixture, or from a copy with one value replaced, and compare what
 * the view returns with the nodes of the document itself. Wrong or missing shapes are expected to
 * read as absent instead of failing. The last tests cover ownership: a renewed view shares the old
 * document, and a task keeps that document alive without its view.
 */
#include "documents/content_view.h"

#include "documents/json_read.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

const Json &sample()
{
    static const Json content = test::loadFixture("content_sample.json");
    return content;
}

// Works on a copy, so the shared sample stays as loaded for the other tests. The view takes that
// copy over and starts with no acknowledged sequence numbers.
ContentView edited(const char *pointer, Json value)
{
    Json content = sample();
    content[Json::json_pointer(pointer)] = std::move(value);
    return ContentView(std::move(content), {});
}

TEST(ContentView, VersionIsTheDocumentsVersionAsText)
{
    // A number is turned into text, so 3 reads as "3", while null, a list and a view built on a
    // null document all give an empty text.
    EXPECT_EQ(ContentView(sample(), {}).version(), "c-2024-06-01");
    EXPECT_EQ(edited("/version", 3).version(), "3");
    EXPECT_EQ(edited("/version", nullptr).version(), "");
    EXPECT_EQ(edited("/version", Json::array({ "v" })).version(), "");
    EXPECT_EQ(ContentView(std::shared_ptr<const Json>(), {}).version(), "");
}

TEST(ContentView, TaskNeedsAMapAtEveryStep)
{
    const ContentView view(sample(), {});
    struct Case
    {
        const ContentView &view;
        const char *book;
        const char *task;
        bool found;
    };
    // The list holds a map at index 0, so asking for task "0" proves that a task number is not
    // taken as a list index.
    const ContentView tasksListed = edited("/books/deck/tasks", Json::array({ Json::object() }));
    const ContentView bookText = edited("/books/deck", "deck");
    const ContentView booksList = edited("/books", Json::array());
    const std::vector<Case> cases = {
        { view, "deck", "1.1.1", true },      { view, "engine", "E1", true },
        { view, "deck", "1.1.3", true },      { view, "deck", "1.1.2", false }, // the task is a list
        { view, "deck", "9.9.9", false },     { view, "cargo", "1.1.1", false },
        { view, "engine", "1.1.1", false },   { tasksListed, "deck", "0", false },
        { bookText, "deck", "1.1.1", false }, { booksList, "deck", "1.1.1", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.book) + " " + c.task);
        const std::optional<TaskContent> task = c.view.task(c.book, c.task);
        ASSERT_EQ(task.has_value(), c.found);
        if (task) {
            // Comparing addresses shows that the task refers to the document's own node and not to
            // a copy. The lookup by key runs only for a found task, because a const Json must not
            // be indexed with a missing key.
            EXPECT_EQ(&task->map(), &c.view.content()["books"][c.book]["tasks"][c.task]);
        }
    }
}

TEST(ContentView, MaterialsAndColregFlags)
{
    const ContentView view(sample(), {});
    struct Case
    {
        const char *task;
        bool shared;
        bool ship;
        bool colregOpen;
        bool colregPassed;
    };
    const std::vector<Case> cases = {
        { "1.1.1", true, true, true, true },
        { "1.1.3", false, false, false, false }, // "shared" is a text, "colreg_passed" is 1
        { "1.2.1", true, false, false, false }, // "open" and "colreg_passed" are "true", "ship" is a text
        { "1.2.2", true, false, false, false }, // "colreg" is a list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.task);
        // The optional is dereferenced unchecked, so each number in the table must name a task
        // that the fixture holds as a map.
        const TaskContent task = *view.task("deck", c.task);
        EXPECT_EQ(task.shared() != nullptr, c.shared);
        EXPECT_EQ(task.ship() != nullptr, c.ship);
        EXPECT_EQ(task.colregOpen(), c.colregOpen);
        EXPECT_EQ(task.colregPassed(), c.colregPassed);
    }
    EXPECT_EQ(json::text(*view.task("deck", "1.1.1")->ship(), "vessel_name"), "Kelvora Star");

    // A default TaskContent has no document behind it, yet map() must still give an empty map that
    // callers can read.
    const TaskContent none;
    EXPECT_TRUE(none.map().is_object() && none.map().empty());
    EXPECT_EQ(none.shared(), nullptr);
    EXPECT_FALSE(none.colregOpen());
}

TEST(ContentView, CountedByServerComparesWithItsOwnDevice)
{
    // An acknowledged 7 covers sequence numbers up to and including 7, so 6 and 7 count and 8 does
    // not. A device without an entry behaves as if it had acknowledged 0: its 0 counts and its 1
    // does not.
    const ContentView view(sample(), { { "device-a", 7 } });
    const std::vector<std::tuple<const char *, std::int64_t, bool>> cases = {
        { "device-a", 7, true },  { "device-a", 6, true }, { "device-a", 8, false },
        { "device-b", 1, false }, { "device-b", 0, true },
    };
    for (const auto &[device, seq, counted] : cases) {
        SCOPED_TRACE(std::string(device) + " " + std::to_string(seq));
        EXPECT_EQ(view.countedByServer(device, seq), counted);
    }
}

TEST(ContentView, WithAckedSharesTheDocumentAndLeavesTheOldView)
{
    const ContentView old(sample(), { { "device-a", 7 } });
    const ContentView renewed = old.withAcked({ { "device-a", 9 }, { "device-b", 2 } });

    EXPECT_EQ(old.acked(), (std::map<std::string, std::int64_t> { { "device-a", 7 } }));
    EXPECT_FALSE(old.countedByServer("device-a", 8));
    EXPECT_TRUE(renewed.countedByServer("device-a", 8));
    EXPECT_TRUE(renewed.countedByServer("device-b", 2));
    // Equal addresses prove that only the acknowledged numbers were replaced and the document was
    // not copied.
    EXPECT_EQ(&renewed.content(), &old.content());
    EXPECT_EQ(&renewed.task("deck", "1.1.1")->map(), &old.task("deck", "1.1.1")->map());
}

TEST(ContentView, TaskContentKeepsTheDocumentAlive)
{
    // The temporary view is destroyed at the end of this statement, so the reads below work only
    // if the task holds a share of the document.
    std::optional<TaskContent> task = ContentView(sample(), {}).task("deck", "1.1.1");
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->colregOpen());
    EXPECT_EQ(json::text(*task->shared(), "task_type"), "both");
}

} // namespace
} // namespace kelvora
