#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kelvora {

// Where a picked file comes from. The camera and the media gallery belong to phones; the
// desktop offers only the file chooser.
enum class PickSource { cameraPhoto, cameraVideo, gallery, file };

struct PickedMedia
{
    QString path;
    bool isVideo = false; // from the name, informative only: preparing decides by content
    QDateTime takenAt; // local time

    bool operator==(const PickedMedia &) const = default;
};

// The lower-case extension is one of ".mp4", ".mov", ".m4v", ".3gp", ".webm", ".mkv".
bool isVideoPath(const QString &path);

struct FileChooserFilter
{
    QString label;
    QStringList extensions; // without the dot

    bool operator==(const FileChooserFilter &) const = default;
};

// The desktop's native file chooser, asked for one existing file. None when the user cancels.
// The widget behind it lives with the user interface; the core only sees this.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    virtual QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter filter) = 0;
};

// Asked for a source this desktop does not have (the camera, the media gallery).
class PickSourceNotOffered : public std::runtime_error
{
public:
    explicit PickSourceNotOffered(PickSource source);
};

class PlatformEvidencePicker
{
public:
    using Clock = std::function<QDateTime()>;

    explicit PlatformEvidencePicker(std::unique_ptr<FileChooser> chooser, Clock now = &QDateTime::currentDateTime);

    // The picked file, or none when the user cancelled. Throws PickSourceNotOffered for any
    // source but `file`.
    QCoro::Task<std::optional<PickedMedia>> pick(PickSource source);

    // Forgets the last pick. The file chooser hands over the user's own file, never a
    // temporary copy, so there is nothing to delete here; it is safe to call in every case,
    // also from an error handler, where a coroutine cannot be awaited.
    void cleanup();

    const std::optional<PickedMedia> &lastPick() const { return _lastPick; }

private:
    // The file's last change, but now when that lies in the future or cannot be read.
    QDateTime _modified(const QString &path) const;

    std::unique_ptr<FileChooser> _chooser;
    Clock _now;
    std::optional<PickedMedia> _lastPick;
};

} // namespace kelvora
