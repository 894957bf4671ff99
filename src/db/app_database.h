#pragma once

#include "db/database_failures.h"
#include "db/evidence_key.h"
#include "db/reserve.h"
#include "db/sqlite.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvora {

template<typename Body> using KeepResult = std::invoke_result_t<std::remove_reference_t<Body> &, bool>;

template<typename T> inline constexpr bool isQCoroTask = false;
template<typename T> inline constexpr bool isQCoroTask<QCoro::Task<T>> = true;

// A keep body: synchronous, called with `retry`, giving a value (or nothing), never a task.
// clang-format off
template<typename Body>
concept KeepBody = std::invocable<std::remove_reference_t<Body> &, bool>
    && !isQCoroTask<KeepResult<Body>>
    && !std::is_reference_v<KeepResult<Body>>;
// clang-format on

// The encrypted database of the process: its one connection, the disk reserve and the
// evidence key, all set by openAppDatabase. Every call runs synchronously on the event-loop
// thread, so one transaction runs at a time.
class AppDatabase
{
public:
    AppDatabase(sql::Database connection, std::unique_ptr<Reserve> reserve, const EvidenceKey &evidenceKey);
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    sql::Database &connection() { return _connection; }
    Reserve &reserve() { return *_reserve; }
    const EvidenceKey &evidenceKey() const { return _evidenceKey; }

    // Stops the reserve's writer, waits for it (2 seconds at most), then closes the connection.
    QCoro::Task<void> close();

    // Runs body(retry) in one transaction and gives its result. The body is synchronous: hash,
    // seal and fetch before the transaction. When the transaction failed on a full disk and was
    // rolled back, the reserve is given up and the body runs once more, in a new transaction,
    // with retry true; any other failure, and any failure of that second run, reaches the
    // caller. Inside a body, use keepNested (keep throws std::logic_error there).
    template<KeepBody Body> [[nodiscard]] QCoro::Task<KeepResult<Body>> keep(Body body);

    // From inside a keep body only (else std::logic_error): runs body(false) in a savepoint of
    // the running transaction, so its writes last only if that transaction commits. A failure
    // rolls back the savepoint and passes on to the enclosing body; a full disk retries only
    // the outermost keep, the whole body.
    template<KeepBody Body> KeepResult<Body> keepNested(Body &&body);

    bool keeping() const { return _depth > 0; }

    // Meta settings: text keys with text values. A flag is on only when its value is "1".
    std::optional<std::string> getMeta(std::string_view key);
    bool metaFlag(std::string_view key);
    QCoro::Task<void> setMeta(std::string key, std::string value);
    QCoro::Task<void> deleteMeta(std::string key);
    void setMetaNested(std::string_view key, std::string_view value);
    void deleteMetaNested(std::string_view key);

    // This device's uuid ("device_uuid"), made and stored first when there is none; the read
    // and the write share one transaction.
    QCoro::Task<std::string> ensureDeviceUuid();
    std::string ensureDeviceUuidNested();
    // A new version-4 uuid stored as "device_uuid".
    QCoro::Task<std::string> renewDeviceUuid();

    // The stored package document, or none. Throws std::invalid_argument for a text that is
    // not JSON within the limits of parseOutsideJson, or JSON that is not an object.
    std::optional<nlohmann::ordered_json> loadPackage();
    // Throws std::invalid_argument, storing nothing, for a text nested deeper than kMaxJsonDepth.
    QCoro::Task<void> savePackage(std::string json, std::int64_t receivedAt);

    // No own evidence file waits to be sent: each is uploaded or removed.
    bool evidenceAllSent();

    // Deletes the downloaded content, its pictures and every cached printout.
    QCoro::Task<void> clearContent();
    void clearContentNested();

    // Empties the database of a device that is handed over, all but "lang", then deletes the
    // reserve file and compacts the file. Throws LogNotClearable, changing nothing, while an
    // entry is unacknowledged or in conflict or own evidence is unsent.
    QCoro::Task<void> wipeForRelease();

private:
    template<typename Body> QCoro::Task<KeepResult<Body>> _keepOutermost(Body body);
    template<typename Body> KeepResult<Body> _inTransaction(Body &body, bool retry);

    void _requireOutermost() const;
    void _requireKeeping() const;
    void _begin();
    void _commit();
    [[noreturn]] void _abandon(std::exception_ptr failure);
    QCoro::Task<void> _giveUpReserve();

    void _writeMeta(std::string_view key, std::string_view value);
    void _removeMeta(std::string_view key);
    std::string _ensureDeviceUuid();
    void _clearContent();
    bool _entriesUnsent();

    sql::Database _connection;
    std::unique_ptr<Reserve> _reserve;
    EvidenceKey _evidenceKey;
    int _depth = 0;
};

template<KeepBody Body> QCoro::Task<KeepResult<Body>> AppDatabase::keep(Body body)
{
    _requireOutermost();
    return _keepOutermost(std::move(body));
}

template<KeepBody Body> KeepResult<Body> AppDatabase::keepNested(Body &&body)
{
    _requireKeeping();
    return _inTransaction(body, false);
}

template<typename Body> QCoro::Task<KeepResult<Body>> AppDatabase::_keepOutermost(Body body)
{
    std::exception_ptr failure;
    try {
        co_return _inTransaction(body, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isDiskFull(failure) || !isRolledBack(failure))
        std::rethrow_exception(failure);
    co_await _giveUpReserve();
    co_return _inTransaction(body, true);
}

template<typename Body> KeepResult<Body> AppDatabase::_inTransaction(Body &body, bool retry)
{
    _begin();
    try {
        if constexpr (std::is_void_v<KeepResult<Body>>) {
            body(retry);
            _commit();
        } else {
            KeepResult<Body> result = body(retry);
            _commit();
            return result;
        }
    } catch (...) {
        _abandon(std::current_exception());
    }
}

} // namespace kelvora
