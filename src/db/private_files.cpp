/*
 * Creates or tightens the directory, database file and companion files so that only their owner
 * can use them. makeDatabasePrivate goes from the directory to the files, and each path passes
 * through restrictPath, which opens it, and restrict, which compares and changes the mode through
 * that descriptor. A failed step throws and ends the run.
 */
#include "db/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace kelvora {

namespace {

constexpr mode_t kPrivateDirectory = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr std::array<const char *, 3> kCompanions = { "-wal", "-shm", "-journal" };

[[noreturn]] void fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Tightens the mode of what `fd` names when it allows more than `mode`.
void restrict(int fd, mode_t mode, const std::string &what)
{
    // The check and the change use the same descriptor, so both hit the same file even if its name
    // is moved meanwhile.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail("cannot read the mode of " + what);
    // Only extra bits count: 0755 & ~0700 leaves 0055, so a directory becomes 0700, while 0500
    // leaves 0 and stays.
    if ((status.st_mode & 07777 & ~mode) != 0 && ::fchmod(fd, mode) != 0)
        fail("cannot make " + what + " private");
}

// Opens without following a symbolic link, so that the mode of the link's target is not ours
// to change.
void restrictPath(const QByteArray &path, int flags, mode_t mode, const std::string &what)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        // A companion file that does not exist needs no tightening. With O_CREAT the same error
        // means that the file could not be made.
        if (errno == ENOENT && (flags & O_CREAT) == 0)
            return;
        fail("cannot open " + what);
    }
    try {
        restrict(fd, mode, what);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

} // namespace

void makeDatabasePrivate(const QString &databasePath)
{
    const QString directory = QFileInfo(databasePath).absolutePath();
    if (!QDir().mkpath(directory))
        fail("cannot make the data directory");
    restrictPath(QFile::encodeName(directory), O_RDONLY | O_DIRECTORY, kPrivateDirectory, "the data directory");

    const QByteArray file = QFile::encodeName(databasePath);
    restrictPath(file, O_RDWR | O_CREAT, kPrivateFile, "the database file");
    for (const char *suffix : kCompanions)
        restrictPath(file + suffix, O_RDWR, kPrivateFile, "the database's " + std::string(suffix + 1) + " file");
}

} // namespace kelvora
