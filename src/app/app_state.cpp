/*
 * Moves the application between its phases and keeps the fields the screens read in step with the
 * database. An operation typically stores its change first, then updates the field and signals
 * through _changed, so a failed write leaves the old value showing. Scheduler, content and
 * evidence callbacks lead back here as signals or background refreshes until dispose detaches
 * them. Coroutines hold a QPointer to this object and test it after a wait before touching members
 * again.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "security/app_pin.h"
#include "security/local_biometrics.h"
#include "security/pin_guard.h"
#include "api/offline_api.h"
#include "sync/connectivity.h"
#include "sync/evidence_sync.h"
#include "sync/sync_runner.h"
#include "sync/sync_scheduler.h"

#include <QLoggingCategory>

namespace kelvora {

Q_LOGGING_CATEGORY(appStateLog, "kelvora.state")

std::string_view phaseName(Phase phase)
{
    switch (phase) {
    case Phase::loading:
        return "loading";
    case Phase::language:
        return "language";
    case Phase::signIn:
        return "signIn";
    case Phase::setPin:
        return "setPin";
    case Phase::locked:
        return "locked";
    case Phase::home:
        return "home";
    case Phase::moved:
        return "moved";
    }
    return "loading";
}

AppState::AppState(std::unique_ptr<Services> services, AppClocks clocks, LifecycleSource *lifecycle, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _clocks(std::move(clocks))
    , _lifecycle(lifecycle)
{
    _scheduler = std::make_unique<SyncScheduler>(
        *_services->online, [this] { return _runSync(); }, _clocks.localNow, _clocks.timers);
    _schedulerConnection = connect(_scheduler.get(), &SyncScheduler::changed, this, &AppState::_changed);

    // These callbacks capture this without a guard, so they must be removed from the services
    // before this object goes; dispose does that.
    _services->runner->content().setOnChanged([this] { _refreshInBackground(); });
    _services->evidenceSync->onChanged = [this] { _refreshInBackground(); };

    Reserve &reserve = _services->db->reserve();
    // The callback below reports a later change, so the present condition has to be read once
    // here.
    _storageFull = reserve.spent();
    reserve.setOnSpent([this] {
        _storageFull = true;
        _changed();
    });
}

AppState::~AppState()
{
    // Does nothing if the owner has already disposed the state.
    dispose();
}

QCoro::Task<void> AppState::init()
{
    QPointer<AppState> self(this);
    // The flag keeps a second init from connecting twice, which would handle each lifecycle event
    // twice.
    if (!_observing && _lifecycle) {
        _lifecycleConnection = connect(_lifecycle, &LifecycleSource::changed, this, &AppState::didChangeAppLifecycleState);
        _observing = true;
    }
    AppDatabase &db = *_services->db;
    const std::optional<std::string> lang = db.getMeta(meta::lang);
    // With no stored language the locale keeps its default "en", and the phase below asks for one.
    if (lang)
        _locale = *lang;
    _cadetEmail = db.getMeta(meta::cadetEmail);
    QCoro::Task<bool> asking = _services->biometrics->available();
    const bool supported = co_await std::move(asking);
    if (!self || _disposed)
        co_return;
    _biometricsSupported = supported;
    _biometricsEnabled = db.metaFlag(meta::biometrics);
    _demo = db.metaFlag(meta::demo);

    QCoro::Task<void> refreshing = refresh(false);
    co_await std::move(refreshing);
    if (!self || _disposed)
        co_return;

    // The first missing item decides, in the order language, token, PIN. With language and token
    // stored but no PIN the phase is setPin; with a PIN it is locked, so a start never leads
    // straight to home.
    if (!db.getMeta(meta::lang))
        _phase = Phase::language;
    else if (!db.getMeta(meta::token))
        _phase = Phase::signIn;
    else
        _phase = _services->pinGuard->hasPin() ? Phase::locked : Phase::setPin;
    // Printing data() with %s needs a terminating null, which holds because phaseName returns
    // views of string literals.
    qCInfo(appStateLog, "phase: %s", phaseName(_phase).data());
    _changed();
}

void AppState::_changed()
{
    // Work that ends after dispose may still call this; the flag keeps it from reaching the
    // screens.
    if (!_disposed)
        Q_EMIT changed();
}

void AppState::_setPhase(Phase phase)
{
    // Sets and logs the phase without signalling; setLanguage and lockNow call _changed themselves
    // afterwards.
    _phase = phase;
    qCInfo(appStateLog, "phase: %s", phaseName(phase).data());
}

void AppState::dismissStorageFull()
{
    _storageFull = false;
    _changed();
}

QCoro::Task<void> AppState::setLanguage(std::string code)
{
    QPointer<AppState> self(this);
    QCoro::Task<void> storing = _services->db->setMeta(std::string(meta::lang), code);
    co_await std::move(storing);
    if (!self)
        co_return;
    _locale = std::move(code);
    // Only the first choice of a language moves on to signing in; a change made later, at home for
    // example, keeps the phase.
    if (_phase == Phase::language || _phase == Phase::loading)
        _setPhase(Phase::signIn);
    _changed();
}

QCoro::Task<void> AppState::startOver()
{
    _setPhase(Phase::signIn);
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
}

// Only PinOk enters home; other results go back to the caller with the phase untouched. An
// exception is held until busy is cleared, then thrown on, so a failure while entering home
// reaches the caller even though the PIN was right.
QCoro::Task<PinCheck> AppState::unlock(std::string pin)
{
    QPointer<AppState> self(this);
    _busy = true;
    _changed();
    PinCheck result = PinWrong {};
    std::exception_ptr failure;
    try {
        QCoro::Task<PinCheck> checking = _services->pinGuard->check(std::move(pin));
        result = co_await std::move(checking);
        if (self && std::holds_alternative<PinOk>(result)) {
            QCoro::Task<void> entering = _enterHome();
            co_await std::move(entering);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _busy = false;
        _changed();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<std::string>> AppState::setPin(std::string pin, std::string repeat, bool biometrics)
{
    // Both checks come before anything is stored or busy is set, and the format is judged first:
    // two differing texts of which the first is malformed give the format error. The comparison
    // must also precede the move of pin below.
    if (validatePin(pin))
        co_return std::string(pinFormat);
    if (pin != repeat)
        co_return std::string("pin_mismatch");
    QPointer<AppState> self(this);
    _busy = true;
    _changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> storing = _services->pinGuard->setPin(std::move(pin));
        co_await std::move(storing);
        // A wish for biometrics on a device without support is passed over silently. If storing
        // the wish throws, the PIN is already set but home is not entered.
        if (self && biometrics && _biometricsSupported) {
            QCoro::Task<void> enabling = setBiometrics(true);
            co_await std::move(enabling);
        }
        if (self) {
            QCoro::Task<void> entering = _enterHome();
            co_await std::move(entering);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _busy = false;
        _changed();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::nullopt;
}

QCoro::Task<void> AppState::setBiometrics(bool on)
{
    QPointer<AppState> self(this);
    QCoro::Task<void> storing = _services->db->setMeta(std::string(meta::biometrics), on ? "1" : "0");
    co_await std::move(storing);
    if (!self)
        co_return;
    _biometricsEnabled = on;
    _changed();
}

QCoro::Task<bool> AppState::unlockWithBiometrics()
{
    // Both conditions must hold before the sensor is asked; otherwise the answer is false with no
    // prompt.
    if (!_biometricsSupported || !_biometricsEnabled)
        co_return false;
    QPointer<AppState> self(this);
    // Only the sensor's proof of presence unlocks; that a sensor exists proves nothing.
    QCoro::Task<bool> asking = _services->biometrics->authenticate();
    const bool authenticated = co_await std::move(asking);
    if (!self)
        co_return false;
    if (authenticated) {
        QCoro::Task<void> entering = _enterHome();
        co_await std::move(entering);
    }
    co_return authenticated;
}

QCoro::Task<void> AppState::setVideosOnMobile(bool on)
{
    QPointer<AppState> self(this);
    QCoro::Task<void> storing = _services->db->setMeta(std::string(meta::evidenceVideosMobile), on ? "1" : "0");
    co_await std::move(storing);
    if (!self)
        co_return;
    _videosOnMobile = on;
    _changed();
    // Switching on at home starts the evidence work at once, except during a move. Switching off
    // stores the setting but does not stop a running loop here.
    if (on && _phase == Phase::home && !_moving)
        _services->evidenceSync->start();
}

QCoro::Task<bool> AppState::setDemo(bool on)
{
    // Tested before the first write, so a refusal leaves the stored flag and the server address as
    // they were.
    if (!_fresh())
        co_return false;
    QPointer<AppState> self(this);
    AppDatabase &db = *_services->db;
    QCoro::Task<void> storing = on ? db.setMeta(std::string(meta::demo), "1") : db.deleteMeta(std::string(meta::demo));
    co_await std::move(storing);
    if (!self)
        co_return false;
    _demo = on;
    const BaseUrls &urls = _services->urls;
    _services->api->setBaseUrl((on ? urls.demo : urls.production).toStdString());
    // Read back from the client rather than copied from the setting, so the services hold the
    // address in the form the client reports.
    _services->baseUrl = _services->api->baseUrl();
    _changed();
    co_return true;
}

void AppState::lockNow()
{
    // Phases such as signIn or setPin must not turn into locked, which would demand a PIN that may
    // not exist yet.
    if (_phase != Phase::home)
        return;
    _setPhase(Phase::locked);
    _changed();
}

void AppState::didChangeAppLifecycleState(Lifecycle event)
{
    switch (event) {
    case Lifecycle::hidden:
    case Lifecycle::paused:
        // The first of hidden and paused sets the start, and the second must not move it. Hidden
        // at 1000, paused at 5000 and resumed at 301000 gives 300000 and locks; counted from 5000
        // it would be 296000 and stay open.
        if (!_backgroundedAt)
            _backgroundedAt = _clocks.monotonicMilliseconds();
        return;
    case Lifecycle::resumed: {
        // Taking the value also clears it, so the next hiding is timed afresh and a resume with no
        // hiding before it does not lock.
        const std::optional<std::int64_t> since = std::exchange(_backgroundedAt, std::nullopt);
        if (since && _clocks.monotonicMilliseconds() - *since >= lockAfterMilliseconds)
            lockNow();
        _refreshInBackground();
        return;
    }
    case Lifecycle::inactive:
    case Lifecycle::detached:
        return;
    }
}

void AppState::_refreshInBackground()
{
    QCoro::Task<void> refreshing = _refreshQuietly();
    // Runs on by itself; its failures end in its own catch.
}

QCoro::Task<void> AppState::_refreshQuietly()
{
    try {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
    } catch (...) {
        // The screens keep what they show; the next refresh tries again. The error's text
        // may quote stored data, so it stays out of the log.
        qCWarning(appStateLog, "a background refresh failed");
    }
}

void AppState::dispose()
{
    if (_disposed)
        return;
    // Set first, so whatever the steps below set off can no longer signal a change.
    _disposed = true;
    if (_observing) {
        disconnect(_lifecycleConnection);
        _observing = false;
    }
    disconnect(_schedulerConnection);
    _scheduler->dispose();
    // The callback is removed before the loop is stopped, so stopping cannot start another
    // refresh; the content loop below follows the same order.
    _services->evidenceSync->onChanged = {};
    _services->evidenceSync->stop();
    _services->db->reserve().setOnSpent({});
    ContentSync &content = _services->runner->content();
    content.setOnChanged({});
    content.stop();
}

} // namespace kelvora
