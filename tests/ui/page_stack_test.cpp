/*
 * Drives a stack of named pages in a window through opening, closing, focus, the back action,
 * dialogs, messages and pages that return a result. The fixture gives a test a fresh, shown stack
 * whose first page is "home"; the tests push pages on it, act by calls or by simulated keys and
 * clicks, and read the top page, the depth and the focus. StepPage stands for a page that handles
 * going back itself, FormPage for one with several controls. A popped page leaves the stack at
 * once but is deleted later, so the order of checks around a pop matters.
 */
#include "ui/page_stack.h"

#include "support/task_result.h"
#include "ui/elements.h"
#include "widget_events.h"

#include <QAccessible>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace kelvora {
namespace {

// A step page: the back action moves a step back, and closes the page from its first step.
class StepPage : public QWidget, public BackHandler
{
public:
    // Counts the first step too, so at 1 the next back action closes the page.
    int steps = 1;
    // Counts the back actions that the page used up for itself.
    int refused = 0;

    // With steps at 2 the first call brings it to 1 and the page stays; the second call pops it.
    // Outside a stack, PageStack::of gives null and the last step does nothing.
    void backRequested() override
    {
        if (steps > 1) {
            --steps;
            ++refused;
        } else if (PageStack *stack = PageStack::of(this)) {
            stack->pop();
        }
    }
};

// A page of a text field and two buttons; it may name the second button its first focus.
class FormPage : public QWidget, public PageFocus
{
public:
    // The three controls belong to the page and are created in the order in which Tab is expected
    // to visit them.
    QLineEdit *field = new QLineEdit(this);
    QPushButton *open = new QPushButton(QStringLiteral("open"), this);
    QPushButton *save = new QPushButton(QStringLiteral("save"), this);
    // Has to be set before the page is pushed, because the push already moves the focus.
    bool namesSave = false;

    FormPage()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(open);
        layout->addWidget(save);
    }

    // Null leaves the choice to the stack, which the tests expect to land on the text field.
    QWidget *firstFocus() const override { return namesSave ? save : nullptr; }
};

struct Stack : testing::Test
{
    // A member by value, so the stack and the pages left on it go with the fixture at the end of a
    // test.
    PageStack stack;

    // The QPointer lets a test see when the page is destroyed, which happens some time after its
    // pop.
    QPointer<QWidget> push(const QString &name)
    {
        auto *page = new QLabel(name);
        stack.push(page, name);
        return page;
    }

    // The window has to be shown for the visibility checks to mean anything, and its height of 640
    // is what the message bar's position is measured against.
    void SetUp() override
    {
        stack.setFirstPage(new QLabel(QStringLiteral("home")), QStringLiteral("home"));
        stack.resize(360, 640);
        stack.show();
    }

    // The window remembers its focus widget even while it is not the active window, so tests using
    // this need no activation, unlike those that ask QApplication.
    QWidget *focused() const { return stack.window()->focusWidget(); }
};

TEST_F(Stack, PushPopAndPopUntilANamedPage)
{
    push(QStringLiteral("book"));
    const QPointer<QWidget> task = push(QStringLiteral("task"));
    const QPointer<QWidget> test = push(QStringLiteral("test"));
    push(QStringLiteral("picture"));
    // The first page counts: home, book, task, test and picture.
    EXPECT_EQ(stack.depth(), 5);
    EXPECT_EQ(stack.topName(), QStringLiteral("picture"));

    // The named page itself stays; here only the picture closes.
    stack.popUntil(QStringLiteral("test"));
    EXPECT_EQ(stack.topName(), QStringLiteral("test"));
    EXPECT_TRUE(stack.top()->isVisible());
    stack.pop();
    EXPECT_EQ(stack.top(), task);
    // No event loop runs in the test, so deferred deletions have to be sent by hand before the
    // popped page can be seen to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(test.isNull());

    // A name that is not on the stack closes everything but the first page; the first never closes.
    stack.popUntil(QStringLiteral("nowhere"));
    EXPECT_EQ(stack.depth(), 1);
    stack.pop();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));

    push(QStringLiteral("a"));
    push(QStringLiteral("b"));
    stack.popUntilFirst();
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));
}

TEST_F(Stack, EscIsTheBackActionAndAPageMayRefuseIt)
{
    push(QStringLiteral("book"));
    auto *steps = new StepPage;
    steps->steps = 2;
    // The keys go to a child of the page, to show that the page is still asked when one of its
    // controls gets the Esc.
    auto *field = new QLineEdit(steps);
    stack.push(steps, QStringLiteral("sign"));

    test::pressKey(field, Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("sign"));
    EXPECT_EQ(steps->refused, 1);
    // The page had one step left, so this press closes it. Its counters are not read afterwards,
    // since a popped page is on its way to deletion.
    test::pressKey(field, Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("book"));

    test::pressKey(stack.top(), Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));
    // On the first page the back action has nowhere to go and changes nothing.
    test::pressKey(stack.top(), Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));
}

TEST_F(Stack, APageDeletedElsewhereLeavesTheStack)
{
    push(QStringLiteral("book"));
    const QPointer<QWidget> task = push(QStringLiteral("task"));
    int changes = 0;
    // Connected after the pushes, so that the count covers the deletion alone.
    QObject::connect(&stack, &PageStack::topChanged, [&changes] { ++changes; });
    // Deletes the page directly, without a pop and without events in between: the stack has to
    // notice the destruction at once, drop the page and report the new top a single time.
    delete task.data();
    EXPECT_EQ(stack.topName(), QStringLiteral("book"));
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(Stack, ClosesItsDialogsOnRequest)
{
    // One dialog already has a parent and the other has none; opening the second is expected to
    // give it the stack's window as parent.
    auto *first = new QDialog(&stack);
    auto *second = new QDialog;
    std::vector<int> results;
    QObject::connect(second, &QDialog::finished, [&results](int result) { results.push_back(result); });
    // Opening does not wait for the dialog to end, otherwise the second could not be opened while
    // the first is still visible.
    stack.openDialog(first);
    stack.openDialog(second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->parentWidget(), stack.window());

    // A dialog destroyed while open has to be forgotten, or closing the dialogs next would touch a
    // dangling pointer.
    delete first;
    stack.closeDialogs();
    EXPECT_EQ(results, std::vector<int> { QDialog::Rejected });
    EXPECT_FALSE(second->isVisible());
    // Nothing is open any more, so finished must not be emitted a second time.
    stack.closeDialogs();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(Stack, ANewMessageReplacesTheOneShowing)
{
    MessageBar *bar = stack.messages();
    bar->showMessage(QStringLiteral("first"));
    bar->showMessage(QStringLiteral("<b>second</b>"));
    EXPECT_EQ(bar->text(), QStringLiteral("<b>second</b>"));
    // The bar is reused: a second message changes its text and adds no second bar.
    EXPECT_EQ(stack.findChildren<MessageBar *>().size(), 1);
    const QList<PlainLabel *> labels = bar->findChildren<PlainLabel *>();
    ASSERT_EQ(labels.size(), 1);
    // With this format the tags of the second message appear as typed and are not read as markup.
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
    // Over the bottom of the page, inside the window.
    EXPECT_TRUE(bar->isVisible());
    // In the window 640 high the bar has to start below 320.
    EXPECT_GT(bar->geometry().top(), stack.height() / 2);
    EXPECT_LE(bar->geometry().bottom(), stack.height());
    // A page pushed later must not cover a message that is still showing.
    push(QStringLiteral("next"));
    EXPECT_TRUE(bar->isVisible());
    bar->dismiss();
    EXPECT_TRUE(bar->text().isEmpty());
}

TEST_F(Stack, TheMessageGoesAfterItsTime)
{
    MessageBar *bar = stack.messages();
    bar->setDuration(1);
    bar->showMessage(QStringLiteral("soon gone"));
    QElapsedTimer waited;
    waited.start();
    // The bar's time can run out only while events are processed. The limit of 2000 ms keeps a bar
    // that stays from hanging the test, and the check after the loop then fails.
    while (bar->isShowing() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(bar->isShowing());
}

} // namespace
} // namespace kelvora

namespace kelvora {
namespace {

TEST_F(Stack, PushFocusesThePageAndPopGivesTheFocusBackToItsOpener)
{
    EXPECT_EQ(stack.focusPolicy(), Qt::NoFocus);
    auto *book = new FormPage;
    stack.push(book, page_name::book);
    EXPECT_EQ(focused(), book->field);

    // The control focused at the moment of the push counts as the opener, so the focus is set
    // first.
    book->open->setFocus();
    auto *task = new FormPage;
    task->namesSave = true;
    stack.push(task, page_name::task);
    EXPECT_EQ(focused(), task->save);

    stack.pop();
    EXPECT_EQ(focused(), book->open);

    // A page without a control to focus holds the focus itself, so that Esc still reaches the stack.
    auto *picture = new QLabel(QStringLiteral("picture"));
    stack.push(picture, QStringLiteral("picture"));
    EXPECT_EQ(focused(), picture);
    test::pressKey(picture, Qt::Key_Escape);
    // The focus was on this button again when the picture was pushed, so closing the picture
    // brings it back there.
    EXPECT_EQ(focused(), book->open);

    // An opener that is gone, or disabled meanwhile, leaves the focus to the page's first focus.
    auto *next = new FormPage;
    stack.push(next, QStringLiteral("next"));
    // The opener is disabled while another page covers it, so it cannot take the focus on return.
    // Deleting that page directly also shows that the focus is restored without a pop.
    book->open->setEnabled(false);
    delete next;
    EXPECT_EQ(stack.top(), book);
    EXPECT_EQ(focused(), book->field);
}

TEST_F(Stack, TabNeverStopsOnTheStack)
{
    stack.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // key clicks below need a widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    auto *page = new FormPage;
    stack.push(page, page_name::book);
    std::vector<QWidget *> visited;
    // Four rounds for three controls: the fourth entry shows that Tab wraps from the last button
    // straight to the field. The widget is noted before the key is sent, so the list begins with
    // the first focus.
    for (int i = 0; i < 4; ++i) {
        visited.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (std::vector<QWidget *> { page->field, page->open, page->save, page->field }));
}

TEST_F(Stack, EveryBackGoesBackAndAStepPageTakesItOver)
{
    stack.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    const struct
    {
        const char *what;
        // Sends one back action to the given widget; the loop runs the same steps for each way of
        // going back.
        std::function<void(QWidget *)> press;
    } backs[] = {
        { "Esc", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); } },
        { "Alt+Left", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Left, Qt::AltModifier); } },
        { "the back key", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Back); } },
        // A text field takes every mouse button for itself; the back button still goes back.
        { "the mouse's back button", [](QWidget *w) { QTest::mouseClick(w, Qt::BackButton); } },
    };
    for (const auto &b : backs) {
        SCOPED_TRACE(b.what);
        auto *book = new FormPage;
        stack.push(book, page_name::book);
        auto *steps = new StepPage;
        steps->steps = 2;
        auto *field = new QLineEdit(steps);
        stack.push(steps, page_name::signFlow);
        // Stops here if the focus is elsewhere, because the presses are meant to go through a
        // focused text field.
        ASSERT_EQ(QApplication::focusWidget(), field);

        // Three presses empty the stack down to its first page: the first takes the page from step
        // 2 to 1, the second closes it, the third closes the book. The next way of going back
        // therefore starts from the same state.
        b.press(field);
        EXPECT_EQ(stack.topName(), page_name::signFlow);
        EXPECT_EQ(steps->refused, 1);
        b.press(field);
        EXPECT_EQ(stack.topName(), page_name::book);
        ASSERT_EQ(QApplication::focusWidget(), book->field);
        b.press(book->field);
        EXPECT_EQ(stack.depth(), 1);
    }
    // Plain Left in a field moves the cursor and stays on the page.
    auto *book = new FormPage;
    stack.push(book, page_name::book);
    // Setting the text leaves the cursor at its end, position 2, so one plain Left gives 1.
    book->field->setText(QStringLiteral("ab"));
    QTest::keyClick(book->field, Qt::Key_Left);
    EXPECT_EQ(stack.topName(), page_name::book);
    EXPECT_EQ(book->field->cursorPosition(), 1);
}

TEST_F(Stack, PageOfTellsWhetherAWidgetIsStillShownOnTheStack)
{
    auto *page = new FormPage;
    stack.push(page, page_name::book);
    EXPECT_EQ(stack.pageOf(page->save), page);
    EXPECT_EQ(stack.pageOf(page), page);
    // The stack holds the pages but lies within none of them, so it has no page.
    EXPECT_EQ(stack.pageOf(&stack), nullptr);
    QWidget outside;
    EXPECT_EQ(stack.pageOf(&outside), nullptr);
    // The button can still be passed in below only because no events run in between; after the
    // deferred deletion the pointer would dangle.
    stack.pop();
    // Popped, not yet deleted: no longer shown.
    EXPECT_EQ(stack.pageOf(page->save), nullptr);
}

TEST_F(Stack, APageWithAResultEndsItsTaskHoweverItCloses)
{
    // Whatever ends the page, the waiting task has to end too. A value arrives only through finish
    // and with the type the task was opened for; a QString given to an int task ends it empty.
    const struct
    {
        const char *what;
        std::function<void(PageStack &, QWidget *)> end;
        std::optional<int> result;
    } endings[] = {
        { "finished with a value", [](PageStack &s, QWidget *p) { s.finish(p, 7); }, 7 },
        { "finished with pages above it",
          [](PageStack &s, QWidget *p) {
              s.push(new QLabel, QStringLiteral("above"));
              // Finishing a page that is not on top closes the pages above it as well, hence depth
              // 1.
              s.finish(p, 8);
              EXPECT_EQ(s.depth(), 1);
          },
          8 },
        { "finished with a value of another type", [](PageStack &s, QWidget *p) { s.finish(p, QString()); },
          std::nullopt },
        { "back", [](PageStack &s, QWidget *) { s.back(); }, std::nullopt },
        { "closed down to the first page", [](PageStack &s, QWidget *) { s.popUntilFirst(); }, std::nullopt },
        { "destroyed", [](PageStack &, QWidget *p) { delete p; }, std::nullopt },
    };
    for (const auto &e : endings) {
        SCOPED_TRACE(e.what);
        auto *page = new FormPage;
        // The page is on top as soon as this returns, although nobody has awaited the task yet.
        QCoro::Task<std::optional<int>> result = stack.pushForResult<int>(page, page_name::form);
        EXPECT_EQ(stack.top(), page);
        e.end(stack, page);
        EXPECT_EQ(test::resultOf(std::move(result)), e.result);
        EXPECT_EQ(stack.depth(), 1);
    }
}

TEST(PageStackResult, EndsWhenTheStackGoes)
{
    // Held by pointer, unlike the fixture's stack, so that it can be destroyed in the middle of
    // the test.
    auto stack = std::make_unique<PageStack>();
    stack->setFirstPage(new QLabel, QStringLiteral("home"));
    QCoro::Task<std::optional<bool>> result = stack->pushForResult<bool>(new QLabel, page_name::form);
    // Destroys the stack with the page still open. The task outlives it and must end empty, not
    // wait for ever.
    stack.reset();
    EXPECT_EQ(test::resultOf(std::move(result)), std::nullopt);
}

TEST_F(Stack, AMessageIsAnnouncedAsAnAlertNamedByItsText)
{
    MessageBar *bar = stack.messages();
    std::vector<std::pair<QAccessible::Event, QObject *>> announced;
    // Collects the events in a list and copies out type and object, so that no event pointer is
    // kept after the call.
    bar->setAnnouncer([&announced](QAccessibleEvent *event) { announced.emplace_back(event->type(), event->object()); });
    bar->showMessage(QStringLiteral("Saved"));
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Saved"));
    bar->showMessage(QStringLiteral("Salvestatud"));
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Salvestatud"));
    // Two alerts from the same bar: a message that replaces another is announced as well.
    const std::vector<std::pair<QAccessible::Event, QObject *>> expected { { QAccessible::Alert, bar },
                                                                           { QAccessible::Alert, bar } };
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
}

} // namespace
} // namespace kelvora
