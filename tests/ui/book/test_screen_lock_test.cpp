#include "db/app_database.h"
#include "ui/book/test_screen_fixture.h"
#include "ui/screens/root_fixture.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::resultOf;

// Scrolls the page's control into view, as a user would, and clicks it.
void clickOn(QWidget *page, const QString &key)
{
    QCoreApplication::processEvents();
    auto *control = test::visible<QAbstractButton>(page, key);
    ASSERT_NE(control, nullptr) << key.toStdString();
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(control);
    }
    QTest::mouseClick(control, Qt::LeftButton);
}

bool ticked(QWidget *page, const QString &key)
{
    auto *tile = test::visible<QAbstractButton>(page, key);
    return tile && tile->isChecked();
}

// In the real window: the lock covers an open test and unlocking with the PIN uncovers the
// same page, with its drawing and its answers.
TEST(TestScreenLock, TheLockCoversTheOpenTestAndThePinUncoversItUnchanged)
{
    test::RootFixture root;
    root.app.start();
    root.app.signedIn("2580");
    resultOf(root.app.services().db->savePackage(test::basePackage().dump(), root.app.now));
    root.app.stop();
    root.app.fake.setPackage(test::basePackage());
    root.start();
    root.enterPin(root.top(), QStringLiteral("2580"));
    ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
    // The unlock ends with the first sync.
    ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));

    root.stack().push(new QWidget, page_name::task);
    QCoro::Task<void> routed = TestScreen::route(root.stack(), root.state(), test::deckBook, test::seeded(1),
                                                 test::parsedSet(test::testSetMap(12)), "1.1");
    auto *page = qobject_cast<TestScreen *>(root.top());
    ASSERT_NE(page, nullptr);
    clickOn(page, QStringLiteral("q1-o2"));
    clickOn(page, QStringLiteral("q4-o0"));
    ASSERT_EQ(page->chosen().at(1), 2);
    ASSERT_EQ(page->chosen().at(4), 0);
    const std::vector<DrawnQuestion> drawing = page->drawn();
    const ChosenAnswers chosen = page->chosen();

    root.state().lockNow();
    ASSERT_TRUE(test::settleUntil([&] { return root.stack().topName() == page_name::lock; }));
    EXPECT_EQ(root.top(), root.window->lockPage());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(root.stack().contains(page));
    // The task page, the test and the lock over them.
    EXPECT_EQ(root.stack().depth(), 4);

    root.enterPin(root.top(), QStringLiteral("2580"));
    ASSERT_TRUE(test::settleUntil([&] { return root.stack().topName() == page_name::test; }));
    EXPECT_EQ(root.top(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(root.window->lockPage(), nullptr);
    EXPECT_EQ(page->drawn(), drawing);
    EXPECT_EQ(page->chosen(), chosen);
    EXPECT_TRUE(ticked(page, QStringLiteral("q1-o2")));
    EXPECT_TRUE(ticked(page, QStringLiteral("q4-o0")));
    EXPECT_FALSE(routed.isReady());
}

} // namespace
} // namespace kelvora
