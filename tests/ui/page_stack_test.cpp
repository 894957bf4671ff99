#include "ui/page_stack.h"

#include "ui/elements.h"
#include "widget_events.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// A step page: the back action moves a step back, and closes the page from its first step.
class StepPage : public QWidget, public BackHandler
{
public:
    int steps = 1;
    int refused = 0;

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

struct Stack : testing::Test
{
    PageStack stack;

    QPointer<QWidget> push(const QString &name)
    {
        auto *page = new QLabel(name);
        stack.push(page, name);
        return page;
    }

    void SetUp() override
    {
        stack.setFirstPage(new QLabel(QStringLiteral("home")), QStringLiteral("home"));
        stack.resize(360, 640);
        stack.show();
    }
};

TEST_F(Stack, PushPopAndPopUntilANamedPage)
{
    push(QStringLiteral("book"));
    const QPointer<QWidget> task = push(QStringLiteral("task"));
    const QPointer<QWidget> test = push(QStringLiteral("test"));
    push(QStringLiteral("picture"));
    EXPECT_EQ(stack.depth(), 5);
    EXPECT_EQ(stack.topName(), QStringLiteral("picture"));

    stack.popUntil(QStringLiteral("test"));
    EXPECT_EQ(stack.topName(), QStringLiteral("test"));
    EXPECT_TRUE(stack.top()->isVisible());
    stack.pop();
    EXPECT_EQ(stack.top(), task);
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
    auto *field = new QLineEdit(steps);
    stack.push(steps, QStringLiteral("sign"));

    test::pressKey(field, Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("sign"));
    EXPECT_EQ(steps->refused, 1);
    test::pressKey(field, Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("book"));

    test::pressKey(stack.top(), Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));
    test::pressKey(stack.top(), Qt::Key_Escape);
    EXPECT_EQ(stack.topName(), QStringLiteral("home"));
}

TEST_F(Stack, APageDeletedElsewhereLeavesTheStack)
{
    push(QStringLiteral("book"));
    const QPointer<QWidget> task = push(QStringLiteral("task"));
    int changes = 0;
    QObject::connect(&stack, &PageStack::topChanged, [&changes] { ++changes; });
    delete task.data();
    EXPECT_EQ(stack.topName(), QStringLiteral("book"));
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(Stack, ClosesItsDialogsOnRequest)
{
    auto *first = new QDialog(&stack);
    auto *second = new QDialog;
    std::vector<int> results;
    QObject::connect(second, &QDialog::finished, [&results](int result) { results.push_back(result); });
    stack.openDialog(first);
    stack.openDialog(second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->parentWidget(), stack.window());

    delete first;
    stack.closeDialogs();
    EXPECT_EQ(results, std::vector<int> { QDialog::Rejected });
    EXPECT_FALSE(second->isVisible());
    stack.closeDialogs();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(Stack, ANewMessageReplacesTheOneShowing)
{
    MessageBar *bar = stack.messages();
    bar->showMessage(QStringLiteral("first"));
    bar->showMessage(QStringLiteral("<b>second</b>"));
    EXPECT_EQ(bar->text(), QStringLiteral("<b>second</b>"));
    EXPECT_EQ(stack.findChildren<MessageBar *>().size(), 1);
    const QList<PlainLabel *> labels = bar->findChildren<PlainLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
    // Over the bottom of the page, inside the window.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->geometry().top(), stack.height() / 2);
    EXPECT_LE(bar->geometry().bottom(), stack.height());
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
    while (bar->isShowing() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(bar->isShowing());
}

} // namespace
} // namespace kelvora
