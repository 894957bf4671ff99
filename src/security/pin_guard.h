#pragma once

// The app PIN: its verifier and the count of wrong PINs live in three meta settings,
// "app_pin_hash", "pin_failures" (0 to 4) and "pin_locked_until" (epoch milliseconds). The
// fifth wrong PIN in a row locks the PIN out for 900 s. The guard expects one check at a time.

#include "security/app_pin.h"
#include "security/lock_out.h"
#include "security/pin_check.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvora {

class AppDatabase;

class PinGuard
{
public:
    explicit PinGuard(AppDatabase &database, GuardClock clock = systemMilliseconds, Argon2Costs costs = pinCosts);

    bool hasPin();

    // Hashes first, so nothing is written when hashing fails; then stores the verifier and
    // ends any count and lock-out, all in one transaction. Callers apply validatePin first.
    QCoro::Task<void> setPin(std::string pin);

    // The end of the running lock-out, or none. An end stored more than 900 s ahead is cut to
    // now + 900 s, and the cut end is stored, so that it runs out like any other.
    QCoro::Task<std::optional<QDateTime>> lockedUntil();

    // During a lock-out: PinLocked, without testing the PIN or writing anything. Otherwise a
    // right PIN gives PinOk and ends the count; a wrong one, or any PIN while none is set,
    // counts. The writes of one check share one transaction.
    QCoro::Task<PinCheck> check(std::string pin);

private:
    std::int64_t _storedFailures();

    AppDatabase &_database;
    GuardClock _clock;
    Argon2Costs _costs;
};

} // namespace kelvora
