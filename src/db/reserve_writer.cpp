/*
 * Writes random filler on a Qt worker thread and reports the end through a future. The constructor
 * starts writeFiller at once; the stop flag is the only state both threads touch, and the future
 * carries the outcome back. A stopped or failed run leaves its partial file in place.
 */
#include "db/reserve_writer.h"

#include <QFile>
#include <QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace kelvora {

namespace {

constexpr std::int64_t kPiece = 1024 * 1024;

bool writeAll(int fd, const char *data, std::size_t length)
{
    // write may take only part of the data, so the loop moves on by what was accepted; a signal
    // merely repeats the call.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= std::size_t(written);
    }
    return true;
}

ReserveWriter::Outcome writeFiller(const QByteArray &path, std::int64_t size,
                                   const std::shared_ptr<std::atomic<bool>> &stopRequested)
{
    using Outcome = ReserveWriter::Outcome;
    try {
        // The buffer and seed come before open, so an exception from either leaves no descriptor
        // behind.
        std::vector<std::uint64_t> buffer(kPiece / sizeof(std::uint64_t));
        std::mt19937_64 random(std::random_device {}());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Outcome::failed;
        }
        bool ok = true;
        // With a size of 2.5 MiB the pieces are 1, 1 and 0.5 MiB; size 0 leaves an empty file.
        for (std::int64_t remaining = size; ok && remaining > 0 && !stopRequested->load();) {
            // std::generate copies its functor; without std::ref every piece would repeat the same
            // numbers.
            std::generate(buffer.begin(), buffer.end(), std::ref(random));
            const auto length = std::size_t(std::min(remaining, kPiece));
            ok = writeAll(fd, reinterpret_cast<const char *>(buffer.data()), length) && ::fdatasync(fd) == 0;
            remaining -= std::int64_t(length);
        }
        // close comes first in the expression so that it runs after a failed write too.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            return Outcome::failed;
        }
        return stopRequested->load() ? Outcome::stopped : Outcome::written;
    } catch (...) {
        return Outcome::failed;
    }
}

} // namespace

// The worker holds its own share of the flag, so it can outlive this object.
ReserveWriter::ReserveWriter(const QString &path, std::int64_t size)
    : _stopRequested(std::make_shared<std::atomic<bool>>(false))
    , _done(QtConcurrent::run(writeFiller, QFile::encodeName(path), size, _stopRequested))
{ }

} // namespace kelvora
