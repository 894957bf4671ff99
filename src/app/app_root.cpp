/*
 * Owns the application state and decides which root the window shows. Start-up results from start,
 * retry and a failed _init meet in _take, which sets the root, signals the change and launches the
 * state's init when there is a state. The coroutines hold a QPointer to this object and test it
 * after each wait, because the object may be destroyed while they are suspended.
 */
#include "app/app_root.h"

#include "app/app_state.h"
#include "app/startup_error_type.h"
#include "sync/sync_scheduler.h"

#include <QLoggingCategory>

namespace kelvora {

Q_LOGGING_CATEGORY(rootLog, "kelvora.startup")

AppRoot::AppRoot(StartupPlatform platform, QObject *parent)
    : QObject(parent)
    , _platform(std::move(platform))
{ }

// Defined here because the unique_ptr needs the complete AppState to delete it, and the header
// just declares that class.
AppRoot::~AppRoot() = default;

QCoro::Task<void> AppRoot::start()
{
    QPointer<AppRoot> self(this);
    QCoro::Task<Startup> building = buildApp(_platform);
    Startup startup = co_await std::move(building);
    if (!self)
        co_return;
    _take(std::move(startup));
}

QCoro::Task<void> AppRoot::retry()
{
    if (_busy || _kind != RootKind::startupError)
        co_return;
    QPointer<AppRoot> self(this);
    _busy = true;
    Q_EMIT changed();
    std::optional<Startup> startup;
    try {
        QCoro::Task<Startup> building = _buildApp(_platform);
        startup = co_await std::move(building);
    } catch (...) {
        qCWarning(rootLog, "start-up failed again: %s", qUtf8Printable(startupErrorType(std::current_exception())));
    }
    if (!self)
        co_return;
    // Cleared before _take, so the signal sent there already shows the root as no longer busy.
    _busy = false;
    if (startup)
        _take(std::move(*startup));
    else
        Q_EMIT changed();
}

void AppRoot::_take(Startup startup)
{
    _started = true;
    _kind = startup.root;
    if (_kind == RootKind::startupError) {
        // A later failure keeps the text of the first one, and the log line below prints that kept
        // text too.
        if (_errorType.isEmpty())
            _errorType = startup.errorType;
        qCWarning(rootLog, "start-up failed: %s", qUtf8Printable(_errorType));
    }
    if (_kind == RootKind::keyLost)
        qCWarning(rootLog, "the database key is gone");
    if (_kind == RootKind::application) {
        _state = std::make_unique<AppState>(std::move(startup.services), _platform.clocks, _lifecycle);
        connect(_state.get(), &AppState::changed, this, &AppRoot::changed);
    }
    // Sent before init begins, so the window can already show the new state in its loading phase.
    Q_EMIT changed();
    if (_state) {
        QCoro::Task<void> initialising = _init();
        // Runs on by itself, beside the first frames.
    }
}

QCoro::Task<void> AppRoot::_init()
{
    QPointer<AppRoot> self(this);
    QPointer<AppState> state(_state.get());
    // A handler cannot contain co_await, so the exception is carried out of the catch and the
    // clean-up happens below it.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> initialising = state->init();
        co_await std::move(initialising);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure matters only if the state that failed is still the current one; a shutdown
    // during init may have removed it.
    if (!failure || !self || !state || state != _state.get())
        co_return;
    // A database that opened but cannot be read would keep the phase at loading for ever:
    // the window shows the start-up error instead, and its retry builds everything anew.
    const QString type = startupErrorType(failure);
    QCoro::Task<void> closing = shutdown();
    co_await std::move(closing);
    if (!self)
        co_return;
    // The old state is gone by now, so _take shows the error root without starting another init.
    _take(Startup { .root = RootKind::startupError, .services = {}, .errorType = type });
}

QCoro::Task<void> AppRoot::shutdown()
{
    if (!_state)
        co_return;
    QPointer<AppRoot> self(this);
    // A round in progress holds the services: it ends before they go.
    QCoro::Task<void> stopping = _state->scheduler().stop();
    co_await std::move(stopping);
    // Checked again after the wait, since another shutdown may have reset the state in the
    // meantime.
    if (!self || !_state)
        co_return;
    // Disposing takes the state's callbacks out of the services before they shut down, so closing
    // them cannot call back into it.
    _state->dispose();
    QCoro::Task<void> closing = _state->services().shutdown();
    co_await std::move(closing);
    if (self)
        _state.reset();
}

} // namespace kelvora
