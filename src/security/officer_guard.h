#pragma once

// Officers sign on the cadet's device with a PIN of their own, checked against the verifier
// the package carries for them or the hash of an officer registered on this device. Wrong PINs
// count per officer key ("user:<id>" for a server officer with a user id, "officer:<uuid>"
// otherwise) in "officer_locks"; the fifth in a row locks that key, and only that key, out for
// 900 s. The guard expects one check at a time.

#include "security/app_pin.h"
#include "security/lock_out.h"
#include "security/pin_check.h"
#include "db/app_database.h"
#include "db/rows.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

inline constexpr std::string_view pinTrivial = "pin_trivial";

// None for a new officer PIN of 6 to 12 ASCII digits that is not one digit repeated nor a run
// counting up or down by one; else "pin_format" or "pin_trivial".
std::optional<std::string> validateOfficerPin(std::string_view pin);

class OfficerGuard
{
public:
    explicit OfficerGuard(AppDatabase &database, GuardClock clock = systemMilliseconds, Argon2Costs costs = pinCosts);

    // During the key's lock-out: PinLocked, without testing the PIN or writing anything.
    // Otherwise the PIN is verified against `verifier`; the key's failures, lock-out end and
    // reset are written together.
    QCoro::Task<PinCheck> check(std::string officerKey, std::string pin, std::string verifier);

    // The end of the key's running lock-out, or none. An end stored more than 900 s ahead is
    // cut to now + 900 s, and the cut end is stored, so that it runs out like any other.
    QCoro::Task<std::optional<QDateTime>> lockedUntil(std::string officerKey);

    // The officers registered on this device, all or those of one voyage, oldest first.
    std::vector<LocalOfficer> localOfficers(std::optional<std::string> voyage = std::nullopt);

    // Hashes the PIN, then in one transaction inserts the officer with that hash and runs
    // followUp(retry), giving its result: the officer and the follow-up's writes are stored
    // together or not at all. The follow-up is synchronous and writes through this database
    // (the caller appends the registration entries with EntryLog::appendDrawn, their ids drawn
    // beforehand, and the retry flag). After a full disk both run again with retry true; the
    // hash is not computed again. An officer uuid already stored fails the insert.
    template<KeepBody FollowUp>
    QCoro::Task<KeepResult<FollowUp>> addLocalOfficerWith(LocalOfficer officer, std::string pin, FollowUp followUp);

private:
    std::optional<OfficerLock> _lock(const std::string &officerKey);
    QCoro::Task<void> _store(const OfficerLock &lock);
    void _insert(const LocalOfficer &officer, bool retry);

    AppDatabase &_database;
    GuardClock _clock;
    Argon2Costs _costs;
};

template<KeepBody FollowUp>
QCoro::Task<KeepResult<FollowUp>> OfficerGuard::addLocalOfficerWith(LocalOfficer officer, std::string pin,
                                                                    FollowUp followUp)
{
    const LocalOfficer hashed = officer.copyWith(co_await hashPin(std::move(pin), _costs));
    co_return co_await _database.keep([&](bool retry) {
        _insert(hashed, retry);
        return followUp(retry);
    });
}

} // namespace kelvora
