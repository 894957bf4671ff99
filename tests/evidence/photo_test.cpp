/*
 * Tests processPhoto, which takes the bytes of a picked photo and gives back a JPEG or throws
 * EvidenceRefused with a code. Pictures with a red top-left quadrant go in, so the size of the
 * result and the corner where the red lands show whether scaling and EXIF turning were right.
 * refusalOf turns the exception into an optional code, which lets one table mix accepted and
 * refused inputs. The later tests truncate or damage encoded files, and the last one strains the
 * size limit with noise.
 */
#include "evidence/capture_errors.h"
#include "evidence/capture_limits.h"
#include "evidence/photo.h"
#include "evidence/sniff.h"

#include "mp4_builder.h"
#include "photo_builder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

namespace kelvora {
namespace {

using namespace test::photo;

enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

QImage decoded(const QByteArray &jpeg)
{
    return QImage::fromData(jpeg, "jpeg");
}

// The thresholds leave room because JPEG is lossy: pure red goes in as 255, 0, 0 and comes back
// slightly off.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qBlue(pixel) < 60;
}

// The quadrant that holds the red of the source's top-left corner.
std::optional<Corner> redCorner(const QImage &image)
{
    // The sample points are the centres of the quadrants, far from the edges where scaling and
    // JPEG blend the two colours. For 1600 by 1200 they are (400, 300), (1200, 300), (400, 900)
    // and (1200, 900).
    const int w = image.width();
    const int h = image.height();
    const std::pair<Corner, QPoint> centres[] = {
        { Corner::topLeft, { w / 4, h / 4 } },
        { Corner::topRight, { 3 * w / 4, h / 4 } },
        { Corner::bottomLeft, { w / 4, 3 * h / 4 } },
        { Corner::bottomRight, { 3 * w / 4, 3 * h / 4 } },
    };
    std::optional<Corner> found;
    for (const auto &[corner, centre] : centres) {
        if (isRed(image.pixel(centre))) {
            // Two red quadrants mean that no single corner can be named. The empty result equals
            // none of the expected corners, so the caller's check fails.
            if (found)
                return std::nullopt;
            found = corner;
        }
    }
    return found;
}

// An empty result means the photo was accepted. Exceptions of other types pass through and fail
// the test that called.
std::optional<std::string> refusalOf(const QByteArray &bytes)
{
    try {
        processPhoto(bytes);
        return std::nullopt;
    } catch (const EvidenceRefused &refused) {
        return refused.code();
    }
}

// The longer side comes down to 1600 and the other side follows: 4000 by 3000 shrinks by 0.4 to
// 1600 by 1200. Orientations 6 and 8 are quarter turns, so width and height swap as well; 6 turns
// clockwise and takes the red corner to the top right, 8 turns the other way and takes it to the
// bottom left. Orientation 3 is a half turn and keeps the sides.
TEST(ProcessPhoto, StandsThePhotoUprightWithin1600Pixels)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QSize expected;
        Corner red;
    };
    const QImage landscape = markedPicture({ 4000, 3000 });
    const QByteArray landscapeJpeg = encoded(landscape, "jpeg");
    const Case cases[] = {
        { "landscape", landscapeJpeg, { 1600, 1200 }, Corner::topLeft },
        { "portrait", encoded(markedPicture({ 3000, 4000 }), "jpeg"), { 1200, 1600 }, Corner::topLeft },
        { "landscape with orientation 1", withExifOrientation(landscapeJpeg, 1), { 1600, 1200 }, Corner::topLeft },
        { "landscape turned by orientation 6",
          withExifOrientation(landscapeJpeg, 6),
          { 1200, 1600 },
          Corner::topRight },
        { "landscape turned by orientation 8",
          withExifOrientation(landscapeJpeg, 8),
          { 1200, 1600 },
          Corner::bottomLeft },
        { "landscape turned by orientation 3",
          withExifOrientation(landscapeJpeg, 3),
          { 1600, 1200 },
          Corner::bottomRight },
        // 8000 × 6000 decodes to 192 MB, above the 128 MB that Qt's reader allows by default.
        { "48-megapixel photo", encoded(markedPicture({ 8000, 6000 }), "jpeg"), { 1600, 1200 }, Corner::topLeft },
        { "square goes by width", encoded(markedPicture({ 2000, 2000 }), "jpeg"), { 1600, 1600 }, Corner::topLeft },
        { "1600 by 900 stays", encoded(markedPicture({ 1600, 900 }), "jpeg"), { 1600, 900 }, Corner::topLeft },
        { "PNG", encoded(landscape, "png"), { 1600, 1200 }, Corner::topLeft },
        { "small PNG with a palette",
          encoded(markedPicture({ 300, 200 }, QImage::Format_Indexed8), "png"),
          { 300, 200 },
          Corner::topLeft },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = processPhoto(c.bytes);
        EXPECT_EQ(sniff(out), MediaType::jpeg);
        EXPECT_LE(out.size(), kMaxPhotoBytes);
        const QImage image = decoded(out);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(redCorner(image), c.red);
    }
}

// 800 by 600 already fits and 4000 by 3000 does not, so the metadata has to go whether or not the
// picture needs scaling.
TEST(ProcessPhoto, LeavesNoExifProfileOrTextBehind)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "JPEG kept at its size",
          withExifOrientation(encoded(withProfileAndText(markedPicture({ 800, 600 })), "jpeg"), 6) },
        { "JPEG scaled down",
          withExifOrientation(encoded(withProfileAndText(markedPicture({ 4000, 3000 })), "jpeg"), 1) },
        { "PNG", encoded(withProfileAndText(markedPicture({ 800, 600 })), "png") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer in;
        in.setData(c.bytes);
        QImageReader source(&in);
        // Proves that the input really carries a text and a colour profile. Without these two
        // checks the ones on the output could pass with nothing to strip.
        ASSERT_FALSE(source.textKeys().isEmpty());
        ASSERT_TRUE(source.read().colorSpace().isValid());

        const QByteArray out = processPhoto(c.bytes);
        for (const int marker : jpegMarkers(out)) {
            // APP0 (0xE0) is left out of the range because it holds the ordinary JFIF header. Exif
            // sits in APP1 (0xE1) and an ICC profile in APP2 (0xE2).
            EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << "application segment " << std::hex << marker;
            EXPECT_NE(marker, 0xFE) << "comment";
        }
        QBuffer result;
        result.setData(out);
        QImageReader reader(&result);
        EXPECT_TRUE(reader.textKeys().isEmpty());
        // The pixels are already upright, so an orientation left in the file would make a viewer
        // turn them a second time.
        EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
        EXPECT_FALSE(reader.read().colorSpace().isValid());
    }
}

// Makes a small JPEG claim another size without changing its picture data. The input must have a
// baseline frame header, since the marker looked up is FF C0.
QByteArray withDimensions(QByteArray jpeg, int width, int height)
{
    // After the two marker bytes come two of length and one of precision, so the height starts at
    // offset 5 and the width at 7, high byte first. 65,000 is 0xFDE8 and is written as FD, E8.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// The IHDR of a PNG with other dimensions and its checksum made right again.
QByteArray pngWithDimensions(QByteArray png, std::uint32_t width, std::uint32_t height)
{
    // The signature takes 8 bytes, then the IHDR chunk has its length at 8, its type at 12, width
    // and height at 16 and its checksum at 29. The checksum covers the type and the 13 data bytes,
    // hence 17 bytes from offset 12.
    png.replace(16, 8, test::mp4::be32(width) + test::mp4::be32(height));
    const QByteArray chunk = png.mid(12, 17);
    const auto crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    png.replace(29, 4, test::mp4::be32(std::uint32_t(crc)));
    return png;
}

TEST(ProcessPhoto, RefusesWhatIsNotAWholePicture)
{
    const QByteArray jpeg = encoded(markedPicture({ 64, 48 }), "jpeg");
    const QByteArray png = encoded(markedPicture({ 64, 48 }), "png");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<std::string> refusal;
    };
    // The end pieces cut off are the two-byte JPEG end marker and the 12-byte IEND chunk. Zeros
    // after a complete JPEG are accepted, which is what lets the last two rows pad a real photo to
    // exactly the limit and to one byte more.
    const Case cases[] = {
        { "nothing", QByteArray(), "format" },
        { "text", QByteArray("not a photo at all"), "format" },
        { "MP4", test::mp4::box("ftyp", "isom0000") + test::mp4::box("moov", {}), "format" },
        { "JPEG start and rubbish", QByteArray::fromHex("ffd8ffe0") + QByteArray(400, '\x17'), "format" },
        { "JPEG cut in half", jpeg.left(jpeg.size() / 2), "format" },
        { "JPEG without its end marker", jpeg.chopped(2), "format" },
        { "JPEG with bytes after its end", jpeg + QByteArray(100, '\0'), std::nullopt },
        { "JPEG claiming 65,000 by 65,000 pixels", withDimensions(jpeg, 65000, 65000), "format" },
        { "JPEG claiming 12,000 by 9,000 pixels", withDimensions(jpeg, 12000, 9000), "format" },
        { "PNG signature and rubbish", png.left(8) + QByteArray(400, '\x17'), "format" },
        { "PNG cut in half", png.left(png.size() / 2), "format" },
        { "PNG without its end chunk", png.chopped(12), "format" },
        { "PNG claiming 100,000 by 100,000 pixels", pngWithDimensions(png, 100000, 100000), "format" },
        { "PNG claiming 4,294,967,295 pixels wide", pngWithDimensions(png, 0xFFFFFFFFu, 1), "format" },
        { "JPEG padded to 15,728,640 bytes", jpeg + QByteArray(kMaxPickedPhotoBytes - jpeg.size(), '\0'),
          std::nullopt },
        { "JPEG padded to 15,728,641 bytes", jpeg + QByteArray(kMaxPickedPhotoBytes + 1 - jpeg.size(), '\0'),
          "photo_too_big" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.bytes), c.refusal);
    }
}

// The picture is tiny because every shorter length, from 0 up to one byte less than the file, is
// processed separately.
TEST(ProcessPhoto, RefusesEveryCutOffFile)
{
    for (const char *format : { "jpeg", "png" }) {
        const QByteArray whole = encoded(markedPicture({ 40, 30 }), format);
        for (qsizetype length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(format) + " cut at " + std::to_string(length));
            EXPECT_EQ(refusalOf(whole.left(length)), "format");
        }
    }
}

// Every chunk's checksum made right again, so damage reaches the decoder instead of stopping
// at the checksum.
QByteArray withChunkChecksums(QByteArray png)
{
    // Chunks start after the 8-byte signature. A chunk takes at least 12 bytes: length, type and
    // checksum of 4 each. With 13 data bytes, IHDR leads from 8 to 33.
    qsizetype at = 8;
    while (png.size() - at >= 12) {
        const auto length = qsizetype((uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8)
                                      | uchar(png[at + 3]));
        // The length itself may be damaged. With its top bit set it turns negative, and otherwise
        // it can point past the end; either way the next chunk cannot be found, so the walk stops
        // and leaves the remaining bytes as they are.
        if (length < 0 || length > png.size() - at - 12)
            break;
        const QByteArray chunk = png.mid(at + 4, 4 + length);
        const auto crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
        png.replace(at + 8 + length, 4, test::mp4::be32(std::uint32_t(crc)));
        at += 12 + length;
    }
    return png;
}

// The fixed seed repeats the same damage in every run, so the round named in a failure can be
// reproduced.
TEST(ProcessPhoto, AnswersDamagedFilesWithAPhotoOrFormat)
{
    // Bytes overwritten at random across the file: the decoder must never take the process down.
    QRandomGenerator random(17);
    for (const char *format : { "jpeg", "png" }) {
        const QByteArray whole = encoded(markedPicture({ 120, 90 }), format);
        for (int round = 0; round < 200; ++round) {
            QByteArray damaged = whole;
            // Offsets start at 4 so the leading bytes stay intact and the file is still recognised
            // as a JPEG or PNG. Hits elsewhere may be harmless, which is why an accepted photo is
            // a valid answer too.
            for (int hit = 0; hit < 4; ++hit)
                damaged[random.bounded(4, int(damaged.size()))] = char(random.bounded(256));
            if (QByteArray(format) == "png")
                damaged = withChunkChecksums(damaged);
            SCOPED_TRACE(std::string(format) + " round " + std::to_string(round));
            const std::optional<std::string> refusal = refusalOf(damaged);
            if (refusal) {
                EXPECT_EQ(*refusal, "format");
            }
        }
    }
}

TEST(ProcessPhoto, KeepsEvenNoiseWithinTheLimit)
{
    // Pixel-sized black and white noise at the largest size that is not scaled: the hardest
    // picture for JPEG. It must come out at most 2,097,152 bytes, at quality 80 or 60.
    QImage noise(1600, 1600, QImage::Format_Grayscale8);
    QRandomGenerator random(5);
    for (int y = 0; y < noise.height(); ++y) {
        uchar *line = noise.scanLine(y);
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.bounded(2) ? 255 : 0;
    }
    // PNG is lossless, so the noise arrives with its full contrast instead of being smoothed
    // beforehand.
    const QByteArray out = processPhoto(encoded(noise.convertToFormat(QImage::Format_RGB32), "png"));
    EXPECT_LE(out.size(), kMaxPhotoBytes);
    // The size limit has to be met by stronger compression, not by shrinking the picture.
    EXPECT_EQ(decoded(out).size(), QSize(1600, 1600));
}

} // namespace
} // namespace kelvora
