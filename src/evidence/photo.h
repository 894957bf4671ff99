#pragma once

#include <QByteArray>

namespace kelvora {

// A picked JPEG or PNG as the record book takes it: upright by its EXIF orientation, at most
// 1600 pixels on the longer side (area averaging), without EXIF, ICC profile or text, encoded
// as JPEG at quality 80, or 60 when 80 gives more than 2,097,152 bytes.
// Throws EvidenceRefused: "format" for anything that is not a whole, decodable JPEG or PNG,
// "photo_too_big" for more than 15,728,640 bytes in or 2,097,152 bytes out.
// Runs in a background worker: it is handed the bytes and shares nothing.
QByteArray processPhoto(const QByteArray &bytes);

} // namespace kelvora
