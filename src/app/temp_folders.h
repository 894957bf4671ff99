#pragma once

// The two temporary folders of decrypted data: the printout opened last, and the evidence
// videos handed to the desktop's player. Both live in one private directory of this user,
// "kelvora-<uid>" in the system's temporary directory, which only this user can enter: a
// shared /tmp would let others read the files or plant a link where a file is written.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace kelvora {

class TempFolders
{
public:
    static constexpr const char *printoutName = "kelvora-printout";
    static constexpr const char *viewName = "kelvora_evidence_view";

    // `parent` is the system's temporary directory; tests give one of their own.
    explicit TempFolders(QString parent = {});

    // The private directory, made (0700) when absent. Throws std::system_error when it is a
    // link, not a directory or another user's, or cannot be made; a wider mode is tightened.
    QString root() const;
    QString printoutDir() const { return root() + QLatin1Char('/') + QLatin1String(printoutName); }
    QString viewDir() const { return root() + QLatin1Char('/') + QLatin1String(viewName); }

    // Both folders deleted with their files; every failure is ignored. At start and at exit,
    // at sign-out and on release.
    void clear() const noexcept;

private:
    QString _parent;
};

// A directory of this user only: made 0700 when absent, else checked as root() checks.
void makePrivateDirectory(const QString &path);

// Deletes the path with everything in it, never following a link (a link is deleted, not what
// it points to); nothing when absent. Throws std::filesystem::filesystem_error.
void removeTree(const QString &path);

// Writes the bytes to the file, 0600, replacing a file but never writing through a link.
// Throws std::system_error.
void writePrivateFile(const QString &path, const QByteArray &bytes);

// Deletes the folder of decrypted evidence videos; never fails.
QCoro::Task<void> cleanViewTemp(TempFolders folders);

} // namespace kelvora
