#include "evidence/photo.h"

#include "evidence/capture_errors.h"
#include "evidence/capture_limits.h"
#include "evidence/photo_structure.h"
#include "evidence/sniff.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>

namespace kelvora {

namespace {

// A 100-megapixel camera photo decodes to 400 MB of RGB32; Qt's reader refuses anything above
// 128 MB unless told otherwise. Larger claims in a header are refused before decoding.
constexpr std::int64_t kMaxDecodedPixels = 100'000'000;
constexpr int kReaderAllocationLimitMb = 512;

void raiseReaderAllocationLimit()
{
    static const bool raised = [] {
        QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
        return true;
    }();
    (void)raised;
}

QImage decodeUpright(const QByteArray &bytes, MediaType type)
{
    raiseReaderAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, type == MediaType::jpeg ? "jpeg" : "png");
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (!claimed.isValid() || std::int64_t(claimed.width()) * claimed.height() > kMaxDecodedPixels)
        throw EvidenceRefused(RefusalReason::format);
    QImage image = reader.read();
    if (image.isNull())
        throw EvidenceRefused(RefusalReason::format);
    return image;
}

QImage withinLongerSide(const QImage &image)
{
    if (std::max(image.width(), image.height()) <= kMaxPhotoSide)
        return image;
    if (image.height() > image.width())
        return image.scaledToHeight(kMaxPhotoSide, Qt::SmoothTransformation);
    return image.scaledToWidth(kMaxPhotoSide, Qt::SmoothTransformation);
}

// The same pixels with nothing else: Qt carries the text and the ICC profile of the source
// through scaling and would write them back out as comments and an APP2 segment.
QImage pixelsOnly(const QImage &image)
{
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    if (!image.colorTable().isEmpty())
        bare.setColorTable(image.colorTable());
    bare.setColorSpace(QColorSpace());
    return bare;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw EvidenceRefused(RefusalReason::format);
    return out;
}

QByteArray reencode(const QByteArray &bytes, MediaType type)
{
    const QImage upright = decodeUpright(bytes, type);
    const QImage scaled = withinLongerSide(upright);
    const QImage bare = pixelsOnly(scaled);
    for (const int quality : { 80, 60 }) {
        QByteArray jpeg = encodeJpeg(bare, quality);
        if (jpeg.size() <= kMaxPhotoBytes)
            return jpeg;
    }
    throw EvidenceRefused(RefusalReason::photoTooBig);
}

} // namespace

QByteArray processPhoto(const QByteArray &bytes)
{
    const MediaType type = sniff(bytes);
    if (type != MediaType::jpeg && type != MediaType::png)
        throw EvidenceRefused(RefusalReason::format);
    if (bytes.size() > kMaxPickedPhotoBytes)
        throw EvidenceRefused(RefusalReason::photoTooBig);
    // Qt decodes a cut-off JPEG with grey where the data ends; the record book wants the photo
    // that was taken, so a file that stops early is refused.
    if (!(type == MediaType::jpeg ? isWholeJpeg(bytes) : isWholePng(bytes)))
        throw EvidenceRefused(RefusalReason::format);
    try {
        return reencode(bytes, type);
    } catch (const EvidenceRefused &) {
        throw;
    } catch (...) {
        throw EvidenceRefused(RefusalReason::format);
    }
}

} // namespace kelvora
