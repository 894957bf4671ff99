/*
 * Runs sync rounds for the signed-in account and keeps their results for the screens. _enterHome
 * starts the scheduler and asks for a round at once; _runSync does the work of one, lets evidence
 * follow when it succeeds, then refreshes the fields. A failed round is put into _signInAgain or
 * _message first and rethrown at the end, so that the scheduler learns of it too.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "api/api_error.h"
#include "sync/evidence_sync.h"
#include "sync/sync_error.h"
#include "sync/sync_runner.h"
#include "sync/sync_scheduler.h"

namespace kelvora {

QCoro::Task<void> AppState::_enterHome()
{
    QPointer<AppState> self(this);
    _setPhase(Phase::home);
    _changed();
    // While a sign-out or move is under way the loops must stay stopped. If it ends without
    // deleting anything, _restartScheduler finds the phase at home and starts them.
    if (_moving)
        co_return;
    _scheduler->start();
    QCoro::Task<void> syncing = syncNow();
    co_await std::move(syncing);
}

QCoro::Task<void> AppState::syncNow()
{
    QPointer<AppState> self(this);
    QCoro::Task<void> syncing = _scheduler->syncNow();
    co_await std::move(syncing);
    if (!self)
        co_return;
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
}

QCoro::Task<void> AppState::_runSync()
{
    // Without a signed-in phase and a token the round ends quietly and does not count as a
    // failure.
    if ((_phase != Phase::home && _phase != Phase::locked) || !_services->db->getMeta(meta::token))
        co_return;
    QPointer<AppState> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<SyncSummary>> round = _services->runner->run(true);
        co_await std::move(round);
        if (self) {
            // While switching, the files are sent here and waited for; otherwise evidenceSync
            // carries on in the background.
            if (_services->db->metaFlag(meta::switching)) {
                QCoro::Task<void> files = _switchingFiles();
                co_await std::move(files);
            } else {
                _services->evidenceSync->start();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        _message.reset();
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
        co_return;
    }
    // Comes before the refresh, whose _changed then announces the new message as well.
    _record(failure);
    try {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
    } catch (...) {
        // The round's own failure is what the scheduler keeps.
    }
    std::rethrow_exception(failure);
}

// The first matching handler wins, so the special cases stand before ApiError. A network failure
// leaves the earlier message untouched.
void AppState::_record(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Unauthorized &) {
        _signInAgain = true;
    } catch (const NetworkError &) {
    } catch (const ApiError &error) {
        _message = error.detail();
    } catch (const SyncError &error) {
        _message = error.code() + ": " + error.detail();
    } catch (...) {
    }
}

// Waits for a pass already under way before running its own. Errors in the evidence pass end here,
// but one from the second sync round reaches _runSync and counts as its failure.
QCoro::Task<void> AppState::_switchingFiles()
{
    QPointer<AppState> self(this);
    EvidenceSync &evidence = *_services->evidenceSync;
    EvidencePass pass;
    try {
        QCoro::Task<void> ended = evidence.idle();
        co_await std::move(ended);
        if (!self)
            co_return;
        QCoro::Task<EvidencePass> once = evidence.runOnce(false);
        pass = co_await std::move(once);
    } catch (...) {
        co_return;
    }
    // With nothing uploaded and nothing given up, a second round is not needed.
    if (!self || pass.uploaded + pass.givenUp < 1)
        co_return;
    // A second round sends the removal entries that giving files up appended.
    if (_services->db->evidenceAllSent()) {
        QCoro::Task<std::optional<SyncSummary>> round = _services->runner->run(false);
        co_await std::move(round);
    }
}

} // namespace kelvora
