#pragma once

// The append-only log of every action, one hash chain per device uuid. Appends read the chain
// tail inside the transaction that stores them, so appends never chain onto the same tail.
// Writes go through AppDatabase::keep and return tasks; reads are plain calls on the
// event-loop thread.

#include "protocol/entry.h"
#include "documents/ordered_map.h"
#include "protocol/shared_json.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppDatabase;
namespace sql {
class Statement;
}

// One row of "entries", decoded.
struct StoredEntry
{
    // The row id: the log's order of insertion.
    std::int64_t id = 0;
    std::string deviceUuid;
    std::int64_t seq = 0;
    std::string uuid;
    std::string kind;
    // The entry decoded from the stored canonical text; written canonically again it gives the
    // same bytes. Copies of the entry share it.
    SharedJson json;
    std::string hash;
    bool acked = false;
    bool conflict = false;
    std::optional<std::string> result;
    // Empty while the server has given none.
    std::vector<nlohmann::ordered_json> reasons;

    bool operator==(const StoredEntry &) const = default;
};

struct EntryCounts
{
    // Neither acknowledged nor in conflict.
    std::int64_t unsent = 0;
    // Result "check", in conflict or not.
    std::int64_t checks = 0;
    std::int64_t conflicts = 0;

    bool operator==(const EntryCounts &) const = default;
};

// The server's verdict on one entry.
struct EntryResultUpdate
{
    std::string result;
    std::vector<nlohmann::ordered_json> reasons;

    bool operator==(const EntryResultUpdate &) const = default;
};

// Where this device's chain stands: its next entry gets seq + 1 and hash as "prev_hash".
struct ChainTail
{
    std::int64_t seq = 0;
    std::string hash;

    bool operator==(const ChainTail &) const = default;
};

class EntryLog
{
public:
    using Clock = std::function<std::int64_t()>;
    using IdSource = std::function<std::string()>;

    // Whole seconds since the Unix epoch.
    static std::int64_t systemSeconds();
    // A random version-4 UUID.
    static std::string randomId();

    explicit EntryLog(AppDatabase &database, Clock clock = systemSeconds, IdSource newId = randomId,
                      std::string appVersion = std::string(kelvora::appVersion));

    const std::string &appVersion() const { return _appVersion; }

    // Chains the drafts onto this device's tail and stores them in one transaction, all or
    // none; gives the entries in the drafts' order. Throws EntryShapeError (the problems of the
    // first bad draft), CanonicalError or the database's error. An empty list touches nothing.
    QCoro::Task<nlohmann::ordered_json> append(EntryDraft draft);
    QCoro::Task<std::vector<nlohmann::ordered_json>> appendAll(std::vector<EntryDraft> drafts);
    // The same from inside a running keep body (else std::logic_error): the entries are
    // committed or rolled back with the enclosing transaction, and a failure leaves none of
    // them behind even when the enclosing body catches it.
    std::vector<nlohmann::ordered_json> appendAllNested(const std::vector<EntryDraft> &drafts);

    // appendAll's transaction body, with one id drawn per draft before the transaction. From
    // inside a keep body only (else std::logic_error). On the retry after a full disk it first
    // looks for rows under those ids: when all are there, the first run reached the database
    // after all, and they are given back without writing anything.
    std::vector<nlohmann::ordered_json> appendDrawn(const std::vector<EntryDraft> &drafts,
                                                    const std::vector<std::string> &ids, bool retry);

    // This device's own newest entry, else the "chain_tail" saved for this very device, else
    // (0, genesis). Makes the device uuid when there is none. A saved tail that is not JSON
    // throws nlohmann's parse error; one that is no object or holds no usable "seq" or "hash"
    // throws std::invalid_argument.
    QCoro::Task<ChainTail> currentTail();

    // Every entry, in the order of storing. Rows never change their JSON, so each row's entry
    // is decoded once and kept by row id for as long as the database is open; the marks of the
    // server (acknowledged, conflict, result, reasons) are read fresh on every call. A kept
    // entry counts only while its row still has the same hash: an id that a rolled-back append
    // gave up and a later append took again is decoded anew.
    std::vector<StoredEntry> all();
    EntryCounts counts();
    // The "created_at" of the oldest entry, of any device, neither acknowledged nor in conflict.
    std::optional<std::int64_t> oldestUnsentAt();
    // The device's entries neither acknowledged nor in conflict, by seq.
    std::vector<StoredEntry> unsent(const std::string &deviceUuid);
    // The device's entries from seq n on that are not in conflict, acknowledged ones too, by seq.
    std::vector<StoredEntry> fromSeq(const std::string &deviceUuid, std::int64_t n);
    // The other devices with entries neither acknowledged nor in conflict, by the time of their
    // earliest such entry, then by uuid.
    std::vector<std::string> unsentDevices(const std::string &ownDeviceUuid);

    // The server holds the device's chain up to lastSeq: marks its unacknowledged entries up to
    // there that are not in conflict; gives how many.
    QCoro::Task<std::int64_t> markAckedUpTo(std::string deviceUuid, std::int64_t lastSeq);
    std::int64_t markAckedUpToNested(const std::string &deviceUuid, std::int64_t lastSeq);
    // The server no longer holds the device's chain from seq on (it restored an older copy):
    // the acknowledged entries from there that are not in conflict lose their acknowledgement
    // and count as unsent again; gives how many. From inside a keep body.
    std::int64_t markUnackedFromNested(const std::string &deviceUuid, std::int64_t seq);
    // The verdicts of one upload answer. Uuids the log does not hold change nothing. The nested
    // forms let the sync round store all three in one transaction.
    QCoro::Task<void> markAcked(std::vector<std::string> uuids);
    QCoro::Task<void> saveResults(OrderedMap<EntryResultUpdate> results);
    QCoro::Task<void> markConflicts(std::vector<std::string> uuids);
    void markAckedNested(const std::vector<std::string> &uuids);
    void saveResultsNested(const OrderedMap<EntryResultUpdate> &results);
    void markConflictsNested(const std::vector<std::string> &uuids);

    // Every entry acknowledged and none in conflict, and all own evidence sent.
    bool canClear();
    // At sign-out: saves this device's chain tail, empties the log and the account's data in
    // one transaction, then deletes the reserve file. Throws LogNotClearable, changing
    // nothing, unless canClear.
    QCoro::Task<void> clearAfterFullAck();

private:
    std::vector<std::string> _drawIds(std::size_t count);
    std::optional<std::vector<nlohmann::ordered_json>> _storedUnder(const std::vector<std::string> &ids);
    ChainTail _tail(const std::string &deviceUuid);
    std::optional<ChainTail> _ownTail(const std::string &deviceUuid);
    std::optional<ChainTail> _savedTail(const std::string &deviceUuid);
    void _setWhereUuidIn(std::string_view update, const std::vector<std::string> &uuids);
    void _saveResults(const OrderedMap<EntryResultUpdate> &results);
    void _clear();
    std::vector<StoredEntry> _readRows(sql::Statement &statement) const;

    // What never changes in a row of "entries".
    struct Decoded
    {
        std::int64_t id;
        std::string deviceUuid;
        std::int64_t seq;
        std::string uuid;
        std::string kind;
        SharedJson json;
        std::string hash;
    };

    AppDatabase &_database;
    Clock _clock;
    IdSource _newId;
    std::string _appVersion;
    // By ascending row id.
    std::vector<Decoded> _decoded;
};

} // namespace kelvora
