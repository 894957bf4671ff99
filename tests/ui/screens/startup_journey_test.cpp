/*
 * Walks the root window from the first start to the home page and through the lock, taking a
 * picture at each step for each variant that pictureVariants() gives. The steps depend on one
 * another: the language leads to sign-in, sign-in to the PIN, and the PIN set there opens the lock
 * later. After each action the test waits for the next page or an error text before it renders.
 * The other tests picture the failed start, the lost key and the moved screens, and check that the
 * moved screen leads back to sign-in.
 */
#include "app/app_state.h"
#include "support/screen_harness.h"
#include "support/screen_pictures.h"
#include "ui/elements.h"
#include "ui/screens/key_lost_screen.h"
#include "ui/screens/moved_screen.h"
#include "ui/screens/root_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvora {
namespace {

constexpr const char *kEmail = "cadet@example.org";
constexpr const char *kPassword = "correct horse";

// Renders the window under journey, step and variant name, then looks for layout problems in the
// same window. Problems are reported with EXPECT, so the journey goes on and later steps still get
// their pictures. The caller must have let the page settle first.
void expectPicture(test::RootFixture &root, const QString &step, const test::PictureVariant &variant)
{
    SCOPED_TRACE(step.toStdString());
    test::renderPicture(root.window.get(), QStringLiteral("journey/") + step + u'/' + variant.name());
    const QStringList problems = test::pictureProblems(root.window.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Appends to what the field already holds, so callers clear it before typing a second value. The
// ASSERT leaves only this helper: a missing field is reported, but the calling test runs on.
void typeInto(QWidget *page, const QString &key, const QString &text)
{
    auto *field = test::visible<QLineEdit>(page, key);
    ASSERT_NE(field, nullptr) << key.toStdString();
    field->setFocus();
    QTest::keyClicks(field, text);
}

// First start to home and through the lifecycle lock, in every scheme, language and width.
TEST(StartupJourney, FirstStartSignsInSetsThePinAndUnlocksAfterTheLifecycleLock)
{
    for (const test::PictureVariant &variant : test::pictureVariants()) {
        SCOPED_TRACE(variant.name().toStdString());
        const bool et = variant.locale.language() == QLocale::Estonian;
        // A new fixture per variant, because the journey needs an app that has no language,
        // account or PIN yet.
        test::RootFixture root;
        // Set before the start, so the server knows the account when the page signs in.
        root.app.fake.setAccount(kEmail, kPassword, std::nullopt);
        root.start(*variant.theme, variant.width, 800);
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("language"));
        expectPicture(root, QStringLiteral("1-language"), variant);

        // Found by its label, which is the language's own name. The choice made here sets the
        // language of the pages that follow, so it has to match the variant.
        auto *language = test::visible<QPushButton>(root.top(), {}, et ? QStringLiteral("Eesti") : QStringLiteral("English"));
        ASSERT_NE(language, nullptr);
        QTest::mouseClick(language, Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("signIn"); }));
        expectPicture(root, QStringLiteral("2-sign-in"), variant);

        typeInto(root.top(), QStringLiteral("email"), QString::fromLatin1(kEmail));
        typeInto(root.top(), QStringLiteral("password"), QStringLiteral("wrong"));
        // Widgets are looked up from root.top() at each step, since the top page is replaced as
        // the journey moves on.
        QTest::mouseClick(test::visible<QPushButton>(root.top(), QStringLiteral("signIn")), Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return test::visible<ErrorText>(root.top()) != nullptr; }));
        expectPicture(root, QStringLiteral("3-sign-in-refused"), variant);

        // Without this the field would hold wrongcorrect horse and the second attempt would fail
        // as well.
        test::visible<QLineEdit>(root.top(), QStringLiteral("password"))->clear();
        typeInto(root.top(), QStringLiteral("password"), QString::fromLatin1(kPassword));
        QTest::keyClick(test::visible<QLineEdit>(root.top(), QStringLiteral("password")), Qt::Key_Return);
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("setPin"); }));
        expectPicture(root, QStringLiteral("4-set-pin"), variant);

        // The two PINs differ in the last digit, so saving must be refused.
        typeInto(root.top(), QStringLiteral("pin"), QStringLiteral("2580"));
        typeInto(root.top(), QStringLiteral("pinRepeat"), QStringLiteral("2581"));
        QTest::mouseClick(test::visible<QPushButton>(root.top(), QStringLiteral("savePin")), Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return test::visible<ErrorText>(root.top()) != nullptr; }));
        expectPicture(root, QStringLiteral("5-set-pin-mismatch"), variant);

        // Only the repeated PIN is typed again. The first field must therefore keep 2580 after the
        // refusal, or the next save would not match.
        test::visible<QLineEdit>(root.top(), QStringLiteral("pinRepeat"))->clear();
        typeInto(root.top(), QStringLiteral("pinRepeat"), QStringLiteral("2580"));
        QTest::mouseClick(test::visible<QPushButton>(root.top(), QStringLiteral("savePin")), Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
        // The home page can show while the state is still working, so the test waits for it to be
        // idle before it sends lifecycle changes.
        ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));
        EXPECT_EQ(root.top()->objectName(), QStringLiteral("homePlaceholder"));

        // Hidden for five minutes on the monotonic clock, then shown again.
        root.state().didChangeAppLifecycleState(Lifecycle::hidden);
        // Adds exactly the limit, so the lock must already apply when the time away equals it, not
        // only when it is longer.
        root.app.monotonic += AppState::lockAfterMilliseconds;
        root.state().didChangeAppLifecycleState(Lifecycle::resumed);
        // Checked without waiting: the lock page must be in place by the time the resumed call
        // returns, so the home page does not stay on view.
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("locked"));
        expectPicture(root, QStringLiteral("6-lock"), variant);

        root.enterPin(root.top(), QStringLiteral("1111"));
        ASSERT_TRUE(test::settleUntil([&] { return test::visible<ErrorText>(root.top()) != nullptr; }));
        expectPicture(root, QStringLiteral("7-lock-wrong"), variant);
        // The error text alone does not show that the check of the wrong PIN has ended, so the
        // next PIN waits until the state is idle.
        ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));

        root.enterPin(root.top(), QStringLiteral("2580"));
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("home"); }));
        ASSERT_TRUE(test::settleUntil([&] { return !root.state().busy(); }));
    }
}

// A start-up that fails after the database opened: the error root, in the window's language.
TEST(StartupScreensPictures, StartupError)
{
    for (const test::PictureVariant &variant : test::pictureVariants()) {
        SCOPED_TRACE(variant.name().toStdString());
        test::RootFixture root;
        // Must be set before start(). The exception thrown at this step must not leave start(): it
        // has to end in the startupError page.
        root.app.beforeStep = [](BuildStep step) {
            if (step == BuildStep::evidenceStore)
                throw std::runtime_error("no evidence folder");
        };
        root.start(*variant.theme, variant.width, 800);
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("startupError"));
        // The language is given to the window directly, as this start never reaches the language
        // page. Qt posts layout requests as events, so they are processed before the picture is
        // taken.
        root.window->setLocale(variant.locale);
        QCoreApplication::processEvents();
        test::renderPicture(root.window.get(), QStringLiteral("startup-error/") + variant.name());
        const QStringList problems = test::pictureProblems(root.window.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

TEST(StartupScreensPictures, KeyLostAndMoved)
{
    test::expectScreenPictures(QStringLiteral("key-lost"),
                               [](test::ScreenHarness &screen) { screen.stack().setFirstPage(new KeyLostScreen, {}); });
    // Unlike the lost key screen, this one needs an AppState, so the callback starts the app for
    // each harness it is handed.
    test::expectScreenPictures(QStringLiteral("moved"), [](test::ScreenHarness &screen) {
        screen.stack().setFirstPage(new MovedScreen(screen.app().start()), {});
    });
}

TEST(MovedScreen, SignsInAgainOnThisPhone)
{
    test::ScreenHarness screen({ .language = QStringLiteral("et") });
    AppState &state = screen.app().start();
    screen.stack().setFirstPage(new MovedScreen(state), {});
    auto *button = screen.find<QPushButton>(QStringLiteral("movedSignIn"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Logi selles telefonis uuesti sisse"));
    screen.click(QStringLiteral("movedSignIn"));
    // The button does not open a page by itself here: what counts is that the state returns to the
    // sign-in phase.
    ASSERT_TRUE(screen.settle([&] { return state.phase() == Phase::signIn; }));
}

} // namespace
} // namespace kelvora
