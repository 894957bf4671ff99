/*
 * Makes, checks, fills and deletes the private temporary folders. Each request for a folder's path
 * goes through root(), which makes or checks the parent directory again, so even asking for a path
 * can throw. Errors of the system calls become std::system_error, while the clean-up functions
 * swallow them.
 */
#include "app/temp_folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

[[noreturn]] void fail(int error, const char *what)
{
    throw std::system_error(error, std::generic_category(), what);
}

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TempFolders::TempFolders(QString parent)
    : _parent(parent.isEmpty() ? QDir::tempPath() : std::move(parent))
{ }

QString TempFolders::root() const
{
    const QString path = _parent + QStringLiteral("/kelvora-") + QString::number(geteuid());
    makePrivateDirectory(path);
    return path;
}

void TempFolders::clear() const noexcept
{
    // Two separate tries, so that a failure with one folder does not keep the other. The paths are
    // asked for inside them because that can throw too.
    try {
        removeTree(printoutDir());
    } catch (...) {
    }
    try {
        removeTree(viewDir());
    } catch (...) {
    }
}

void makePrivateDirectory(const QString &path)
{
    const std::string name = native(path);
    // Making it first and accepting EEXIST leaves no gap between a test and the creation; what was
    // already there is examined below.
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
        fail(errno, "the private directory could not be made");
    struct stat info {};
    // lstat describes a link itself, so a link to a directory fails the next test.
    if (::lstat(name.c_str(), &info) != 0)
        fail(errno, "the private directory could not be examined");
    if (!S_ISDIR(info.st_mode))
        fail(ENOTDIR, "the private directory is not a directory");
    if (info.st_uid != geteuid())
        fail(EPERM, "the private directory belongs to another user");
    // Any bit for group or others counts: 0755 leaves 0055 and is tightened, 0700 leaves 0.
    if ((info.st_mode & 0077) != 0 && ::chmod(name.c_str(), 0700) != 0)
        fail(errno, "the private directory could not be made private");
}

void removeTree(const QString &path)
{
    // remove_all deletes a link itself and never descends through one.
    std::filesystem::remove_all(std::filesystem::path(native(path)));
}

void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const std::string name = native(path);
    // O_NOFOLLOW makes the call fail when the last part of the path is a link.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errno, "the file could not be made");
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    int error = 0;
    // The mode given to open applies only to a new file, so an existing one is narrowed before any
    // byte is written.
    if (::fchmod(fd, 0600) != 0)
        error = errno;
    while (error == 0 && left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            error = errno;
            break;
        }
        // A write may take only part: after 60 of 100 bytes the next round sends the remaining 40.
        data += written;
        left -= written;
    }
    // Closed on failure too, and the first error is the one reported.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail(error, "the file could not be written");
}

QCoro::Task<void> cleanViewTemp(TempFolders folders)
{
    try {
        removeTree(folders.viewDir());
    } catch (...) {
    }
    co_return;
}

} // namespace kelvora
