/*
 * Drives AppState through its phases, locking, sync rounds, content loads and demo switch, with a
 * fixture that supplies the fake server, the clocks and the biometric sensor. The order matters:
 * start() builds the state, stored values are put in place next, init() picks the phase from them,
 * and unlock() or setPin() leads to home by way of a sync round. Table tests build a fresh fixture
 * for a row when stored values must not leak into the next one. resultOf() takes the outcome of an
 * asynchronous call, so the expectations after it see finished work.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "db/sqlite.h"
#include "security/pin_guard.h"
#include "store/content_store.h"
#include "store/entry_log.h"
#include "api/offline_api.h"
#include "evidence/evidence_store.h"
#include "sync/evidence_sync.h"
#include "sync/sync_scheduler.h"
#include "support/app_fixture.h"
#include "support/base_package.h"
#include "support/task_result.h"


#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

class AppStateTest : public ::testing::Test
{
protected:
    // Both accessors go through the fixture, so each test that uses them calls app.start() first.
    AppState &state() { return app.state(); }
    AppDatabase &db() { return *app.services().db; }
    void setMeta(std::string_view key, std::string value) { resultOf(db().setMeta(std::string(key), std::move(value))); }
    void init() { resultOf(state().init()); }

    // An entry of the cadet's own, created at the fixture's clock.
    void appendEntry()
    {
        resultOf(app.services().log->append({ .kind = "task.done",
                                              .day = "2024-05-01",
                                              .payload = { { "book", "deck" }, { "task", "1.1" } },
                                              .bookVersion = "3" }));
    }

    // Stored as serialised text, stamped with the fixture's clock. The state picks it up at its
    // next refresh(), not here.
    void savePackage(nlohmann::ordered_json package) { resultOf(db().savePackage(package.dump(), app.now)); }

    test::AppFixture app;
};

TEST_F(AppStateTest, FirstStartAsksForTheLanguageThenSignIn)
{
    // Building the state reads no phase yet; it stays in loading until init() has run.
    app.start();
    EXPECT_EQ(state().phase(), Phase::loading);
    int changes = 0;
    // The context object ends the connection when it is destroyed. It is declared after the
    // counter and so goes first, which keeps the lambda from writing to a dead local while the
    // fixture is torn down.
    const QObject listening;
    QObject::connect(&state(), &AppState::changed, &listening, [&] { ++changes; });
    init();
    EXPECT_EQ(state().phase(), Phase::language);
    EXPECT_TRUE(state().fresh());
    // Only a lower bound, so init() may announce itself more than once.
    EXPECT_GE(changes, 1);
    resultOf(state().setLanguage("et"));
    EXPECT_EQ(state().phase(), Phase::signIn);
    EXPECT_EQ(state().locale(), "et");
    EXPECT_EQ(db().getMeta(meta::lang), "et");
    // Changing the language later moves no phase.
    resultOf(state().setLanguage("en"));
    EXPECT_EQ(state().phase(), Phase::signIn);
}

// The rows fix the order of the questions: language before token, token before PIN. The first row
// has a token and a PIN but no language, and still lands in language; only when all three are
// stored does the app start locked.
TEST_F(AppStateTest, TheFirstPhaseFollowsWhatIsStored)
{
    const struct
    {
        bool lang;
        bool token;
        bool pin;
        Phase phase;
    } cases[] = {
        { false, true, true, Phase::language },
        { true, false, true, Phase::signIn },
        { true, true, true, Phase::locked },
        { true, true, false, Phase::setPin },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(phaseName(c.phase)));
        // The rows need their own database, since a token stored for one row would change the
        // phase of the next.
        test::AppFixture fixture;
        AppState &built = fixture.start();
        AppDatabase &database = *built.services().db;
        if (c.lang)
            resultOf(database.setMeta(std::string(meta::lang), "et"));
        if (c.token)
            resultOf(database.setMeta(std::string(meta::token), "token-1"));
        if (c.pin)
            resultOf(built.services().pinGuard->setPin("2580"));
        resultOf(built.init());
        EXPECT_EQ(built.phase(), c.phase);
        // The stored language is taken over by init(); with none stored the locale falls back to
        // "en".
        EXPECT_EQ(built.locale(), c.lang ? "et" : "en");
        // A start in locked syncs nothing until the first unlock.
        EXPECT_TRUE(fixture.fake.requests().empty());
    }
}

TEST_F(AppStateTest, UnlockEntersHomeOnlyAfterTheFirstRound)
{
    app.start();
    // With a PIN given, this leaves everything stored that a start in locked needs: language,
    // token and PIN.
    app.signedIn("2580");
    app.fake.setPackage(test::basePackage());
    appendEntry();
    init();
    ASSERT_EQ(state().phase(), Phase::locked);

    // A wrong PIN is an ordinary result, not a failure. It must leave the phase alone, clear busy
    // again and send nothing to the server.
    const PinCheck wrong = resultOf(state().unlock("1111"));
    EXPECT_TRUE(std::holds_alternative<PinWrong>(wrong));
    EXPECT_EQ(state().phase(), Phase::locked);
    EXPECT_FALSE(state().busy());
    EXPECT_TRUE(app.fake.requests().empty());

    // The result arrives only after the first round, so the server and the counts can be checked
    // at once, with no further waiting.
    const PinCheck right = resultOf(state().unlock("2580"));
    EXPECT_TRUE(std::holds_alternative<PinOk>(right));
    EXPECT_EQ(state().phase(), Phase::home);
    EXPECT_FALSE(state().busy());
    // The round has ended: the entry is on the server and the summary is read.
    EXPECT_EQ(app.fake.chain(*db().getMeta(meta::deviceUuid)).entries.size(), 1u);
    ASSERT_TRUE(state().lastSync().has_value());
    EXPECT_EQ(state().lastSync()->sent, 1);
    // The entry appended before init() was the only unsent one; its acknowledgement takes the
    // count from 1 to 0.
    EXPECT_EQ(state().counts().unsent, 0);
    EXPECT_TRUE(state().package().has_value());
}

TEST_F(AppStateTest, SetPinChecksTheRulesBeforeAnythingIsStored)
{
    app.start();
    // Without an argument no PIN is stored, which is what sends init() to setPin rather than
    // locked.
    app.signedIn();
    init();
    ASSERT_EQ(state().phase(), Phase::setPin);
    // These two are too short and also differ. The answer is pin_format, so the format is checked
    // before the two are compared.
    EXPECT_EQ(resultOf(state().setPin("123", "456", false)), "pin_format");
    // Both inputs match, so only the letter can be the reason for the refusal.
    EXPECT_EQ(resultOf(state().setPin("12a4", "12a4", false)), "pin_format");
    EXPECT_EQ(resultOf(state().setPin("2580", "2581", false)), "pin_mismatch");
    EXPECT_FALSE(app.services().pinGuard->hasPin());
    EXPECT_EQ(state().phase(), Phase::setPin);

    // No value means success; a value is the code of the broken rule. The third argument is the
    // wish to use biometrics.
    EXPECT_EQ(resultOf(state().setPin("2580", "2580", true)), std::nullopt);
    EXPECT_TRUE(app.services().pinGuard->hasPin());
    EXPECT_EQ(state().phase(), Phase::home);
    // Biometrics are not offered on this desktop: the wish stores nothing.
    EXPECT_FALSE(state().biometricsEnabled());
    EXPECT_EQ(db().getMeta(meta::biometrics), std::nullopt);
    // Setting the PIN enters home through a sync round too, just as unlocking does.
    EXPECT_FALSE(app.fake.requestsTo("GET", "/device").empty());
}

// The sensor is asked only if it is available and the user has enabled it: the first two rows
// expect 0 authentications, although the sensor would have said yes. Once asked, its answer alone
// decides between home and locked.
TEST_F(AppStateTest, BiometricsUnlockOnlyOnTheSensorsAnswer)
{
    const struct
    {
        bool available;
        bool enabled;
        bool authenticates;
        bool unlocks;
        int asked;
    } cases[] = {
        { false, true, true, false, 0 },
        { true, false, true, false, 0 },
        { true, true, false, false, 1 },
        { true, true, true, true, 1 },
    };
    for (const auto &c : cases) {
        test::AppFixture fixture;
        fixture.biometrics->available = c.available;
        fixture.biometrics->authenticates = c.authenticates;
        AppState &built = fixture.start();
        fixture.signedIn("2580");
        // Written straight to the database before init(), so the setting is in place when the app
        // starts and does not depend on the setPin() path.
        if (c.enabled)
            resultOf(built.services().db->setMeta(std::string(meta::biometrics), "1"));
        resultOf(built.init());
        ASSERT_EQ(built.phase(), Phase::locked);
        EXPECT_EQ(resultOf(built.unlockWithBiometrics()), c.unlocks);
        EXPECT_EQ(built.phase(), c.unlocks ? Phase::home : Phase::locked);
        EXPECT_EQ(fixture.biometrics->authentications, c.asked);
    }
}

// The limit is inclusive and measured on the monotonic clock: 299999 ms stays in home, 300000 ms
// locks. A wall clock that jumps by 604800 s while only 1000 ms pass does not lock.
TEST_F(AppStateTest, TheWindowHiddenFor300SecondsLocks)
{
    const struct
    {
        const char *name;
        std::int64_t hiddenMs;
        std::int64_t wallJumpSeconds;
        bool hideTwice;
        Phase after;
    } cases[] = {
        { "299 s", 299999, 0, false, Phase::home },
        { "300 s", 300000, 0, false, Phase::locked },
        { "the wall clock jumps a week", 1000, 7 * 86400, false, Phase::home },
        { "the first of two hidden events counts", 300000, 0, true, Phase::locked },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        test::FakeConnectivity online;
        AppState &built = fixture.start();
        fixture.signedIn("2580");
        resultOf(built.init());
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(built.unlock("2580"))));
        built.didChangeAppLifecycleState(Lifecycle::hidden);
        if (c.hideTwice) {
            // 100000 ms pass before the second hidden event and 200000 ms after it, 300000 ms in
            // total. If the second event restarted the measurement, only 200000 ms would count and
            // the app would stay in home.
            fixture.monotonic += 100000;
            built.didChangeAppLifecycleState(Lifecycle::hidden);
            fixture.monotonic += c.hiddenMs - 100000;
        } else {
            fixture.monotonic += c.hiddenMs;
        }
        // The wall clock counts seconds while the monotonic one counts milliseconds; the two are
        // moved independently.
        fixture.now += c.wallJumpSeconds;
        // The way back passes through inactive before resumed. That step must not lose the
        // measured time, or the locked rows would end in home.
        built.didChangeAppLifecycleState(Lifecycle::inactive);
        built.didChangeAppLifecycleState(Lifecycle::resumed);
        EXPECT_EQ(built.phase(), c.after);
        // The mark is cleared whether or not the app locked, so a later return cannot be measured
        // from an old departure.
        EXPECT_FALSE(built.backgroundedAt().has_value());
    }
}

TEST_F(AppStateTest, ResumingOutsideHomeMovesNoPhase)
{
    app.start();
    setMeta(meta::lang, "en");
    init();
    ASSERT_EQ(state().phase(), Phase::signIn);
    state().didChangeAppLifecycleState(Lifecycle::paused);
    // 1000000 ms is well over the 300000 ms limit, so it is the phase, not the time, that prevents
    // the lock.
    app.monotonic += 1000000;
    state().didChangeAppLifecycleState(Lifecycle::resumed);
    EXPECT_EQ(state().phase(), Phase::signIn);
    // An explicit lock is ignored here as well: without a finished sign-in there is no session to
    // lock.
    state().lockNow();
    EXPECT_EQ(state().phase(), Phase::signIn);
}

// Stale needs two things at once: an unsent entry more than 7 days old, and a last sync that is
// just as old, absent or unreadable. The limit is exclusive: with no sync, an entry aged 604800 s
// is not stale and one aged 604801 s is. A recent sync or an empty queue each suffices to prevent
// it.
TEST_F(AppStateTest, StaleWhenUnsentEntriesAndTheLastSyncAreOld)
{
    constexpr std::int64_t day = 86400;
    const struct
    {
        const char *name;
        std::optional<std::int64_t> entryAgo;
        // Kept as text so that a row can also store something that is no number.
        std::optional<std::string> lastSyncAgo;
        bool stale;
    } cases[] = {
        { "entries 8 days old, synced 2 days ago", 8 * day, std::to_string(2 * day), false },
        { "both 8 days ago", 8 * day, std::to_string(8 * day), true },
        { "exactly 7 days", 7 * day, std::nullopt, false },
        { "7 days and a second", 7 * day + 1, std::nullopt, true },
        { "no unsent entry, old sync", std::nullopt, std::to_string(100 * day), false },
        { "a last sync that is no number", 8 * day, "soon", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        AppState &built = fixture.start();
        const std::int64_t today = fixture.now;
        if (c.entryAgo) {
            // The entry takes its creation time from the clock, so the clock is moved back for the
            // append and restored before refresh() judges the age. The day in the entry is the
            // same in each row and plays no part.
            fixture.now = today - *c.entryAgo;
            resultOf(built.services().log->append({ .kind = "task.done",
                                                    .day = "2024-05-01",
                                                    .payload = { { "book", "deck" }, { "task", "1.1" } },
                                                    .bookVersion = "3" }));
            fixture.now = today;
        }
        if (c.lastSyncAgo) {
            // Digits are an age and become a point in time, today minus that many seconds; other
            // text is stored as it stands. The check also keeps std::stoll from throwing on
            // "soon".
            const bool number = c.lastSyncAgo->find_first_not_of("0123456789") == std::string::npos;
            resultOf(built.services().db->setMeta(std::string(meta::lastSyncAt),
                                                  number ? std::to_string(today - std::stoll(*c.lastSyncAgo))
                                                         : *c.lastSyncAgo));
        }
        resultOf(built.refresh());
        EXPECT_EQ(built.stale(), c.stale);
    }
}

// Measured against version 1.0.10. Only a string counts as a minimum: "2" raises the flag, the
// number 2 does not, and neither does a null.
TEST_F(AppStateTest, APackageAskingForANewerVersionSetsTheFlag)
{
    const struct
    {
        nlohmann::ordered_json minimum;
        bool required;
    } cases[] = {
        { "1.0.10", false }, { "1.0.9", false }, { "1.0.11", true }, { "1.1", true },
        { "2", true },       { 2, false },       { nullptr, false },
    };
    app.start();
    // With no package stored there is nothing to compare, so the flag stays down.
    resultOf(state().refresh());
    EXPECT_FALSE(state().updateRequired());
    // The rows share one state on purpose. The number 2 follows the string "2", so the flag has to
    // fall again after having been raised.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minimum.dump());
        nlohmann::ordered_json package = test::basePackage();
        if (!c.minimum.is_null())
            package["min_app_version"] = c.minimum;
        savePackage(package);
        resultOf(state().refresh());
        EXPECT_EQ(state().updateRequired(), c.required);
    }
}

// The reference is 1.0.10, and equal is not greater. Parts are compared as numbers from the left,
// and the first difference decides: "0.99999999999999999999" loses on its leading 0 however large
// the rest is.
TEST(VersionGreater, ComparesPartByPartAsNumbers)
{
    const struct
    {
        const char *version;
        bool greater;
    } cases[] = {
        { "1.0.10", false },
        { "1.0.10.0", false },
        { "1.0.11", true },
        { "1.1", true },
        { "1.0.9", false },
        { "1.0.x", false },
        { "2", true },
        { " 1 . 0 . 11 ", true },
        { "1.0.010", false },
        { "1.0.99999999999999999999999999", true },
        { "1.0.-11", false },
        { "1.0.10.1", true },
        { "", false },
        { "1..11", true },
        { "0.99999999999999999999", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(versionGreater(c.version), c.greater) << c.version;
}

// The first three values are cut-off JSON, an array instead of an object, and a count given as
// text. None of them may stop the start; the fourth is well formed and must survive.
TEST_F(AppStateTest, AnUnreadableSyncSummaryCountsAsNoneAndIsDeleted)
{
    for (const char *stored : { "{", "[]", R"({"sent":"1","checks":0,"conflicts":0,"at":0})",
                                R"({"sent":1,"checks":0,"conflicts":0,"at":0,"leftover_refused":2})" }) {
        SCOPED_TRACE(stored);
        test::AppFixture fixture;
        AppState &built = fixture.start();
        resultOf(built.services().db->setMeta(std::string(meta::lang), "en"));
        resultOf(built.services().db->setMeta(std::string(meta::lastSyncSummary), stored));
        resultOf(built.init());
        EXPECT_EQ(built.phase(), Phase::signIn);
        // Only the valid row contains this key, so its presence tells the rows apart. Its value of
        // 2 is also what makes leftoverRefused() true.
        const bool readable = std::string(stored).find("leftover_refused") != std::string::npos;
        EXPECT_EQ(built.lastSync().has_value(), readable);
        EXPECT_EQ(built.leftoverRefused(), readable);
        EXPECT_EQ(built.services().db->getMeta(meta::lastSyncSummary).has_value(), readable);
    }
}

TEST_F(AppStateTest, TheNewestContentLoadWins)
{
    app.start();
    // A second store on the same database changes the content without telling the state, as a sync
    // round would.
    ContentStore store(db());
    const auto document = [](const std::string &version) {
        return QByteArray::fromStdString(nlohmann::ordered_json({ { "version", version }, { "books", nlohmann::ordered_json::object() } }).dump());
    };
    // The map holds the acknowledged sequence number for each device, stored next to the document.
    resultOf(store.save(document("v1"), { { "device-a", 1 } }));
    resultOf(state().refresh());
    ASSERT_TRUE(state().content().has_value());
    ASSERT_EQ(state().content()->version(), "v1");

    // The first load reads v2 in a worker; meanwhile v1 comes back with new acknowledgements,
    // and the second load takes them without reading: it ends first, the first ends later.
    resultOf(store.save(document("v2"), { { "device-a", 2 } }));
    // A QCoro task starts running when it is called, not when it is awaited. This load has
    // therefore begun on v2 before the next line puts v1 back.
    QCoro::Task<void> first = state()._loadContent();
    resultOf(store.save(document("v1"), { { "device-a", 3 } }));
    QCoro::Task<void> second = state()._loadContent();
    // The later load is awaited first. When the earlier one then finishes with v2, it has to
    // notice that it is outdated and drop its result.
    resultOf(std::move(second));
    resultOf(std::move(first));
    ASSERT_TRUE(state().content().has_value());
    EXPECT_EQ(state().content()->version(), "v1");
    // The value 3 belongs to the second load. The version alone would not prove that, since v1 was
    // already there before both loads.
    EXPECT_EQ(state().content()->acked().at("device-a"), 3);
    // One load from refresh() and the two started here.
    EXPECT_EQ(state().contentGeneration(), 3);
}

TEST_F(AppStateTest, ARefreshAfterDisposeChangesNothing)
{
    app.start();
    resultOf(state().refresh());
    state().dispose();
    int changes = 0;
    const QObject listening;
    QObject::connect(&state(), &AppState::changed, &listening, [&] { ++changes; });
    // Both changes would show in a live state, as one unsent entry and a package, so the unchanged
    // values below prove that refresh() no longer acts.
    appendEntry();
    savePackage(test::basePackage());
    resultOf(state().refresh());
    EXPECT_EQ(state().counts().unsent, 0);
    EXPECT_FALSE(state().package().has_value());
    EXPECT_EQ(changes, 0);
    // The loops no longer reach the state.
    EXPECT_FALSE(bool(app.services().evidenceSync->onChanged));
}

// A 401 asks for a new sign-in and shows no text; a 500 or a 403 shows the server's own message; a
// dropped connection sets neither. In all four rows the PIN was right, so home is entered even
// though the round failed.
TEST_F(AppStateTest, EachRoundFailureSetsItsField)
{
    const struct
    {
        const char *name;
        FakeAnswer answer;
        bool signInAgain;
        std::optional<std::string> message;
    } cases[] = {
        { "unauthorised", FakeAnswer::error(401, "expired"), true, std::nullopt },
        { "server error", FakeAnswer::error(500, "down for maintenance"), false, "down for maintenance" },
        { "blocked", FakeAnswer::error(403, "this device is blocked", "blocked"), false, "this device is blocked" },
        { "network", [] {
              FakeAnswer dropped;
              dropped.drop = true;
              return dropped;
          }(),
          false, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        AppState &built = fixture.start();
        fixture.signedIn("2580");
        resultOf(built.init());
        // Scripted as a standing answer, so a repeated request within the round meets the same
        // failure.
        fixture.fake.scriptAlways("GET", "/device", c.answer);
        // The round fails inside unlock's first sync, which never lets it escape.
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(built.unlock("2580"))));
        EXPECT_EQ(built.phase(), Phase::home);
        EXPECT_EQ(built.signInAgain(), c.signInAgain);
        EXPECT_EQ(built.message(), c.message);
        // The scheduler keeps the error even where the user is shown nothing, as with the dropped
        // connection.
        EXPECT_TRUE(bool(built.scheduler().lastError()));
    }
}

TEST_F(AppStateTest, ARepeatedRestartOfTheChainIsShownWithItsCode)
{
    app.start();
    app.signedIn("2580");
    // Without an unsent entry there would be nothing to post and the scripted answer would never
    // be met.
    appendEntry();
    init();
    const std::string device = *db().getMeta(meta::deviceUuid);
    // The server acknowledges nothing and asks for the chain from entry 1 each time. Obeying would
    // send the same entry for ever, so the round has to give up and report a code.
    app.fake.scriptAlways("POST", "/entries",
                          FakeAnswer::json(200, { { "acked", nlohmann::ordered_json::array() },
                                                  { "results", nlohmann::ordered_json::object() },
                                                  { "conflicts", nlohmann::ordered_json::array() },
                                                  { "need_from", 1 },
                                                  { "device", { { "uuid", device }, { "status", "active" }, { "last_seq", 0 } } } }));
    resultOf(state().unlock("2580"));
    ASSERT_TRUE(state().message().has_value());
    // rfind() with position 0 can match only at the start, so this tests for a prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(state().message()->rfind("need_from_loop: ", 0), 0u) << *state().message();
}

TEST_F(AppStateTest, NoRoundOutsideHomeAndLockedOrWithoutAToken)
{
    app.start();
    setMeta(meta::lang, "en");
    init();
    resultOf(state()._runSync());
    // Stored after init(), so the phase is still signIn. The first call lacked both conditions;
    // this one shows that a token alone does not start a round.
    setMeta(meta::token, "token-1");
    resultOf(state()._runSync());
    EXPECT_TRUE(app.fake.requests().empty());
}

TEST_F(AppStateTest, SetDemoOnlyWhileNothingOfAnAccountIsStored)
{
    app.start();
    init();
    // Taken before the switch, because the demo address is built from it and switching back must
    // restore exactly this.
    const std::string base = app.fake.baseUrl();
    EXPECT_TRUE(resultOf(state().setDemo(true)));
    EXPECT_TRUE(state().demo());
    EXPECT_EQ(app.services().api->baseUrl(), base + "/demo");
    // The address is held in two places, in the API client and in the services, and both have to
    // move together.
    EXPECT_EQ(app.services().baseUrl, base + "/demo");
    EXPECT_EQ(db().getMeta(meta::demo), "1");
    EXPECT_TRUE(resultOf(state().setDemo(false)));
    EXPECT_EQ(app.services().api->baseUrl(), base);
    // Switching off deletes the key instead of storing another value.
    EXPECT_EQ(db().getMeta(meta::demo), std::nullopt);

    // Any one of these keys is enough to refuse the switch. Its presence is what counts, so the
    // value can be arbitrary, and a refusal leaves flag and address untouched.
    for (std::string_view key : { meta::token, meta::registeredUuid, meta::chainTail }) {
        SCOPED_TRACE(std::string(key));
        setMeta(key, "x");
        EXPECT_FALSE(resultOf(state().setDemo(true)));
        EXPECT_FALSE(state().demo());
        EXPECT_EQ(app.services().api->baseUrl(), base);
        // Removed again so that the next key is tested on its own.
        resultOf(db().deleteMeta(std::string(key)));
    }
}

TEST_F(AppStateTest, TheSpentReserveRaisesTheBannerUntilDismissed)
{
    app.start();
    EXPECT_FALSE(state().storageFull());
    // The banner follows the database's reserve directly: it rises with no init() or refresh() in
    // between.
    db().reserve().spend();
    EXPECT_TRUE(state().storageFull());
    state().dismissStorageFull();
    EXPECT_FALSE(state().storageFull());
}

} // namespace
} // namespace kelvora
