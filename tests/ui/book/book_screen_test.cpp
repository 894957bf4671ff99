/*
 * Drives the whole book screen through clicks and typing, then checks its ticks, messages, locks
 * and the requests it hands to the signing flow. The fixture starts the app, loads a package,
 * unlocks it and opens the screen with a replaced signing flow that only records requests and
 * reports whether they were saved. Tests either change the package before open() or append log
 * entries afterwards, because both decide which tasks and items can be ticked. Most tests start
 * with the "select" click, since ticking belongs to selection mode.
 */
#include "ui/book/book_screen.h"

#include "app/app_state.h"
#include "store/entry_log.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/expandable_tile.h"
#include "ui/page_stack.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// What the screen handed to the signing flow; the flow saves when the test says so.
struct FlowRecord
{
    std::vector<SignRequest> requests;
    // Read when the flow is called, so a test must set it before the click that starts signing.
    // False acts like a user who leaves without saving.
    bool saves = false;
};

// Both parameters are taken by value because a coroutine keeps its own copies in its frame, where
// references could outlive what they refer to.
QCoro::Task<bool> recordFlow(std::shared_ptr<FlowRecord> record, SignRequest request)
{
    record->requests.push_back(std::move(request));
    co_return record->saves;
}

// The base book with `count` tasks 1 .. count in one group.
Json packageWithTasks(int count)
{
    Json package = test::basePackage();
    Json tasks = Json::array();
    for (int no = 1; no <= count; ++no)
        tasks.push_back({ { "no", std::to_string(no) }, { "en", "Task " + std::to_string(no) } });
    package["books"]["deck"]["structure"]["parts"][0]["functions"][0]["competences"][0]["groups"][0]["tasks"] = tasks;
    return package;
}

// Removes the familiarisation, so that the tasks are open even though the voyage belongs to this
// book.
Json withoutFamiliarisation(Json package)
{
    package["books"]["deck"].erase("familiarisation");
    return package;
}

// Owns one app with its window and one flow record for each test. The tests call open() first,
// because until then there is no screen and the book pointer is null.
class BookScreenTest : public ::testing::Test
{
protected:
    explicit BookScreenTest(test::ScreenHarness::Options options = { .size = { 1000, 800 } })
        : screen(options)
    { }

    // The order matters: sign in and set the package, then init, unlock and build the screen. It
    // returns only once the snapshot has its local part, so tests can click at once.
    void open(const Json &package)
    {
        screen.app().start();
        screen.app().signedIn("2580");
        screen.app().fake.setPackage(package);
        resultOf(screen.app().state().init());
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(screen.app().state().unlock("2580"))));
        ASSERT_TRUE(screen.app().state().package());
        // The callback holds its own share of the record instead of the fixture's pointer. Members
        // are destroyed in reverse order, so flow goes before the screen harness, and the
        // callback's copy keeps the record alive until the screen is gone.
        const std::shared_ptr<FlowRecord> record = flow;
        book = new BookScreen(screen.app().state(),
                              { .openSignFlow = [record](QWidget *, SignRequest request) {
                                   return recordFlow(record, std::move(request));
                               } });
        screen.stack().setFirstPage(book, page_name::book);
        screen.settle([&] { return book->snapshot() && book->snapshot()->local; });
    }

    void expandTree()
    {
        for (const char *key : { "part-0", "part-0-0", "part-0-0-0" })
            screen.click(key);
    }

    // Adds a signed entry on the star voyage straight to the log, without going through the
    // screen. The refresh is what makes the state, and then the open screen, take notice of it.
    void appendEntry(Json payload, std::string kind)
    {
        resultOf(screen.app().services().log->append(
            { .kind = std::move(kind), .voyage = test::starVoyage, .day = "2024-05-01",
              .signer = Json { { "user", 77 }, { "method", "offline_pin" } },
              .payload = std::move(payload), .bookVersion = "5" }));
        resultOf(screen.app().state().refresh());
        screen.settle([] { return true; });
    }

    QString message() { return screen.stack().messages()->text(); }
    // Gives an empty text both when the button is missing and when it is hidden, so a test can
    // check "nothing to sign" with a single comparison.
    QString signLabel()
    {
        auto *button = screen.find<QPushButton>("signSelected");
        return button && button->isVisible() ? button->text() : QString();
    }

    test::ScreenHarness screen;
    std::shared_ptr<FlowRecord> flow = std::make_shared<FlowRecord>();
    BookScreen *book = nullptr;
};

TEST_F(BookScreenTest, TwoBooksAreChosenApartAndSwitchingClearsTheTicksOnly)
{
    // The engine book is a copy of the deck book, so both contain a task 1.1. A tick left over
    // from the deck would therefore land on a real engine task, which is why switching has to
    // clear them. Selection mode itself stays on.
    Json package = withoutFamiliarisation(test::basePackage());
    package["books"]["engine"] = package["books"]["deck"];
    package["books"]["engine"]["structure"]["title_en"] = "Engine record book";
    open(package);
    ASSERT_NE(screen.find("book-deck"), nullptr);
    ASSERT_NE(screen.find("book-engine"), nullptr);
    EXPECT_TRUE(screen.find<QPushButton>("book-deck")->isChecked());
    screen.click("select");
    expandTree();
    screen.click("task-1.1");
    EXPECT_EQ(book->tickedTasks(), std::set<std::string> { "1.1" });
    screen.click("book-engine");
    EXPECT_EQ(book->book(), std::optional<std::string>("engine"));
    EXPECT_TRUE(book->tickedTasks().empty());
    EXPECT_TRUE(book->selectionMode());
    EXPECT_TRUE(screen.find<QPushButton>("book-engine")->isChecked());
}

TEST_F(BookScreenTest, OneBookHasNoChooserAndNoPackageHasNoTasks)
{
    open(withoutFamiliarisation(test::basePackage()));
    EXPECT_EQ(screen.find("book-deck"), nullptr);
    EXPECT_NE(screen.find("select"), nullptr);

    // A second harness is needed because the fixture's app already has a package. This one is
    // signed in and unlocked in the same way but never gets one.
    test::ScreenHarness empty;
    empty.app().start();
    empty.app().signedIn("2580");
    resultOf(empty.app().state().init());
    ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(empty.app().state().unlock("2580"))));
    auto *none = new BookScreen(empty.app().state(), {});
    empty.stack().setFirstPage(none, page_name::book);
    empty.settle([] { return true; });
    EXPECT_FALSE(none->book());
    EXPECT_EQ(empty.find("select"), nullptr);
}

TEST_F(BookScreenTest, AtMostOneHundredTicksAndUntickingStillWorks)
{
    // One task more than the limit: 100 ticks fill it and the last task is there to be refused.
    open(withoutFamiliarisation(packageWithTasks(101)));
    screen.click("select");
    expandTree();
    for (int no = 1; no <= 100; ++no)
        screen.click(QStringLiteral("task-%1").arg(no));
    EXPECT_EQ(signLabel(), "Sign (100)");
    screen.click("task-101");
    EXPECT_EQ(message(), "At most 100 at a time.");
    EXPECT_EQ(book->tickedTasks().size(), 100u);
    // The refused click must not leave the box looking ticked while the set still holds 100 tasks.
    EXPECT_FALSE(screen.find<QCheckBox>("task-101")->isChecked());
    // Removing a tick is allowed at the limit, which takes the label from 100 to 99.
    screen.click("task-7");
    EXPECT_EQ(signLabel(), "Sign (99)");
}

TEST_F(BookScreenTest, TasksAndItemsAreNeverTickedTogether)
{
    open(test::basePackage());
    // The voyage of this book is active and its ship's familiarisation open: only items tick.
    screen.click("select");
    screen.click("item-F2");
    screen.click("item-F1");
    EXPECT_EQ(book->tickedItems(), (std::set<std::string> { "F1", "F2" }));
    EXPECT_EQ(signLabel(), "Sign (2)");
    // Outside selection mode an item does nothing when tapped.
    screen.click("select");
    screen.click("row-item-F1");
    // Leaving selection mode dropped both ticks, and the tap on the row added none. The depth of 1
    // shows that no page was opened either.
    EXPECT_TRUE(book->tickedItems().empty());
    EXPECT_EQ(screen.stack().depth(), 1);
}

// Adds nothing to the fixture but gives its tests a suite of their own. They assign the voyage to
// the engine book, so the deck book's tasks are open while its familiarisation is still unsigned.
class BookScreenOpenTasksTest : public BookScreenTest
{ };

TEST_F(BookScreenOpenTasksTest, TickingAnItemClearsTheTasksAndTheFilterClearsTheItems)
{
    Json package = test::basePackage();
    package["voyages"][0]["book"] = "engine";
    open(package);
    screen.click("select");
    EXPECT_TRUE(screen.find("onlyCompleted")->isVisible());
    EXPECT_EQ(screen.find("famFirstBanner"), nullptr);
    expandTree();
    screen.click("task-1.1");
    screen.click("task-1.2");
    EXPECT_EQ(signLabel(), "Sign (2)");
    // Tasks and items are signed in separate kinds of request, so ticking an item replaces the two
    // ticked tasks and the label drops from 2 to 1.
    screen.click("item-F1");
    EXPECT_TRUE(book->tickedTasks().empty());
    EXPECT_EQ(book->tickedItems(), std::set<std::string> { "F1" });
    EXPECT_EQ(signLabel(), "Sign (1)");
    // The filter is about tasks, so switching it on clears the ticked item. With nothing ticked
    // the sign button is no longer shown.
    screen.click("onlyCompleted");
    EXPECT_TRUE(book->onlyCompleted());
    EXPECT_TRUE(book->tickedItems().empty());
    EXPECT_EQ(signLabel(), "");
}

TEST_F(BookScreenTest, AnIncompleteFamiliarisationLocksTheTasks)
{
    open(test::basePackage());
    screen.click("select");
    EXPECT_TRUE(screen.find("famFirstBanner")->isVisible());
    EXPECT_EQ(screen.find("onlyCompleted"), nullptr);
    expandTree();
    auto *box = screen.find<QCheckBox>("task-1.1");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    // The box is disabled, but tapping its row still answers with a message that explains the
    // lock, and ticks nothing.
    screen.click("row-task-1.1");
    EXPECT_EQ(message(), "Complete the familiarisation on this ship first: until then only the familiarisation and "
                         "the muster stations can be signed.");
    EXPECT_TRUE(book->tickedTasks().empty());

    // Items and muster signed on this voyage: the lock lifts and the familiarisation folds.
    appendEntry({ { "book", "deck" }, { "item_ids", { "F1", "F2" } } }, "familiarisation.sign");
    // Both entries are needed: the signed items alone leave the tasks locked while the package
    // also asks for muster stations.
    appendEntry({ { "book", "deck" }, { "boat_station", "Boat 1" }, { "fire_station", "Deck A" } }, "muster.set");
    EXPECT_TRUE(screen.find("onlyCompleted")->isVisible());
    EXPECT_TRUE(screen.find<QCheckBox>("task-1.1")->isEnabled());
    QWidget *folded = screen.window().findChild<QWidget *>("fam-done-deck-voyage-star");
    ASSERT_NE(folded, nullptr);
    // Waits for the folded tile to become visible instead of checking it at once, after which the
    // open section must be gone.
    EXPECT_TRUE(screen.settle([&] { return folded->isVisible(); }));
    EXPECT_EQ(screen.find("fam-deck-1"), nullptr);
}

TEST_F(BookScreenOpenTasksTest, TheTaskRequestInStructureOrderKeepsTicksUntilSaved)
{
    Json package = test::basePackage();
    package["voyages"][0]["book"] = "engine";
    open(package);
    // Signs 1.3 in the log beforehand, so the request has one task with a warning and one without.
    appendEntry({ { "book", "deck" }, { "task_nos", { "1.3" } }, { "remark", "" }, { "override_reason", "" } },
                "task.sign");
    screen.click("select");
    expandTree();
    // Ticked in reverse, so that the lines and the payload can only be in order if the request
    // follows the book structure.
    screen.click("task-1.3");
    screen.click("task-1.1");
    screen.click("signSelected");
    ASSERT_EQ(flow->requests.size(), 1u);
    const SignRequest &request = flow->requests[0];
    EXPECT_EQ(request.kind, "task.sign");
    EXPECT_EQ(request.title, "Tasks");
    EXPECT_TRUE(request.remarkAllowed);
    ASSERT_EQ(request.lines.size(), 4);
    EXPECT_EQ(request.lines[0], "1.1 Prepare a passage plan");
    EXPECT_TRUE(request.lines[1].startsWith("   "));
    EXPECT_EQ(request.lines[2], "1.3 Check the charts");
    EXPECT_EQ(request.warnings, QStringList { "1.3 already signed – will be kept as also signed" });
    ASSERT_TRUE(request.summaryExtras);
    // The optional holds an empty list, which is not the same as an empty optional: the request
    // answers that it has no extra widgets.
    EXPECT_EQ(request.summaryExtras(book), std::optional<std::vector<QWidget *>>(std::vector<QWidget *> {}));
    // The draft is built from the values the flow passes in, so the remark "Well done" ends up in
    // the payload next to the task numbers fixed when the request was made.
    const EntryDraft draft = request.buildDraft("2024-05-01", test::starVoyage,
                                                { { "user", 77 }, { "method", "offline_pin" } }, "", "Well done");
    EXPECT_EQ(draft.payload["task_nos"], Json({ "1.1", "1.3" }));
    EXPECT_EQ(draft.payload["remark"], "Well done");
    screen.settle([] { return true; });
    // Left without saving: the ticks and the mode stay.
    EXPECT_EQ(book->tickedTasks(), (std::set<std::string> { "1.1", "1.3" }));
    EXPECT_TRUE(book->selectionMode());

    // The second click sends the same ticks, but now the flow reports a save. Only then does the
    // screen clear them and leave selection mode.
    flow->saves = true;
    screen.click("signSelected");
    screen.settle([&] { return !book->selectionMode(); });
    EXPECT_TRUE(book->tickedTasks().empty());
}

TEST_F(BookScreenTest, FamiliarisationRequestListsItemsInPackageOrder)
{
    open(test::basePackage());
    appendEntry({ { "book", "deck" }, { "item_ids", { "F2" } } }, "familiarisation.sign");
    screen.click("select");
    screen.click("item-F2");
    screen.click("item-F1");
    screen.click("signSelected");
    ASSERT_EQ(flow->requests.size(), 1u);
    const SignRequest &request = flow->requests[0];
    EXPECT_EQ(request.kind, "familiarisation.sign");
    EXPECT_EQ(request.title, "Familiarisation items");
    EXPECT_EQ(request.lines, (QStringList { "F1 Radar", "F2 Steering gear" }));
    EXPECT_EQ(request.warnings, QStringList { "F2 already signed – will be kept as also signed" });
    EXPECT_FALSE(request.remarkAllowed);
    const EntryDraft draft = request.buildDraft("2024-05-01", test::starVoyage,
                                                { { "user", 77 }, { "method", "offline_pin" } }, "", "");
    EXPECT_EQ(draft.payload["item_ids"], Json({ "F1", "F2" }));
}

TEST_F(BookScreenTest, MusterStationsAreCheckedAndClearedAfterASavedSignature)
{
    open(test::basePackage());
    // Only one of the two stations is filled in, so the screen shows an error and never calls the
    // signing flow.
    screen.type("boatStation", "A");
    screen.click("musterSign");
    EXPECT_TRUE(flow->requests.empty());
    EXPECT_NE(screen.window().findChild<ErrorText *>()->text(), QString());

    // The spaces around the name are trimmed before it goes into the request, which shows "Deck
    // B".
    screen.type("fireStation", "  Deck B ");
    flow->saves = true;
    screen.click("musterSign");
    ASSERT_EQ(flow->requests.size(), 1u);
    EXPECT_EQ(flow->requests[0].kind, "muster.set");
    EXPECT_EQ(flow->requests[0].lines, (QStringList { "Boat muster station: A", "Fire muster station: Deck B" }));
    // The fields are cleared once the flow has returned, so the test waits for that before it
    // checks the second field and the hidden error.
    screen.settle([&] { return screen.find<QLineEdit>("boatStation")->text().isEmpty(); });
    EXPECT_TRUE(screen.find<QLineEdit>("fireStation")->text().isEmpty());
    EXPECT_TRUE(screen.window().findChild<ErrorText *>()->isHidden());

    // The limit is 100 characters for a station: 101 are refused and exactly 100 pass. A name made
    // only of spaces counts as empty.
    EXPECT_FALSE(musterStationsValid("A", QString(101, u'x')));
    EXPECT_FALSE(musterStationsValid("  ", "B"));
    EXPECT_TRUE(musterStationsValid(" A ", QString(100, u'x')));
}

// Uses a small window so that 40 tasks do not fit and the scroll area has a long way to move.
class BookScreenSmallTest : public BookScreenTest
{
protected:
    BookScreenSmallTest()
        : BookScreenTest({ .size = { 400, 500 } })
    { }
};

TEST_F(BookScreenSmallTest, ExpansionScrollAndTicksSurviveARefreshAfterASync)
{
    Json package = packageWithTasks(40);
    package["voyages"][0]["book"] = "engine";
    open(package);
    screen.click("select");
    expandTree();
    screen.click("task-3");
    QScrollBar *bar = book->scrollArea()->verticalScrollBar();
    // A scroll bar limits its value to its maximum, so with a shorter range the next line would
    // not really reach 300.
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    // The address is kept to show later that the row is the same widget. A rebuilt row could look
    // equal and still lose focus or scroll position.
    QWidget *row = screen.window().findChild<QWidget *>("task-3");

    // Offers the same package again, so the sync gives the screen a reason to refresh although
    // nothing in the book has changed.
    screen.app().fake.setPackage(package);
    resultOf(screen.app().state().syncNow());
    screen.settle([] { return true; });

    EXPECT_EQ(bar->value(), 300);
    EXPECT_EQ(screen.window().findChild<QWidget *>("task-3"), row);
    EXPECT_TRUE(screen.window().findChild<QCheckBox *>("task-3")->isChecked());
    EXPECT_TRUE(screen.window().findChild<ExpandableTileHeader *>("part-0-0-0")->isChecked());
    EXPECT_EQ(book->tickedTasks(), std::set<std::string> { "3" });
}

} // namespace
} // namespace kelvora
