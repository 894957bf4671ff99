/*
 * Turns the application state into the texts and flags of the home screen. HomeSnapshot::of copies
 * what is needed out of AppState, its scheduler and its package in one pass, with cadetTile,
 * checksBadge and syncErrorDetail reducing the package and the last exception to plain values.
 * homeBanners, statusLines and syncButtonLabel then work from that copy alone, so whatever is
 * built from one snapshot agrees with itself. The wordings are TextPair constants resolved with
 * in(l10n) on each call, so no text in a chosen language is kept here.
 */
#include "ui/screens/home_status.h"

#include "documents/json_read.h"
#include "documents/package_view.h"
#include "api/api_error.h"
#include "sync/sync_error.h"
#include "sync/sync_scheduler.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/elements.h"

#include <QStringList>

namespace kelvora {

namespace {

// Each pair holds the Estonian wording first and the English second; swapping them still compiles
// and shows the wrong language. Where a pair has %1, %2 or %3, both wordings must have them,
// because the same arg() call fills whichever is chosen.
const TextPair kDemo { QStringLiteral("Demoserver: see ei ole sinu päris praktikapäevik."),
                       QStringLiteral("Demo server: this is not your real record book.") };
const TextPair kUpdate { QStringLiteral("Uuenda äppi. Saatmine töötab, uued kanded vajavad uut versiooni."),
                         QStringLiteral("Update the app. Sending works, new entries need the new version.") };
const TextPair kBlocked { QStringLiteral("See seade vabastati või blokeeriti veebis."),
                          QStringLiteral("This device was released or blocked on the web.") };
const TextPair kReleased { QStringLiteral("See seade on vabastatud. Selle kanded on saadetud."),
                           QStringLiteral("This device is released. Its entries were sent.") };
const TextPair kSignInAgain { QStringLiteral("Sünkroonimise jätkamiseks logi uuesti sisse."),
                              QStringLiteral("Sign in again to keep syncing.") };
// The 7 days are wording only: the banner shows when the snapshot's stale flag is set, so another
// number here does not change when it appears.
const TextPair kStale { QStringLiteral("Allkirjad on 7 päeva saatmata – ühenda telefon internetiga ja sünkrooni."),
                        QStringLiteral("Signatures not sent for 7 days – connect to the internet to sync.") };
const TextPair kSwitching { QStringLiteral("Seda seadet vabastatakse: selle kanded saadetakse."),
                            QStringLiteral("This device is being released: sending its entries.") };
const TextPair kLeftover {
    QStringLiteral("Mõnda varasema sisselogimise kannet ei õnnestunud saata. Pöördu oma kooli poole."),
    QStringLiteral("Some entries of an earlier sign-in could not be sent. Ask your school.")
};
const TextPair kStorageFull {
    QStringLiteral("Seadme mälu on täis: õppematerjali pildid on selles seadmes puudulikud. Vabasta seadmes ruumi."),
    QStringLiteral(
        "Storage is full: the learning pictures on this device are incomplete. Free some space on this device.")
};
const TextPair kSignIn { QStringLiteral("Logi sisse"), QStringLiteral("Sign in") };
const TextPair kSyncNow { QStringLiteral("Sünkrooni"), QStringLiteral("Sync now") };
const TextPair kSyncing { QStringLiteral("Sünkroonin…"), QStringLiteral("Syncing…") };
const TextPair kOk { QStringLiteral("OK"), QStringLiteral("OK") };

const TextPair kNotSynced { QStringLiteral("Pole veel sünkroonitud"), QStringLiteral("Not synced yet") };
// %1 is the time of the sync, %2 its sent count and %3 its checks count; statusLines passes its
// arguments in this order.
const TextPair kLastSync { QStringLiteral("Viimane sünkroonimine %1: saadetud %2, kontrollimiseks märgitud %3"),
                           QStringLiteral("Last sync %1: %2 sent, %3 marked for checking") };
const TextPair kUnsent { QStringLiteral("%1 ootab saatmist"), QStringLiteral("%1 waiting to be sent") };
// A single item has a pair of its own because the noun changes with the number: 1 foto/video, but
// 2 fotot/videot. The refused items are split the same way, and there the closing pronoun changes
// too.
const TextPair kEvidenceWaitingOne { QStringLiteral("1 foto/video ootab saatmist"),
                                     QStringLiteral("1 photo/video waiting to be sent") };
const TextPair kEvidenceWaiting { QStringLiteral("%1 fotot/videot ootab saatmist"),
                                  QStringLiteral("%1 photos/videos waiting to be sent") };
const TextPair kEvidenceRefusedOne {
    QStringLiteral("1 foto/video jäi praktikapäevikusse salvestamata: ava ülesanne ja eemalda see"),
    QStringLiteral("1 photo/video was not saved in the record book: open the task and remove it")
};
const TextPair kEvidenceRefused {
    QStringLiteral("%1 fotot/videot jäi praktikapäevikusse salvestamata: ava ülesanne ja eemalda need"),
    QStringLiteral("%1 photos/videos were not saved in the record book: open the task and remove them")
};
const TextPair kConflicts { QStringLiteral("%1 kannet, mida server vastu ei võtnud (hoitakse seadmes)"),
                            QStringLiteral("%1 entries the server did not take (kept on this device)") };
const TextPair kNextTry { QStringLiteral("Ühendust pole. Järgmine katse kell %1."),
                          QStringLiteral("Offline. Next try at %1.") };
const TextPair kSyncFailed { QStringLiteral("Sünkroonimine ebaõnnestus: %1"), QStringLiteral("Sync failed: %1") };

// Gives an empty string when the map is null or textOf finds no text under the key. Accepting null
// lets cadetTile ask for the name of a company that is not there without a check of its own.
QString nonEmptyText(const nlohmann::ordered_json *map, std::string_view key)
{
    const std::string *text = map ? json::textOf(json::member(*map, key)) : nullptr;
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

HomeSnapshot HomeSnapshot::of(const AppState &state)
{
    HomeSnapshot snapshot;
    snapshot.demo = state.demo();
    snapshot.updateRequired = state.updateRequired();
    snapshot.blocked = state.blocked();
    snapshot.released = state.released();
    snapshot.signInAgain = state.signInAgain();
    snapshot.stale = state.stale();
    snapshot.switching = state.switching();
    snapshot.leftoverRefused = state.leftoverRefused();
    snapshot.storageFull = state.storageFull();
    snapshot.lastSync = state.lastSync();
    snapshot.counts = state.counts();
    snapshot.evidenceWaiting = state.evidenceWaiting();
    snapshot.evidenceNotSaved = state.evidenceNotSaved();
    const SyncScheduler &scheduler = state.scheduler();
    snapshot.syncRunning = scheduler.running();
    snapshot.nextTry = scheduler.nextRetryAt();
    // The exception becomes an optional text here, so a snapshot holds plain values and can be
    // filled by hand without throwing anything.
    snapshot.syncError = syncErrorDetail(scheduler.lastError());
    // Without a package the cadet stays empty and the checks count keeps its default of 0.
    if (state.package()) {
        snapshot.cadet = cadetTile(*state.package());
        snapshot.checks = checksBadge(*state.package());
    }
    return snapshot;
}

std::vector<BannerView> homeBanners(const HomeSnapshot &s, const AppLocalizations &l10n)
{
    // One row per banner, and the order of the rows is the order of the result, so a new row
    // belongs at the place its enumerator has in HomeBanner. HomeScreen holds an array of 9
    // banners, as many as there are rows. The fields are filled by position: the two QStrings are
    // the key of the banner and then the key of its button. With demo and stale set, the result is
    // the demo banner, then the stale one with error true and the syncNow action.
    const struct
    {
        bool shown;
        HomeBanner banner;
        QString key;
        QString actionKey;
        // A reference is enough because the pairs live as long as the program. The label below is
        // a pointer instead, since a banner without a button has none.
        const TextPair &text;
        bool error;
        BannerAction action;
        const TextPair *actionLabel;
    } table[] = {
        { s.demo, HomeBanner::demo, QStringLiteral("bannerDemo"), {}, kDemo, false, BannerAction::none, nullptr },
        { s.updateRequired, HomeBanner::updateRequired, {}, {}, kUpdate, false, BannerAction::none, nullptr },
        { s.blocked, HomeBanner::blocked, {}, QStringLiteral("bannerBlockedSignIn"), kBlocked, false,
          BannerAction::signIn, &kSignIn },
        { s.released, HomeBanner::released, {}, QStringLiteral("bannerReleasedSignIn"), kReleased, false,
          BannerAction::signIn, &kSignIn },
        { s.signInAgain, HomeBanner::signInAgain, {}, QStringLiteral("bannerTokenSignIn"), kSignInAgain, false,
          BannerAction::signIn, &kSignIn },
        { s.stale, HomeBanner::stale, {}, QStringLiteral("bannerNotSentSync"), kStale, true, BannerAction::syncNow,
          &kSyncNow },
        { s.switching, HomeBanner::switching, {}, {}, kSwitching, false, BannerAction::none, nullptr },
        { s.leftoverRefused, HomeBanner::leftoverRefused, QStringLiteral("bannerLeftoverRefused"), {}, kLeftover,
          true, BannerAction::none, nullptr },
        { s.storageFull, HomeBanner::storageFull, QStringLiteral("bannerStorageFull"),
          QStringLiteral("bannerStorageFullOk"), kStorageFull, false, BannerAction::dismiss, &kOk },
    };
    std::vector<BannerView> banners;
    for (const auto &row : table) {
        if (!row.shown)
            continue;
        // With a round running, a syncNow row gets false || !true, so its button is disabled; a
        // row with another action satisfies the first half and stays enabled. A null label pointer
        // becomes an empty label.
        banners.push_back({ .banner = row.banner,
                            .key = row.key,
                            .actionKey = row.actionKey,
                            .text = row.text.in(l10n),
                            .error = row.error,
                            .action = row.action,
                            .actionLabel = row.actionLabel ? row.actionLabel->in(l10n) : QString(),
                            .actionEnabled = row.action != BannerAction::syncNow || !s.syncRunning });
    }
    return banners;
}

// The first line is always there, with either the last sync or the note that there was none, so
// the result is never empty. The others appear only when they have something to tell. With no sync
// yet, 3 unsent entries and 1 waiting photo, the lines are "Not synced yet", "3 waiting to be
// sent" and "1 photo/video waiting to be sent".
std::vector<StatusLineView> statusLines(const HomeSnapshot &s, const AppLocalizations &l10n, const QLocale &locale,
                                        qint64 nowSeconds)
{
    std::vector<StatusLineView> lines;
    if (s.lastSync) {
        // The three values go into one arg() call, which replaces all markers in a single pass;
        // chained calls could take a percent sign in the formatted time for a marker. That
        // overload takes strings, hence QString::number.
        lines.push_back({ StatusLine::lastSync, {},
                          kLastSync.in(l10n)
                              .arg(formatTime(locale, s.lastSync->at, nowSeconds), QString::number(s.lastSync->sent),
                                   QString::number(s.lastSync->checks)) });
    } else {
        lines.push_back({ StatusLine::lastSync, {}, kNotSynced.in(l10n) });
    }
    if (s.counts.unsent >= 1)
        lines.push_back({ StatusLine::unsent, {}, kUnsent.in(l10n).arg(s.counts.unsent) });
    if (s.evidenceWaiting > 0) {
        lines.push_back({ StatusLine::evidenceWaiting, QStringLiteral("evidenceWaiting"),
                          s.evidenceWaiting == 1 ? kEvidenceWaitingOne.in(l10n)
                                                 : kEvidenceWaiting.in(l10n).arg(s.evidenceWaiting) });
    }
    // evidenceNotSaved feeds the evidenceRefused line. It is marked as an error, unlike the
    // waiting line above, because its text asks the user to remove something.
    if (s.evidenceNotSaved > 0) {
        lines.push_back({ StatusLine::evidenceRefused, QStringLiteral("evidenceRefused"),
                          s.evidenceNotSaved == 1 ? kEvidenceRefusedOne.in(l10n)
                                                  : kEvidenceRefused.in(l10n).arg(s.evidenceNotSaved),
                          true });
    }
    if (s.counts.conflicts > 0)
        lines.push_back({ StatusLine::conflicts, {}, kConflicts.in(l10n).arg(s.counts.conflicts) });
    // The next try and the error are tested separately, so a snapshot with both shows both lines.
    if (s.nextTry)
        lines.push_back({ StatusLine::nextTry, {}, kNextTry.in(l10n).arg(clockTime(*s.nextTry)) });
    if (s.syncError)
        lines.push_back({ StatusLine::syncFailed, {}, kSyncFailed.in(l10n).arg(*s.syncError), true });
    return lines;
}

QString syncButtonLabel(const HomeSnapshot &snapshot, const AppLocalizations &l10n)
{
    return (snapshot.syncRunning ? kSyncing : kSyncNow).in(l10n);
}

// An exception_ptr does not reveal its type, so the exception is thrown again and sorted by the
// handlers. Handlers are tried from top to bottom: one for a base class must stand after those for
// its derived classes. Only the three named types yield a text.
std::optional<QString> syncErrorDetail(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined, so the case of no error has to leave first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SyncError &failure) {
        // Only this type shows its code too: code "a" with detail "b" reads "a: b".
        return QString::fromStdString(failure.code() + ": " + failure.detail());
    } catch (const BadRequest &failure) {
        return QString::fromStdString(failure.detail());
    } catch (const Forbidden &failure) {
        // A blocked device has the kBlocked banner with its sign-in button, so the card does not
        // add the refusal a second time. Another Forbidden still shows its detail.
        if (failure.code() == "blocked")
            return std::nullopt;
        return QString::fromStdString(failure.detail());
    } catch (...) {
    }
    // An exception of any other type ends here and adds no line to the card.
    return std::nullopt;
}

std::optional<CadetTile> cadetTile(const nlohmann::ordered_json &package)
{
    // A cadet or company of another kind than a map is shown as missing.
    const nlohmann::ordered_json *cadet = json::asMap(json::member(package, "cadet"));
    if (!cadet)
        return std::nullopt;
    // The company may be null from here on; nonEmptyText then gives an empty name.
    const nlohmann::ordered_json *company = json::asMap(json::member(*cadet, "company"));
    QStringList subtitle;
    // Empty parts are dropped before joining, so no separator is left hanging: school "A" and
    // company "B" give "A · B", while "A" without a company gives just "A". A cadet without a name
    // still gets a tile, with an empty name.
    for (const QString &part : { nonEmptyText(cadet, "school"), nonEmptyText(company, "name") }) {
        if (!part.isEmpty())
            subtitle << part;
    }
    return CadetTile { nonEmptyText(cadet, "name"), subtitle.join(QStringLiteral(" · ")) };
}

int checksBadge(const nlohmann::ordered_json &package)
{
    const PackageView view(package);
    return int(view.checks().size());
}

} // namespace kelvora
