#pragma once

// The long-lived services of the process, built once by start-up in a fixed order. Nothing
// else builds services: every screen reaches them through AppState::services().

#include "app/deployment.h"
#include "app/link_opener.h"
#include "app/printout_opener.h"
#include "app/temp_folders.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

class QNetworkAccessManager;

namespace kelvora {

class AppDatabase;
class Connectivity;
class EntryLog;
class EvidenceStore;
class EvidenceSync;
class EvidenceTransport;
class FileChooser;
class LocalBiometrics;
class OfficerGuard;
class OfflineApi;
class PinGuard;
class PlatformEvidencePicker;
class SyncRunner;

// What the desktop gives the three services that Services builds itself.
struct DesktopParts
{
    std::unique_ptr<FileChooser> chooser;
    LinkOpener::ConnectivityCheck connected;
    LinkOpener::Launcher launch;
    TempFolders folders;
};

// The services the record owns besides its fields: the HTTP client the API sends through
// and the transport of evidence files. Kept first, so that they go last.
struct ServiceSupport
{
    std::unique_ptr<QNetworkAccessManager> http;
    std::unique_ptr<EvidenceTransport> transport;
};

class Services
{
public:
    Services(ServiceSupport support, std::unique_ptr<AppDatabase> db, std::unique_ptr<EntryLog> log,
             std::unique_ptr<OfflineApi> api, std::unique_ptr<SyncRunner> runner, std::unique_ptr<PinGuard> pinGuard,
             std::unique_ptr<LocalBiometrics> biometrics, std::unique_ptr<Connectivity> online,
             std::unique_ptr<OfficerGuard> officerGuard, std::unique_ptr<EvidenceStore> evidence,
             std::unique_ptr<EvidenceSync> evidenceSync, std::string baseUrl, BaseUrls urls, DesktopParts desktop);
    ~Services();
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    // Stops the content and evidence loops, waits for them and closes the database; the
    // objects stay until the record is destroyed. At exit, after AppState::dispose.
    QCoro::Task<void> shutdown();

    // The HTTP client the API sends through.
    QNetworkAccessManager &http() const { return *_support.http; }

private:
    ServiceSupport _support;

public:
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<EntryLog> log;
    std::unique_ptr<OfflineApi> api;
    std::unique_ptr<SyncRunner> runner;
    std::unique_ptr<PinGuard> pinGuard;
    std::unique_ptr<LocalBiometrics> biometrics;
    std::unique_ptr<Connectivity> online;
    std::unique_ptr<OfficerGuard> officerGuard;
    std::unique_ptr<EvidenceStore> evidence;
    std::unique_ptr<EvidenceSync> evidenceSync;
    std::unique_ptr<PlatformEvidencePicker> picker;
    LinkOpener links;
    PrintoutOpener printouts;
    // The address in use, without a trailing "/"; AppState::setDemo replaces it.
    std::string baseUrl;
    // Both addresses the build or the environment gave.
    BaseUrls urls;
    TempFolders folders;
};

} // namespace kelvora
