/*
 * Tests the settings page for an account that is signed in, unlocked and synced against a fake web
 * service. The fixture brings the state to phase home and opens the page over a plain first page.
 * Tests then prepare entries, photos or scripted answers, press the page's buttons and read the
 * outcome by object name. Order matters: the data and the scripted answers must be in place before
 * the press that uses them, and each result is settled for before it is read.
 */
#include "ui/screens/settings_screen.h"

#include "db/app_database.h"
#include "evidence/evidence_store.h"
#include "security/pin_guard.h"
#include "store/entry_log.h"
#include "sync/evidence_sync.h"
#include "app/app_state.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "support/base_package.h"
#include "support/fake_desktop.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/screens/home_fixed_zone.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

// The fixture both saves this PIN and unlocks with it, so the tests know the right old PIN.
const QString kPin = QStringLiteral("2580");

struct SettingsFixture
{
    // Declared before the harness, so the zone is in place before anything formats a time and
    // stays until the harness is gone. The lock-out texts below rely on UTC.
    test::FixedZone zone { "UTC" };
    test::ScreenHarness screen;
    // The page of the latest open(). After close() it must not be used until open() has run again.
    SettingsScreen *page = nullptr;

    // The order is fixed: init() needs the stored PIN in order to start locked, and the package
    // must be on the fake service before unlock(), which ends with a sync. Waiting for the
    // evidence sync then leaves nothing running that could disturb a test.
    explicit SettingsFixture(test::ScreenHarness::Options options = {})
        : screen(std::move(options))
    {
        test::AppFixture &app = screen.app();
        app.start();
        app.signedIn(kPin.toStdString());
        app.fake.setPackage(test::basePackage());
        resultOf(state().init());
        EXPECT_TRUE(std::holds_alternative<PinOk>(resultOf(state().unlock(kPin.toStdString()))));
        resultOf(app.services().evidenceSync->idle());
        // Stands in for home, so that closing the settings page has a page to return to.
        screen.stack().setFirstPage(new QWidget, QStringLiteral("home"));
        open();
    }

    AppState &state() { return screen.app().state(); }

    void open()
    {
        page = new SettingsScreen(state());
        screen.stack().push(page, page_name::settings);
    }

    // Returns only when the first page is alone on the stack, so a following open() starts from
    // the same depth as the constructor did.
    void close()
    {
        screen.stack().pop();
        screen.settle([&] { return screen.stack().depth() == 1; });
    }

    // Leaves one unsent entry. It is written directly to the log, past the state, so refresh() is
    // needed before the page can know of it.
    void appendEntry()
    {
        resultOf(state().services().log->append(
            { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
        resultOf(state().refresh());
    }

    // Leaves one photo of the user's own on task 1.1, stamped with the test's clock, and refreshes
    // the state for the same reason as appendEntry().
    void addPhoto()
    {
        resultOf(state().services().evidence->addOwn(
            "deck", "3", "the winch",
            { .kind = "photo", .mime = "image/jpeg", .bytes = QByteArray("\xff\xd8\xff photo", 10), .takenAt = screen.app().timeline.now() },
            "1.1"));
        resultOf(state().refresh());
    }

    void fillPin(const QString &old, const QString &pin, const QString &repeat)
    {
        for (const auto &[key, text] : { std::pair { QStringLiteral("oldPin"), old }, { QStringLiteral("newPin"), pin },
                                         { QStringLiteral("pinAgain"), repeat } }) {
            // type() adds to what is there, and a refused form may keep its text, so each field is
            // emptied first.
            screen.find<QLineEdit>(key)->clear();
            screen.type(key, text);
        }
    }

    // The named widget only wraps the button, so the click has to be sent to the button inside it.
    void pressSave() { QTest::mouseClick(screen.find<BusyButton>(QStringLiteral("pinSave"))->button(), Qt::LeftButton); }

    bool pinIdle() { return !screen.find<BusyButton>(QStringLiteral("pinSave"))->isBusy(); }

    // Does one whole round: fill, press, wait for the check, read the error. An empty result means
    // that no error is shown.
    QString savePin(const QString &old, const QString &pin, const QString &repeat)
    {
        fillPin(old, pin, repeat);
        pressSave();
        EXPECT_TRUE(screen.settle([&] { return pinIdle(); }));
        auto *error = screen.find<ErrorText>(QStringLiteral("pinError"));
        return error ? error->text() : QString();
    }

    // Empty when there is no such label, so tests can compare absent and present texts alike.
    QString shown(const QString &key)
    {
        auto *label = screen.find<QLabel>(key);
        return label ? label->text() : QString();
    }
};

TEST(SettingsPin, RefusedFormsCountNoTryAndWrongPinsCountDownToTheLockOut)
{
    SettingsFixture f;
    // The longest PIN accepted. With one more digit it must be refused for its length, so these
    // fields, unlike those of the set-PIN page, let a thirteenth digit in. With a repeat that
    // differs in the last digit it passes the length rule and fails on the repeat.
    const QString twelve = QStringLiteral("123456789012");
    // The steps share one fixture and depend on their order. The first four already carry the
    // wrong old PIN 1111, yet the fifth still reports 4 tries left, so the form's own rules are
    // checked before the old PIN and cost no try.
    const struct
    {
        const char *name;
        QString old;
        QString pin;
        QString repeat;
        QString error;
    } steps[] = {
        { "3 digits", QStringLiteral("1111"), QStringLiteral("123"), QStringLiteral("123"),
          QStringLiteral("The PIN must be 4 to 12 digits.") },
        { "13 digits", QStringLiteral("1111"), twelve + u'3', twelve + u'3', QStringLiteral("The PIN must be 4 to 12 digits.") },
        { "a letter", QStringLiteral("1111"), QStringLiteral("12a4"), QStringLiteral("12a4"),
          QStringLiteral("The PIN must be 4 to 12 digits.") },
        { "different repeat", QStringLiteral("1111"), twelve, QStringLiteral("123456789013"),
          QStringLiteral("The two PINs are different.") },
        { "first wrong PIN", QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"),
          QStringLiteral("Wrong PIN. 4 tries left.") },
        { "second", QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"), QStringLiteral("Wrong PIN. 3 tries left.") },
        { "third", QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"), QStringLiteral("Wrong PIN. 2 tries left.") },
        { "fourth", QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"), QStringLiteral("Wrong PIN. 1 try left.") },
        // 1714550400 is 08:00 UTC; the lock-out lasts 900 s.
        { "fifth", QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"),
          QStringLiteral("Too many wrong PINs. Try again at 08:15.") },
        { "the right PIN during the lock-out", kPin, QStringLiteral("4321"), QStringLiteral("4321"),
          QStringLiteral("Too many wrong PINs. Try again at 08:15.") },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(f.savePin(step.old, step.pin, step.repeat), step.error);
        // No refused step may claim that the PIN was changed.
        EXPECT_EQ(f.screen.find(QStringLiteral("pinChanged")), nullptr);
    }
    // The old PIN still opens the lock once the lock-out has run out.
    f.screen.app().now += 901;
    // The clock has moved 901 seconds, one past the end of the lock-out. The old PIN being right
    // also shows that none of the refused steps stored 4321.
    EXPECT_EQ(resultOf(f.state().services().pinGuard->check(kPin.toStdString())), PinCheck(pinOk));
}

TEST(SettingsPin, ARightOldPinStoresTheNewOneAndEmptiesTheFields)
{
    SettingsFixture f({ .language = QStringLiteral("et") });
    EXPECT_EQ(f.savePin(kPin, QStringLiteral("97531"), QStringLiteral("97531")), QString());
    EXPECT_EQ(f.shown(QStringLiteral("pinChanged")), QStringLiteral("PIN on muudetud."));
    // The PINs must not stay in the fields after they have been used.
    for (const char *key : { "oldPin", "newPin", "pinAgain" })
        EXPECT_EQ(f.screen.find<QLineEdit>(QString::fromLatin1(key))->text(), QString()) << key;
    PinGuard &guard = *f.state().services().pinGuard;
    // Asks the guard directly, so the proof does not rest on what the page says.
    EXPECT_EQ(resultOf(guard.check("97531")), PinCheck(pinOk));
    // The next press clears the note.
    EXPECT_EQ(f.savePin(QString(), QStringLiteral("1"), QStringLiteral("1")),
              QStringLiteral("PIN peab olema 4 kuni 12 numbrit."));
    EXPECT_EQ(f.screen.find(QStringLiteral("pinChanged")), nullptr);
}

TEST(SettingsPin, ASecondPressWhileCheckingCountsNoSecondTry)
{
    SettingsFixture f;
    f.fillPin(QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321"));
    f.pressSave();
    // The event loop does not turn between the two clicks by the test's own doing, so Return and
    // the second click arrive while the first check is still pending.
    f.screen.press(QStringLiteral("pinAgain"), Qt::Key_Return);
    f.pressSave();
    ASSERT_TRUE(f.screen.settle([&] { return f.pinIdle(); }));
    EXPECT_EQ(f.shown(QStringLiteral("pinError")), QStringLiteral("Wrong PIN. 4 tries left."));
    // The count is the proof: one try was spent above, leaving 4, and this one leaves 3. Had the
    // extra presses counted, the number would be lower.
    EXPECT_EQ(f.savePin(QStringLiteral("1111"), QStringLiteral("4321"), QStringLiteral("4321")),
              QStringLiteral("Wrong PIN. 3 tries left."));
}

TEST(SettingsMove, EachOutcomeShowsItsText)
{
    // The service cuts the connection without answering, which is how the client sees a lost
    // network.
    const auto dropped = [] {
        FakeAnswer answer;
        answer.drop = true;
        return answer;
    };
    const struct
    {
        const char *name;
        // A plain function pointer, so these lambdas cannot capture; everything they need comes
        // through the fixture.
        void (*prepare)(SettingsFixture &);
        // The method and path, parted by a blank, with the answer to give. Empty when the prepared
        // data alone brings about the outcome.
        std::optional<std::pair<std::string, FakeAnswer>> answer;
        QString text;
    } cases[] = {
        { "an entry in conflict",
          [](SettingsFixture &f) {
              f.appendEntry();
              // The entry just appended is the last in the log, so its uuid is the one to mark.
              const std::string uuid = f.state().services().log->all().back().uuid;
              resultOf(f.state().services().log->markConflicts({ uuid }));
          },
          std::nullopt, QStringLiteral("Some entries were refused by the server. Ask your school.") },
        { "a photo the server has no room for",
          [](SettingsFixture &f) {
              // Set before the photo is added, so that no sync can send it in between.
              f.screen.app().fake.setEvidenceRoom(false);
              f.addPhoto();
          },
          std::nullopt,
          QStringLiteral("Some photos or videos are not sent yet. Sync on Wi-Fi first, or allow videos over mobile data above.") },
        { "no connection", [](SettingsFixture &f) { f.appendEntry(); }, std::pair { std::string("GET /device"), dropped() },
          QStringLiteral("No connection. Try again.") },
        { "a server error", [](SettingsFixture &f) { f.appendEntry(); },
          std::pair { std::string("GET /device"), FakeAnswer::error(500, "<html>down</html>") },
          QStringLiteral("Sync did not finish. Try again.") },
        { "an entry never acknowledged", [](SettingsFixture &f) { f.appendEntry(); },
          std::pair { std::string("POST /entries"), FakeAnswer::json(200, { { "acked", nlohmann::ordered_json::array() },
                                                                            { "results", nlohmann::ordered_json::object() },
                                                                            { "conflicts", nlohmann::ordered_json::array() } }) },
          QStringLiteral("Some entries could not be sent. Connect to the internet and try again.") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        // Runs before the answers are scripted, so the preparation still meets a service that
        // behaves normally.
        c.prepare(f);
        // The table's answer only selects this branch. The real one must name the device, whose
        // uuid is known only once the fixture has signed in. The answer is valid but acknowledges
        // nothing, so the entry stays unsent.
        if (c.answer && c.answer->first == "POST /entries") {
            // Answered as the service would, with this device, but acknowledging nothing.
            const std::string id = *f.state().services().db->getMeta("device_uuid");
            f.screen.app().fake.scriptAlways(
                "POST", "/entries",
                FakeAnswer::json(200, { { "acked", nlohmann::ordered_json::array() },
                                        { "results", nlohmann::ordered_json::object() },
                                        { "conflicts", nlohmann::ordered_json::array() },
                                        { "device", { { "uuid", id }, { "status", "active" }, { "last_seq", 0 }, { "last_hash", nullptr } } } }));
        } else if (c.answer) {
            // Splits at the first blank: "GET /device" has it at index 3, giving "GET" and
            // "/device".
            const std::size_t blank = c.answer->first.find(' ');
            f.screen.app().fake.scriptAlways(c.answer->first.substr(0, blank), c.answer->first.substr(blank + 1),
                                             c.answer->second);
        }
        f.screen.click(QStringLiteral("moveStart"));
        // Not waited for: the dialog is open by the time the click returns.
        ASSERT_EQ(f.screen.openDialogs().size(), 1u);
        f.screen.answerDialog(QStringLiteral("moveContinue"));
        ASSERT_TRUE(f.screen.settle([&] { return f.screen.find(QStringLiteral("moveError")) != nullptr; }));
        EXPECT_EQ(f.shown(QStringLiteral("moveError")), c.text);
        // A move that fails leaves the account in use on this device, and the button is free for
        // another try.
        EXPECT_EQ(f.state().phase(), Phase::home);
        EXPECT_TRUE(f.screen.find<QPushButton>(QStringLiteral("moveStart"))->isEnabled());
        // Cancelling keeps the earlier outcome and changes nothing.
        f.screen.click(QStringLiteral("moveStart"));
        // The second dialog is cancelled, so no new move starts and the text has no reason to
        // change.
        f.screen.answerDialog(QStringLiteral("moveCancel"));
        ASSERT_TRUE(f.screen.settle([&] { return f.screen.openDialogs().empty(); }));
        EXPECT_EQ(f.shown(QStringLiteral("moveError")), c.text);
    }
}

TEST(SettingsMove, ADoneMoveLeavesForTheMovedPhase)
{
    SettingsFixture f;
    f.screen.click(QStringLiteral("moveStart"));
    f.screen.answerDialog(QStringLiteral("moveContinue"));
    // The state leaves home only when the move has gone through, in contrast to the outcomes
    // above.
    ASSERT_TRUE(f.screen.settle([&] { return f.state().phase() == Phase::moved; }));
    EXPECT_EQ(f.screen.find(QStringLiteral("moveError")), nullptr);
}

TEST(SettingsMove, MoveAndSignOutStayDisabledWhileMovingAlsoOnAReopenedPage)
{
    SettingsFixture f;
    // Something to send, so that the move is in its "Sending entries…" step while the service is
    // held.
    f.appendEntry();
    // Keeps the move unfinished for as long as the test needs; it goes on at release().
    f.screen.app().fake.hold("GET", "/device");
    f.screen.click(QStringLiteral("moveStart"));
    f.screen.answerDialog(QStringLiteral("moveContinue"));
    ASSERT_TRUE(f.screen.app().fake.awaitHeld());
    // Finds the widgets by name on every call, so the same check works for the page that is closed
    // and for the one opened after it.
    const auto disabled = [&] {
        return !f.screen.find<QPushButton>(QStringLiteral("moveStart"))->isEnabled()
            && !f.screen.find<QPushButton>(QStringLiteral("signOut"))->isEnabled()
            && f.shown(QStringLiteral("moveProgress")) == QStringLiteral("Sending entries…");
    };
    ASSERT_TRUE(f.screen.settle(disabled));
    // Only the two actions that would clash with the move are blocked; the other settings stay
    // usable.
    EXPECT_TRUE(f.screen.find<QWidget>(QStringLiteral("videosOnMobile"))->isEnabled());
    f.close();
    f.open();
    // Checked without settling: the new page must take the running move from the state as it is
    // built, and not wait for the next change.
    EXPECT_TRUE(disabled());
    // A press on the disabled buttons starts nothing.
    f.screen.click(QStringLiteral("signOut"));
    EXPECT_TRUE(f.screen.openDialogs().empty());

    f.screen.app().fake.release();
    // The state ends the move first and the page follows, so the two are waited for one after the
    // other.
    ASSERT_TRUE(f.screen.settle([&] { return !f.state().moving(); }));
    ASSERT_TRUE(f.screen.settle([&] { return f.screen.find<QPushButton>(QStringLiteral("moveStart"))->isEnabled(); }));
    EXPECT_TRUE(f.screen.find<QPushButton>(QStringLiteral("signOut"))->isEnabled());
    EXPECT_EQ(f.screen.find(QStringLiteral("moveProgress")), nullptr);
    // The outcome belonged to the page that was closed.
    EXPECT_EQ(f.screen.find(QStringLiteral("moveError")), nullptr);
}

TEST(SettingsSignOut, ARefusalSaysWhatIsUnsent)
{
    // Entries and photos are refused with different texts, because the user has to do different
    // things about them. Each case leaves just one kind unsent.
    const struct
    {
        const char *name;
        void (*prepare)(SettingsFixture &);
        QString text;
    } cases[] = {
        { "an unsent entry", [](SettingsFixture &f) { f.appendEntry(); },
          QStringLiteral("Some entries have not reached the server yet. Sync first.") },
        { "an unsent photo",
          [](SettingsFixture &f) {
              f.screen.app().fake.setEvidenceRoom(false);
              f.addPhoto();
          },
          QStringLiteral("Some photos or videos are not sent yet: sync on Wi-Fi first.") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        c.prepare(f);
        f.screen.click(QStringLiteral("signOut"));
        ASSERT_TRUE(f.screen.settle([&] { return f.screen.find(QStringLiteral("signOutError")) != nullptr; }));
        EXPECT_EQ(f.shown(QStringLiteral("signOutError")), c.text);
        // A refused sign-out must leave the account and its unsent data where they are.
        EXPECT_EQ(f.state().phase(), Phase::home);
    }
}

TEST(SettingsSignOut, AClearedAccountGoesToSignIn)
{
    SettingsFixture f;
    f.screen.click(QStringLiteral("signOut"));
    // Nothing is unsent after the fixture's own sync, so the sign-out goes through without a
    // refusal.
    ASSERT_TRUE(f.screen.settle([&] { return f.state().phase() == Phase::signIn; }));
    EXPECT_EQ(f.screen.find(QStringLiteral("signOutError")), nullptr);
}

TEST(SettingsAbout, TheManualOpensThroughTheDesktop)
{
    SettingsFixture f({ .language = QStringLiteral("et") });
    // Sets the language in the state as well as in the harness, since the expected link carries
    // "et".
    resultOf(f.state().setLanguage("et"));
    auto desktop = std::make_shared<test::FakeDesktop>();
    // Replaces the opener before the click, so the link is recorded and no browser starts. The
    // opener is given the shared pointer to the desktop that records it.
    f.state().services().links = desktop->opener(desktop);
    f.screen.click(QStringLiteral("userManual"));
    ASSERT_TRUE(f.screen.settle([&] { return !desktop->launched.empty(); }));
    // Built from the base address of the running services, which for the fixture is the fake
    // service's and not a fixed one.
    EXPECT_EQ(desktop->launched.front(), QUrl(manualUrl(QString::fromStdString(f.state().services().baseUrl), u"et")));
    EXPECT_EQ(f.screen.find<QPushButton>(QStringLiteral("userManual"))->text(), QStringLiteral("Kasutusjuhend"));
}

TEST(SettingsScreen, Pictures)
{
    test::expectScreenPictures(
        QStringLiteral("settings"),
        [](test::ScreenHarness &screen) {
            screen.app().start();
            screen.app().signedIn("2580");
            resultOf(screen.app().state().init());
            // The harness passed in decides the language of the picture, and the state is made to
            // agree with it.
            resultOf(screen.app().state().setLanguage(screen.l10n().localeName().toStdString()));
            // The page stands alone as the first page, and the state is not unlocked: the picture
            // needs only the layout and the texts.
            screen.stack().setFirstPage(new SettingsScreen(screen.app().state()), page_name::settings);
        },
        1300);
}

} // namespace
} // namespace kelvora
