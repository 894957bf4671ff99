/*
 * Runs the real main window from start-up through unlock, lock and language choice, and checks
 * which page comes first, how deep the stack is and what outlives a lock. A test that needs data
 * from an earlier run calls prepare() before root.start(), because the start picks its first phase
 * from what is stored. After that, input goes through the fixture and settleUntil() turns the
 * event loop until the outcome shows. Tests that go home also wait for the state to stop being
 * busy before they lock it.
 */
#include "ui/screens/root_fixture.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "support/task_result.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/screens/language_screen.h"
#include "ui/screens/lock_screen.h"
#include "ui/screens/set_pin_screen.h"
#include "ui/screens/sign_in_screen.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::resultOf;

// How far an earlier run got. Both token and pin mean signed in; they differ only in whether a PIN
// was saved, which decides between the set-PIN page and the lock page.
enum class Stored { nothing, language, token, pin };

// Leaves in the database what an earlier run would have.
void prepare(test::AppFixture &app, Stored stored)
{
    // Returns before app.start(), so this case begins with nothing written by the fixture.
    if (stored == Stored::nothing)
        return;
    // The services run only long enough to write the data. They are stopped again at the end,
    // before the test starts AppRoot over the same platform.
    app.start();
    if (stored == Stored::language)
        resultOf(app.services().db->setMeta(std::string(meta::lang), "en"));
    else
        app.signedIn(stored == Stored::pin ? std::optional<std::string>("2580") : std::nullopt);
    app.stop();
}

TEST(KelvoraApp, EachPhaseGivesItsFirstPage)
{
    const struct
    {
        Stored stored;
        const char *page;
        // Checks the widget's class as well as the page name, so a right name over a wrong screen
        // still fails.
        std::function<bool(QWidget *)> is;
    } cases[] = {
        { Stored::nothing, "language", [](QWidget *w) { return qobject_cast<LanguageScreen *>(w) != nullptr; } },
        { Stored::language, "signIn", [](QWidget *w) { return qobject_cast<SignInScreen *>(w) != nullptr; } },
        { Stored::token, "setPin", [](QWidget *w) { return qobject_cast<SetPinScreen *>(w) != nullptr; } },
        { Stored::pin, "locked", [](QWidget *w) { return qobject_cast<LockScreen *>(w) != nullptr; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        test::RootFixture root;
        // Must come before root.start(). Each case has its own fixture, so what one case stores
        // does not decide the phase of the next.
        prepare(root.app, c.stored);
        root.start();
        EXPECT_EQ(root.window->windowTitle(), QStringLiteral("Kelvora"));
        EXPECT_EQ(root.window->firstPageName(), QString::fromLatin1(c.page));
        // The waiting page must have been replaced, not covered: a page pushed over it would give
        // depth 2.
        EXPECT_EQ(root.stack().depth(), 1);
        EXPECT_TRUE(c.is(root.top()));
    }
}

TEST(KelvoraApp, TheRightPinGivesTheHomePageAndALockClosesEveryPageAndDialog)
{
    test::RootFixture root;
    prepare(root.app, Stored::pin);
    root.start();
    root.enterPin(root.top(), QStringLiteral("2580"));
    // enterPin() returns as soon as Return is pressed, while the PIN check is still running, so
    // the result has to be waited for.
    ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
    // The unlock ends with the first sync.
    ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));
    EXPECT_EQ(root.top()->objectName(), QStringLiteral("homePlaceholder"));

    // Gives the lock a page above home to close; the depth is 2 from here until the lock.
    root.stack().push(new QWidget, page_name::settings);
    // Stays empty until the dialog is answered, which keeps "not answered yet" apart from
    // "answered no".
    std::optional<bool> answer;
    QCoro::connect(ask(root.top(), { {}, QStringLiteral("Sure?"), QStringLiteral("No"), QStringLiteral("Yes") }),
                   root.window.get(), [&](bool yes) { answer = yes; });
    root.state().lockNow();
    ASSERT_TRUE(test::settleUntil([&] { return answer.has_value(); }));
    // A dialog closed by the lock counts as No, so code waiting on the question resumes and does
    // not carry out the action.
    EXPECT_EQ(answer, false);
    EXPECT_EQ(root.stack().depth(), 1);
    EXPECT_EQ(root.window->firstPageName(), QStringLiteral("locked"));
    EXPECT_NE(qobject_cast<LockScreen *>(root.top()), nullptr);
    // The lock is the first page itself here. lockPage() is set only when the lock lies over a
    // test that was kept, as in the next test.
    EXPECT_EQ(root.window->lockPage(), nullptr);
}

TEST(KelvoraApp, ALockKeepsAnOpenTestWithItsAnswersAndUnlockingRemovesOnlyTheLockPage)
{
    test::RootFixture root;
    prepare(root.app, Stored::pin);
    root.start();
    root.enterPin(root.top(), QStringLiteral("2580"));
    ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
    // The unlock ends with the first sync.
    ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));

    root.stack().push(new QWidget, page_name::task);
    // The pointer and its field are kept so that the test can later prove that this very widget
    // came back, with its text.
    auto *testPage = new QWidget;
    auto *answerField = new QLineEdit(testPage);
    answerField->setText(QStringLiteral("port side"));
    root.stack().push(testPage, page_name::test);
    // The stack is now home, task, test and form, four pages. The lock removes the form and adds
    // itself, so the depth is four afterwards too and only the page names show the change.
    root.stack().push(new QWidget, page_name::form);
    std::optional<bool> answer;
    QCoro::connect(ask(root.top(), { {}, QStringLiteral("Leave?"), QStringLiteral("No"), QStringLiteral("Yes") }),
                   root.window.get(), [&](bool yes) { answer = yes; });

    root.state().lockNow();
    ASSERT_TRUE(test::settleUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, false);
    // The first page, the task page, the test and the lock over it.
    ASSERT_EQ(root.stack().depth(), 4);
    EXPECT_EQ(root.stack().topName(), page_name::lock);
    EXPECT_EQ(root.top(), root.window->lockPage());
    EXPECT_TRUE(root.stack().contains(testPage));
    // The first page's name follows the phase even though the lock page is on top of the stack and
    // not at its bottom.
    EXPECT_EQ(root.window->firstPageName(), QStringLiteral("locked"));

    // A wrong PIN first: the lock stays with its text.
    root.enterPin(root.top(), QStringLiteral("1111"));
    ASSERT_TRUE(test::settleUntil([&] { return test::visible<ErrorText>(root.top()) != nullptr; }));
    EXPECT_EQ(test::visible<ErrorText>(root.top())->text(), QStringLiteral("Wrong PIN. 4 tries left."));
    EXPECT_EQ(root.stack().topName(), page_name::lock);

    root.enterPin(root.top(), QStringLiteral("2580"));
    ASSERT_TRUE(test::settleUntil([&] { return root.stack().topName() == page_name::test; }));
    // Compares the pointer, not just the name: a test page built anew would have lost the answer
    // typed into it.
    EXPECT_EQ(root.top(), testPage);
    EXPECT_EQ(answerField->text(), QStringLiteral("port side"));
    // Four pages less the lock leaves home, task and test.
    EXPECT_EQ(root.stack().depth(), 3);
    EXPECT_EQ(root.window->firstPageName(), QStringLiteral("home"));
    EXPECT_EQ(root.window->lockPage(), nullptr);
}

TEST(KelvoraApp, ARefusedBackOnTheLockPageClosesTheApplication)
{
    test::RootFixture root;
    prepare(root.app, Stored::pin);
    root.start();
    root.enterPin(root.top(), QStringLiteral("2580"));
    ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
    // The unlock ends with the first sync.
    ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));
    root.stack().push(new QWidget, page_name::test);
    root.state().lockNow();
    // Checked without turning the event loop: lockNow() has the lock page in place when it
    // returns.
    ASSERT_EQ(root.stack().topName(), page_name::lock);

    // Esc on the first page does nothing; on the lock page it asks to quit and closes nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : root.top(), Qt::Key_Escape);
    EXPECT_EQ(root.quits, 1);
    EXPECT_EQ(root.stack().topName(), page_name::lock);
    // Going back by code takes the same path as Esc: the lock page refuses, and the refusal is
    // counted as another request to quit.
    root.stack().back();
    EXPECT_EQ(root.quits, 2);
    // Home, test and lock are all still there after two refusals.
    EXPECT_EQ(root.stack().depth(), 3);
}

TEST(KelvoraApp, ChoosingALanguageShowsTheSignInScreenInIt)
{
    for (const auto &[button, title] : { std::pair { "English", "Sign in" }, std::pair { "Eesti", "Logi sisse" } }) {
        SCOPED_TRACE(button);
        // Nothing is prepared, so the start stops at the language page.
        test::RootFixture root;
        root.start();
        // Both headings, whatever the language in force.
        EXPECT_NE(test::visible<QLabel>(root.top()), nullptr);
        QStringList texts;
        // Gathers every label, hidden ones included, because the two headings are looked for by
        // text and not by object name.
        for (QLabel *label : root.top()->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Choose the language")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Vali keel")));
        // The empty key means that the button is found by its text alone.
        auto *choice = test::visible<QPushButton>(root.top(), {}, QString::fromUtf8(button));
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("signIn"); }));
        // Found by object name, which is the same in both languages; only then is the text
        // compared with the chosen language.
        auto *signIn = test::visible<QPushButton>(root.top(), QStringLiteral("signIn"));
        ASSERT_NE(signIn, nullptr);
        EXPECT_EQ(signIn->text(), QString::fromUtf8(title));
    }
}

} // namespace
} // namespace kelvora
