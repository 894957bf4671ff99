/*
 * Takes over the finished services, builds the picker, the link opener and the printout opener
 * from the desktop's parts, and ends them all in order. Shutdown runs from the users of the
 * database to the database itself, then deletes the temporary files.
 */
#include "app/services.h"

#include "db/app_database.h"
#include "security/local_biometrics.h"
#include "security/officer_guard.h"
#include "security/pin_guard.h"
#include "store/entry_log.h"
#include "api/evidence_transport.h"
#include "api/offline_api.h"
#include "evidence/capture_picker.h"
#include "evidence/evidence_store.h"
#include "sync/connectivity.h"
#include "sync/evidence_sync.h"
#include "sync/sync_runner.h"

#include <QNetworkAccessManager>

namespace kelvora {

// Fields are initialised in the order of their declaration, which this list follows. The link and
// printout openers each copy the launcher, and the printout opener copies the folders before the
// last field moves them away; declaring that field earlier would leave printouts a moved-from
// value.
Services::Services(ServiceSupport support, std::unique_ptr<AppDatabase> db, std::unique_ptr<EntryLog> log,
                   std::unique_ptr<OfflineApi> api, std::unique_ptr<SyncRunner> runner,
                   std::unique_ptr<PinGuard> pinGuard, std::unique_ptr<LocalBiometrics> biometrics,
                   std::unique_ptr<Connectivity> online, std::unique_ptr<OfficerGuard> officerGuard,
                   std::unique_ptr<EvidenceStore> evidence, std::unique_ptr<EvidenceSync> evidenceSync,
                   std::string baseUrl, BaseUrls urls, DesktopParts desktop)
    : _support(std::move(support))
    , db(std::move(db))
    , log(std::move(log))
    , api(std::move(api))
    , runner(std::move(runner))
    , pinGuard(std::move(pinGuard))
    , biometrics(std::move(biometrics))
    , online(std::move(online))
    , officerGuard(std::move(officerGuard))
    , evidence(std::move(evidence))
    , evidenceSync(std::move(evidenceSync))
    , picker(std::make_unique<PlatformEvidencePicker>(std::move(desktop.chooser)))
    , links(std::move(desktop.connected), desktop.launch)
    , printouts(PrintoutOpener::forDesktop(desktop.folders, desktop.launch))
    , baseUrl(std::move(baseUrl))
    , urls(std::move(urls))
    , folders(std::move(desktop.folders))
{ }

// Defined here because unique_ptr needs the complete types to delete them, and the header only
// declares them.
Services::~Services() = default;

QCoro::Task<void> Services::shutdown()
{
    ContentSync &content = runner->content();
    content.stop();
    // Both loops are told to stop before either is awaited, so they wind down side by side.
    evidenceSync->stop();
    QCoro::Task<void> contentEnded = content.idle();
    co_await std::move(contentEnded);
    QCoro::Task<void> evidenceEnded = evidenceSync->idle();
    co_await std::move(evidenceEnded);
    // Closed only after both waits, so that neither loop meets a closed connection.
    QCoro::Task<void> closed = db->close();
    co_await std::move(closed);
    folders.clear();
}

} // namespace kelvora
