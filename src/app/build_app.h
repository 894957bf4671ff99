#pragma once

// Start-up: the service graph built in one fixed order over the encrypted database, and what
// the window shows when that fails.

#include "app/app_clocks.h"
#include "app/deployment.h"
#include "app/services.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kelvora {

class Connectivity;
class LocalBiometrics;
class SecureKeyStore;

// The steps of the build, in their order.
enum class BuildStep {
    supportDirectory,
    excludeFromBackup,
    openDatabase,
    readDemo,
    httpClient,
    entryLog,
    offlineApi,
    evidenceStore,
    sweepEvidence,
    cleanViewTemp,
    syncRunner,
    guards,
    online,
    evidenceSync,
    biometrics,
    services,
};

// What start-up takes from the desktop. forDesktop() gives the real parts; tests give a
// temporary directory, their own key service name, clocks and the fake web service's address.
struct StartupPlatform
{
    // The per-user data directory; empty when the platform has none.
    std::function<QString()> supportDirectory;
    std::function<std::unique_ptr<SecureKeyStore>()> keyStore;
    std::function<std::unique_ptr<Connectivity>()> connectivity;
    std::function<std::unique_ptr<LocalBiometrics>()> biometrics;
    std::function<DesktopParts()> desktop;
    BaseUrls urls;
    AppClocks clocks;
    // Runs before each step; a throw fails the build at that step.
    std::function<void(BuildStep)> beforeStep;

    // The desktop's data directory, secret service and network state; the file chooser and
    // the launcher come from the user interface.
    static StartupPlatform forDesktop(std::function<DesktopParts()> desktop);
};

enum class RootKind { application, keyLost, startupError };

struct Startup
{
    RootKind root = RootKind::startupError;
    // The application's services; for the application root only.
    std::unique_ptr<Services> services;
    // What startupErrorType gave; for the start-up error root only.
    QString errorType;
};

// The application root, or the key-lost root when the database's key is gone. Every other
// failure is thrown; a failure after the database opened closes it first, so that a retry
// never meets a second connection to the same file.
QCoro::Task<Startup> _buildApp(StartupPlatform platform);

// _buildApp, with any failure turned into the start-up error root. Never throws.
QCoro::Task<Startup> buildApp(StartupPlatform platform);

} // namespace kelvora
