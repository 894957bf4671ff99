/*
 * Runs download passes in a detached coroutine: a pass secures the disk reserve, waits until no
 * sync round is running, then refreshes the printouts, the content document and the missing
 * pictures, in that order. start() and stop() steer the loop through _generation, which the Live
 * test compares between the steps. Requests go through _ask(), which leaves a Cancel in _current
 * for stop() to use. The pause and the failed pictures are held in memory, not in the stores.
 */
#include "sync/content_sync.h"

#include "api/api_error.h"
#include "api/offline_api.h"
#include "db/reserve.h"

#include <QCoro/QCoroSignal>

#include <exception>
#include <utility>
#include <vector>

namespace kelvora {

ContentSync::ContentSync(OfflineApi &api, ContentStore contentStore, Reserve &reserve, Turn turn, Clock clock,
                         PrintoutStore printoutStore)
    : _api(api)
    , _contentStore(std::move(contentStore))
    , _reserve(reserve)
    , _turn(std::move(turn))
    , _clock(std::move(clock))
    , _printoutStore(std::move(printoutStore))
{ }

ContentSync::~ContentSync()
{
    stop();
}

void ContentSync::start()
{
    if (_looping) {
        _rerun = true;
        return;
    }
    _looping = true;
    // Counted before _loop() is called: a QCoro task runs at once up to its first suspension, so a
    // short loop could end and lower the count inside this call.
    ++_loops;
    const std::int64_t generation = _generation;
    // The QPointer is tested first, so a loop that wakes after the destruction does not read
    // _generation from a dead object.
    Live live = [self = QPointer<ContentSync>(this), generation] { return self && self->_generation == generation; };
    QCoro::Task<void> loop = _loop(std::move(live), generation);
    // The loop runs on by itself; dropping its task does not end it.
}

void ContentSync::stop()
{
    // Comes first, so that a loop resumed by the cancel below already finds its Live test false.
    ++_generation;
    _rerun = false;
    _looping = false;
    _contentTimeoutAt.reset();
    _failedPictures.clear();
    if (_current) {
        // An aborted request may resume its loop at once, inside call().
        const Cancel cancel = *_current;
        _current.reset();
        cancel.call();
    }
}

QCoro::Task<void> ContentSync::idle()
{
    QPointer<ContentSync> self(this);
    while (self && _loops > 0)
        co_await qCoro(this, &ContentSync::loopsEnded);
}

QCoro::Task<void> ContentSync::_loop(Live live, std::int64_t generation)
{
    QPointer<ContentSync> self(this);
    do {
        // Cleared before the pass, not after it, so a start() that arrives during the pass still
        // gets one more.
        _rerun = false;
        try {
            QCoro::Task<void> pass = _run(live);
            co_await std::move(pass);
        } catch (...) {
            // No failure of a pass reaches anyone; the next pass tries again.
        }
    } while (live() && _rerun);
    // From here the object's existence counts, not its generation: a stopped loop too must lower
    // _loops, or idle() would never complete.
    if (!self)
        co_return;
    // A loop that stop() replaced leaves its successor's flag alone.
    if (_generation == generation)
        _looping = false;
    if (--_loops == 0)
        Q_EMIT loopsEnded();
}

QCoro::Task<void> ContentSync::_run(Live live)
{
    QCoro::Task<bool> ensuring = _reserve.ensure(live);
    // While the reserve is spent the disk is full: no pass downloads anything.
    if (!co_await std::move(ensuring) || !live())
        co_return;
    QCoro::Task<bool> turning = _turnPassed(live);
    if (!co_await std::move(turning))
        co_return;
    QCoro::Task<void> printouts = _printoutsRun(live);
    co_await std::move(printouts);
    if (!live())
        co_return;
    // A pause after a time-out skips just the request, and the pictures still get their turn. A
    // throw from _content() ends the pass before pruning and pictures.
    if (!_contentTimeoutAt || !_waits(*_contentTimeoutAt)) {
        QCoro::Task<bool> content = _content(live);
        if (!co_await std::move(content))
            co_return;
    }
    QCoro::Task<void> pruning = _contentStore.prune();
    co_await std::move(pruning);
    if (!live())
        co_return;
    QCoro::Task<bool> pictures = _pictures(live);
    const bool stored = co_await std::move(pictures);
    if (stored && live())
        _changed();
}

// Holds downloads back until no sync round is running. Without a _turn function it passes at once.
// A true answer also means that the run was still live when it was given.
QCoro::Task<bool> ContentSync::_turnPassed(Live live)
{
    for (;;) {
        if (!live())
            co_return false;
        // Another round may have started while we waited for the last one.
        const std::shared_ptr<RoundDone> round = _turn ? _turn() : nullptr;
        if (!round)
            co_return true;
        QCoro::Task<void> waiting = round->wait();
        co_await std::move(waiting);
    }
}

// Runs one request under a fresh Cancel that stop() can find in _current. A failure is held until
// _current has been tidied and is then rethrown, so both outcomes take the same way out.
template<typename T, typename Request> QCoro::Task<T> ContentSync::_ask(Request request)
{
    QPointer<ContentSync> self(this);
    const Cancel cancel;
    _current = cancel;
    std::exception_ptr failure;
    std::optional<T> answer;
    try {
        QCoro::Task<T> asking = request(cancel);
        answer.emplace(co_await std::move(asking));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared only while it is still this request's: after stop() and start() a new loop may have
    // put its own Cancel there, which must stay within reach of the next stop().
    if (self && _current && _current->signal() == cancel.signal())
        _current.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*answer);
}

QCoro::Task<bool> ContentSync::_content(Live live)
{
    // Read before the request: what the stored content will count once the answer is in.
    const AckedSeqs acked = _contentStore.ackedSeqs();
    const std::optional<ContentHead> head = _contentStore.head();
    if (!live())
        co_return false;
    const std::optional<std::string> version = head ? std::optional(head->version) : std::nullopt;
    std::optional<QByteArray> bytes;
    try {
        QCoro::Task<std::optional<QByteArray>> asking = _ask<std::optional<QByteArray>>(
            [this, &version](Cancel cancel) { return _api.content(cancel, version); });
        bytes = co_await std::move(asking);
    } catch (const NetworkError &error) {
        // Only a time-out starts the pause; after other failures the next pass may ask again. The
        // error is rethrown either way.
        if (error.detail() == "timeout" && live())
            _contentTimeoutAt = _clock();
        throw;
    }
    if (!live())
        co_return false;
    _contentTimeoutAt.reset();
    if (bytes) {
        QCoro::Task<void> saving = _contentStore.save(std::move(*bytes), acked, live);
        co_await std::move(saving);
    } else if (head) {
        // No bytes came for a request that named a version: the stored document stays and is
        // confirmed with the numbers read before asking.
        QCoro::Task<void> confirming = _contentStore.confirm(head->version, acked, live);
        co_await std::move(confirming);
    }
    if (!live())
        co_return false;
    _changed();
    co_return true;
}

QCoro::Task<void> ContentSync::_printoutsRun(Live live)
{
    try {
        const std::vector<std::string> books = _printoutStore.offered();
        const std::string lang = _printoutStore.lang();
        if (!live())
            co_return;
        QCoro::Task<void> pruning = _printoutStore.prune(books);
        co_await std::move(pruning);
        for (const std::string &book : books) {
            QCoro::Task<bool> turning = _turnPassed(live);
            if (!co_await std::move(turning))
                co_return;
            const std::optional<StoredPrintout> stored = _printoutStore.load(book);
            // A printout kept in the other language is fetched anew, unconditionally.
            std::optional<std::string> etag;
            if (stored && stored->lang == lang && !stored->etag.empty())
                etag = stored->etag;
            try {
                QCoro::Task<std::optional<Printout>> asking = _ask<std::optional<Printout>>(
                    [this, &book, &etag, &lang](Cancel cancel) { return _api.printout(book, cancel, etag, lang); });
                const std::optional<Printout> answer = co_await std::move(asking);
                if (!live())
                    co_return;
                const std::int64_t now = _clock();
                StoredPrintout printout;
                if (answer) {
                    printout = { .book = book, .lang = lang, .etag = answer->etag, .at = now, .html = answer->html };
                } else if (stored) {
                    // Without a new body the stored printout is kept and only its time moves on.
                    printout = *stored;
                    printout.at = now;
                } else {
                    continue;
                }
                QCoro::Task<void> saving = _printoutStore.save(std::move(printout), live);
                co_await std::move(saving);
            } catch (const ApiError &error) {
                // A refused login or permission would meet the remaining books too, so it ends the
                // printouts; another API error costs just this book.
                if (!live() || error.kind() == ApiErrorKind::Unauthorized || error.kind() == ApiErrorKind::Forbidden)
                    co_return;
            }
        }
    } catch (...) {
        // A failed printout never stops the content and the pictures.
    }
}

QCoro::Task<bool> ContentSync::_pictures(Live live)
{
    const std::vector<ContentPicture> list = _contentStore.missing();
    bool changed = false;
    int inRow = 0;
    for (const ContentPicture &picture : list) {
        if (!live())
            break;
        const PictureKey key { picture.kind, picture.id, picture.sha256 };
        // A checksum mismatch has no time and is skipped until stop() clears the map; a time-out
        // is tried again after the pause. The checksum is part of the key, so a picture with new
        // content is not held back.
        if (const auto failed = _failedPictures.find(key); failed != _failedPictures.end()) {
            if (!failed->second || _waits(*failed->second))
                continue;
        }
        QCoro::Task<bool> turning = _turnPassed(live);
        if (!co_await std::move(turning) || _reserve.spent())
            break;
        try {
            QCoro::Task<QByteArray> asking = _ask<QByteArray>(
                [this, &picture](Cancel cancel) { return _api.picture(picture.kind, picture.id, cancel); });
            QByteArray bytes = co_await std::move(asking);
            if (!live())
                break;
            QCoro::Task<bool> saving = _contentStore.savePicture(picture, std::move(bytes), live);
            if (co_await std::move(saving))
                changed = true;
            else if (live())
                _failedPictures[key] = std::nullopt;
            inRow = 0;
        } catch (const ApiError &error) {
            if (!live())
                break;
            const ApiErrorKind kind = error.kind();
            // Neither counted nor remembered, so the next pass asks for this picture again.
            if (kind == ApiErrorKind::ApiOff)
                continue;
            if (kind == ApiErrorKind::Unauthorized || kind == ApiErrorKind::Forbidden)
                break;
            if (kind == ApiErrorKind::NetworkError && error.detail() == "timeout")
                _failedPictures[key] = _clock();
            // Two failures, a completed download and two more failures go on, because the download
            // sets the count back to 0; three without one between end the pictures.
            if (++inRow >= failuresInRow)
                break;
        } catch (const ContentStorageFull &) {
            break;
        }
    }
    co_return changed;
}

bool ContentSync::_waits(std::int64_t at) const
{
    const std::int64_t now = _clock();
    // Both ways, so a clock set back does not pause for ever.
    const std::int64_t distance = now >= at ? now - at : at - now;
    // With 21600 seconds, a time-out at 100000 still waits at 121599 and at 78401, but no longer
    // at 121600.
    return distance < pauseSeconds;
}

void ContentSync::_changed()
{
    if (!_onChanged)
        return;
    try {
        _onChanged();
    } catch (...) {
        // The application's reload failing changes nothing of what was stored.
    }
}

} // namespace kelvora
