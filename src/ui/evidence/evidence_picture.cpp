/*
 * Decodes image bytes into an upright picture, reduced towards a target size, and returns a null
 * image when any step fails. The stored dimensions are checked before the pixels are decoded, so
 * an oversized picture is refused early.
 */
#include "ui/evidence/evidence_picture.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

namespace kelvora {

QImage decodeEvidencePicture(const QByteArray &bytes, QSize target, Qt::AspectRatioMode fit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()
        || std::int64_t(stored.width()) * std::int64_t(stored.height()) > kMaxEvidencePixels)
        return {};

    if (target.isValid() && !target.isEmpty()) {
        // The scaled size applies to the stored picture, before it is turned upright.
        const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
        // A 4000 x 3000 photo stored with a quarter turn is 3000 x 4000 upright; filling 112 x 112
        // makes it 112 x 149, passed to the reader as 149 x 112.
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize scaled = upright.scaled(target, fit == Qt::IgnoreAspectRatio ? Qt::KeepAspectRatio : fit);
        // Pictures are only reduced, never enlarged.
        if (scaled.width() < upright.width() && !scaled.isEmpty())
            reader.setScaledSize(turned ? scaled.transposed() : scaled);
    }
    QImage picture;
    if (!reader.read(&picture))
        return {};
    return picture;
}

} // namespace kelvora
