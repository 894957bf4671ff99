/*
 * Drives one round as coroutines around a local Run record. run() is the guarded entry: it holds
 * _running and _roundDone for the round, awaits _run() and turns its outcome into a summary or a
 * rethrown failure. _run() first lets _fastAcknowledge settle entries without an upload, then
 * hands one device chain after another to _sendDevice, which stores each answer through _store
 * before it sends the next batch. Run carries the batch size, the counters and the last answer
 * from chain to chain, and the stored resend mark links the acknowledgement to the sending.
 */
#include "sync/sync_runner.h"

#include "api/api_error.h"
#include "api/offline_api.h"
#include "protocol/canonical_json.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "sync/sync_error.h"

#include <algorithm>
#include <exception>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Failures of an earlier device id's chain that end the whole round: the service is off, the
// device or account is refused, or the network is gone. Any other answer refuses only that chain.
bool endsRound(ApiErrorKind kind)
{
    return kind == ApiErrorKind::ApiOff || kind == ApiErrorKind::Forbidden || kind == ApiErrorKind::Unauthorized
        || kind == ApiErrorKind::NetworkError;
}

std::vector<Json> entryMaps(const std::vector<StoredEntry> &entries, std::size_t start, std::size_t end)
{
    std::vector<Json> maps;
    maps.reserve(end - start);
    for (std::size_t i = start; i < end; ++i)
        maps.push_back(*entries[i].json);
    return maps;
}

} // namespace

std::size_t chunkEnd(const std::vector<StoredEntry> &entries, std::size_t start, std::size_t max)
{
    std::size_t sum = 0;
    std::size_t i = start;
    while (i < entries.size() && i - start < max) {
        const std::size_t size = canonicalString(*entries[i].json).size() + 1;
        // Two entries of 2,000,000 and 1,500,000 canonical bytes count as 3,500,002 with their
        // separators, so the second waits for the next batch; at 1,499,998 bytes it would just
        // fit.
        if (i > start && sum + size > kBatchBytes)
            break;
        sum += size;
        ++i;
    }
    return i;
}

SyncRunner::SyncRunner(OfflineApi &api, EntryLog &entryLog, AppDatabase &db, Clock clock)
    : _api(api)
    , _entryLog(entryLog)
    , _db(db)
    , _clock(std::move(clock))
{ }

ContentSync &SyncRunner::content()
{
    if (!_content) {
        // The content sync gets a function and not the pointer itself, because each round makes a
        // new RoundDone and between rounds there is none.
        _content = std::make_unique<ContentSync>(
            _api, ContentStore(_db), _db.reserve(), [this] { return _roundDone; }, _clock, PrintoutStore(_db));
    }
    return *_content;
}

QCoro::Task<std::optional<SyncSummary>> SyncRunner::run(bool content)
{
    // Nothing suspends between this test and setting the flag, so a second call made while the
    // first awaits finds it set.
    if (_running)
        co_return std::nullopt;
    _running = true;
    _roundDone = std::make_shared<RoundDone>();

    std::optional<std::pair<SyncSummary, bool>> outcome;
    std::exception_ptr failure;
    bool blocked = false;
    try {
        QCoro::Task<std::pair<SyncSummary, bool>> round = _run();
        outcome = co_await std::move(round);
    } catch (const Forbidden &error) {
        failure = std::current_exception();
        blocked = error.code() == "blocked";
    } catch (...) {
        failure = std::current_exception();
    }
    // The mark is stored here and not in the handler above, because C++ allows no co_await inside
    // a catch block.
    if (blocked) {
        try {
            QCoro::Task<void> marking = _db.setMeta(std::string(meta::blocked), "1");
            co_await std::move(marking);
        } catch (...) {
            // The next round asks the server again and is refused again; the refusal goes on.
        }
    }
    if (outcome && content && !outcome->second) {
        // Its first pass waits for this round, which ends just below.
        this->content().start();
    }
    // The flag and the member are cleared before fire(), since waiters may resume inside it and
    // must find the round over. The local pointer keeps the signal object alive until then. This
    // also runs after a failure, so nobody waits for a round that has already ended.
    _running = false;
    const std::shared_ptr<RoundDone> done = std::move(_roundDone);
    _roundDone.reset();
    done->fire();
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome->first;
}

QCoro::Task<std::pair<SyncSummary, bool>> SyncRunner::_run()
{
    if (_db.metaFlag(meta::blocked))
        throw Forbidden("blocked", "blocked");
    QCoro::Task<std::string> owning = _db.ensureDeviceUuid();
    const std::string own = co_await std::move(owning);
    QCoro::Task<DeviceState> asking = _api.device();
    const DeviceState server = co_await std::move(asking);

    Run run;
    QCoro::Task<void> acknowledging = _fastAcknowledge(run, own, server);
    co_await std::move(acknowledging);
    const bool switching = server.status == "switching";

    // Read after the fast acknowledgement. A refusal of one old chain is only counted and the next
    // chain goes on, but a SyncError is no ApiError and ends the round from here too.
    for (const std::string &device : _entryLog.unsentDevices(own)) {
        try {
            QCoro::Task<void> sending = _sendDevice(run, device, false, false);
            co_await std::move(sending);
        } catch (const ApiError &error) {
            if (endsRound(error.kind()))
                throw;
            ++run.leftoverRefused;
        }
    }
    QCoro::Task<void> sendingOwn = _sendDevice(run, own, true, switching);
    co_await std::move(sendingOwn);

    if (switching) {
        // The own chain goes last and uploads at least once, so lastResult is the answer to its
        // final batch.
        const bool released = run.lastResult && run.lastResult->device.status == "blocked";
        QCoro::Task<void> marking = _db.keep([&](bool) {
            if (released) {
                _db.setMetaNested(meta::released, "1");
                _db.deleteMetaNested(meta::switching);
            } else {
                _db.setMetaNested(meta::switching, "1");
            }
        });
        co_await std::move(marking);
    } else {
        QCoro::Task<void> clearing = _db.deleteMeta(std::string(meta::switching));
        co_await std::move(clearing);
        QCoro::Task<Json> downloading = _api.package();
        const Json package = co_await std::move(downloading);
        QCoro::Task<void> saving = _db.savePackage(package.dump(), _clock());
        co_await std::move(saving);
    }

    // Counted after the uploads, so the summary includes the verdicts and conflicts this round
    // stored.
    const EntryCounts counts = _entryLog.counts();
    const SyncSummary summary { .sent = run.sent,
                                .checks = counts.checks,
                                .conflicts = counts.conflicts,
                                .at = _clock(),
                                .leftoverRefused = run.leftoverRefused };
    const std::string at = std::to_string(summary.at);
    const std::string text = summary.toText();
    QCoro::Task<void> recording = _db.keep([&](bool) {
        _db.setMetaNested(meta::lastSyncAt, at);
        _db.setMetaNested(meta::lastSyncSummary, text);
    });
    co_await std::move(recording);
    co_return std::pair(summary, switching);
}

// Compares the own chain with the last sequence number and hash the server reports. Entries the
// server provably holds are acknowledged without an upload and put under the resend mark;
// acknowledged entries beyond its end become unsent again. Both can happen in one call. If the
// server describes another device id, nothing changes.
QCoro::Task<void> SyncRunner::_fastAcknowledge(Run &run, const std::string &ownDevice, const DeviceState &server)
{
    if (server.uuid != ownDevice)
        co_return;
    const std::vector<StoredEntry> entries = _entryLog.all();
    const StoredEntry *held = nullptr;
    std::int64_t ackedTail = 0;
    std::optional<std::int64_t> firstUnacked;
    for (const StoredEntry &entry : entries) {
        if (entry.deviceUuid != ownDevice)
            continue;
        if (entry.seq == server.lastSeq)
            held = &entry;
        // Conflicting entries move neither bound, but one of them can still be the held entry,
        // which is why this test comes after that one.
        if (entry.conflict)
            continue;
        if (entry.acked)
            ackedTail = std::max(ackedTail, entry.seq);
        else if (entry.seq <= server.lastSeq && (!firstUnacked || entry.seq < *firstUnacked))
            firstUnacked = entry.seq;
    }
    // A server that restored an older copy of our chain no longer holds its end: those entries
    // are unsent again and go in this round, as after a "need_from" of the server's next seq.
    const bool lostTail = ackedTail > server.lastSeq;
    // A matching number alone proves nothing: our entry at that number must also carry the
    // server's last hash. Without an unacknowledged entry up to there, nothing is left to
    // acknowledge.
    const bool holds = server.lastSeq > 0 && firstUnacked && held && server.lastHash && held->hash == *server.lastHash;
    if (!lostTail && !holds)
        co_return;
    std::optional<ResendMark> mark = readResendMark(_db);
    if (holds) {
        // An earlier mark of this device still owes its entries, so the lower start wins: a mark
        // from 5 with a first unacknowledged entry 8 stays at 5.
        const bool earlier = mark && mark->device == ownDevice && mark->from < *firstUnacked;
        mark = ResendMark { ownDevice, earlier ? mark->from : *firstUnacked };
    }
    // The mark and the acknowledgements go in one transaction. Acknowledged without the mark, the
    // entries would drop out of the unsent list with their verdicts still owed.
    QCoro::Task<std::int64_t> marking = _db.keep([&](bool) -> std::int64_t {
        if (lostTail)
            _entryLog.markUnackedFromNested(ownDevice, server.lastSeq + 1);
        if (!holds)
            return 0;
        writeResendMarkNested(_db, mark);
        return _entryLog.markAckedUpToNested(ownDevice, server.lastSeq);
    });
    run.sent += co_await std::move(marking);
}

// Joins the unsent entries below the mark with everything from the mark on. With 8 to 10 just
// acknowledged, 11 and 12 unsent and a mark from 8, the result is 8 to 12; erasing first keeps 11
// and 12 from appearing twice.
std::vector<StoredEntry> SyncRunner::_chainToSend(const std::string &device, const std::optional<ResendMark> &mark)
{
    std::vector<StoredEntry> entries = _entryLog.unsent(device);
    if (!mark)
        return entries;
    std::erase_if(entries, [&](const StoredEntry &entry) { return entry.seq >= mark->from; });
    std::vector<StoredEntry> owed = _entryLog.fromSeq(device, mark->from);
    entries.insert(entries.end(), std::make_move_iterator(owed.begin()), std::make_move_iterator(owed.end()));
    return entries;
}

QCoro::Task<void> SyncRunner::_sendDevice(Run &run, std::string device, bool own, bool switching)
{
    std::optional<ResendMark> mark = readResendMark(_db);
    if (mark && mark->device != device)
        mark.reset();
    std::vector<StoredEntry> entries = _chainToSend(device, mark);
    // Other chains go only with something to send; the own chain always goes at least once,
    // since its last upload carries the closing flags.
    if (!own && entries.empty())
        co_return;
    // Holds the entries not yet acknowledged, so that run.sent counts each once and leaves out
    // those that go again only for their verdicts.
    std::set<std::string> pending;
    for (const StoredEntry &entry : entries) {
        if (!entry.acked)
            pending.insert(entry.uuid);
    }

    std::size_t start = 0;
    bool begun = false;
    int restarts = 0;
    // begun lets an empty own chain through for one upload; with no entries, end equals the size
    // and that upload counts as the last.
    while (!begun || start < entries.size()) {
        const std::size_t end = entries.empty() ? 0 : chunkEnd(entries, start, run.batchMax);
        const std::size_t length = end - start;
        const bool last = end == entries.size();
        std::optional<UploadResult> answer;
        bool halve = false;
        try {
            QCoro::Task<UploadResult> uploading
                = _api.upload(entryMaps(entries, start, end), own && switching && last, own && last);
            answer = co_await std::move(uploading);
        } catch (const PayloadTooLarge &) {
            if (length == 0)
                throw;
            if (length == 1)
                throw SyncError("entry_too_large", entries[start].uuid);
            halve = true;
        } catch (const NetworkError &error) {
            if (error.detail() != "timeout" || length < 2)
                throw;
            halve = true;
        }
        if (halve) {
            // The same start is tried again with half the entries: a failed batch of 120 sets the
            // limit to 60. The limit is kept in Run, so later batches and chains of this round
            // stay small too.
            run.batchMax = std::max<std::size_t>(1, length / 2);
            begun = true;
            continue;
        }

        // Past an answered batch the owed entries have gone; at the chain's end none are left.
        // An answer with "need_from" restarts the chain, which sends them again.
        const bool moveMark = mark && !answer->needFrom;
        if (moveMark && last)
            mark.reset();
        else if (moveMark && length > 0)
            mark->from = std::max(mark->from, entries[end - 1].seq + 1);
        QCoro::Task<void> storing = _store(*answer, moveMark, mark);
        co_await std::move(storing);
        for (const std::string &uuid : answer->acked) {
            if (pending.erase(uuid) > 0)
                ++run.sent;
        }
        const std::optional<std::int64_t> needFrom = answer->needFrom;
        run.lastResult = std::move(answer);
        if (!needFrom) {
            begun = true;
            start = end;
            continue;
        }
        // Three restarts are allowed for a chain; a fourth "need_from" ends the round, though its
        // answer is already stored.
        if (++restarts > 3)
            throw SyncError("need_from_loop", std::to_string(*needFrom));
        // Read again after the answer was stored, so entries it acknowledged are not put back into
        // pending and counted twice.
        entries = _entryLog.fromSeq(device, *needFrom);
        for (const StoredEntry &entry : entries) {
            if (!entry.acked)
                pending.insert(entry.uuid);
        }
        start = 0;
        begun = false;
    }
}

QCoro::Task<void> SyncRunner::_store(const UploadResult &answer, bool writeMark, const std::optional<ResendMark> &mark)
{
    OrderedMap<EntryResultUpdate> results;
    for (const auto &[uuid, result] : answer.results)
        results.set(uuid, EntryResultUpdate { .result = result.result, .reasons = result.reasons });
    // One transaction: stored apart, a crash after the acknowledgements would leave entries
    // acknowledged without their verdicts or conflicts.
    auto body = [&](bool) {
        _entryLog.markAckedNested(answer.acked);
        _entryLog.saveResultsNested(results);
        _entryLog.markConflictsNested(answer.conflicts);
        // Without writeMark the stored mark stays untouched; with it, an empty mark deletes the
        // stored one.
        if (writeMark)
            writeResendMarkNested(_db, mark);
    };
    QCoro::Task<void> keeping = _db.keep(body);
    co_await std::move(keeping);
}

} // namespace kelvora
