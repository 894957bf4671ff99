#pragma once

// A real file system of its own size (tmpfs) mounted on a folder, which a test can fill up to
// the last byte and empty again. Mounting needs root: without it, `mounted()` is false and the
// test skips. The mount is detached at the end, so files still open in it do not hold it.
//
//   test::SmallDisk disk(folder, 64);
//   if (!disk.mounted()) GTEST_SKIP() << disk.problem();
//   disk.fill();    // the next write that needs room fails with ENOSPC
//   disk.empty();

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace kelvora::test {

class SmallDisk
{
public:
    SmallDisk(QString folder, int mebibytes)
        : _folder(std::move(folder))
    {
        if (::geteuid() != 0) {
            _problem = "mounting a small tmpfs needs root";
            return;
        }
        QDir().mkpath(_folder);
        const std::string options = "size=" + std::to_string(mebibytes) + "m";
        if (::mount("tmpfs", QFile::encodeName(_folder).constData(), "tmpfs", 0, options.c_str()) != 0) {
            _problem = std::string("could not mount a small tmpfs: ") + std::strerror(errno);
            return;
        }
        _mounted = true;
    }

    ~SmallDisk()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }

    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return _mounted; }
    const std::string &problem() const { return _problem; }

    // Writes a filler file until the file system has no byte left.
    void fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        for (const qsizetype chunk : { qsizetype(1) << 20, qsizetype(4096), qsizetype(1) }) {
            const QByteArray bytes(chunk, 'f');
            while (filler.write(bytes) == chunk) {
            }
        }
    }

    void empty() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return _folder + QStringLiteral("/filler"); }

    QString _folder;
    bool _mounted = false;
    std::string _problem;
};

} // namespace kelvora::test
