/*
 * Compares pictures of the book screen in three states: the tree with its familiarisation,
 * selection mode with the tasks locked, and the flat list of completed tasks. Each case passes a
 * function that sets up the harness and clicks its way to the wanted state, and
 * expectScreenPictures takes the pictures. The package decides whether tasks are locked, through
 * the book its voyage belongs to.
 */
#include "ui/book/book_screen.h"

#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/page_stack.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// With lockedVoyage false the voyage moves to the engine book. The deck book then has no current
// voyage, so its unfinished familiarisation does not lock the tasks.
Json picturePackage(bool lockedVoyage)
{
    Json package = test::basePackage();
    Json &deck = package["books"]["deck"];
    deck["structure"]["parts"][0]["title_et"] = "Navigatsioon";
    deck["levels"] = { { "1.1", "compulsory" }, { "1.2", "second_compulsory" } };
    deck["familiarisation"]["sections"][0]["items"][0]["heading_en"] = "Bridge equipment";
    deck["familiarisation"]["sections"][0]["items"][1]["heading_en"] = "Bridge equipment";
    if (!lockedVoyage)
        package["voyages"][0]["book"] = "engine";
    return package;
}

// The package is set before init and the state is unlocked before the screen is built. The final
// wait lasts until the snapshot has its local part, so that no picture shows a half-loaded screen.
BookScreen *openBook(test::ScreenHarness &screen, const Json &package)
{
    screen.app().start();
    screen.app().signedIn("2580");
    screen.app().fake.setPackage(package);
    resultOf(screen.app().state().init());
    resultOf(screen.app().state().unlock("2580"));
    auto *book = new BookScreen(screen.app().state(), {});
    screen.stack().setFirstPage(book, page_name::book);
    screen.settle([book] { return book->snapshot() && book->snapshot()->local; });
    return book;
}

TEST(BookScreenPictures, TreeAndFamiliarisation)
{
    test::expectScreenPictures(QStringLiteral("book-tree"), [](test::ScreenHarness &screen) {
        openBook(screen, picturePackage(true));
        // The keys go from the outer tile to the inner one, following the nesting of the tree.
        for (const char *key : { "part-0", "part-0-0", "part-0-0-0" })
            screen.click(key);
    }, 1400);
}

TEST(BookScreenPictures, SelectionModeLocked)
{
    test::expectScreenPictures(QStringLiteral("book-selection-locked"), [](test::ScreenHarness &screen) {
        openBook(screen, picturePackage(true));
        screen.click("select");
        for (const char *key : { "part-0", "part-0-0", "part-0-0-0" })
            screen.click(key);
        screen.click("item-F1");
    }, 1400);
}

TEST(BookScreenPictures, FlatListOfCompletedTasks)
{
    test::expectScreenPictures(QStringLiteral("book-flat"), [](test::ScreenHarness &screen) {
        BookScreen *book = openBook(screen, picturePackage(false));
        // Marks 1.1 and 1.3 as done but leaves out 1.2, so the filter has something to hide. The
        // entries go straight into the log, which is why the state is refreshed afterwards.
        for (const char *task : { "1.1", "1.3" })
            resultOf(screen.app().services().log->append({ .kind = "task.done",
                                                           .day = "2024-05-01",
                                                           .payload = { { "book", "deck" }, { "task_no", task }, { "done", true }, { "day", "2024-05-01" } },
                                                           .bookVersion = "5" }));
        resultOf(screen.app().state().refresh());
        screen.settle([book] { return !book->snapshot()->readiness || book->snapshot()->readiness->of("1.1").readiness == Readiness::markedDone; });
        screen.click("select");
        screen.click("onlyCompleted");
    });
}

} // namespace
} // namespace kelvora
