/*
 * Checks the functions that turn state into what the home screen shows, with no widgets, server or
 * event loop. homeBanners and statusLines map a HomeSnapshot to ordered lists of views,
 * syncButtonLabel words the sync button, syncErrorDetail picks the errors worth showing, and
 * cadetTile and checksBadge read the raw package JSON. Most tests are tables of named cases run in
 * a loop, with SCOPED_TRACE naming the failing row. The status line tests hold a FixedZone,
 * because those lines depend on the local calendar day.
 */
#include "ui/screens/home_status.h"

#include "api/api_error.h"
#include "sync/sync_error.h"
#include "l10n/app_localizations.h"
#include "ui/screens/home_fixed_zone.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

const AppLocalizationsEn en;
const AppLocalizationsEt et;

// Reduces each banner to one identifier: its own key or, when that is empty, the key of its
// button. A banner with neither gives an empty string and still takes a place, so the position and
// number of banners stay visible to the comparison.
std::vector<QString> keysOf(const std::vector<BannerView> &banners)
{
    std::vector<QString> keys;
    for (const BannerView &banner : banners)
        keys.push_back(banner.key.isEmpty() ? banner.actionKey : banner.key);
    return keys;
}

// Keeps the text and order only; the keys and error flags are checked separately in the Estonian
// test.
std::vector<QString> textsOf(const std::vector<StatusLineView> &lines)
{
    std::vector<QString> texts;
    for (const StatusLineView &line : lines)
        texts.push_back(line.text);
    return texts;
}

// Sets the nine banner flags and leaves the rest at its defaults, so no round is running and no
// error is set.
HomeSnapshot everyFlag()
{
    HomeSnapshot s;
    s.demo = s.updateRequired = s.blocked = s.released = s.signInAgain = s.stale = s.switching = s.leftoverRefused
        = s.storageFull = true;
    return s;
}

// The order does not depend on which flags are set: demo, blocked and stale keep their relative
// places when the banners between them are absent. An unset flag leaves no gap.
TEST(HomeBanners, ShowEachSetFlagInTheFixedOrder)
{
    HomeSnapshot demoBlockedStale;
    demoBlockedStale.demo = demoBlockedStale.blocked = demoBlockedStale.stale = true;
    HomeSnapshot storageOnly;
    storageOnly.storageFull = true;
    const struct
    {
        const char *name;
        HomeSnapshot snapshot;
        std::vector<QString> keys;
    } cases[] = {
        { "none", {}, {} },
        { "demo, blocked and stale", demoBlockedStale,
          { QStringLiteral("bannerDemo"), QStringLiteral("bannerBlockedSignIn"), QStringLiteral("bannerNotSentSync") } },
        { "storage full alone", storageOnly, { QStringLiteral("bannerStorageFull") } },
        // The update and switching banners have no key of their own.
        { "every flag", everyFlag(),
          { QStringLiteral("bannerDemo"), QString(), QStringLiteral("bannerBlockedSignIn"),
            QStringLiteral("bannerReleasedSignIn"), QStringLiteral("bannerTokenSignIn"),
            QStringLiteral("bannerNotSentSync"), QString(), QStringLiteral("bannerLeftoverRefused"),
            QStringLiteral("bannerStorageFull") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(homeBanners(c.snapshot, en)), c.keys);
    }
}

// Each row is compared by index with both languages, so the rows must stand in the order
// homeBanners returns. The error flag and the action are checked on the English list and the
// button label on the Estonian one; two English labels are checked after the loop.
TEST(HomeBanners, CarryTheirTextsColoursAndButtons)
{
    const std::vector<BannerView> english = homeBanners(everyFlag(), en);
    const std::vector<BannerView> estonian = homeBanners(everyFlag(), et);
    const struct
    {
        HomeBanner banner;
        const char *english;
        const char *estonian;
        bool error;
        BannerAction action;
        const char *label;
    } rows[] = {
        { HomeBanner::demo, "Demo server: this is not your real record book.",
          "Demoserver: see ei ole sinu päris praktikapäevik.", false, BannerAction::none, "" },
        { HomeBanner::updateRequired, "Update the app. Sending works, new entries need the new version.",
          "Uuenda äppi. Saatmine töötab, uued kanded vajavad uut versiooni.", false, BannerAction::none, "" },
        { HomeBanner::blocked, "This device was released or blocked on the web.",
          "See seade vabastati või blokeeriti veebis.", false, BannerAction::signIn, "Logi sisse" },
        { HomeBanner::released, "This device is released. Its entries were sent.",
          "See seade on vabastatud. Selle kanded on saadetud.", false, BannerAction::signIn, "Logi sisse" },
        { HomeBanner::signInAgain, "Sign in again to keep syncing.", "Sünkroonimise jätkamiseks logi uuesti sisse.",
          false, BannerAction::signIn, "Logi sisse" },
        { HomeBanner::stale, "Signatures not sent for 7 days – connect to the internet to sync.",
          "Allkirjad on 7 päeva saatmata – ühenda telefon internetiga ja sünkrooni.", true, BannerAction::syncNow,
          "Sünkrooni" },
        { HomeBanner::switching, "This device is being released: sending its entries.",
          "Seda seadet vabastatakse: selle kanded saadetakse.", false, BannerAction::none, "" },
        { HomeBanner::leftoverRefused, "Some entries of an earlier sign-in could not be sent. Ask your school.",
          "Mõnda varasema sisselogimise kannet ei õnnestunud saata. Pöördu oma kooli poole.", true,
          BannerAction::none, "" },
        { HomeBanner::storageFull,
          "Storage is full: the learning pictures on this device are incomplete. Free some space on this device.",
          "Seadme mälu on täis: õppematerjali pildid on selles seadmes puudulikud. Vabasta seadmes ruumi.", false,
          BannerAction::dismiss, "OK" },
    };
    // Fatal on purpose: the loop indexes both lists by row, and a shorter list would be read past
    // its end.
    ASSERT_EQ(english.size(), std::size(rows));
    ASSERT_EQ(estonian.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].english);
        EXPECT_EQ(english[i].banner, rows[i].banner);
        // The literals hold characters outside ASCII, such as the dash in the stale text and the
        // Estonian vowels, so they are decoded as UTF-8.
        EXPECT_EQ(english[i].text, QString::fromUtf8(rows[i].english));
        EXPECT_EQ(estonian[i].text, QString::fromUtf8(rows[i].estonian));
        EXPECT_EQ(english[i].error, rows[i].error);
        EXPECT_EQ(english[i].action, rows[i].action);
        EXPECT_EQ(estonian[i].actionLabel, QString::fromUtf8(rows[i].label));
    }
    // Index 5 is the stale banner and 2 the blocked one, counting from demo at 0. Adding a banner
    // before them shifts both.
    EXPECT_EQ(english[5].actionLabel, QStringLiteral("Sync now"));
    EXPECT_EQ(english[2].actionLabel, QStringLiteral("Sign in"));
}

// The banner's button and the label of the sync button follow the same syncRunning flag, so the
// two places that start a round agree.
TEST(HomeBanners, TheStaleButtonIsDisabledWhileARoundRuns)
{
    HomeSnapshot s = everyFlag();
    for (const bool running : { false, true }) {
        SCOPED_TRACE(running);
        s.syncRunning = running;
        // The expected value is false for one combination only, the stale banner during a round.
        // The other banners report true even when they have no button.
        for (const BannerView &banner : homeBanners(s, en))
            EXPECT_EQ(banner.actionEnabled, banner.banner != HomeBanner::stale || !running);
        EXPECT_EQ(syncButtonLabel(s, en), running ? QStringLiteral("Syncing…") : QStringLiteral("Sync now"));
        EXPECT_EQ(syncButtonLabel(s, et), running ? QStringLiteral("Sünkroonin…") : QStringLiteral("Sünkrooni"));
    }
}

// Seconds since the epoch for a wall-clock time in Tallinn on a day of May 2024. The zone is named
// here, so the result does not depend on the process's TZ; FixedZone is needed for the code under
// test, which turns the seconds back into local time.
qint64 tallinn(int day, int hour, int minute)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), QTimeZone("Europe/Tallinn")).toSecsSinceEpoch();
}

// Each case sets only the fields it is about, so the other cases also show that absent values add
// no line. The exception is the last sync: without one, the first line says "Not synced yet".
TEST(HomeStatusLines, FollowTheSnapshotInTheirOrder)
{
    // Without the guard the results would depend on the machine. In UTC, 23:59 on 1 May and 00:01
    // on 2 May in Tallinn are 20:59 and 21:01 on the same day, and the line would lose its date.
    const test::FixedZone zone("Europe/Tallinn");
    const QLocale locale(QLocale::English);
    // The counts are the same in each synced case, so only the time decides how the line differs.
    const auto synced = [](qint64 at) {
        HomeSnapshot s;
        s.lastSync = SyncSummary { .sent = 3, .checks = 1, .at = at };
        return s;
    };
    HomeSnapshot counted;
    counted.counts = { .unsent = 1, .checks = 0, .conflicts = 2 };
    // One and two files of each kind cover the singular and plural wording, including "remove it"
    // and "remove them".
    HomeSnapshot one;
    one.evidenceWaiting = 1;
    one.evidenceNotSaved = 1;
    HomeSnapshot two;
    two.evidenceWaiting = 2;
    two.evidenceNotSaved = 2;
    HomeSnapshot retrying;
    // Seven minutes after the 23:58 at which the case looks, but on the next day. The line still
    // gives the time alone, unlike the last sync line, which adds the date when the day differs.
    retrying.nextTry = QDateTime::fromSecsSinceEpoch(tallinn(2, 0, 5));
    HomeSnapshot failed;
    failed.syncError = QStringLiteral("need_from_loop: 17");
    HomeSnapshot proxied;
    proxied.syncError = QStringLiteral("<html><b>Bad gateway</b>");

    // The two synced cases show that the calendar day counts and not the time passed: a sync two
    // minutes ago gets its date because midnight lies between, while one 23 hours and 59 minutes
    // ago shows only 00:00.
    const struct
    {
        const char *name;
        HomeSnapshot snapshot;
        qint64 now;
        std::vector<QString> lines;
    } cases[] = {
        { "never synced", {}, tallinn(1, 12, 0), { QStringLiteral("Not synced yet") } },
        { "23:59 yesterday seen at 00:01", synced(tallinn(1, 23, 59)), tallinn(2, 0, 1),
          { QStringLiteral("Last sync 1.5.2024 23:59: 3 sent, 1 marked for checking") } },
        { "00:00 today seen at 23:59", synced(tallinn(2, 0, 0)), tallinn(2, 23, 59),
          { QStringLiteral("Last sync 00:00: 3 sent, 1 marked for checking") } },
        { "unsent and conflicts", counted, tallinn(1, 12, 0),
          { QStringLiteral("Not synced yet"), QStringLiteral("1 waiting to be sent"),
            QStringLiteral("2 entries the server did not take (kept on this device)") } },
        { "one file each", one, tallinn(1, 12, 0),
          { QStringLiteral("Not synced yet"), QStringLiteral("1 photo/video waiting to be sent"),
            QStringLiteral("1 photo/video was not saved in the record book: open the task and remove it") } },
        { "two files each", two, tallinn(1, 12, 0),
          { QStringLiteral("Not synced yet"), QStringLiteral("2 photos/videos waiting to be sent"),
            QStringLiteral("2 photos/videos were not saved in the record book: open the task and remove them") } },
        { "next try after midnight", retrying, tallinn(1, 23, 58),
          { QStringLiteral("Not synced yet"), QStringLiteral("Offline. Next try at 00:05.") } },
        { "a failure with its detail", failed, tallinn(1, 12, 0),
          { QStringLiteral("Not synced yet"), QStringLiteral("Sync failed: need_from_loop: 17") } },
        { "a proxy's page as it came", proxied, tallinn(1, 12, 0),
          { QStringLiteral("Not synced yet"), QStringLiteral("Sync failed: <html><b>Bad gateway</b>") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textsOf(statusLines(c.snapshot, en, locale, c.now)), c.lines);
    }
}

// Sets every source of a line at once to fix the full order: last sync, unsent entries, files
// waiting, files not saved, refused entries, next try, failure. The single-topic cases cannot
// show, for example, that the file lines come before the refused entries.
TEST(HomeStatusLines, AllAtOnceInEstonianWithKeysAndErrors)
{
    const test::FixedZone zone("Europe/Tallinn");
    HomeSnapshot s;
    // The 2 marked for checking in the first line comes from this summary; counts.checks is 0
    // below. The sync is on the same day as the 10:00 passed as now, so the line shows 09:07
    // without a date.
    s.lastSync = SyncSummary { .sent = 0, .checks = 2, .at = tallinn(3, 9, 7) };
    s.counts = { .unsent = 4, .checks = 0, .conflicts = 1 };
    s.evidenceWaiting = 5;
    s.evidenceNotSaved = 1;
    s.nextTry = QDateTime::fromSecsSinceEpoch(tallinn(3, 23, 59));
    s.syncError = QStringLiteral("chain: gap");
    const std::vector<StatusLineView> lines = statusLines(s, et, QLocale(QLocale::Estonian), tallinn(3, 10, 0));
    EXPECT_EQ(textsOf(lines),
              (std::vector<QString> {
                  QStringLiteral("Viimane sünkroonimine 09:07: saadetud 0, kontrollimiseks märgitud 2"),
                  QStringLiteral("4 ootab saatmist"),
                  QStringLiteral("5 fotot/videot ootab saatmist"),
                  QStringLiteral("1 foto/video jäi praktikapäevikusse salvestamata: ava ülesanne ja eemalda see"),
                  QStringLiteral("1 kannet, mida server vastu ei võtnud (hoitakse seadmes)"),
                  QStringLiteral("Ühendust pole. Järgmine katse kell 23:59."),
                  QStringLiteral("Sünkroonimine ebaõnnestus: chain: gap"),
              }));
    std::vector<QString> keys;
    std::vector<bool> errors;
    for (const StatusLineView &line : lines) {
        keys.push_back(line.key);
        errors.push_back(line.error);
    }
    // Only the two file lines carry keys; the other five have an empty one.
    EXPECT_EQ(keys, (std::vector<QString> { {}, {}, QStringLiteral("evidenceWaiting"), QStringLiteral("evidenceRefused"),
                                            {}, {}, {} }));
    // The files not saved (index 3) and the failure (index 6) are marked as errors. Refused
    // entries and the offline line are not.
    EXPECT_EQ(errors, (std::vector<bool> { false, false, false, true, false, false, true }));
}

// A detail is returned only for errors the user would not otherwise hear about. A SyncError gives
// its code and detail joined by a colon; BadRequest and Forbidden give the message alone, without
// the code. The one exception is Forbidden with the code "blocked", which gives nothing, as the
// blocked banner covers it. A null pointer and exception types not handled by name also give
// nothing.
TEST(SyncErrorDetail, SpeaksOnlyWhereNoBannerOrRetryDoes)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        std::optional<QString> detail;
    } cases[] = {
        { "none", nullptr, std::nullopt },
        { "sync error", std::make_exception_ptr(SyncError("need_from_loop", "12")), QStringLiteral("need_from_loop: 12") },
        { "bad request", std::make_exception_ptr(BadRequest("seq gap", "bad_seq")), QStringLiteral("seq gap") },
        { "forbidden", std::make_exception_ptr(Forbidden("not your book", "wrong_book")),
          QStringLiteral("not your book") },
        { "forbidden without a code", std::make_exception_ptr(Forbidden("no")), QStringLiteral("no") },
        { "blocked", std::make_exception_ptr(Forbidden("device blocked", "blocked")), std::nullopt },
        { "unauthorized", std::make_exception_ptr(Unauthorized("token")), std::nullopt },
        { "network", std::make_exception_ptr(NetworkError("down")), std::nullopt },
        { "server", std::make_exception_ptr(ServerError("<html>502</html>")), std::nullopt },
        { "too many", std::make_exception_ptr(TooManyRequests("slow down")), std::nullopt },
        { "api off", std::make_exception_ptr(ApiOff("off")), std::nullopt },
        { "conflict", std::make_exception_ptr(ConflictError("clash")), std::nullopt },
        { "too large", std::make_exception_ptr(PayloadTooLarge("big")), std::nullopt },
        { "unexpected", std::make_exception_ptr(UnexpectedStatus("302")), std::nullopt },
        { "another failure", std::make_exception_ptr(std::runtime_error("disk")), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncErrorDetail(c.error), c.detail);
    }
}

// Whether there is a tile depends only on the package and its cadet value being objects. Missing
// or wrongly typed fields inside the cadet become empty strings, so a cadet whose name is the
// number 7 still gives a tile, with an empty name. The separator appears only between two
// non-empty parts: a school of "" with the company Tallink gives "Tallink" alone.
TEST(CadetTile, NameAndTheNonEmptyPartsOfTheSubtitle)
{
    const struct
    {
        const char *name;
        Json package;
        std::optional<CadetTile> tile;
    } cases[] = {
        { "no package data", Json::object(), std::nullopt },
        { "package not a map", Json::array({ 1 }), std::nullopt },
        { "cadet not a map", { { "cadet", "Mari" } }, std::nullopt },
        { "full", { { "cadet", { { "name", "Mari Maasikas" }, { "school", "EMERA" }, { "company", { { "name", "Tallink" } } } } } },
          CadetTile { QStringLiteral("Mari Maasikas"), QStringLiteral("EMERA · Tallink") } },
        { "no school, no company name", { { "cadet", { { "name", "Mari" }, { "company", Json::object() } } } },
          CadetTile { QStringLiteral("Mari"), QString() } },
        { "company only", { { "cadet", { { "name", "Mari" }, { "school", "" }, { "company", { { "name", "Tallink" } } } } } },
          CadetTile { QStringLiteral("Mari"), QStringLiteral("Tallink") } },
        { "wrong kinds", { { "cadet", { { "name", 7 }, { "school", { 1 } }, { "company", "Tallink" } } } },
          CadetTile { QString(), QString() } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cadetTile(c.package), c.tile);
    }
}

// Counts only the objects in the checks array: of the six elements in the mixed case, two count.
// An object in place of the array gives 0 although it has one member, and a package that is itself
// a string gives 0 instead of failing.
TEST(ChecksBadge, CountsTheCardsTheChecksScreenShows)
{
    const struct
    {
        const char *name;
        Json package;
        int count;
    } cases[] = {
        { "missing", Json::object(), 0 },
        { "not a list", { { "checks", { { "a", 1 } } } }, 0 },
        { "empty", { { "checks", Json::array() } }, 0 },
        { "only maps count", { { "checks", Json::array({ { { "id", 1 } }, 3, "x", nullptr, Json::array(), { { "id", 2 } } }) } }, 2 },
        { "package not a map", "checks", 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checksBadge(c.package), c.count);
    }
}

} // namespace
} // namespace kelvora
