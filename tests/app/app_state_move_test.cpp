/*
 * Checks the two ways an account leaves a device: signing out and moving to a new phone. Both
 * refuse while entries or files have not reached the server, and a refusal keeps the data, the
 * phase and a running scheduler. Sign-out keeps the device id and the language; a move syncs,
 * releases the device on the server unless it is blocked there, and wipes the settings down to the
 * language. Tests bring a fixture to the home screen, leave work behind or script answers, then
 * compare log, meta table and recorded requests.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "db/sqlite.h"
#include "store/entry_log.h"
#include "api/offline_api.h"
#include "evidence/evidence_store.h"
#include "sync/evidence_sync.h"
#include "sync/sync_runner.h"
#include "sync/sync_scheduler.h"
#include "support/app_fixture.h"
#include "support/base_package.h"
#include "support/task_result.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

// Sorted by key, so two lists can be compared directly, whatever the order of insertion.
std::vector<std::string> metaKeys(AppDatabase &db)
{
    std::vector<std::string> keys;
    sql::Statement reading = db.connection().prepare(R"(SELECT "key" FROM "meta" ORDER BY "key")");
    while (reading.step())
        keys.push_back(reading.text(0));
    return keys;
}

// A signed-in device on the home screen whose first sync has ended.
class AccountTest : public ::testing::Test
{
protected:
    // The assertion sits in startHome because ASSERT_TRUE returns from its function and cannot be
    // used in a constructor.
    AccountTest() { startHome(app); }

    // Static and given its fixture, so that tests running a table can build a fresh one for each
    // case. The e-mail is stored so that tests can later see it gone. The final wait lets the
    // evidence loop started by the unlock come to rest, so its requests do not mix with those of
    // the test.
    static void startHome(test::AppFixture &fixture)
    {
        fixture.start();
        fixture.signedIn("2580");
        fixture.fake.setPackage(test::basePackage());
        resultOf(fixture.services().db->setMeta(std::string(meta::cadetEmail), "cadet@example.org"));
        resultOf(fixture.state().init());
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(fixture.state().unlock("2580"))));
        resultOf(fixture.services().evidenceSync->idle());
    }

    AppState &state() { return app.state(); }
    AppDatabase &db() { return *app.services().db; }
    // Needs the id to be present. A move removes it, so a test that wants it afterwards reads it
    // first.
    std::string device() { return *db().getMeta(meta::deviceUuid); }
    QString evidenceDir() const { return app.supportDir() + QStringLiteral("/evidence"); }

    static std::string appendEntryTo(test::AppFixture &fixture)
    {
        const nlohmann::ordered_json entry = resultOf(fixture.services().log->append(
            { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
        return entry.at("uuid").get<std::string>();
    }

    static std::string addPhotoTo(test::AppFixture &fixture)
    {
        return resultOf(fixture.services().evidence->addOwn(
            "deck", "3", "the winch",
            { .kind = "photo", .mime = "image/jpeg", .bytes = QByteArray("\xff\xd8\xff photo", 10), .takenAt = fixture.timeline.now() },
            "1.1"));
    }

    // A sync through the scheduler: it reaches the server only while the scheduler runs.
    static bool schedulerSyncs(test::AppFixture &fixture)
    {
        // Scripts go first, so a failure left by the test cannot answer, and the record is emptied
        // so that a GET /device found below comes from this sync. Both are lost to the caller:
        // checks on earlier requests must come before this helper.
        fixture.fake.clearScripts();
        fixture.fake.clearRequests();
        resultOf(fixture.state().syncNow());
        return !fixture.fake.requestsTo("GET", "/device").empty();
    }

    // Everything on the server: one entry and one photo, both sent.
    void sentEverything()
    {
        // The order matters: the sync sends both log entries, the idle wait and the extra pass
        // bring the file across, and the last sync sends what the pass may have added to the log.
        // canClear then confirms that nothing stands in the way of a sign-out or move.
        appendEntryTo(app);
        addPhotoTo(app);
        resultOf(state().syncNow());
        resultOf(app.services().evidenceSync->idle());
        resultOf(app.services().evidenceSync->runOnce(false));
        resultOf(state().syncNow());
        ASSERT_TRUE(app.services().log->canClear());
    }

    test::AppFixture app;
};

TEST_F(AccountTest, SignOutRefusesWhileAnythingIsUnsent)
{
    const struct
    {
        const char *name;
        void (*leave)(test::AppFixture &);
    } cases[] = {
        { "an unsent entry", [](test::AppFixture &fixture) { appendEntryTo(fixture); } },
        { "an entry in conflict",
          [](test::AppFixture &fixture) { resultOf(fixture.services().log->markConflicts({ appendEntryTo(fixture) })); } },
        { "own evidence not uploaded",
          [](test::AppFixture &fixture) {
              // Marking every entry as acknowledged leaves the missing upload as the one reason to
              // refuse.
              addPhotoTo(fixture);
              std::vector<std::string> uuids;
              for (const StoredEntry &entry : fixture.services().log->all())
                  uuids.push_back(entry.uuid);
              resultOf(fixture.services().log->markAcked(uuids));
          } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startHome(fixture);
        // Nothing reaches the server from here on, so what is unsent stays unsent.
        fixture.fake.scriptAlways("GET", "/device", FakeAnswer::error(500, "down"));
        c.leave(fixture);
        // Taken after the case has left its work, so an equal count afterwards shows that the
        // refusal removed no entry.
        const std::size_t entries = fixture.services().log->all().size();

        EXPECT_FALSE(resultOf(fixture.state().signOut()));
        EXPECT_EQ(fixture.state().phase(), Phase::home);
        EXPECT_EQ(fixture.services().log->all().size(), entries);
        EXPECT_TRUE(fixture.services().db->getMeta(meta::token).has_value());
        EXPECT_FALSE(fixture.state().moving());
        EXPECT_TRUE(schedulerSyncs(fixture));
    }
}

TEST_F(AccountTest, SignOutClearsTheAccountAndDeletesTheEvidenceFiles)
{
    sentEverything();
    // Files have to exist beforehand, or their absence after the sign-out would show nothing. The
    // same holds for the printout below.
    ASSERT_FALSE(QDir(evidenceDir()).isEmpty());
    ASSERT_TRUE(QDir().mkpath(app.dir.path() + QStringLiteral("/tmp")));
    const QString printouts = app.services().folders.printoutDir();
    ASSERT_TRUE(QDir().mkpath(printouts));
    QFile printout(printouts + QStringLiteral("/record-book-deck.html"));
    ASSERT_TRUE(printout.open(QIODevice::WriteOnly));
    printout.close();
    const std::string id = device();

    ASSERT_TRUE(resultOf(state().signOut()));
    EXPECT_EQ(state().phase(), Phase::signIn);
    EXPECT_FALSE(QDir(evidenceDir()).exists());
    EXPECT_FALSE(QFile::exists(printout.fileName()));
    EXPECT_TRUE(app.services().log->all().empty());
    EXPECT_EQ(db().getMeta(meta::token), std::nullopt);
    EXPECT_EQ(state().cadetEmail(), std::nullopt);
    EXPECT_FALSE(state().package().has_value());
    // The device id survives: a later sign-in continues the same chain.
    EXPECT_EQ(db().getMeta(meta::deviceUuid), id);
    EXPECT_EQ(db().getMeta(meta::registeredUuid), id);
    EXPECT_EQ(db().getMeta(meta::lang), "en");
    // The scheduler has stopped: syncNow ends without asking the server.
    EXPECT_FALSE(schedulerSyncs(app));
}

TEST_F(AccountTest, SignOutDuringARoundDeletesNothing)
{
    // The entry is sent first, so nothing is unsent and the running round is what makes the
    // sign-out refuse.
    appendEntryTo(app);
    resultOf(state().syncNow());
    app.fake.hold("GET", "/device");
    QCoro::Task<std::optional<SyncSummary>> round = app.services().runner->run(false);
    // From here the request has reached the server and waits for its answer, so the sign-out
    // surely falls inside the round. The answer must be released before the round is awaited, or
    // the round could not end.
    ASSERT_TRUE(app.fake.awaitHeld());
    EXPECT_FALSE(resultOf(state().signOut()));
    app.fake.release();
    resultOf(std::move(round));
    EXPECT_EQ(app.services().log->all().size(), 1u);
    EXPECT_TRUE(db().getMeta(meta::token).has_value());
    EXPECT_TRUE(schedulerSyncs(app));
}

TEST_F(AccountTest, AMoveReleasesTheDeviceAndWipesAllButTheLanguage)
{
    sentEverything();
    resultOf(db().setMeta(std::string(meta::biometrics), "1"));
    const std::string id = device();

    EXPECT_EQ(resultOf(state().moveToNewPhone()), MoveOutcome::done);
    EXPECT_EQ(state().phase(), Phase::moved);
    EXPECT_EQ(metaKeys(db()), std::vector<std::string> { "lang" });
    EXPECT_TRUE(app.services().log->all().empty());
    EXPECT_FALSE(QDir(evidenceDir()).exists());
    EXPECT_EQ(app.fake.chain(id).status, "switching");
    ASSERT_EQ(app.fake.requestsTo("POST", "/device/release").size(), 1u);
    EXPECT_FALSE(state().busy());
    EXPECT_FALSE(state().moving());
    EXPECT_EQ(state().cadetEmail(), std::nullopt);
    EXPECT_FALSE(state().biometricsEnabled());
    EXPECT_FALSE(schedulerSyncs(app));
}

// Each case names what stands in the way, the outcome and how often GET /device is asked, which
// counts the sync rounds. A release answered 409 with not_synced earns one more round, hence 2; a
// 409 with another code ends the move after 1. Of these cases, the 401 alone sets signInAgain.
TEST_F(AccountTest, AFailedMoveLeavesTheDataAndSyncsOn)
{
    // A dropped answer closes the connection without a reply, which the move reports as network
    // rather than failed.
    const auto dropped = [] {
        FakeAnswer answer;
        answer.drop = true;
        return answer;
    };
    const struct
    {
        const char *name;
        void (*prepare)(test::AppFixture &);
        std::vector<std::pair<std::string, FakeAnswer>> answers; // POST routes first
        MoveOutcome outcome;
        std::size_t deviceAsks;
        bool signInAgain;
    } cases[] = {
        { "an entry the server never acknowledges", [](test::AppFixture &fixture) { appendEntryTo(fixture); }, {},
          MoveOutcome::notSent, 1, false },
        { "an entry in conflict",
          [](test::AppFixture &fixture) { resultOf(fixture.services().log->markConflicts({ appendEntryTo(fixture) })); },
          {}, MoveOutcome::refused, 1, false },
        { "a photo the server has no room for",
          [](test::AppFixture &fixture) {
              // With no room the photo's entry can still be sent but its file cannot, which
              // separates filesNotSent from notSent.
              fixture.fake.setEvidenceRoom(false);
              addPhotoTo(fixture);
          },
          {}, MoveOutcome::filesNotSent, 1, false },
        { "no connection", [](test::AppFixture &fixture) { appendEntryTo(fixture); }, { { "GET /device", dropped() } },
          MoveOutcome::network, 1, false },
        { "a server error", [](test::AppFixture &fixture) { appendEntryTo(fixture); },
          { { "GET /device", FakeAnswer::error(500, "down") } }, MoveOutcome::failed, 1, false },
        { "a refused token", [](test::AppFixture &fixture) { appendEntryTo(fixture); },
          { { "GET /device", FakeAnswer::error(401, "expired") } }, MoveOutcome::failed, 1, true },
        { "another refusal", [](test::AppFixture &fixture) { appendEntryTo(fixture); },
          { { "GET /device", FakeAnswer::error(403, "not allowed", "forbidden") } }, MoveOutcome::failed, 1, false },
        { "a release the server never takes", [](test::AppFixture &) {},
          { { "POST /device/release", FakeAnswer::error(409, "Not every entry has reached the server.", "not_synced") } },
          MoveOutcome::failed, 2, false },
        { "a release answered with no connection", [](test::AppFixture &) {},
          { { "POST /device/release", dropped() } }, MoveOutcome::network, 1, false },
        { "a release refused otherwise", [](test::AppFixture &) {},
          { { "POST /device/release", FakeAnswer::error(409, "Busy.", "other") } }, MoveOutcome::failed, 1, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startHome(fixture);
        c.prepare(fixture);
        const std::string id = *fixture.services().db->getMeta(meta::deviceUuid);
        // Of the table, this picks the first case alone. The server then answers 200 but
        // acknowledges nothing, so the entry stays unsent without an error.
        if (c.outcome == MoveOutcome::notSent && c.answers.empty()) {
            fixture.fake.scriptAlways("POST", "/entries",
                                      FakeAnswer::json(200, { { "acked", nlohmann::ordered_json::array() },
                                                              { "results", nlohmann::ordered_json::object() },
                                                              { "conflicts", nlohmann::ordered_json::array() },
                                                              { "device", { { "uuid", id },
                                                                            { "status", "active" },
                                                                            { "last_seq", 0 },
                                                                            { "last_hash", nullptr } } } }));
        }
        for (const auto &[route, answer] : c.answers) {
            // Splits "POST /device/release" at index 4 into the method "POST" and the route
            // "/device/release", leaving out the blank.
            const std::size_t blank = route.find(' ');
            fixture.fake.scriptAlways(route.substr(0, blank), route.substr(blank + 1), answer);
        }
        fixture.fake.clearRequests();
        // Both snapshots are taken after the preparation, so a difference later can come only from
        // the move.
        const std::size_t entries = fixture.services().log->all().size();
        const std::vector<std::string> keys = metaKeys(*fixture.services().db);

        EXPECT_EQ(resultOf(fixture.state().moveToNewPhone()), c.outcome);
        // Looks at all answers of the case, so a dropped release also gets the wider range: with 1
        // expected, 1 or 2 pass.
        const bool dropsTheConnection
            = std::any_of(c.answers.begin(), c.answers.end(), [](const auto &answer) { return answer.second.drop; });
        // Qt sends a GET once more by itself when a reused connection closes before the answer.
        const std::size_t deviceAsks = fixture.fake.requestsTo("GET", "/device").size();
        if (dropsTheConnection) {
            EXPECT_GE(deviceAsks, c.deviceAsks);
            EXPECT_LE(deviceAsks, c.deviceAsks + 1);
        } else {
            EXPECT_EQ(deviceAsks, c.deviceAsks);
        }
        EXPECT_EQ(fixture.state().signInAgain(), c.signInAgain);
        EXPECT_EQ(fixture.state().phase(), Phase::home);
        EXPECT_EQ(fixture.services().log->all().size(), entries);
        EXPECT_EQ(metaKeys(*fixture.services().db), keys);
        EXPECT_FALSE(fixture.state().busy());
        EXPECT_FALSE(fixture.state().moving());
        EXPECT_TRUE(schedulerSyncs(fixture));
    }
}

TEST_F(AccountTest, AMoveTakesASecondRoundWhereTheFirstLeavesWork)
{
    const struct
    {
        const char *name;
        bool giveUpAFile;
        bool releaseNotSyncedOnce;
    } cases[] = {
        { "a missing photo given up", true, false },
        { "a release answered not synced", false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startHome(fixture);
        if (c.giveUpAFile) {
            // Without room the sync sends the photo's entry and the file stays waiting. Room is
            // given back before the move, so the missing file is what the pass meets, not a
            // refusal by the server.
            fixture.fake.setEvidenceRoom(false);
            addPhotoTo(fixture);
            resultOf(fixture.state().syncNow());
            resultOf(fixture.services().evidenceSync->idle());
            fixture.fake.setEvidenceRoom(true);
            // The file is gone from the disk: the pass gives it up and appends its removal.
            for (const QFileInfo &file : QDir(fixture.supportDir() + QStringLiteral("/evidence")).entryInfoList(QDir::Files))
                QFile::remove(file.filePath());
        }
        // Answers one release and is then used up, so the second release gets the fake's ordinary
        // answer.
        if (c.releaseNotSyncedOnce)
            fixture.fake.script("POST", "/device/release", FakeAnswer::error(409, "Not synced.", "not_synced"));
        fixture.fake.clearRequests();

        EXPECT_EQ(resultOf(fixture.state().moveToNewPhone()), MoveOutcome::done);
        // One round before the obstacle and one after it: the first case has a removal entry to
        // send, the second has to sync again before it repeats the release.
        EXPECT_EQ(fixture.fake.requestsTo("GET", "/device").size(), 2u);
        EXPECT_EQ(fixture.state().phase(), Phase::moved);
    }
}

// The server has already blocked the device, so no release is posted and the wipe goes ahead,
// provided nothing is unsent.
TEST_F(AccountTest, ADeviceBlockedThereIsWipedWhenEverythingIsSent)
{
    sentEverything();
    app.fake.setDeviceStatus(device(), "blocked");
    EXPECT_EQ(resultOf(state().moveToNewPhone()), MoveOutcome::done);
    EXPECT_EQ(state().phase(), Phase::moved);
    EXPECT_EQ(metaKeys(db()), std::vector<std::string> { "lang" });
    EXPECT_TRUE(app.fake.requestsTo("POST", "/device/release").empty());
}

// The block alone does not permit the wipe; the unsent entry and the token stay on the device.
TEST_F(AccountTest, ADeviceBlockedThereKeepsWhatIsUnsent)
{
    appendEntryTo(app);
    app.fake.setDeviceStatus(device(), "blocked");
    EXPECT_EQ(resultOf(state().moveToNewPhone()), MoveOutcome::notSent);
    EXPECT_EQ(state().phase(), Phase::home);
    EXPECT_EQ(app.services().log->all().size(), 1u);
    EXPECT_TRUE(db().getMeta(meta::token).has_value());
}

TEST_F(AccountTest, OneMoveOrSignOutAtATime)
{
    app.fake.hold("GET", "/device");
    // QCoro tasks start at once, so the move runs up to the held request and then stays pending in
    // first.
    QCoro::Task<MoveOutcome> first = state().moveToNewPhone();
    ASSERT_TRUE(app.fake.awaitHeld());
    EXPECT_TRUE(state().moving());
    EXPECT_EQ(resultOf(state().moveToNewPhone()), MoveOutcome::busy);
    EXPECT_FALSE(resultOf(state().signOut()));
    // The two refused calls must not reset the flag that belongs to the running move.
    EXPECT_TRUE(state().moving());
    app.fake.release();
    EXPECT_EQ(resultOf(std::move(first)), MoveOutcome::done);
    EXPECT_EQ(app.fake.requestsTo("POST", "/device/release").size(), 1u);
}

TEST(DemoMoveTest, AMovedDemoDeviceIsBackOnTheProductionAddress)
{
    // Declared before the application, so the demo server is destroyed after it. The application's
    // own fake plays the production server here and must receive no request.
    test::FakeOfflineApi demo;
    test::AppFixture app;
    app.demoBaseUrl = demo.baseUrl();
    app.start();
    AppState &state = app.state();
    resultOf(state.setLanguage("en"));
    resultOf(state.init());
    ASSERT_TRUE(resultOf(state.setDemo(true)));
    demo.setPackage(test::basePackage());
    ASSERT_EQ(resultOf(state.signIn("cadet@example.org", "correct horse")), SignInOutcome::ok);
    ASSERT_EQ(resultOf(state.setPin("2580", "2580", false)), std::nullopt);
    resultOf(app.services().log->append(
        { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
    resultOf(state.syncNow());

    EXPECT_EQ(resultOf(state.moveToNewPhone()), MoveOutcome::done);
    EXPECT_EQ(demo.requestsTo("POST", "/device/release").size(), 1u);
    EXPECT_TRUE(app.fake.requests().empty());
    EXPECT_FALSE(state.demo());
    EXPECT_EQ(app.services().db->getMeta(meta::demo), std::nullopt);
    // Both places that hold the address must agree: the one the API client uses and the one kept
    // with the services.
    EXPECT_EQ(app.services().api->baseUrl(), app.fake.baseUrl());
    EXPECT_EQ(app.services().baseUrl, app.fake.baseUrl());
}

} // namespace
} // namespace kelvora
