#pragma once

#include "store/gzip.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace kelvora {

// The body of one answer as it arrives. We ask for gzip ourselves, so a gzip body is inflated
// here by our own reader, which refuses a stream that ends early; a body without an encoding is
// taken as sent. Either way it holds at most `cap` bytes. Every refusal is a NetworkError.
class AnswerBody
{
public:
    // `contentEncoding` is the answer's Content-Encoding header as it came.
    AnswerBody(const QByteArray &contentEncoding, qsizetype cap);

    void add(QByteArrayView piece);
    QByteArray finish();

private:
    qsizetype _cap;
    std::unique_ptr<GzipReader> _gzip;
    QByteArray _plain;
};

} // namespace kelvora
