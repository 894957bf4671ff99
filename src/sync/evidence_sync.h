#pragma once

// Moves evidence files between the device and the server once the entries are synchronised.
// A pass reconciles the rows with the server's lists in the stored package, uploads the own
// files whose "evidence.add" the server has acknowledged, gives up for good on files the
// server can never accept (an "evidence.remove" entry with the reason code), and downloads
// the server's photos the device lacks. The database rows are the only memory between passes:
// whatever a pass leaves unsent, the next one finds again.
//
// Passes run in a single-flight loop. Evidence requests cannot be cancelled: stopping only
// keeps the loop from taking its next step and from recording the answer in flight, so the
// next pass sends that file again and the server answers that it already has it.

#include "documents/package_view.h"

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvora {

class AppDatabase;
class Connectivity;
class EvidenceStore;
class EvidenceTransport;
struct EvidenceFileRow;

struct EvidencePass
{
    // The server now holds the file (stored, already stored, or removed there).
    std::int64_t uploaded = 0;
    // Marked refused because the "evidence.add" came back "check", plus every give-up.
    std::int64_t refused = 0;
    // Videos held back on a metered connection.
    std::int64_t waitingWifi = 0;
    // Offered again next pass: the server asked for it later, or the file could not be read.
    std::int64_t deferred = 0;
    // Server photos stored.
    std::int64_t downloaded = 0;
    // Removed with an "evidence.remove" entry and a reason code.
    std::int64_t givenUp = 0;
    // Ended early: told to stop, or an upload failed with an ApiError.
    bool interrupted = false;

    bool operator==(const EvidencePass &) const = default;
};

// Unmetered when the connection is Wi-Fi or Ethernet (or the desktop cannot tell); a failure
// of the query counts as metered.
bool connectionUnmetered(const Connectivity &online);

class EvidenceSync : public QObject
{
    Q_OBJECT

public:
    // Local date and time, for the day of a give-up's removal entry.
    using Clock = std::function<QDateTime()>;
    using UnmeteredTest = std::function<bool()>;
    using Live = std::function<bool()>;

    EvidenceSync(EvidenceStore &store, EvidenceTransport &transport, AppDatabase &database, UnmeteredTest unmetered,
                 Clock clock = &QDateTime::currentDateTime, QObject *parent = nullptr);
    ~EvidenceSync() override;

    // Starts the loop when none runs; otherwise asks the running loop for one more pass.
    void start();
    // The running loop ends at its next check; the request in flight runs to its end unrecorded.
    void stop();
    // Completes when no loop runs and every stopped loop has ended.
    QCoro::Task<void> idle();
    // One pass. Without live it runs to its end; the loop passes its own.
    QCoro::Task<EvidencePass> runOnce(bool downloads = true, Live live = {});

    // Called after a pass that uploaded, refused or downloaded something; may be empty.
    std::function<void()> onChanged;

    // The "code" of the first reason in a stored reasons text, when it is a non-empty text.
    static std::optional<std::string> _firstCode(const std::optional<std::string> &reasons);

private:
    class Loops;

    // The refusal codes of "evidence.add" entries the server answered "check", by entry uuid:
    // the first reason's code, else "not_written".
    std::map<std::string, std::string> _notWritten();

    QCoro::Task<void> _loop(int generation);
    QCoro::Task<void> _giveUp(EvidenceFileRow row, std::string code, PackageView view, EvidencePass &pass);
    QCoro::Task<void> _download(std::optional<PackageView> package, Live live, EvidencePass &pass);

    EvidenceStore &_store;
    EvidenceTransport &_transport;
    AppDatabase &_database;
    UnmeteredTest _unmetered;
    Clock _clock;
    int _generation = 0;
    bool _rerun = false;
    bool _running = false;
    std::shared_ptr<Loops> _loops;
};

} // namespace kelvora
