#pragma once

#include "api/wire_records.h"
#include "store/entry_log.h"
#include "sync/content_sync.h"
#include "sync/resend_mark.h"
#include "sync/round_done.h"
#include "sync/sync_summary.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

class AppDatabase;
class OfflineApi;

// The most entries of one upload, and the most canonical bytes (each entry counted with one
// byte more for its separator) that a batch may hold beyond its first entry.
inline constexpr std::size_t kBatchEntries = 200;
inline constexpr std::size_t kBatchBytes = 3500000;

// The end (exclusive) of the batch that starts at `start`: at most `max` entries, and it stops
// before the entry that would take it over kBatchBytes. The first entry always goes, whatever
// its size. Only the entries of the batch are measured.
std::size_t chunkEnd(const std::vector<StoredEntry> &entries, std::size_t start, std::size_t max);

// One sync round: the server's view of this device, the fast acknowledgement of what the
// server already holds, the chains of earlier device ids and then this device's own in
// batches, the verdicts, the package and the summary. One object for the whole process.
class SyncRunner
{
public:
    using Clock = std::function<std::int64_t()>;

    SyncRunner(OfflineApi &api, EntryLog &entryLog, AppDatabase &db, Clock clock);

    // One round, or nothing at once when one already runs. With `content`, a round that the
    // server does not report as switching starts the content sync before it gives its
    // summary. Throws what ended the round: an ApiError kind, a SyncError or the database's
    // error; a Forbidden "blocked" also stores "blocked" = "1".
    QCoro::Task<std::optional<SyncSummary>> run(bool content = true);

    bool running() const noexcept { return _running; }
    // Made on first use.
    ContentSync &content();

private:
    struct Run
    {
        std::int64_t sent = 0;
        std::int64_t leftoverRefused = 0;
        std::size_t batchMax = kBatchEntries;
        std::optional<UploadResult> lastResult;
    };

    QCoro::Task<std::pair<SyncSummary, bool>> _run();
    QCoro::Task<void> _fastAcknowledge(Run &run, const std::string &ownDevice, const DeviceState &server);
    QCoro::Task<void> _sendDevice(Run &run, std::string device, bool own, bool switching);
    QCoro::Task<void> _store(const UploadResult &answer, bool writeMark, const std::optional<ResendMark> &mark);
    std::vector<StoredEntry> _chainToSend(const std::string &device, const std::optional<ResendMark> &mark);

    OfflineApi &_api;
    EntryLog &_entryLog;
    AppDatabase &_db;
    Clock _clock;
    bool _running = false;
    std::unique_ptr<ContentSync> _content;
    std::shared_ptr<RoundDone> _roundDone;
};

} // namespace kelvora
