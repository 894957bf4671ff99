#pragma once

// The one application state: which root screen shows (the phase), what the screens show from
// the database, the background work (the sync scheduler, the content and evidence loops) and
// the user's account operations. Screens read its fields, call its operations and refresh when
// it signals changed(). It owns the services for the life of the process.

#include "protocol/entry.h"
#include "store/entry_log.h"
#include "documents/content_view.h"
#include "security/pin_check.h"
#include "sync/sync_summary.h"
#include "app/account_outcomes.h"
#include "app/app_clocks.h"
#include "app/lifecycle.h"
#include "app/services.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

class SyncScheduler;

enum class Phase { loading, language, signIn, setPin, locked, home, moved };

std::string_view phaseName(Phase phase);

// Whether the dotted version is above `than`, part by part from the left as whole numbers (a
// part that is no whole number counts as 0, a missing one as 0).
bool versionGreater(std::string_view version, std::string_view than = appVersion);

class AppState : public QObject
{
    Q_OBJECT

public:
    // The window hidden this long locks the application.
    static constexpr std::int64_t lockAfterMilliseconds = 300000;
    // Unsent entries older than this, and no sync since, are stale.
    static constexpr std::int64_t staleSeconds = 604800;

    // `lifecycle` tells when the window hides and shows again; none in tests that do not need it.
    explicit AppState(std::unique_ptr<Services> services, AppClocks clocks = {}, LifecycleSource *lifecycle = nullptr,
                      QObject *parent = nullptr);
    ~AppState() override;

    Services &services() const { return *_services; }
    SyncScheduler &scheduler() const { return *_scheduler; }
    // Pages take "today" and "now" from these, never from the computer's clock, so that a
    // test holding time holds it everywhere.
    const AppClocks &clocks() const { return _clocks; }
    Phase phase() const { return _phase; }
    const std::string &locale() const { return _locale; }
    const std::optional<nlohmann::ordered_json> &package() const { return _package; }
    const std::optional<ContentView> &content() const { return _content; }
    bool storageFull() const { return _storageFull; }
    const EntryCounts &counts() const { return _counts; }
    const std::optional<SyncSummary> &lastSync() const { return _lastSync; }
    bool needsCode() const { return _needsCode; }
    const std::optional<std::string> &message() const { return _message; }
    bool blocked() const { return _blocked; }
    bool released() const { return _released; }
    bool switching() const { return _switching; }
    bool leftoverRefused() const { return _leftoverRefused; }
    std::int64_t evidenceWaiting() const { return _evidenceWaiting; }
    std::int64_t evidenceNotSaved() const { return _evidenceNotSaved; }
    bool videosOnMobile() const { return _videosOnMobile; }
    bool stale() const { return _stale; }
    bool signInAgain() const { return _signInAgain; }
    bool updateRequired() const { return _updateRequired; }
    bool demo() const { return _demo; }
    bool fresh() const { return _freshFlag; }
    bool busy() const { return _busy; }
    bool biometricsSupported() const { return _biometricsSupported; }
    bool biometricsEnabled() const { return _biometricsEnabled; }
    const std::optional<std::string> &cadetEmail() const { return _cadetEmail; }
    bool observing() const { return _observing; }
    bool moving() const { return _moving; }
    bool disposed() const { return _disposed; }
    // On the monotonic clock.
    const std::optional<std::int64_t> &backgroundedAt() const { return _backgroundedAt; }
    std::int64_t contentGeneration() const { return _contentGeneration; }

    // Started by the root and not awaited: reads the settings, refreshes and sets the first
    // phase. Throws the database's error, leaving the phase at loading.
    QCoro::Task<void> init();
    // Reloads what the screens show. Nothing once disposed; database errors reach the caller.
    QCoro::Task<void> refresh(bool waitContent = true);
    QCoro::Task<void> syncNow();
    void dismissStorageFull();
    QCoro::Task<void> setLanguage(std::string code);
    QCoro::Task<void> startOver();
    // A right PIN enters home and returns once the first sync has ended.
    QCoro::Task<PinCheck> unlock(std::string pin);
    QCoro::Task<bool> unlockWithBiometrics();
    // "pin_format", "pin_mismatch", or none once the PIN is set and home entered.
    QCoro::Task<std::optional<std::string>> setPin(std::string pin, std::string repeat, bool biometrics);
    QCoro::Task<void> setBiometrics(bool on);
    QCoro::Task<void> setVideosOnMobile(bool on);
    // Only while nothing of an account is stored; false otherwise, changing nothing.
    QCoro::Task<bool> setDemo(bool on);
    void lockNow();
    // The e-mail and the code are trimmed, the password is sent exactly as typed. Busy while it
    // runs; only a failure that is not the server's (the database's) is thrown.
    QCoro::Task<SignInOutcome> signIn(std::string email, std::string password, std::string code = {});
    // True once the account is cleared and the phase is signIn; false, deleting nothing, while
    // anything is unsent, a round runs, or a move or another sign-out runs.
    QCoro::Task<bool> signOut();
    // Releases this device on the server and wipes it. A second call while a move or a sign-out
    // runs gives busy at once.
    QCoro::Task<MoveOutcome> moveToNewPhone();
    void didChangeAppLifecycleState(Lifecycle event);
    // Detaches from the services: no listener, loop or notification afterwards.
    void dispose();

    // The scheduler's run: one round, then the evidence work; throws the round's failure on.
    QCoro::Task<void> _runSync();
    QCoro::Task<void> _switchingFiles();
    QCoro::Task<void> _loadContent();
    QCoro::Task<void> _enterHome();
    bool _fresh();
    QCoro::Task<SignInOutcome> _signIn(std::string email, std::string password, std::string code);
    QCoro::Task<void> _renewDevice();
    void _deleteEvidenceFiles();
    // None: another round is needed.
    QCoro::Task<std::optional<MoveOutcome>> _moveRound(bool last);
    QCoro::Task<MoveOutcome> _wipeIfAllSent();
    QCoro::Task<MoveOutcome> _wipe();

Q_SIGNALS:
    void changed();

private:
    void _changed();
    void _setPhase(Phase phase);
    // Starts a refresh whose failure is ignored (the loops' and the resume's).
    void _refreshInBackground();
    QCoro::Task<void> _refreshQuietly();
    void _record(const std::exception_ptr &failure);
    void _readSettings();
    QCoro::Task<std::optional<SyncSummary>> _storedSummary();
    bool _isStale(std::optional<std::int64_t> oldestUnsent);
    bool _otherAccount(const std::string &email);
    QCoro::Task<void> _stopLoops();
    void _restartScheduler();
    void _clearAccountFields();

    std::unique_ptr<Services> _services;
    AppClocks _clocks;
    QPointer<LifecycleSource> _lifecycle;
    QMetaObject::Connection _lifecycleConnection;
    std::unique_ptr<SyncScheduler> _scheduler;
    QMetaObject::Connection _schedulerConnection;

    Phase _phase = Phase::loading;
    std::string _locale = "en";
    std::optional<nlohmann::ordered_json> _package;
    std::optional<ContentView> _content;
    bool _storageFull = false;
    EntryCounts _counts;
    std::optional<SyncSummary> _lastSync;
    bool _needsCode = false;
    std::optional<std::string> _message;
    bool _blocked = false;
    bool _released = false;
    bool _switching = false;
    bool _leftoverRefused = false;
    std::int64_t _evidenceWaiting = 0;
    std::int64_t _evidenceNotSaved = 0;
    bool _videosOnMobile = false;
    bool _stale = false;
    bool _signInAgain = false;
    bool _updateRequired = false;
    bool _demo = false;
    bool _freshFlag = false;
    bool _busy = false;
    bool _biometricsSupported = false;
    bool _biometricsEnabled = false;
    std::optional<std::string> _cadetEmail;
    bool _observing = false;
    bool _moving = false;
    bool _disposed = false;
    std::optional<std::int64_t> _backgroundedAt;
    std::int64_t _contentGeneration = 0;
};

} // namespace kelvora
