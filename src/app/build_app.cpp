/*
 * Builds the services of the application in a fixed order and reports the result as a Startup.
 * buildApp wraps _buildApp, which finds the data directory, opens the database and calls
 * buildServices; a lost key has its own result, and exceptions become a startup error. Until the
 * last step the parts lie in Built and the database with _buildApp, so a failure halfway can drop
 * the parts first and then close the database. The platform supplies the parts that depend on the
 * system, and its beforeStep hook is called ahead of each step.
 */
#include "app/build_app.h"

#include "db/app_database.h"
#include "db/database_errors.h"
#include "db/key_store.h"
#include "db/meta_keys.h"
#include "db/open_database.h"
#include "security/local_biometrics.h"
#include "security/officer_guard.h"
#include "security/pin_guard.h"
#include "store/entry_log.h"
#include "api/evidence_transport.h"
#include "api/offline_api.h"
#include "evidence/evidence_store.h"
#include "sync/connectivity.h"
#include "sync/evidence_sync.h"
#include "sync/sync_runner.h"
#include "app/startup_error_type.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

#include <exception>
#include <optional>

namespace kelvora {

namespace {

// Read at every request, so that a new sign-in or a sign-out takes effect at once.
QCoro::Task<std::optional<std::string>> storedToken(AppDatabase *database)
{
    co_return database->getMeta(meta::token);
}

// Everything after the database, kept together so that a failure can drop it before the
// database closes.
struct Built
{
    // Holds the network manager and the transport, which the api and the evidence sync refer to
    // and do not own.
    ServiceSupport support;
    std::unique_ptr<EntryLog> log;
    std::unique_ptr<OfflineApi> api;
    std::unique_ptr<EvidenceStore> evidence;
    std::unique_ptr<SyncRunner> runner;
    std::unique_ptr<PinGuard> pinGuard;
    std::unique_ptr<OfficerGuard> officerGuard;
    std::unique_ptr<Connectivity> online;
    std::unique_ptr<EvidenceSync> evidenceSync;
    std::unique_ptr<LocalBiometrics> biometrics;
};

// Takes off a single slash: "host/" becomes "host", but "host//" keeps one.
std::string withoutTrailingSlash(QString address)
{
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address.toStdString();
}

// Later parts take references to earlier ones, so the steps cannot be reordered freely. db and
// owned are the same database: db is used throughout, while owned is given away only in the last
// step.
std::unique_ptr<Services> buildServices(const StartupPlatform &platform, const QString &support, AppDatabase &db,
                                        std::unique_ptr<AppDatabase> &owned, Built &built)
{
    // The hook runs before the step's work, so an exception from it ends the build just as a
    // failure of that step would.
    const auto step = [&](BuildStep s) {
        if (platform.beforeStep)
            platform.beforeStep(s);
    };
    const AppClocks &clocks = platform.clocks;

    step(BuildStep::readDemo);
    // Only the exact value "1" selects the demonstration server; a missing or different value
    // means production.
    const bool demo = db.getMeta(meta::demo) == "1";
    const std::string baseUrl = withoutTrailingSlash(demo ? platform.urls.demo : platform.urls.production);

    step(BuildStep::httpClient);
    built.support.http = std::make_unique<QNetworkAccessManager>();

    step(BuildStep::entryLog);
    built.log = std::make_unique<EntryLog>(db, clocks.epochSeconds, &EntryLog::randomId, std::string(appVersion));

    step(BuildStep::offlineApi);
    // The lambda keeps a plain pointer. It stays valid when ownership moves into Services, because
    // moving a unique_ptr does not move the object, but the database must outlive the api.
    AppDatabase *database = &db;
    built.api = std::make_unique<OfflineApi>(baseUrl, *built.support.http, [database] { return storedToken(database); });

    step(BuildStep::evidenceStore);
    built.evidence = std::make_unique<EvidenceStore>(db, *built.log, support + QStringLiteral("/evidence"),
                                                     clocks.epochSeconds);

    step(BuildStep::sweepEvidence);
    try {
        built.evidence->sweep();
    } catch (...) {
        // Stray files stay until the next start; they are sealed and unreadable without a row.
    }

    step(BuildStep::cleanViewTemp);
    DesktopParts desktop = platform.desktop();
    // Not awaited: it never fails and the start need not wait for it.
    QCoro::Task<void> cleaning = cleanViewTemp(desktop.folders);
    // Emptied before desktop moves into Services, so that the folders given to the cleaning are
    // not handed on.
    desktop.folders.clear();

    step(BuildStep::syncRunner);
    built.runner = std::make_unique<SyncRunner>(*built.api, *built.log, db, clocks.epochSeconds);

    step(BuildStep::guards);
    built.pinGuard = std::make_unique<PinGuard>(db, clocks.epochMilliseconds);
    built.officerGuard = std::make_unique<OfficerGuard>(db, clocks.epochMilliseconds);

    step(BuildStep::online);
    built.online = platform.connectivity();

    step(BuildStep::evidenceSync);
    built.support.transport = std::make_unique<EvidenceTransport>(*built.api);
    // Also a plain pointer that survives the later move of built.online. The evidence sync asks
    // through it whether the connection is unmetered, so it must be destroyed before the
    // connectivity.
    const Connectivity *online = built.online.get();
    built.evidenceSync = std::make_unique<EvidenceSync>(
        *built.evidence, *built.support.transport, db, [online] { return connectionUnmetered(*online); },
        clocks.localNow);

    step(BuildStep::biometrics);
    built.biometrics = platform.biometrics();

    step(BuildStep::services);
    // From here on Services owns everything, the database included, and the pointers in Built are
    // empty.
    return std::make_unique<Services>(std::move(built.support), std::move(owned), std::move(built.log),
                                      std::move(built.api), std::move(built.runner), std::move(built.pinGuard),
                                      std::move(built.biometrics), std::move(built.online),
                                      std::move(built.officerGuard), std::move(built.evidence),
                                      std::move(built.evidenceSync), baseUrl, platform.urls, std::move(desktop));
}

// Users go before what they use: the evidence sync before the transport, the transport before the
// api, the api before the network manager. The transport and the manager share one struct but must
// go at different times, hence the explicit order. Resetting an empty pointer does nothing, so a
// half-finished build is handled as well.
void dropInOrder(Built &built)
{
    built.evidenceSync.reset();
    built.support.transport.reset();
    built.biometrics.reset();
    built.online.reset();
    built.officerGuard.reset();
    built.pinGuard.reset();
    built.runner.reset();
    built.evidence.reset();
    built.api.reset();
    built.log.reset();
    built.support.http.reset();
}

} // namespace

// The lambdas put off creating each part until its step, so a failure there is caught by the
// build. With beforeStep empty, the steps run without a hook.
StartupPlatform StartupPlatform::forDesktop(std::function<DesktopParts()> desktop)
{
    return {
        .supportDirectory = [] { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); },
        .keyStore = [] { return std::make_unique<SecretServiceKeyStore>(); },
        .connectivity = [] { return std::make_unique<PlatformConnectivity>(); },
        .biometrics = [] { return std::make_unique<LocalBiometrics>(); },
        .desktop = std::move(desktop),
        .urls = deploymentUrls(),
        .clocks = {},
        .beforeStep = {},
    };
}

// Takes the platform by value, since a reference could dangle while the coroutine is suspended.
QCoro::Task<Startup> _buildApp(StartupPlatform platform)
{
    const auto step = [&](BuildStep s) {
        if (platform.beforeStep)
            platform.beforeStep(s);
    };

    step(BuildStep::supportDirectory);
    const QString support = platform.supportDirectory();
    if (support.isEmpty())
        throw NoSupportDirectoryError();

    step(BuildStep::excludeFromBackup);
    QCoro::Task<void> excluded = excludeFromBackup();
    co_await std::move(excluded);

    step(BuildStep::openDatabase);
    std::unique_ptr<AppDatabase> db;
    {
        // The key store is needed only for opening and is destroyed at the end of this block.
        const std::unique_ptr<SecureKeyStore> keys = platform.keyStore();
        try {
            QCoro::Task<std::unique_ptr<AppDatabase>> opening = openAppDatabase(support + QStringLiteral("/kelvora.db"), *keys);
            db = co_await std::move(opening);
        } catch (const KeyLostError &) {
            // A lost key is a result of its own, not an error. No service exists yet, so nothing
            // has to be dropped.
            co_return Startup { .root = RootKind::keyLost, .services = {}, .errorType = {} };
        }
    }

    // Taken before buildServices, which moves the pointer in db away when it succeeds.
    AppDatabase &database = *db;
    // Declared after db, so that it would also be destroyed before it.
    Built built;
    std::exception_ptr failure;
    try {
        std::unique_ptr<Services> services = buildServices(platform, support, database, db, built);
        co_return Startup { .root = RootKind::application, .services = std::move(services), .errorType = {} };
    } catch (...) {
        failure = std::current_exception();
    }
    // The parts hold references to the database and must be gone before it closes. This happens
    // outside the handler because closing has to be awaited.
    dropInOrder(built);
    // Empty if ownership had already passed to Services; there is then nothing left to close here.
    if (db) {
        QCoro::Task<void> closing = db->close();
        co_await std::move(closing);
        db.reset();
    }
    std::rethrow_exception(failure);
}

// Callers get a Startup even when the build throws: the exception is reduced to an error type for
// the error screen, after _buildApp has cleaned up.
QCoro::Task<Startup> buildApp(StartupPlatform platform)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<Startup> building = _buildApp(std::move(platform));
        co_return co_await std::move(building);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Startup { .root = RootKind::startupError, .services = {}, .errorType = startupErrorType(failure) };
}

} // namespace kelvora
