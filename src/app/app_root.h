#pragma once

// What the window shows at the top: the application with its AppState, the key-lost root, or
// the start-up error root with its retry. The view on top of it has no logic of its own.

#include "app/build_app.h"
#include "app/lifecycle.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace kelvora {

class AppState;

class AppRoot : public QObject
{
    Q_OBJECT

public:
    explicit AppRoot(StartupPlatform platform, QObject *parent = nullptr);
    ~AppRoot() override;

    // Until start() has built something: no root at all (the window shows a waiting page).
    bool started() const { return _started; }
    RootKind kind() const { return _kind; }
    // The application root's state; null for the other roots.
    AppState *state() const { return _state.get(); }
    // The start-up error root's type text, that of the first failure.
    const QString &errorType() const { return _errorType; }
    bool busy() const { return _busy; }

    // Where the state learns that the window hid or showed again.
    void setLifecycle(LifecycleSource *lifecycle) { _lifecycle = lifecycle; }

    // Builds the application; the state's init is started, not awaited. Never throws.
    QCoro::Task<void> start();
    // The start-up error root's "Try again": builds anew. Nothing while busy or on another
    // root; a failure again keeps the first type text.
    QCoro::Task<void> retry();
    // At exit: the state is disposed, then the services shut down.
    QCoro::Task<void> shutdown();

Q_SIGNALS:
    void changed();

private:
    void _take(Startup startup);
    QCoro::Task<void> _init();

    StartupPlatform _platform;
    QPointer<LifecycleSource> _lifecycle;
    bool _started = false;
    RootKind _kind = RootKind::startupError;
    QString _errorType;
    bool _busy = false;
    std::unique_ptr<AppState> _state;
};

} // namespace kelvora
