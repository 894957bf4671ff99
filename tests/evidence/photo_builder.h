#pragma once

// Photos built in the test: a picture whose top-left quadrant is red and the rest blue (so a
// test sees where that corner went), encoded by Qt, with an EXIF orientation written in.

#include "mp4_builder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSize>

#include <set>

namespace kelvora::test::photo {

inline QImage markedPicture(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
    return image.convertToFormat(format);
}

// JPEG at quality 90; PNG at Qt's default compression (a PNG "quality" of 90 means none).
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (QByteArray(format) == "jpeg")
        writer.setQuality(90);
    writer.write(image);
    return out;
}

// The same picture carrying what a camera or an editor leaves in a file: an ICC profile and
// text (a JPEG comment or PNG text chunk).
inline QImage withProfileAndText(QImage image)
{
    image.setColorSpace(QColorSpace::SRgb);
    image.setText("Description", "Cadet's cabin, deck 3");
    return image;
}

// An APP1 "Exif" segment holding only the orientation (1 to 8), right after the start marker.
inline QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    using mp4::be32;
    const QByteArray tiff = QByteArray("MM\x00\x2A", 4) + be32(8) + QByteArray("\x00\x01", 2)
        + QByteArray("\x01\x12\x00\x03", 4) + be32(1) + QByteArray(1, '\0') + QByteArray(1, char(orientation))
        + QByteArray(2, '\0') + be32(0);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The markers of the segments before the first scan.
inline std::set<int> jpegMarkers(const QByteArray &jpeg)
{
    std::set<int> markers;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        markers.insert(marker);
        if (marker == 0xDA)
            break;
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    return markers;
}

} // namespace kelvora::test::photo
