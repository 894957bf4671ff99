/*
 * Asks an injected file chooser for one media file and turns the answer into a path, a guess at
 * whether it is a video and a taking time. A source other than the file chooser is refused before
 * anything is asked. The result goes to the caller, and a copy stays here until the next
 * successful pick replaces it or cleanup clears it.
 */
#include "evidence/capture_picker.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <string>

namespace kelvora {

namespace {

const char *nameOf(PickSource source)
{
    switch (source) {
    case PickSource::cameraPhoto:
        return "the camera for photos";
    case PickSource::cameraVideo:
        return "the camera for videos";
    case PickSource::gallery:
        return "a media gallery";
    case PickSource::file:
        return "the file chooser";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "this source";
}

} // namespace

bool isVideoPath(const QString &path)
{
    static const std::array<QString, 6> kVideoExtensions = { "mp4", "mov", "m4v", "3gp", "webm", "mkv" };
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0)
        return false;
    // "Trip.2.MP4" gives "mp4" and counts as video; "clip." gives an empty extension, which
    // matches nothing.
    const QString extension = name.mid(dot + 1).toLower();
    return std::ranges::find(kVideoExtensions, extension) != kVideoExtensions.end();
}

PickSourceNotOffered::PickSourceNotOffered(PickSource source)
    : std::runtime_error(std::string("this desktop does not offer ") + nameOf(source))
{ }

PlatformEvidencePicker::PlatformEvidencePicker(std::unique_ptr<FileChooser> chooser, Clock now)
    : _chooser(std::move(chooser))
    , _now(std::move(now))
{ }

QCoro::Task<std::optional<PickedMedia>> PlatformEvidencePicker::pick(PickSource source)
{
    if (source != PickSource::file)
        throw PickSourceNotOffered(source);
    FileChooserFilter filter { QStringLiteral("JPEG, PNG, MP4"),
                               { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                 QStringLiteral("mp4") } };
    const std::optional<QString> path = co_await _chooser->chooseFile(std::move(filter));
    // Cancelling leaves the previous pick in place.
    if (!path)
        co_return std::nullopt;
    PickedMedia picked { *path, isVideoPath(*path), _modified(*path) };
    // QCoro moves from what co_return is given, so the member must not be handed over.
    _lastPick = picked;
    co_return picked;
}

void PlatformEvidencePicker::cleanup()
{
    _lastPick.reset();
}

QDateTime PlatformEvidencePicker::_modified(const QString &path) const
{
    const QDateTime now = _now();
    const QDateTime modified = QFileInfo(path).lastModified();
    // With the clock at 12:00, a file stamped 12:05 is taken as 12:00, so no pick lies in the
    // future.
    if (!modified.isValid() || modified > now)
        return now;
    return modified;
}

} // namespace kelvora
