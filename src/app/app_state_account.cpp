/*
 * Takes an account off this device, either by signing out or by handing over to a new phone. Both
 * ways raise _moving, stop the background loops through _stopLoops and delete local data only when
 * the log agrees to be cleared; if nothing was deleted, the scheduler starts again. signOut clears
 * the log directly, while moveToNewPhone runs up to two rounds of sync, checks and release before
 * _wipe. Coroutines here test a QPointer to themselves after a co_await, because the object may be
 * destroyed while they are suspended.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/log_not_clearable.h"
#include "db/meta_keys.h"
#include "evidence/evidence_store.h"
#include "api/api_error.h"
#include "api/offline_api.h"
#include "sync/content_sync.h"
#include "sync/evidence_sync.h"
#include "sync/sync_error.h"
#include "sync/sync_runner.h"
#include "sync/sync_scheduler.h"

namespace kelvora {

namespace {

bool hasCode(const ApiError &error, std::string_view code)
{
    return error.code() && *error.code() == code;
}

} // namespace

// The scheduler goes first: a round of _runSync that ends well may start evidenceSync again, so
// stopping the evidence before the rounds could be undone. The content sync is only told to stop,
// while an evidence pass still under way is waited for.
QCoro::Task<void> AppState::_stopLoops()
{
    QPointer<AppState> self(this);
    QCoro::Task<void> stopping = _scheduler->stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    _services->runner->content().stop();
    _services->evidenceSync->stop();
    QCoro::Task<void> ended = _services->evidenceSync->idle();
    co_await std::move(ended);
}

// The same two phases in which _runSync does any work. After a finished sign-out or move the phase
// is another one and the scheduler stays stopped.
void AppState::_restartScheduler()
{
    if (_phase == Phase::home || _phase == Phase::locked)
        _scheduler->start();
}

// Touches memory only. Both callers run it after their deletion in the database has succeeded.
void AppState::_clearAccountFields()
{
    _needsCode = false;
    _signInAgain = false;
    _message.reset();
    _cadetEmail.reset();
    _biometricsEnabled = false;
}

// Called when the rows are already gone, so an exception must not keep the caller from reaching
// its phase change.
void AppState::_deleteEvidenceFiles()
{
    try {
        _services->evidence->deleteAll();
    } catch (...) {
        // Files left behind are swept at the next start.
    }
}

// True means the log was cleared. An error from stopping or clearing is rethrown to the caller,
// but only after _moving is lowered and the scheduler restarted.
QCoro::Task<bool> AppState::signOut()
{
    // Refused before anything is stopped. The log can still change while the loops wind down, so a
    // later LogNotClearable is caught below and also ends as false.
    if (_moving || !_services->log->canClear())
        co_return false;
    QPointer<AppState> self(this);
    _moving = true;
    _changed();
    bool cleared = false;
    // C++ allows no co_await inside a catch handler, so the error is kept here and handled after
    // the block.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> stopping = _stopLoops();
        co_await std::move(stopping);
        // A round can also run outside the scheduler; while one does, the log is left alone and
        // the sign-out returns false.
        if (self && !_services->runner->running()) {
            try {
                QCoro::Task<void> clearing = _services->log->clearAfterFullAck();
                co_await std::move(clearing);
                cleared = true;
            } catch (const LogNotClearable &) {
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return cleared;
    _moving = false;
    if (cleared) {
        _deleteEvidenceFiles();
        _services->folders.clear();
        _clearAccountFields();
        _setPhase(Phase::signIn);
    } else {
        // Nothing was deleted: syncing goes on as before.
        _restartScheduler();
    }
    if (failure) {
        QCoro::Task<void> refreshing = _refreshQuietly();
        co_await std::move(refreshing);
        std::rethrow_exception(failure);
    }
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
    co_return cleared;
}

// Shares _moving with signOut, so neither can start while the other is under way. Any outcome but
// done leaves the account in place and restarts the scheduler.
QCoro::Task<MoveOutcome> AppState::moveToNewPhone()
{
    if (_moving)
        co_return MoveOutcome::busy;
    QPointer<AppState> self(this);
    _busy = true;
    _moving = true;
    _changed();
    std::optional<MoveOutcome> outcome;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> stopping = _stopLoops();
        co_await std::move(stopping);
        // An empty outcome asks for one more round. For example, round 0 gives up one file and
        // returns nothing; round 1 sends the removal entry and, called with last = true, must
        // settle on an outcome.
        for (int round = 0; round < 2 && !outcome && self; ++round) {
            QCoro::Task<std::optional<MoveOutcome>> moving = _moveRound(round == 1);
            outcome = co_await std::move(moving);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return outcome.value_or(MoveOutcome::failed);
    _busy = false;
    _moving = false;
    if (outcome != MoveOutcome::done)
        _restartScheduler();
    if (failure) {
        QCoro::Task<void> refreshing = _refreshQuietly();
        co_await std::move(refreshing);
        std::rethrow_exception(failure);
    }
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
    co_return outcome.value_or(MoveOutcome::failed);
}

// Sync, upload evidence, check that nothing is left, release, wipe: the wipe comes last because it
// cannot be undone. An empty result asks for another round and is returned only when last is
// false.
QCoro::Task<std::optional<MoveOutcome>> AppState::_moveRound(bool last)
{
    QPointer<AppState> self(this);
    EntryLog &log = *_services->log;
    std::optional<MoveOutcome> ended;
    bool blockedThere = false;
    // If a round is already running, none is started here; the checks further down decide whether
    // enough was sent.
    if (!_services->runner->running()) {
        try {
            QCoro::Task<std::optional<SyncSummary>> round = _services->runner->run(false);
            co_await std::move(round);
        } catch (const Forbidden &error) {
            // A blocked device needs no release, so ended stays empty and the flag leads to the
            // wipe after the handlers, where co_await is allowed.
            blockedThere = hasCode(error, "blocked");
            ended = blockedThere ? std::nullopt : std::optional(MoveOutcome::failed);
        } catch (const NetworkError &) {
            ended = MoveOutcome::network;
        } catch (const Unauthorized &) {
            if (self)
                _signInAgain = true;
            ended = MoveOutcome::failed;
        } catch (const ApiError &) {
            ended = MoveOutcome::failed;
        } catch (const SyncError &) {
            ended = MoveOutcome::failed;
        }
    }
    if (!self)
        co_return MoveOutcome::failed;
    if (blockedThere) {
        QCoro::Task<MoveOutcome> wiping = _wipeIfAllSent();
        co_return co_await std::move(wiping);
    }
    if (ended)
        co_return ended;

    std::int64_t givenUp = 0;
    try {
        QCoro::Task<EvidencePass> pass = _services->evidenceSync->runOnce(false);
        givenUp = (co_await std::move(pass)).givenUp;
    } catch (...) {
        // A failed pass does not end the move by itself: evidenceAllSent below decides whether
        // files are still missing.
        givenUp = 0;
    }
    if (!self)
        co_return MoveOutcome::failed;
    if (!_services->db->evidenceAllSent())
        co_return MoveOutcome::filesNotSent;
    // Giving a file up appended its removal entry: the next round sends it.
    if (givenUp > 0 && !last)
        co_return std::nullopt;
    // Tested before canClear so that entries in conflict are reported as refused and not as merely
    // unsent.
    if (log.counts().conflicts > 0)
        co_return MoveOutcome::refused;
    if (!log.canClear())
        co_return MoveOutcome::notSent;

    // Read only now, after the sync and the checks, so that the release names the last entry of
    // the finished log.
    QCoro::Task<ChainTail> reading = log.currentTail();
    const ChainTail tail = co_await std::move(reading);
    if (!self)
        co_return MoveOutcome::failed;
    try {
        QCoro::Task<DeviceState> releasing = _services->api->release(tail.hash, tail.seq);
        co_await std::move(releasing);
    } catch (const ConflictError &error) {
        // "not_synced": the server misses entries that the next round sends again.
        if (hasCode(error, "not_synced") && !last)
            co_return std::nullopt;
        co_return MoveOutcome::failed;
    } catch (const Forbidden &error) {
        blockedThere = hasCode(error, "blocked");
        ended = blockedThere ? std::nullopt : std::optional(MoveOutcome::failed);
    } catch (const NetworkError &) {
        co_return MoveOutcome::network;
    } catch (const Unauthorized &) {
        if (self)
            _signInAgain = true;
        co_return MoveOutcome::failed;
    } catch (const ApiError &) {
        co_return MoveOutcome::failed;
    }
    if (!self)
        co_return MoveOutcome::failed;
    if (ended)
        co_return ended;
    if (blockedThere) {
        QCoro::Task<MoveOutcome> wiping = _wipeIfAllSent();
        co_return co_await std::move(wiping);
    }
    QCoro::Task<MoveOutcome> wiping = _wipe();
    co_return co_await std::move(wiping);
}

// Used when the server answered "blocked", to the sync or to the release. The log must still be
// clearable, since no later round could send the rest.
QCoro::Task<MoveOutcome> AppState::_wipeIfAllSent()
{
    if (!_services->log->canClear())
        co_return MoveOutcome::notSent;
    QCoro::Task<MoveOutcome> wiping = _wipe();
    co_return co_await std::move(wiping);
}

QCoro::Task<MoveOutcome> AppState::_wipe()
{
    QPointer<AppState> self(this);
    try {
        QCoro::Task<void> wiping = _services->db->wipeForRelease();
        co_await std::move(wiping);
    } catch (const LogNotClearable &) {
        co_return MoveOutcome::notSent;
    }
    // The database is already wiped, so the move counts as done even with no object left to
    // update.
    if (!self)
        co_return MoveOutcome::done;
    _deleteEvidenceFiles();
    _services->folders.clear();
    _clearAccountFields();
    // The wipe deleted "demo": a device left on the demonstration server would later send
    // its demonstration token to production.
    _demo = false;
    _services->api->setBaseUrl(_services->urls.production.toStdString());
    // Read back from the api, so that both hold the same address.
    _services->baseUrl = _services->api->baseUrl();
    _setPhase(Phase::moved);
    co_return MoveOutcome::done;
}

} // namespace kelvora
