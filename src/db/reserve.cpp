#include "db/reserve.h"

#include "db/reserve_writer.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <system_error>

namespace kelvora {

namespace {

constexpr std::chrono::seconds kLongestWait { 2 };

std::filesystem::path nativePath(const QString &file)
{
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

void removeQuietly(const QString &file)
{
    QFile::remove(file);
}

QCoro::Task<void> finishedWithin(QFuture<void> future, std::chrono::milliseconds limit)
{
    if (future.isFinished()) {
        co_return;
    }
    QFutureWatcher<void> watcher;
    watcher.setFuture(future);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
}

} // namespace

// One making of the reserve file, shared by every caller of ensure that arrives while it runs.
struct Reserve::Making
{
    Making()
    {
        promise.start();
        outcome = promise.future();
    }

    QPromise<bool> promise;
    QFuture<bool> outcome;
    // The live tests of the callers that have not yet resumed after the making.
    std::list<std::function<bool()>> waiting;
    // A caller that was still live has taken the file made.
    bool taken = false;
    // The generation once the making was over: a later delete or stop has already removed the file.
    std::int64_t generation = 0;
};

struct Reserve::State
{
    bool alive = true;
    std::shared_ptr<Making> ensuring;
    std::optional<ReserveWriter> writer;
};

Reserve::Reserve(QString file, std::int64_t size)
    : _file(std::move(file))
    , _size(size)
    , _state(std::make_shared<State>())
{ }

Reserve::~Reserve()
{
    _state->alive = false;
    if (!_state->writer) {
        return;
    }
    _state->writer->stop();
    try {
        _state->writer->done().waitForFinished();
    } catch (...) { }
    removeQuietly(_temporaryFile());
}

QCoro::Task<bool> Reserve::ensure(std::function<bool()> live)
{
    if (_spent || !live()) {
        co_return false;
    }
    if (_whole()) {
        co_return true;
    }
    const std::shared_ptr<State> state = _state;
    std::shared_ptr<Making> making = state->ensuring;
    const bool starts = !making;
    if (starts) {
        making = std::make_shared<Making>();
        state->ensuring = making;
    }
    const auto mine = making->waiting.insert(making->waiting.end(), live);
    if (starts) {
        _make(making);
    }
    const bool made = co_await QFuture<bool>(making->outcome);
    if (!state->alive) {
        co_return false;
    }
    making->waiting.erase(mine);
    if (live()) {
        making->taken = making->taken || made;
        const bool kept = made && _whole();
        co_return kept;
    }
    // A stopped caller gives the file back only when no live caller waited for the same making,
    // and only while it is still the file of that making (no delete and no new making since).
    const bool wanted = making->taken
        || std::any_of(making->waiting.begin(), making->waiting.end(), [](const auto &other) { return other(); });
    if (made && !wanted && !state->ensuring && _generation == making->generation) {
        deleteFile();
    }
    co_return false;
}

QCoro::Task<void> Reserve::_make(std::shared_ptr<Making> making)
{
    const std::shared_ptr<State> state = _state;
    bool made = false;
    std::exception_ptr failure;
    try {
        const std::int64_t generation = _generation;
        const QString temporary = _temporaryFile();
        state->writer.emplace(temporary, _size);
        auto outcome = ReserveWriter::Outcome::failed;
        try {
            outcome = co_await state->writer->done();
        } catch (...) {
            // A worker that died wrote nothing usable.
        }
        if (state->alive) {
            state->writer.reset();
            if (outcome == ReserveWriter::Outcome::failed) {
                spend();
            } else if (outcome == ReserveWriter::Outcome::written && generation == _generation) {
                std::error_code error;
                std::filesystem::rename(nativePath(temporary), nativePath(_file), error);
                made = !error;
                if (error) {
                    spend();
                }
            } else {
                removeQuietly(temporary);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    state->ensuring.reset();
    if (state->alive) {
        making->generation = _generation;
    }
    if (failure) {
        making->promise.setException(failure);
    } else {
        making->promise.addResult(made);
    }
    making->promise.finish();
}

bool Reserve::whole() const
{
    const std::filesystem::path path = nativePath(_file);
    return std::filesystem::exists(std::filesystem::status(path))
        && std::filesystem::file_size(path) == std::uintmax_t(_size);
}

bool Reserve::_whole() const
{
    try {
        return whole();
    } catch (const std::filesystem::filesystem_error &) {
        return false;
    }
}

void Reserve::spend()
{
    deleteFile();
    if (_spent) {
        return;
    }
    _spent = true;
    if (_onSpent) {
        _onSpent();
    }
}

void Reserve::deleteFile()
{
    ++_generation;
    if (_state->writer) {
        _state->writer->stop();
    }
    removeQuietly(_file);
    removeQuietly(_temporaryFile());
}

QCoro::Task<void> Reserve::ended()
{
    if (_state->writer) {
        co_await finishedWithin(QFuture<void>(_state->writer->done()), kLongestWait);
    }
}

QCoro::Task<void> Reserve::stop()
{
    ++_generation;
    if (_state->writer) {
        _state->writer->stop();
    }
    if (_state->ensuring) {
        co_await finishedWithin(QFuture<void>(_state->ensuring->outcome), kLongestWait);
    }
}

} // namespace kelvora
