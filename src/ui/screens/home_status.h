#pragma once

// What the home screen shows, as pure functions of a copy of the application state: the
// banners in their fixed order, the cadet tile, the lines of the sync status card and the
// checks badge. The screen turns a snapshot into widgets; tests turn snapshots into texts.

#include "store/entry_log.h"
#include "sync/sync_summary.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace kelvora {

class AppLocalizations;
class AppState;

struct CadetTile
{
    QString name;
    QString subtitle;

    bool operator==(const CadetTile &) const = default;
};

struct HomeSnapshot
{
    bool demo = false;
    bool updateRequired = false;
    bool blocked = false;
    bool released = false;
    bool signInAgain = false;
    bool stale = false;
    bool switching = false;
    bool leftoverRefused = false;
    bool storageFull = false;
    std::optional<SyncSummary> lastSync;
    EntryCounts counts;
    std::int64_t evidenceWaiting = 0;
    std::int64_t evidenceNotSaved = 0;
    // The scheduler: a round runs, the time of its next try, the detail of its last error.
    bool syncRunning = false;
    std::optional<QDateTime> nextTry;
    std::optional<QString> syncError;
    std::optional<CadetTile> cadet;
    int checks = 0;

    // The snapshot of what the screen shows now.
    static HomeSnapshot of(const AppState &state);
};

enum class HomeBanner {
    demo,
    updateRequired,
    blocked,
    released,
    signInAgain,
    stale,
    switching,
    leftoverRefused,
    storageFull,
};

enum class BannerAction { none, signIn, syncNow, dismiss };

struct BannerView
{
    HomeBanner banner;
    // The control keys of the banner and of its button; empty where it has none.
    QString key;
    QString actionKey;
    QString text;
    bool error = false;
    BannerAction action = BannerAction::none;
    QString actionLabel;
    // Only the stale banner's button can be disabled: while a round runs.
    bool actionEnabled = true;
};

// Every banner whose flag is set, always in the order of HomeBanner.
std::vector<BannerView> homeBanners(const HomeSnapshot &snapshot, const AppLocalizations &l10n);

enum class StatusLine { lastSync, unsent, evidenceWaiting, evidenceRefused, conflicts, nextTry, syncFailed };

struct StatusLineView
{
    StatusLine line;
    QString key;
    QString text;
    bool error = false;
};

// The lines of the status card in their order; `nowSeconds` decides whether the last sync
// shows with its date.
std::vector<StatusLineView> statusLines(const HomeSnapshot &snapshot, const AppLocalizations &l10n,
                                        const QLocale &locale, qint64 nowSeconds);

// "Sync now", or "Syncing…" while a round runs.
QString syncButtonLabel(const HomeSnapshot &snapshot, const AppLocalizations &l10n);

// The detail of the scheduler's last error the card shows, or none where a banner or the
// next-try line speaks for it.
std::optional<QString> syncErrorDetail(const std::exception_ptr &error);

// The cadet tile of a package: none without a "cadet" map.
std::optional<CadetTile> cadetTile(const nlohmann::ordered_json &package);

// The count of cards the checks screen shows: the map items of the package's "checks".
int checksBadge(const nlohmann::ordered_json &package);

} // namespace kelvora
