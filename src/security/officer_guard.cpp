#include "security/officer_guard.h"

#include "db/sqlite.h"

#include <algorithm>

namespace kelvora {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One digit repeated, or a run counting up or down by one without wrapping.
bool isTrivial(std::string_view digits)
{
    const int step = digits[1] - digits[0];
    if (step < -1 || step > 1)
        return false;
    for (std::size_t i = 2; i < digits.size(); ++i) {
        if (digits[i] - digits[i - 1] != step)
            return false;
    }
    return true;
}

// Only whole numbers count: a text or a blob in either column (a damaged file) reads as none.
constexpr std::string_view kSelectLock
    = R"(SELECT "officer_key", )"
      R"(CASE WHEN typeof("failures") IN ('integer', 'real') THEN CAST("failures" AS INTEGER) ELSE 0 END )"
      R"(AS "failures", )"
      R"(CASE WHEN typeof("locked_until") IN ('integer', 'real') THEN CAST("locked_until" AS INTEGER) END )"
      R"(AS "locked_until" FROM "officer_locks" WHERE "officer_key" = ?;)";

} // namespace

std::optional<std::string> validateOfficerPin(std::string_view pin)
{
    if (pin.size() < 6 || pin.size() > 12 || !std::all_of(pin.begin(), pin.end(), isAsciiDigit))
        return std::string(pinFormat);
    if (isTrivial(pin))
        return std::string(pinTrivial);
    return std::nullopt;
}

OfficerGuard::OfficerGuard(AppDatabase &database, GuardClock clock, Argon2Costs costs)
    : _database(database)
    , _clock(std::move(clock))
    , _costs(costs)
{ }

QCoro::Task<PinCheck> OfficerGuard::check(std::string officerKey, std::string pin, std::string verifier)
{
    if (std::optional<QDateTime> until = co_await lockedUntil(officerKey))
        co_return PinLocked { *until };

    if (co_await verifyPin(std::move(pin), std::move(verifier))) {
        const OfficerLock reset { officerKey, 0, std::nullopt };
        co_await _store(reset);
        co_return pinOk;
    }

    const std::optional<OfficerLock> stored = _lock(officerKey);
    const std::int64_t failures = stored ? usableFailures(stored->failures) : 0;
    if (failures < maxWrongPins - 1) {
        const OfficerLock counted { officerKey, failures + 1, std::nullopt };
        co_await _store(counted);
        co_return PinWrong { triesLeftAfter(failures) };
    }
    const std::int64_t untilSeconds = (_clock() + lockOutMilliseconds) / 1000;
    const OfficerLock locked { officerKey, 0, untilSeconds };
    co_await _store(locked);
    co_return PinLocked { localTime(untilSeconds * 1000) };
}

QCoro::Task<std::optional<QDateTime>> OfficerGuard::lockedUntil(std::string officerKey)
{
    std::optional<OfficerLock> stored = _lock(officerKey);
    if (!stored || !stored->lockedUntil)
        co_return std::nullopt;
    const std::int64_t now = _clock();
    // Compared in seconds: a huge stored end must not overflow on its way to milliseconds.
    const std::int64_t cut = cappedEnd(*stored->lockedUntil, (now + lockOutMilliseconds) / 1000);
    if (cut != *stored->lockedUntil) {
        stored->lockedUntil = cut;
        co_await _store(*stored);
    }
    if (cut <= now / 1000)
        co_return std::nullopt;
    co_return localTime(cut * 1000);
}

std::vector<LocalOfficer> OfficerGuard::localOfficers(std::optional<std::string> voyage)
{
    sql::Statement statement = _database.connection().prepare(
        voyage ? R"(SELECT * FROM "local_officers" WHERE "voyage" = ? ORDER BY "created_at" ASC, rowid ASC;)"
               : R"(SELECT * FROM "local_officers" ORDER BY "created_at" ASC, rowid ASC;)");
    if (voyage)
        statement.bind(1, *voyage);
    std::vector<LocalOfficer> officers;
    while (statement.step())
        officers.push_back(LocalOfficer::read(statement));
    return officers;
}

std::optional<OfficerLock> OfficerGuard::_lock(const std::string &officerKey)
{
    sql::Statement statement = _database.connection().prepare(kSelectLock);
    statement.bind(1, officerKey);
    if (!statement.step())
        return std::nullopt;
    return OfficerLock::read(statement);
}

QCoro::Task<void> OfficerGuard::_store(const OfficerLock &lock)
{
    // Failures and end in one row, in one write: a wrong PIN after an expired lock-out also
    // clears the old end.
    return _database.keep([this, lock](bool) { upsertRow(_database.connection(), lock); });
}

void OfficerGuard::_insert(const LocalOfficer &officer, bool retry)
{
    // A retry finds the first run's row only when that run reached the database after all;
    // its hash, with its own random salt, tells it from another registration under the uuid.
    if (retry) {
        sql::Statement statement
            = _database.connection().prepare(R"(SELECT * FROM "local_officers" WHERE "officer_uuid" = ?;)");
        statement.bind(1, officer.officerUuid);
        if (statement.step() && LocalOfficer::read(statement) == officer)
            return;
    }
    insertRow(_database.connection(), officer);
}

} // namespace kelvora
