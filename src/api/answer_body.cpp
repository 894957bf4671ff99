/*
 * Chooses once, from the encoding header, whether pieces go through the gzip reader or straight
 * into a buffer. Add the pieces in order, then call finish() once, since it gives the contents
 * away.
 */
#include "api/answer_body.h"

#include "api/api_error.h"

#include <string>

namespace kelvora {

AnswerBody::AnswerBody(const QByteArray &contentEncoding, qsizetype cap)
    : _cap(cap)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding == "gzip" || encoding == "x-gzip")
        _gzip = std::make_unique<GzipReader>(cap);
    else if (!encoding.isEmpty() && encoding != "identity")
        throw NetworkError("the answer comes in an encoding that was not asked for");
}

void AnswerBody::add(QByteArrayView piece)
{
    if (_gzip) {
        try {
            _gzip->add(piece);
        } catch (const GzipError &error) {
            throw NetworkError(error.what());
        }
        return;
    }
    // Compares with the room left, so the sum cannot overflow: with a cap of 10 and 7 bytes held,
    // 3 more pass and 4 are refused before being stored.
    if (piece.size() > _cap - _plain.size())
        throw NetworkError("the answer is larger than " + std::to_string(_cap) + " bytes");
    _plain.append(piece);
}

QByteArray AnswerBody::finish()
{
    if (!_gzip)
        return std::move(_plain);
    try {
        return _gzip->finish();
    } catch (const GzipError &error) {
        throw NetworkError(error.what());
    }
}

} // namespace kelvora
