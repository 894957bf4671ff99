#pragma once

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kelvora {

// Fills a file with `size` bytes of filler on a worker thread, 1 MiB at a time, each piece
// flushed to the disk before the next. A stop takes effect before the next piece.
class ReserveWriter
{
public:
    // `failed`: the file could not be written (a file-system error, a full disk included).
    // `stopped`: a stop was asked for at any time, also after the last piece.
    enum class Outcome { written, stopped, failed };

    ReserveWriter(const QString &path, std::int64_t size);

    void stop() { _stopRequested->store(true); }
    QFuture<Outcome> done() const { return _done; }

private:
    std::shared_ptr<std::atomic<bool>> _stopRequested;
    QFuture<Outcome> _done;
};

} // namespace kelvora
