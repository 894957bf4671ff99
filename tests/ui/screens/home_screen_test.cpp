/*
 * Runs the home screen in a test harness with a scripted server and a clock the tests can set, and
 * checks what a user sees and presses. HomeFixture starts the app and signs in; a test then
 * prepares state through the database, the log or a refresh, calls show(), and finds widgets by
 * object name or type. Changes made after show() may reach the widgets later, so the tests wait
 * for them with settle(). The two picture tests skip the fixture and fill the harness inside a
 * callback.
 */
#include "ui/screens/home_screen.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "store/entry_log.h"
#include "sync/sync_scheduler.h"
#include "app/app_state.h"
#include "ui/elements.h"
#include "ui/screens/home_tile.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::resultOf;
using Json = nlohmann::ordered_json;

// Empty page that carries only a label, so that a test can tell which of the constructors passed
// to HomeScreen built the page on top of the stack.
class NamedPage : public QWidget
{
public:
    explicit NamedPage(QString what)
        : what(std::move(what))
    { }
    QString what;
};

// Signed-in app without a screen. Building the screen is left to show(), so that a test can first
// set up the state the screen should open with; home is null until then.
struct HomeFixture
{
    test::ScreenHarness screen;
    HomeScreen *home = nullptr;

    explicit HomeFixture(test::ScreenHarness::Options options = {})
        : screen(std::move(options))
    {
        screen.app().start();
        screen.app().signedIn("1234");
        resultOf(state().init());
    }

    AppState &state() { return screen.app().state(); }

    void show()
    {
        // The inner lambda runs on a later click, after show() has returned, so it captures the
        // pointer by value. The pointer must outlive the screen, which holds for the string
        // literals passed here.
        const auto named = [](const char *what) -> PageConstructor {
            return [what](AppState &) -> QWidget * { return new NamedPage(QString::fromLatin1(what)); };
        };
        home = new HomeScreen(state(), { .book = named("book"), .voyages = named("voyages"), .checks = named("checks"),
                                         .settings = named("settings"), .signInAgain = named("signIn") });
        screen.stack().setFirstPage(home, QStringLiteral("home"));
    }

    // Saves first and refreshes second, so that the refresh already finds the new package. A test
    // that has called show() still has to wait for the widgets to follow.
    void savePackage(const Json &package)
    {
        resultOf(state().services().db->savePackage(package.dump(), screen.app().now));
        resultOf(state().refresh());
    }

    // Logs one finished task as if it had happened `ago` seconds earlier, by moving the app's
    // clock back for the append and then restoring it. With 8 * 86400 the entry is 691200 seconds
    // old. The day field is the same for any `ago`, so only the clock sets the age.
    void appendOldEntry(std::int64_t ago)
    {
        const std::int64_t today = screen.app().now;
        screen.app().now = today - ago;
        resultOf(state().services().log->append({ .kind = "task.done",
                                                  .day = "2024-05-01",
                                                  .payload = { { "book", "deck" }, { "task", "1.1" } },
                                                  .bookVersion = "3" }));
        screen.app().now = today;
    }
};

// Follows one sync round from press to end. The held request keeps the round open long enough to
// look at both buttons, and the two pointers are read again after the state changes, so the test
// also relies on the buttons not being rebuilt when a round starts.
TEST(HomeScreen, BothSyncButtonsAreDisabledWhileARoundRuns)
{
    HomeFixture f;
    f.appendOldEntry(8 * 86400);
    // The entry went into the log behind the state's back, so stale() is checked only after a
    // refresh. Eight days is past the 7 days the stale banner speaks of.
    resultOf(f.state().refresh());
    ASSERT_TRUE(f.state().stale());
    f.show();
    auto *card = f.screen.find<QPushButton>(QStringLiteral("syncNow"));
    auto *banner = f.screen.find<QPushButton>(QStringLiteral("bannerNotSentSync"));
    ASSERT_TRUE(card && banner);
    EXPECT_TRUE(card->isEnabled());
    EXPECT_TRUE(banner->isEnabled());
    EXPECT_EQ(card->text(), QStringLiteral("Sync now"));

    // Must be set before the click; otherwise the round could finish before the disabled buttons
    // are seen.
    f.screen.app().fake.hold("GET", "/device");
    f.screen.click(QStringLiteral("bannerNotSentSync"));
    ASSERT_TRUE(f.screen.app().fake.awaitHeld());
    ASSERT_TRUE(f.screen.settle([&] { return !card->isEnabled(); }));
    EXPECT_FALSE(banner->isEnabled());
    EXPECT_EQ(card->text(), QStringLiteral("Syncing…"));
    // A press on a disabled button starts nothing more.
    f.screen.click(QStringLiteral("syncNow"));

    f.screen.app().fake.release();
    ASSERT_TRUE(f.screen.settle([&] { return card->isEnabled(); }));
    EXPECT_EQ(card->text(), QStringLiteral("Sync now"));
    // Two presses but one request: a second round would have asked for /device again.
    EXPECT_EQ(f.screen.app().fake.requestsTo("GET", "/device").size(), 1u);
    // The round sent the old entry: no more stale banner.
    EXPECT_TRUE(f.screen.settle([&] { return f.screen.find(QStringLiteral("bannerNotSentSync")) == nullptr; }));
}

// The badge must agree with the list it leads to, so malformed entries in the package add nothing
// to it.
TEST(HomeScreen, TheChecksBadgeCountsOnlyTheCardsOfTheChecksList)
{
    HomeFixture f;
    f.show();
    const QList<HomeTile *> tiles = f.home->findChildren<HomeTile *>();
    ASSERT_EQ(tiles.size(), 4);
    // Tiles are taken by position: 0 book, 1 voyages, 2 checks, 3 settings. The size check above
    // keeps the index in range, and a new or moved tile means changing these indexes here and in
    // the page-opening test.
    HomeTile *checks = tiles[2];
    EXPECT_EQ(checks->badge(), 0);
    // Six elements follow, but only the two objects are cards: the number, the string, the null
    // and the nested array are skipped, which gives 2. Later the whole value becomes a string,
    // which gives 0 and also drops the number from the accessible name.
    Json package = test::basePackage();
    package["checks"] = Json::array({ { { "id", 1 } }, 7, "x", nullptr, Json::array({ 1 }), { { "id", 2 } } });
    f.savePackage(package);
    ASSERT_TRUE(f.screen.settle([&] { return checks->badge() == 2; }));
    EXPECT_EQ(checks->accessibleName(), QStringLiteral("Marked for checking, 2"));
    package["checks"] = "none";
    f.savePackage(package);
    ASSERT_TRUE(f.screen.settle([&] { return checks->badge() == 0; }));
    EXPECT_EQ(checks->accessibleName(), QStringLiteral("Marked for checking"));
}

TEST(HomeScreen, TheCadetTileFollowsThePackage)
{
    HomeFixture f;
    f.show();
    EXPECT_EQ(f.screen.find(QStringLiteral("cadetName")), nullptr);
    // The company is a string where an object is expected; the tile must still appear with the
    // name.
    Json package = test::basePackage();
    package["cadet"] = { { "name", "Mari <b>Maasikas</b>" }, { "school", "EMERA" }, { "company", "not a map" } };
    f.savePackage(package);
    ASSERT_TRUE(f.screen.settle([&] { return f.screen.find(QStringLiteral("cadetName")) != nullptr; }));
    auto *name = f.screen.find<QLabel>(QStringLiteral("cadetName"));
    EXPECT_EQ(name->text(), QStringLiteral("Mari <b>Maasikas</b>"));
    // A QLabel guesses the format by default and would render the name's tags as bold text, so the
    // format has to be set explicitly.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

// One table drives the four tiles and the sign-in button, checking both the name on the stack and
// the page that was really built.
TEST(HomeScreen, TilesAndSignInButtonsOpenTheirPages)
{
    HomeFixture f;
    // The blocked flag has to be stored and refreshed before show(), so that the banner with the
    // sign-in button is there for the last case.
    resultOf(f.state().services().db->setMeta(std::string(meta::blocked), "1"));
    resultOf(f.state().refresh());
    f.show();
    const struct
    {
        int tile; // -1: the blocked banner's button
        const char *page;
        QString name;
    } cases[] = {
        { 0, "book", page_name::book },
        { 1, "voyages", page_name::voyages },
        { 2, "checks", page_name::checks },
        { 3, "settings", page_name::settings },
        { -1, "signIn", QStringLiteral("signIn") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        if (c.tile >= 0)
            QTest::mouseClick(f.home->findChildren<HomeTile *>()[c.tile], Qt::LeftButton);
        else
            f.screen.click(QStringLiteral("bannerBlockedSignIn"));
        ASSERT_EQ(f.screen.stack().depth(), 2);
        EXPECT_EQ(f.screen.stack().topName(), c.name);
        auto *page = dynamic_cast<NamedPage *>(f.screen.stack().top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->what, QString::fromLatin1(c.page));
        f.screen.stack().pop();
        // Each case expects a depth of exactly 2, so the stack must be back to the home page alone
        // before the next click.
        f.screen.settle([&] { return f.screen.stack().depth() == 1; });
    }
}

// The server's HTML body becomes part of the error line, and its tags must be shown as characters,
// not rendered.
TEST(HomeScreen, AProxysPageAsTheSyncErrorShowsAsPlainText)
{
    HomeFixture f;
    const std::string page = "<html><body><h1>Forbidden</h1><img src=\"file:///etc/passwd\"></body></html>";
    f.screen.app().fake.scriptAlways("GET", "/device", { .status = 403, .headers = { { "Content-Type", "text/html" } }, .body = page });
    f.show();
    resultOf(f.state().syncNow());
    ErrorText *line = nullptr;
    ASSERT_TRUE(f.screen.settle([&] {
        // Hidden error labels are passed over and the prefix picks the sync line, since the screen
        // may hold other ErrorText widgets.
        for (auto *error : f.home->findChildren<ErrorText *>())
            if (!error->isHidden() && error->text().startsWith(QStringLiteral("Sync failed: ")))
                line = error;
        return line != nullptr;
    }));
    EXPECT_TRUE(line->text().contains(QStringLiteral("<h1>Forbidden</h1>"))) << line->text().toStdString();
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

// Ordinary look: a full cadet tile and three checks, saved and refreshed before the screen is
// built. No page constructors are passed, because nothing is clicked.
TEST(HomeScreen, Pictures)
{
    test::expectScreenPictures(QStringLiteral("home"), [](test::ScreenHarness &screen) {
        screen.app().start();
        screen.app().signedIn("1234");
        Json package = test::basePackage();
        package["cadet"] = { { "name", "Mari Maasikas" }, { "school", "Eesti Mereakadeemia" },
                             { "company", { { "name", "Tallink Grupp" } } } };
        package["checks"] = Json::array({ { { "id", 1 } }, { { "id", 2 } }, { { "id", 3 } } });
        resultOf(screen.app().state().services().db->savePackage(package.dump(), screen.app().now));
        resultOf(screen.app().state().refresh());
        auto *home = new HomeScreen(screen.app().state());
        screen.stack().setFirstPage(home, QStringLiteral("home"));
    });
}

// Fills every banner and status line at once through showSnapshot(), without bringing the app into
// such a state. The error text is 208 characters long, so left(200) drops the last 8 and it ends
// in the middle of a word, inside an unclosed HTML comment.
TEST(HomeScreen, PicturesWithEveryBannerAndLine)
{
    test::expectScreenPictures(
        QStringLiteral("home-every-banner"),
        [](test::ScreenHarness &screen) {
            screen.app().start();
            auto *home = new HomeScreen(screen.app().state());
            screen.stack().setFirstPage(home, QStringLiteral("home"));
            // The refresh the window's locale scheduled comes first.
            QCoreApplication::processEvents();
            HomeSnapshot s;
            s.demo = s.updateRequired = s.blocked = s.released = s.signInAgain = s.stale = s.switching
                = s.leftoverRefused = s.storageFull = true;
            // Times are relative to the app's clock: the last sync an hour before it, the next try
            // five minutes after.
            s.lastSync = SyncSummary { .sent = 12, .checks = 2, .at = screen.app().now - 3600 };
            s.counts = { .unsent = 3, .checks = 2, .conflicts = 1 };
            s.evidenceWaiting = 2;
            s.evidenceNotSaved = 1;
            s.syncRunning = true;
            s.nextTry = QDateTime::fromSecsSinceEpoch(screen.app().now + 300);
            // A proxy's error page, cut to 200 characters as the client keeps it.
            s.syncError = QStringLiteral("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>"
                                         "<center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center>"
                                         "</body></html> <!-- a padding to disable MSIE and Chrome friendly error")
                              .left(200);
            s.cadet = CadetTile { QStringLiteral("Mari Maasikas"), QStringLiteral("Eesti Mereakadeemia · Tallink") };
            // The tile's badge is a field of its own, apart from counts.checks and
            // lastSync.checks, which are both 2 here; 12 shows a two-digit badge.
            s.checks = 12;
            home->showSnapshot(s);
        },
        1900);
}

} // namespace
} // namespace kelvora
