/*
 * Tests the set-PIN and lock screens alone in a harness window, without the main window that would
 * swap pages when the phase changes. signedInState() brings the state to the phase under test, the
 * screen is set as first page, and keys are typed into its fields. The outcome is read from the
 * visible error text through errorOf() and from the phase. PIN checks run asynchronously, so each
 * step settles before it is judged.
 */
#include "app/app_state.h"
#include "db/app_database.h"
#include "security/pin_guard.h"
#include "store/entry_log.h"
#include "support/screen_harness.h"
#include "ui/screens/root_fixture.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/screens/lock_screen.h"
#include "ui/screens/set_pin_screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::resultOf;

// The state after a sign-in, in the phase that follows it: set-PIN without a PIN, locked with.
AppState &signedInState(test::ScreenHarness &screen, std::optional<std::string> pin)
{
    // The order matters: signedIn() needs the started app, and init() comes last because it
    // derives the phase from the token and PIN stored by then.
    AppState &state = screen.app().start();
    screen.app().signedIn(pin);
    resultOf(state.init());
    return state;
}

// Gives an empty string when no error is visible, so callers can use it both to wait for a text
// and to compare one.
QString errorOf(test::ScreenHarness &screen)
{
    auto *error = test::visible<ErrorText>(&screen.window());
    return error ? error->text() : QString();
}

TEST(SetPinScreen, PutsEachRuleBreachIntoWordsAndASavedPinEntersHome)
{
    // The pair 123 and 124 breaks two rules at once, being too short and different; the length
    // text is expected, so that rule is checked first. 12a4 has a permitted length and fails only
    // for its letter.
    const struct
    {
        const char *language;
        const char *pin;
        const char *repeat;
        const char *text;
    } cases[] = {
        { "en", "12a4", "12a4", "The PIN must be 4 to 12 digits." },
        { "et", "123", "124", "PIN peab olema 4 kuni 12 numbrit." },
        { "en", "1234", "1235", "The two PINs are different." },
        { "et", "1234", "1235", "Need kaks PIN-i on erinevad." },
        { "en", "2580", "2580", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pin) + " " + c.repeat);
        test::ScreenHarness screen({ .language = QString::fromLatin1(c.language) });
        AppState &state = signedInState(screen, std::nullopt);
        ASSERT_EQ(state.phase(), Phase::setPin);
        screen.stack().setFirstPage(new SetPinScreen(state), QStringLiteral("setPin"));
        // The first field has the focus as soon as the page is shown, so typing can begin without
        // a click.
        EXPECT_EQ(screen.window().focusWidget(), screen.find(QStringLiteral("pin")));
        screen.type(QStringLiteral("pin"), QString::fromLatin1(c.pin));
        screen.type(QStringLiteral("pinRepeat"), QString::fromLatin1(c.repeat));
        // Return in the repeat field saves.
        screen.press(QStringLiteral("pinRepeat"), Qt::Key_Return);
        // An empty text marks the pair that must be accepted.
        if (*c.text) {
            ASSERT_TRUE(screen.settle([&] { return !errorOf(screen).isEmpty(); }));
            EXPECT_EQ(errorOf(screen), QString::fromUtf8(c.text));
            EXPECT_EQ(state.phase(), Phase::setPin);
            // A refused PIN must leave nothing stored, or the next start would ask for a PIN the
            // user was told is invalid.
            EXPECT_FALSE(state.services().pinGuard->hasPin());
        } else {
            ASSERT_TRUE(screen.settle([&] { return state.phase() == Phase::home; }));
            // The phase turns to home while work is still going on; the case waits for that to end
            // before its harness is destroyed.
            ASSERT_TRUE(screen.settle([&] { return !state.busy(); }));
        }
    }
}

TEST(SetPinScreen, NoPinFieldTakesAThirteenthCharacter)
{
    test::ScreenHarness screen;
    AppState &state = signedInState(screen, std::nullopt);
    screen.stack().setFirstPage(new SetPinScreen(state), QStringLiteral("setPin"));
    for (const char *key : { "pin", "pinRepeat" }) {
        // Thirteen digits are typed and the last one, 3, is dropped, leaving twelve. The field
        // enforces the upper limit itself, so the length error is reached here only from below or
        // through a wrong character.
        screen.type(QString::fromLatin1(key), QStringLiteral("1234567890123"));
        EXPECT_EQ(screen.find<QLineEdit>(QString::fromLatin1(key))->text(), QStringLiteral("123456789012"));
        EXPECT_EQ(screen.find<QLineEdit>(QString::fromLatin1(key))->echoMode(), QLineEdit::Password);
    }
    // The application style masks with the bullet.
    EXPECT_EQ(screen.find(QStringLiteral("pin"))->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter),
              int(u'\u2022'));
}

// A lock screen for a signed-in account whose PIN is 2580. The members are initialised in the
// order of declaration, and each needs the one before it: the state comes from the harness and the
// screen takes the state. Reordering them would use an object not yet built.
struct LockedScreen
{
    test::ScreenHarness screen;
    AppState &state;
    LockScreen *lock;

    explicit LockedScreen(const QString &language = QStringLiteral("en"))
        : screen({ .language = language })
        , state(signedInState(screen, "2580"))
        , lock(new LockScreen(state))
    {
        screen.stack().setFirstPage(lock, QStringLiteral("locked"));
    }

    // Looked up afresh on each call; null when the page shows no line edit, which enter() accepts
    // as the end of its wait.
    QLineEdit *field() { return test::visible<QLineEdit>(lock); }

    // Needs a PIN that is not empty: the first wait ends when the field is empty, so with nothing
    // typed it would end before the check had returned.
    void enter(const QString &pin)
    {
        field()->setFocus();
        QTest::keyClicks(field(), pin);
        QTest::keyClick(field(), Qt::Key_Return);
        // The field is emptied, and the text shown, when the check has returned.
        screen.settle([&] { return field() == nullptr || field()->text().isEmpty(); });
        screen.settle([&] { return !state.busy(); });
    }
};

TEST(LockScreen, CountsTheTriesLeftThenLocksUntilTheShownTime)
{
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("et") }) {
        SCOPED_TRACE(language.toStdString());
        LockedScreen locked(language);
        ASSERT_EQ(locked.state.phase(), Phase::locked);
        EXPECT_EQ(locked.screen.window().focusWidget(), locked.field());
        // Both languages have a separate form for one try left, "1 try left" and "1 katse", so the
        // last row cannot be made from the others by changing the number.
        const bool et = language == QLatin1String("et");
        const QStringList expected = et ? QStringList { QStringLiteral("Vale PIN. Jäänud 4 katset."),
                                                        QStringLiteral("Vale PIN. Jäänud 3 katset."),
                                                        QStringLiteral("Vale PIN. Jäänud 2 katset."),
                                                        QStringLiteral("Vale PIN. Jäänud 1 katse.") }
                                        : QStringList { QStringLiteral("Wrong PIN. 4 tries left."),
                                                        QStringLiteral("Wrong PIN. 3 tries left."),
                                                        QStringLiteral("Wrong PIN. 2 tries left."),
                                                        QStringLiteral("Wrong PIN. 1 try left.") };
        // Five tries are allowed. These four count down from 4 to 1, and the fifth, after the
        // loop, starts the lock-out.
        for (const QString &text : expected) {
            locked.enter(QStringLiteral("1111"));
            EXPECT_EQ(errorOf(locked.screen), text);
        }
        locked.enter(QStringLiteral("1111"));
        // The lock-out lasts 900 seconds, or 15 minutes. The end is worked out from the harness
        // clock, the one the app runs on, so real time passing does not change the text.
        const QString until = clockTime(locked.screen.app().timeline.clock()().addSecs(900));
        const QString lockOut = et ? QStringLiteral("Liiga palju valesid PIN-e. Proovi uuesti kell %1.").arg(until)
                                   : QStringLiteral("Too many wrong PINs. Try again at %1.").arg(until);
        EXPECT_EQ(errorOf(locked.screen), lockOut);
        // Even the right PIN shows the lock-out.
        locked.enter(QStringLiteral("2580"));
        EXPECT_EQ(errorOf(locked.screen), lockOut);
        EXPECT_EQ(locked.state.phase(), Phase::locked);
    }
}

TEST(LockScreen, ACheckThatFailsSaysSo)
{
    LockedScreen locked;
    // Closes the database under the running state, so that the check itself fails instead of
    // finding the PIN wrong.
    resultOf(locked.state.services().db->close());
    locked.enter(QStringLiteral("2580"));
    // A failed check has its own text, so the user is not told that a right PIN was wrong.
    EXPECT_EQ(errorOf(locked.screen), QStringLiteral("The PIN could not be checked. Try again."));
    EXPECT_EQ(locked.state.phase(), Phase::locked);
    // The failure path must clear busy too, not just the successful one.
    EXPECT_FALSE(locked.state.busy());
}

TEST(LockScreen, ForgotThePinSignsOutOnlyWhenEverythingIsSent)
{
    for (const bool unsent : { true, false }) {
        SCOPED_TRACE(unsent);
        LockedScreen locked;
        if (unsent) {
            // Puts a wrong-PIN text on the page first, to see later whether the refused sign-out
            // overwrites it.
            locked.enter(QStringLiteral("1111"));
            // Written straight to the log while the state is locked, so the entry is still unsent
            // when the sign-out is asked for.
            resultOf(locked.state.services().log->append(
                { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } },
                  .bookVersion = "3" }));
        }
        auto *forgot = test::visible<QPushButton>(locked.lock, {}, QStringLiteral("Forgot the PIN?"));
        ASSERT_NE(forgot, nullptr);
        // Closing the dialog otherwise does nothing.
        QTest::mouseClick(forgot, Qt::LeftButton);
        ASSERT_TRUE(locked.screen.settle([&] { return !locked.screen.openDialogs().empty(); }));
        locked.screen.answerDialog(QStringLiteral("forgotCancel"));
        ASSERT_TRUE(locked.screen.settle([&] { return locked.screen.openDialogs().empty(); }));
        EXPECT_EQ(locked.state.phase(), Phase::locked);

        QTest::mouseClick(forgot, Qt::LeftButton);
        ASSERT_TRUE(locked.screen.settle([&] { return !locked.screen.openDialogs().empty(); }));
        // The last open dialog is the one just opened by the second click.
        auto *cancel = test::visible<QPushButton>(locked.screen.openDialogs().back(), QStringLiteral("forgotCancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        locked.screen.answerDialog(QStringLiteral("forgotSignOut"));
        if (unsent) {
            ASSERT_TRUE(locked.screen.settle([&] { return locked.screen.openDialogs().empty() && !locked.state.busy(); }));
            // Gives a wrong replacement text time to appear. No change is expected, so a passing
            // run uses the whole ten-second bound, and the result is not needed because the next
            // line compares the text.
            test::settleUntil([&] { return errorOf(locked.screen) != QStringLiteral("Wrong PIN. 4 tries left."); });
            // The wrong PIN's text comes first; the refusal shows once a check has no text.
            EXPECT_EQ(errorOf(locked.screen), QStringLiteral("Wrong PIN. 4 tries left."));
            EXPECT_EQ(locked.state.phase(), Phase::locked);
        } else {
            // With no unsent entry the same button signs out, and the phase leaves locked without
            // a PIN.
            ASSERT_TRUE(locked.screen.settle([&] { return locked.state.phase() == Phase::signIn; }));
        }
    }
}

TEST(LockScreen, ARefusedSignOutSaysWhy)
{
    LockedScreen locked;
    // One unsent entry and no earlier PIN try, so no other error text stands in the way of the
    // refusal.
    resultOf(locked.state.services().log->append(
        { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
    QTest::mouseClick(test::visible<QPushButton>(locked.lock, {}, QStringLiteral("Forgot the PIN?")), Qt::LeftButton);
    ASSERT_TRUE(locked.screen.settle([&] { return !locked.screen.openDialogs().empty(); }));
    locked.screen.answerDialog(QStringLiteral("forgotSignOut"));
    // Waits for whichever error comes and compares it afterwards, so a wrong text fails at once
    // with both strings shown and not as a timeout.
    ASSERT_TRUE(locked.screen.settle([&] { return !errorOf(locked.screen).isEmpty(); }));
    EXPECT_EQ(errorOf(locked.screen), QStringLiteral("Some entries have not reached the server yet. Sync first."));
    EXPECT_EQ(locked.state.phase(), Phase::locked);
}

} // namespace
} // namespace kelvora
