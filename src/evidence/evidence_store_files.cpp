/*
 * Does the blocking file work for sealed evidence with POSIX calls, reporting failures as
 * filesystem_error except where a deletion is meant to be quiet. A write fills a temporary file,
 * flushes it and renames it over the target, so a reader finds the old content or the new but
 * never half of it. Reading takes plain files only, and the sweep clears whatever plain file its
 * caller does not list.
 */
#include "evidence/evidence_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kelvora::evidence_files {

namespace fs = std::filesystem;

namespace {

// The error number comes in by value, so closing or unlinking while the exception travels cannot
// change it.
[[noreturn]] void fail(const char *what, const fs::path &path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Closes the descriptor it holds when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : _fd(fd)
    { }
    ~Descriptor()
    {
        // Negative after a failed open or an explicit close.
        if (_fd >= 0)
            ::close(_fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return _fd; }
    // Closes now, so that a failing close is seen.
    int close() { return ::close(std::exchange(_fd, -1)); }

private:
    int _fd;
};

void ensureDirectory(const fs::path &directory)
{
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        throw fs::filesystem_error("cannot make the evidence directory", directory, error);
    // Set on every write, so a directory that already existed is narrowed to its owner too.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error)
        throw fs::filesystem_error("cannot keep the evidence directory private", directory, error);
}

void writeAll(int fd, const QByteArray &bytes, const fs::path &path)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take less than it was given: of 100 bytes it may accept 60, and the next
        // turn offers the other 40.
        const ssize_t written = ::write(fd, at, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write the evidence file", path, errno);
        }
        at += written;
        left -= written;
    }
}

void writeFlushed(const fs::path &temporary, const QByteArray &bytes)
{
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        fail("cannot create the evidence file", temporary, errno);
    // A temporary file left by an earlier attempt keeps its mode through O_TRUNC.
    if (::fchmod(fd.get(), 0600) != 0)
        fail("cannot keep the evidence file private", temporary, errno);
    writeAll(fd.get(), bytes, temporary);
    // Flushed before the rename; otherwise a power loss could leave the final name on incomplete
    // content.
    if (::fsync(fd.get()) != 0)
        fail("cannot flush the evidence file", temporary, errno);
    if (fd.close() != 0)
        fail("cannot close the evidence file", temporary, errno);
}

// The rename is only durable once the directory itself is flushed.
void flushDirectory(const fs::path &directory)
{
    // Failures are ignored here, as the new file is already in place under its name.
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

void writeReplacing(const fs::path &directory, const fs::path &file, const QByteArray &bytes)
{
    ensureDirectory(directory);
    // Kept beside the target because a rename works only within one file system. Its name ends in
    // ".kev.tmp", which no row claims, so the sweep removes one left by a crash.
    fs::path temporary = file;
    temporary += ".tmp";
    try {
        writeFlushed(temporary, bytes);
        if (::rename(temporary.c_str(), file.c_str()) != 0)
            fail("cannot move the evidence file into place", file, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        // Passes on the original failure, whether or not the temporary file could be removed.
        throw;
    }
    flushDirectory(directory);
}

std::optional<QByteArray> readWhole(const fs::path &file)
{
    // Whatever the name holds is opened without waiting (a FIFO would wait for a writer for
    // good) and without following a link; only then is its type known.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        // Only a missing file counts as none; a link at that name, for one, is an error.
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open the evidence file", file, errno);
    }
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0)
        fail("cannot read the evidence file", file, errno);
    // A directory can be opened for reading as well, so it is turned away here.
    if (!S_ISREG(status.st_mode))
        fail("the evidence file is not a plain file", file, EINVAL);
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // Reads up to the size seen at opening. If the file has shrunk from 100 bytes to 60, the
    // result is cut to 60; an empty file gives an empty array, not none.
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd.get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            fail("cannot read the evidence file", file, errno);
        if (read == 0)
            break;
        got += read;
    }
    bytes.truncate(got);
    return bytes;
}

void deleteQuietly(const fs::path &file)
{
    std::error_code ignored;
    // A file that is already gone is no error, and other failures are dropped.
    fs::remove(file, ignored);
}

void sweep(const fs::path &directory, const std::set<std::string, std::less<>> &keptNames)
{
    std::error_code error;
    // The status is that of the name itself, so a missing directory or a link in its place ends
    // the sweep.
    if (!fs::is_directory(fs::symlink_status(directory, error)))
        return;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory)) {
        std::error_code ignored;
        if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored))
            continue;
        if (!keptNames.contains(entry.path().filename().string()))
            deleteQuietly(entry.path());
    }
}

void deleteDirectory(const fs::path &directory)
{
    // A missing directory is fine, but unlike the quiet deletion this one throws when something
    // cannot be removed.
    fs::remove_all(directory);
}

} // namespace kelvora::evidence_files
