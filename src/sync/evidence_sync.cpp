/*
 * Moves evidence files between the device and the server in passes: the store is reconciled with
 * the package, waiting files are uploaded one by one, and missing photos are then downloaded.
 * start() launches a detached loop around runOnce(), which can also be awaited directly with a
 * Live test of the caller's. stop() moves _generation on without aborting a request, so the old
 * loop leaves at its next check, and idle() waits for that. Outcomes are recorded in the store,
 * from which a later pass goes on.
 */
#include "sync/evidence_sync.h"

#include "api/api_error.h"
#include "api/evidence_transport.h"
#include "evidence/evidence_drafts.h"
#include "evidence/evidence_store.h"
#include "protocol/json_limits.h"
#include "db/app_database.h"
#include "store/evidence_cipher.h"
#include "db/rows.h"
#include "sync/connectivity.h"

#include <QPointer>

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace kelvora {

namespace {

constexpr int kDownloadFailuresInARow = 3;

// Keeps a file that may be given up (missing, which takes in corrupt ones) apart from one that
// merely waits (unreadable).
enum class ReadFailure { none, missing, unreadable };

} // namespace

// The loops still running, the current one and the stopped ones, and those who wait for all of
// them to end. Each loop's frame holds it too, so a waiter is resumed even when the sync is
// destroyed while a loop finishes its last request.
class EvidenceSync::Loops
{
public:
    void begin() { ++_running; }

    void end()
    {
        if (--_running > 0)
            return;
        // The list is emptied before anyone is resumed: a resumed waiter may call idle() again and
        // would otherwise change the vector being walked.
        for (std::coroutine_handle<> waiter : std::exchange(_waiters, {}))
            waiter.resume();
    }

    struct AllEnded
    {
        std::shared_ptr<Loops> loops;

        // With no loop running the caller must not suspend, as no end() would come to resume it.
        bool await_ready() const noexcept { return loops->_running == 0; }
        void await_suspend(std::coroutine_handle<> waiter) { loops->_waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

private:
    int _running = 0;
    std::vector<std::coroutine_handle<>> _waiters;
};

bool connectionUnmetered(const Connectivity &online)
{
    try {
        return online.unmetered();
    } catch (...) {
        // A test that fails counts as metered, so doubt holds videos back rather than spending
        // mobile data.
        return false;
    }
}

EvidenceSync::EvidenceSync(EvidenceStore &store, EvidenceTransport &transport, AppDatabase &database,
                           UnmeteredTest unmetered, Clock clock, QObject *parent)
    : QObject(parent)
    , _store(store)
    , _transport(transport)
    , _database(database)
    , _unmetered(std::move(unmetered))
    , _clock(std::move(clock))
    , _loops(std::make_shared<Loops>())
{ }

EvidenceSync::~EvidenceSync() = default;

void EvidenceSync::start()
{
    if (_running) {
        _rerun = true;
        return;
    }
    // Set before the call: the coroutine runs at once up to its first suspension and may already
    // clear the flag before the call returns.
    _running = true;
    // Nobody awaits the loop; it swallows every failure of its passes itself.
    _loop(_generation);
}

void EvidenceSync::stop()
{
    // The old loop is left to finish by itself. With _running false, a start() can begin a new
    // loop beside it, and the new generation keeps the two apart.
    ++_generation;
    _rerun = false;
    _running = false;
}

QCoro::Task<void> EvidenceSync::idle()
{
    // A named awaiter: GCC 12 destroys a temporary inside a co_await expression twice.
    Loops::AllEnded allEnded { _loops };
    co_await allEnded;
}

QCoro::Task<void> EvidenceSync::_loop(int generation)
{
    const std::shared_ptr<Loops> loops = _loops;
    loops->begin();
    QPointer<EvidenceSync> self(this);
    const Live live = [self, generation] { return self && self->_generation == generation; };
    try {
        do {
            _rerun = false;
            try {
                auto pass = runOnce(true, live);
                co_await std::move(pass);
            } catch (...) {
                // The next start or sync tries again; the rows remember what is left.
            }
        } while (live() && _rerun);
    } catch (...) {
        // Nobody awaits the loop: nothing may leave it.
    }
    // A loop that was stopped must not clear the flag its successor has set.
    if (live())
        _running = false;
    // Comes last and goes through the local pointer, since the sync may be gone and the waiters
    // resume inside this call.
    loops->end();
}

QCoro::Task<EvidencePass> EvidenceSync::runOnce(bool downloads, Live live)
{
    QPointer<EvidenceSync> self(this);
    // An empty `live` means the caller has no stop condition of its own; the object's existence is
    // checked regardless.
    const Live going = [self, live] { return self && (!live || live()); };
    EvidencePass pass;

    std::optional<PackageView> package;
    if (std::optional<nlohmann::ordered_json> stored = _database.loadPackage())
        package.emplace(std::move(*stored));
    {
        auto reconciling = _store.reconcile(package);
        co_await std::move(reconciling);
    }
    if (!going()) {
        pass.interrupted = true;
        co_return pass;
    }
    // Without a package an empty view takes its place, so _giveUp() can still ask for a book
    // version.
    const PackageView view = package.value_or(PackageView());
    const bool videosOnMobile = _database.metaFlag("evidence_videos_mobile");
    const std::map<std::string, std::string> notWritten = _notWritten();
    // Filled at the first video that needs it and then reused, so one pass asks the platform at
    // most once.
    std::optional<bool> unmetered;

    for (EvidenceFileRow &row : _store.pendingUploads()) {
        if (!going()) {
            pass.interrupted = true;
            co_return pass;
        }
        if (row.entryUuid) {
            // The file's entry came back with the result "check", so the file is marked refused
            // with that reason before its bytes are read or sent.
            const auto refusal = notWritten.find(*row.entryUuid);
            if (refusal != notWritten.end()) {
                auto marking = _store.markRefused(row.uuid, refusal->second);
                co_await std::move(marking);
                ++pass.refused;
                continue;
            }
        }
        if (row.kind == "video" && !videosOnMobile) {
            if (!unmetered) {
                try {
                    unmetered = _unmetered();
                } catch (...) {
                    unmetered = false;
                }
            }
            if (!*unmetered) {
                ++pass.waitingWifi;
                continue;
            }
        }

        std::optional<QByteArray> bytes;
        ReadFailure failure = ReadFailure::none;
        try {
            auto reading = _store.read(row.uuid);
            bytes = co_await std::move(reading);
            if (!bytes)
                failure = ReadFailure::missing;
        } catch (const EvidenceCorrupt &) {
            // Damaged content cannot be sent either, so it takes the same way out as a file that
            // is gone.
            failure = ReadFailure::missing;
        } catch (...) {
            // Giving up deletes the evidence: a file the system cannot read now waits.
            failure = ReadFailure::unreadable;
        }
        if (!going()) {
            pass.interrupted = true;
            co_return pass;
        }
        if (failure == ReadFailure::unreadable) {
            ++pass.deferred;
            continue;
        }
        if (failure == ReadFailure::missing) {
            auto givingUp = _giveUp(row, "missing", view, pass);
            co_await std::move(givingUp);
            continue;
        }

        std::optional<PutOutcome> outcome;
        try {
            auto putting = _transport.put(row.uuid, std::move(*bytes), row.mime);
            outcome = co_await std::move(putting);
        } catch (const ApiError &) {
            // An API failure leaves the outcome empty, which ends the uploads below, and the flag
            // keeps the downloads from starting. The row is not marked, so it stays for a later
            // pass.
            pass.interrupted = true;
        }
        bytes.reset();
        if (!going()) {
            pass.interrupted = true;
            co_return pass;
        }
        if (!outcome)
            break;

        std::optional<std::string> giveUpCode;
        switch (*outcome) {
        // A file the server has removed needs no more sending, so it is marked and counted like a
        // stored one.
        case PutOutcome::stored:
        case PutOutcome::alreadyStored:
        case PutOutcome::removed: {
            auto marking = _store.markUploaded(row.uuid);
            co_await std::move(marking);
            ++pass.uploaded;
            break;
        }
        case PutOutcome::mismatch:
            giveUpCode = "mismatch";
            break;
        case PutOutcome::tooBig:
            giveUpCode = "too_big";
            break;
        case PutOutcome::wrongType:
            giveUpCode = "wrong_type";
            break;
        // The row is left as it is, so a later pass can offer it again.
        case PutOutcome::notYetKnown:
        case PutOutcome::noRoom:
            ++pass.deferred;
            break;
        }
        if (giveUpCode) {
            auto givingUp = _giveUp(row, *giveUpCode, view, pass);
            co_await std::move(givingUp);
        }
    }

    // The sync may have gone during the last await of the loop, and _database is reached through
    // it.
    if (!self)
        co_return pass;
    const bool switching = _database.metaFlag("switching");
    if (downloads && !switching && !pass.interrupted && going()) {
        auto downloading = _download(package, going, pass);
        co_await std::move(downloading);
    }
    // A pass that only deferred files or left them waiting for Wi-Fi reports no change.
    if (pass.uploaded + pass.refused + pass.downloaded > 0 && going() && onChanged)
        onChanged();
    co_return pass;
}

// The store's answer decides the counts: true adds to givenUp and refused, false adds to neither,
// and a throw, seen as an empty givenUp, adds to refused alone. `pass` lives in the frame of the
// awaiting runOnce(), which outlasts this one.
QCoro::Task<void> EvidenceSync::_giveUp(EvidenceFileRow row, std::string code, PackageView view, EvidencePass &pass)
{
    const std::string day = localDay(_clock());
    const std::string bookVersion = view.bookVersion(row.book);
    // Copied before the row is moved into giveUp(), as the fallback still needs it.
    const std::string uuid = row.uuid;
    QPointer<EvidenceSync> self(this);
    std::optional<bool> givenUp;
    try {
        auto givingUp = _store.giveUp(std::move(row), code, bookVersion, day);
        givenUp = co_await std::move(givingUp);
    } catch (...) {
        // The row is marked refused below instead.
    }
    // Removed meanwhile, by the user or because the server removed it: nothing is left to give up.
    if (givenUp && !*givenUp)
        co_return;
    if (givenUp) {
        ++pass.givenUp;
    } else if (self) {
        // Marked refused all the same, so the file is never offered again.
        auto marking = _store.markRefused(uuid, code);
        co_await std::move(marking);
    }
    ++pass.refused;
}

QCoro::Task<void> EvidenceSync::_download(std::optional<PackageView> package, Live live, EvidencePass &pass)
{
    int failuresInARow = 0;
    for (ListedEvidence &listed : _store.missingPhotos(package)) {
        if (!live())
            co_return;
        try {
            // A listing without a size (read as 0) falls back to the photo limit; the digest
            // check of the store still guards what arrives.
            auto getting = _transport.get(listed.item.uuid,
                                          listed.item.bytes == 0 ? kEvidencePhotoCap : listed.item.bytes);
            QByteArray bytes = co_await std::move(getting);
            if (!live())
                co_return;
            auto saving = _store.saveServerPhoto(listed.book, listed.item, std::move(bytes));
            if (co_await std::move(saving))
                ++pass.downloaded;
            failuresInARow = 0;
        } catch (const ApiError &error) {
            if (error.kind() == ApiErrorKind::ApiOff)
                continue;
            if (error.kind() == ApiErrorKind::Forbidden || error.kind() == ApiErrorKind::Unauthorized)
                co_return;
            // Two failures, a finished download and two more failures go on; a third without a
            // download between ends the loop. ApiOff above skips its photo without adding to the
            // count.
            if (++failuresInARow >= kDownloadFailuresInARow)
                co_return;
        } catch (const std::exception &) {
            // Another failure, such as one from the store, ends the downloads but not the pass,
            // whose counts still reach the caller.
            co_return;
        }
    }
}

std::map<std::string, std::string> EvidenceSync::_notWritten()
{
    std::map<std::string, std::string> refusals;
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT "uuid", "reasons" FROM "entries" WHERE "kind" = ? AND "result" = ?;)");
    statement.bindAll("evidence.add", "check");
    while (statement.step()) {
        const std::optional<std::string> reasons
            = statement.isNull(1) ? std::nullopt : std::optional(statement.text(1));
        // Reasons of [{"code":"late"},{"code":"other"}] give "late"; null, broken or empty reasons
        // give "not_written".
        refusals[statement.text(0)] = _firstCode(reasons).value_or("not_written");
    }
    return refusals;
}

std::optional<std::string> EvidenceSync::_firstCode(const std::optional<std::string> &reasons)
{
    if (!reasons)
        return std::nullopt;
    nlohmann::ordered_json parsed;
    try {
        parsed = parseOutsideJson(*reasons);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // The order matters: front() may be called only once the array is known to hold something.
    if (!parsed.is_array() || parsed.empty() || !parsed.front().is_object())
        return std::nullopt;
    const auto code = parsed.front().find("code");
    if (code == parsed.front().end() || !code->is_string() || code->get_ref<const std::string &>().empty())
        return std::nullopt;
    return code->get<std::string>();
}

} // namespace kelvora
