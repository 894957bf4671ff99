/*
 * Keeps the app PIN's hash, its failure count and its lock-out end in the database, and tells
 * whether a typed PIN is right. A check first asks for a running lock-out, then tests the PIN
 * against the stored hash, and touches the count only after that. The settings are read anew on
 * each call, so the object itself holds no PIN state.
 */
#include "security/pin_guard.h"

#include "db/app_database.h"
#include "db/meta_keys.h"

namespace kelvora {

PinGuard::PinGuard(AppDatabase &database, GuardClock clock, Argon2Costs costs)
    : _database(database)
    , _clock(std::move(clock))
    , _costs(costs)
{ }

bool PinGuard::hasPin()
{
    return _database.getMeta(meta::appPinHash).has_value();
}

QCoro::Task<void> PinGuard::setPin(std::string pin)
{
    const std::string verifier = co_await hashPin(std::move(pin), _costs);
    co_await _database.keep([&](bool) {
        _database.setMetaNested(meta::appPinHash, verifier);
        _database.setMetaNested(meta::pinFailures, "0");
        _database.deleteMetaNested(meta::pinLockedUntil);
    });
}

QCoro::Task<std::optional<QDateTime>> PinGuard::lockedUntil()
{
    const std::optional<std::string> stored = _database.getMeta(meta::pinLockedUntil);
    const std::optional<std::int64_t> end = stored ? readDecimal(*stored) : std::nullopt;
    if (!end)
        co_return std::nullopt;
    const std::int64_t now = _clock();
    // The cut matters when the clock has been set back: an end 5000 s ahead becomes now + 900 s,
    // while one 300 s ahead stays as it is and is not written again.
    const std::int64_t cut = cappedEnd(*end, now + lockOutMilliseconds);
    if (cut != *end)
        co_await _database.setMeta(std::string(meta::pinLockedUntil), std::to_string(cut));
    if (cut <= now)
        co_return std::nullopt;
    co_return localTime(cut);
}

QCoro::Task<PinCheck> PinGuard::check(std::string pin)
{
    if (std::optional<QDateTime> until = co_await lockedUntil())
        co_return PinLocked { *until };

    if (std::optional<std::string> verifier = _database.getMeta(meta::appPinHash)) {
        if (co_await verifyPin(std::move(pin), std::move(*verifier))) {
            co_await _database.keep([this](bool) {
                _database.setMetaNested(meta::pinFailures, "0");
                _database.deleteMetaNested(meta::pinLockedUntil);
            });
            co_return pinOk;
        }
    }

    const std::int64_t failures = _storedFailures();
    // Stored counts 0 to 3 become 1 to 4 here; a stored 4 makes this the fifth wrong PIN and goes
    // on to the lock-out.
    if (failures < maxWrongPins - 1) {
        co_await _database.setMeta(std::string(meta::pinFailures), std::to_string(failures + 1));
        co_return PinWrong { triesLeftAfter(failures) };
    }
    const std::int64_t until = _clock() + lockOutMilliseconds;
    co_await _database.keep([&](bool) {
        _database.setMetaNested(meta::pinLockedUntil, std::to_string(until));
        // The count restarts with the lock-out, so a fresh row of tries follows once it has ended.
        _database.setMetaNested(meta::pinFailures, "0");
    });
    co_return PinLocked { localTime(until) };
}

std::int64_t PinGuard::_storedFailures()
{
    const std::optional<std::string> stored = _database.getMeta(meta::pinFailures);
    return usableFailures(stored ? readDecimal(*stored).value_or(0) : 0);
}

} // namespace kelvora
