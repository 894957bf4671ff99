/*
 * Checks LogWatch, which rereads the entry log for a screen and tells the screen when new entries
 * are in place. The first tests hold its loads back behind gates, so that loads can finish out of
 * order, after the screen is deleted or after the watch is disposed. Later ones cover a failing
 * refresh, the refusal of new entries when the app is too old, and the labels of the local states.
 * The order of steps matters: a Host starts its first load in its constructor, and that load stays
 * open until its gate is opened.
 */
#include "ui/log_watch.h"

#include "app/app_state.h"
#include "db/app_database.h"
#include "db/sqlite.h"
#include "store/entry_log.h"
#include "support/app_fixture.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/page_stack.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

// Loads that end only when the test says so, in any order.
class Gates
{
public:
    // Gates are numbered in the order they are asked for, starting at 0. The promise is started at
    // once and stays unfinished, so whoever awaits its future is suspended.
    QFuture<void> next()
    {
        auto &promise = _promises.emplace_back(std::make_unique<QPromise<void>>());
        promise->start();
        return promise->future();
    }
    // Throws for an index that was never handed out. The events are run in several rounds because
    // one resumed step may post the event that the next one waits for; the fixed number keeps the
    // test from hanging.
    void open(std::size_t index)
    {
        _promises.at(index)->finish();
        // The watchers of the futures resume the awaiting loads from the event loop.
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }
    std::size_t count() const { return _promises.size(); }

private:
    std::vector<std::unique_ptr<QPromise<void>>> _promises;
};

// The host's extra loading: waits for its gate, then hands back what records that it ran.
QCoro::Task<LogWatch::Apply> loadAfter(QFuture<void> gate, std::shared_ptr<std::vector<std::size_t>> applied,
                                       std::size_t index)
{
    // The parameters are kept in the coroutine's own frame, so they stay valid while it waits,
    // even when the caller has long returned.
    co_await gate;
    // The returned step holds only the shared record and the number, nothing of the host, so
    // running it never reaches into a deleted screen.
    co_return [applied, index] { applied->push_back(index); };
}

// A screen that watches the log; it keeps nothing of the test's, so closing it mid-load
// leaves the test's records intact.
class Host : public QWidget
{
public:
    Host(AppState &app, Gates &gates, std::shared_ptr<std::vector<std::size_t>> applied)
        : watch(
              app, this, [this] { shown = watch.entries().size(); ++updates; },
              [&gates, applied] {
                  // The gate is taken first, so count() - 1 is the number of that same gate: 0 for
                  // the first load, 1 for the second.
                  QFuture<void> gate = gates.next();
                  return loadAfter(gate, applied, gates.count() - 1);
              })
    {
        // Starts the first load, which is why the tests find one gate right after the constructor.
        watch.start();
    }

    std::size_t shown = 0;
    int updates = 0;
    // Declared last, so the counters its callback writes to exist before it and outlive it.
    LogWatch watch;
};

class LogWatchTest : public ::testing::Test
{
protected:
    // Signs in and puts the package on the fake before init() runs, so every test starts from a
    // ready state with an empty log.
    LogWatchTest()
    {
        app.start();
        app.signedIn("2580");
        app.fake.setPackage(test::basePackage());
        resultOf(app.state().init());
    }

    void appendEntry()
    {
        resultOf(app.services().log->append(
            { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
    }

    test::AppFixture app;
    Gates gates;
    // Shared with the loads, so a load that ends late still has a valid record to write to.
    std::shared_ptr<std::vector<std::size_t>> applied = std::make_shared<std::vector<std::size_t>>();
};

TEST_F(LogWatchTest, OnlyTheNewestReloadReachesTheHost)
{
    Host host(app.state(), gates, applied);
    ASSERT_EQ(gates.count(), 1u);
    appendEntry();
    resultOf(app.state().refresh());
    // One change may cause more than one reload, so the test asks for at least two gates and works
    // out the newest.
    ASSERT_GE(gates.count(), 2u);
    const std::size_t newest = gates.count() - 1;

    // The newest load ends first and the older ones after it. With two gates, opening 1 updates
    // the host and opening 0 then changes nothing, neither the entries nor the applied record.
    gates.open(newest);
    EXPECT_EQ(host.shown, 1u);
    EXPECT_EQ(host.updates, 1);
    EXPECT_EQ(*applied, std::vector<std::size_t> { newest });
    for (std::size_t older = 0; older < newest; ++older)
        gates.open(older);
    EXPECT_EQ(host.shown, 1u);
    EXPECT_EQ(host.updates, 1);
    EXPECT_EQ(*applied, std::vector<std::size_t> { newest });
}

TEST_F(LogWatchTest, AHostClosedDuringAReloadIsNeverTouched)
{
    auto *host = new Host(app.state(), gates, applied);
    ASSERT_EQ(gates.count(), 1u);
    // The first load is still waiting at its gate here, so it resumes only after the host is gone.
    delete host;
    gates.open(0);
    EXPECT_TRUE(applied->empty());
    // Notifications after the close reach no watch.
    resultOf(app.state().refresh());
    // Still one gate: the refresh started no new load.
    EXPECT_EQ(gates.count(), 1u);
}

TEST_F(LogWatchTest, ADisposedWatchNeitherListensNorUpdates)
{
    Host host(app.state(), gates, applied);
    // Unlike in the test before, the host stays alive, so an update that slipped through would be
    // counted.
    host.watch.dispose();
    gates.open(0);
    EXPECT_EQ(host.updates, 0);
    resultOf(app.state().refresh());
    EXPECT_EQ(gates.count(), 1u);
}

TEST_F(LogWatchTest, AFailingRefreshAfterAFlowStillRereadsTheLog)
{
    int updates = 0;
    QWidget host;
    // This watch has no extra loading and is not started, so it updates only on the explicit calls
    // below.
    LogWatch watch(app.state(), &host, [&] { ++updates; });
    resultOf(watch.reloadLog());
    ASSERT_EQ(updates, 1);
    ASSERT_TRUE(watch.entries().empty());

    appendEntry();
    // A package row that is no JSON makes every refresh fail.
    resultOf(app.services().db->savePackage(test::basePackage().dump(), app.now));
    app.services().db->connection().exec(R"(UPDATE "package" SET "json" = 'not json')");
    EXPECT_ANY_THROW(resultOf(app.state().refresh()));
    // The same refresh that has just thrown runs inside this call, yet the call ends normally and
    // the new entry is read. That makes the second update.
    resultOf(watch.refreshAfterFlow());
    EXPECT_EQ(watch.entries().size(), 1u);
    EXPECT_EQ(updates, 2);
}

// Goes through the whole flow once for each language, with a fresh harness every time.
TEST(LogWatchScreenTest, AnUpdateNeededBlocksNewEntriesAndSendingGoesOn)
{
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("et") }) {
        SCOPED_TRACE(language.toStdString());
        test::ScreenHarness screen({ .language = language });
        test::AppFixture &app = screen.app();
        AppState &state = app.start();
        app.signedIn("2580");
        // The minimum version is set far above that of the app before init() runs, so the state
        // asks for an update.
        nlohmann::ordered_json package = test::basePackage();
        package["min_app_version"] = "99.0";
        app.fake.setPackage(package);
        resultOf(state.init());
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(state.unlock("2580"))));
        ASSERT_TRUE(state.updateRequired());

        auto *page = new QWidget;
        screen.stack().setFirstPage(page, QStringLiteral("book"));
        // The watch gets an empty callback, since only its refusal and its messages matter here.
        LogWatch watch(state, page, {});
        EXPECT_TRUE(watch.refuseIfUpdateNeeded());
        EXPECT_TRUE(screen.stack().messages()->isShowing());
        EXPECT_EQ(screen.stack().messages()->text(),
                  language == QLatin1String("et")
                      ? QStringLiteral("Uuenda äppi. Saatmine töötab, uued kanded vajavad uut versiooni.")
                      : QStringLiteral("Update the app. Sending works, new entries need the new version."));

        // An entry made before the update was asked for still goes to the server.
        resultOf(app.services().log->append(
            { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
        resultOf(state.syncNow());
        // The one entry has reached the chain kept for this device, and none is left unsent.
        EXPECT_EQ(app.fake.chain(*app.services().db->getMeta("device_uuid")).lastSeq(), 1);
        EXPECT_EQ(app.services().log->counts().unsent, 0);

        // A new message takes the place of the refusal that is still showing.
        watch.showMessage(QStringLiteral("Saved"));
        EXPECT_EQ(screen.stack().messages()->text(), QStringLiteral("Saved"));
    }
}

// The counterpart of the test above: without a minimum version the call returns false and leaves
// the message bar hidden.
TEST(LogWatchScreenTest, NoUpdateNeededRefusesNothing)
{
    test::ScreenHarness screen;
    AppState &state = screen.app().start();
    resultOf(state.init());
    auto *page = new QWidget;
    screen.stack().setFirstPage(page, QStringLiteral("book"));
    LogWatch watch(state, page, {});
    EXPECT_FALSE(watch.refuseIfUpdateNeeded());
    EXPECT_FALSE(screen.stack().messages()->isShowing());
}

// A state that is not known gets the label of "sent". That holds for the empty state and for
// "Waiting", since the comparison heeds capitals.
TEST(LocalLabelTest, EachLocalStateHasItsLabel)
{
    const AppLocalizationsEn en;
    const AppLocalizationsEt et;
    const struct
    {
        const char *state;
        const char *english;
        const char *estonian;
    } cases[] = {
        { "waiting", "on this device – waiting", "selles seadmes – ootab saatmist" },
        { "check", "on this device – check", "selles seadmes – kontrollimisel" },
        { "pending", "on this device – pending", "selles seadmes – ootel" },
        { "sent", "on this device – sent", "selles seadmes – saadetud" },
        { "", "on this device – sent", "selles seadmes – saadetud" },
        { "Waiting", "on this device – sent", "selles seadmes – saadetud" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(localLabel(en, c.state), QString::fromUtf8(c.english));
        EXPECT_EQ(localLabel(et, c.state), QString::fromUtf8(c.estonian));
    }
}

} // namespace
} // namespace kelvora
