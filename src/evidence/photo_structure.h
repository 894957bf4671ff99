#pragma once

#include <QByteArrayView>

namespace kelvora {

// The segments of a JPEG lead, through its entropy-coded scans, to an end-of-image marker
// inside the data; bytes after it are allowed (some cameras append their own).
bool isWholeJpeg(QByteArrayView bytes);

// The PNG signature, then chunks that fit the data up to and including "IEND".
bool isWholePng(QByteArrayView bytes);

} // namespace kelvora
