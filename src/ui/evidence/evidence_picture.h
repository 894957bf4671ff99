#pragma once

// Decoding an evidence photo for the screen. The bytes are the device's or the server's: a
// header may claim any size and the data may end anywhere.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>

namespace kelvora {

// More than any camera gives; a header that claims more is not decoded at all, since even a
// scaled decode would allocate for it.
inline constexpr std::int64_t kMaxEvidencePixels = 64'000'000;

// The picture, upright, scaled while it is decoded so that it fits inside `target`
// (Qt::KeepAspectRatio) or covers it (Qt::KeepAspectRatioByExpanding); never larger than the
// file's own size. An invalid target decodes at the file's size. A null image when the bytes are
// no picture, claim more than kMaxEvidencePixels or cannot be decoded.
QImage decodeEvidencePicture(const QByteArray &bytes, QSize target, Qt::AspectRatioMode fit);

} // namespace kelvora
