#include "evidence/capture.h"

#include "db/worker.h"

#include <QFile>
#include <QFileInfo>

namespace kelvora {

namespace {

constexpr qint64 kSniffBytes = 16;

QByteArray readAtMost(const QString &path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PickedFileError(path, file.errorString());
    QByteArray bytes = file.read(count);
    if (file.error() != QFileDevice::NoError)
        throw PickedFileError(path, file.errorString());
    return bytes;
}

} // namespace

QCoro::Task<EvidenceInput> prepareEvidence(PickedMedia picked)
{
    const QFileInfo info(picked.path);
    if (!info.exists())
        throw PickedFileError(picked.path, QStringLiteral("the file does not exist"));
    // A pipe or a device has no end to read to; it is no photo or video either.
    if (!info.isFile())
        throw EvidenceRefused(RefusalReason::format);
    const qint64 length = info.size();
    const MediaType type = sniff(readAtMost(picked.path, kSniffBytes));

    if (type == MediaType::jpeg || type == MediaType::png) {
        if (length > kMaxPickedPhotoBytes)
            throw EvidenceRefused(RefusalReason::photoTooBig);
        // One byte over the limit, so a file that grew since its size was asked is refused as
        // too big rather than read whole.
        QByteArray photo = co_await inWorker(&processPhoto, readAtMost(picked.path, kMaxPickedPhotoBytes + 1));
        co_return EvidenceInput { "photo", "image/jpeg", std::move(photo), picked.takenAt };
    }
    if (type == MediaType::mp4) {
        if (length > kMaxVideoBytes)
            throw EvidenceRefused(RefusalReason::videoTooBig);
        QByteArray video = readAtMost(picked.path, kMaxVideoBytes + 1);
        checkVideo(video);
        co_return EvidenceInput { "video", "video/mp4", std::move(video), picked.takenAt };
    }
    throw EvidenceRefused(RefusalReason::format);
}

} // namespace kelvora
