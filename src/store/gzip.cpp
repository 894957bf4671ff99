#include "store/gzip.h"

#include <QScopeGuard>

#include <zlib.h>

#include <algorithm>
#include <string>

namespace kelvora {

namespace {

// 15 bits of window, plus 16 for the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// zlib counts in 32-bit sizes: larger data goes through in pieces.
constexpr qsizetype kLargestPiece = qsizetype(1) << 30;
constexpr qsizetype kOutputPiece = qsizetype(256) * 1024;

// Hands zlib the next piece of input once it has taken the last one.
class Input
{
public:
    explicit Input(const QByteArray &data)
        : _next(data.constData())
        , _left(data.size())
    { }

    void feed(z_stream &stream)
    {
        if (stream.avail_in != 0 || _left == 0)
            return;
        const qsizetype piece = std::min(_left, kLargestPiece);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(_next));
        stream.avail_in = uInt(piece);
        _next += piece;
        _left -= piece;
    }

    bool allGiven() const { return _left == 0; }

private:
    const char *_next;
    qsizetype _left;
};

// Runs one zlib step with `piece` more bytes of room at the end of `out`, then trims `out` to
// what was written.
template<typename Step> int withRoom(z_stream &stream, QByteArray &out, qsizetype piece, Step step)
{
    const qsizetype used = out.size();
    out.resize(used + piece);
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    stream.avail_out = uInt(piece);
    const int rc = step();
    out.resize(used + piece - qsizetype(stream.avail_out));
    return rc;
}

std::string zlibText(const z_stream &stream, const char *fallback)
{
    return std::string("gzip: ") + (stream.msg ? stream.msg : fallback);
}

} // namespace

QByteArray gzip(const QByteArray &data, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw GzipError(zlibText(stream, "could not start deflate"));
    const auto end = qScopeGuard([&stream] { deflateEnd(&stream); });
    QByteArray out;
    out.reserve(qsizetype(deflateBound(&stream, uLong(data.size()))));
    Input input(data);
    for (;;) {
        input.feed(stream);
        const int flush = input.allGiven() ? Z_FINISH : Z_NO_FLUSH;
        const int rc = withRoom(stream, out, kOutputPiece, [&] { return deflate(&stream, flush); });
        if (rc == Z_STREAM_END)
            return out;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw GzipError(zlibText(stream, "deflate failed"));
    }
}

QByteArray gunzip(const QByteArray &data)
{
    z_stream stream {};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        throw GzipError(zlibText(stream, "could not start inflate"));
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    QByteArray out;
    Input input(data);
    for (;;) {
        input.feed(stream);
        const int rc = withRoom(stream, out, kOutputPiece, [&] { return inflate(&stream, Z_NO_FLUSH); });
        if (rc == Z_STREAM_END)
            return out;
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && input.allGiven())
            throw GzipError("gzip: the data ends before the end of the stream");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw GzipError(zlibText(stream, "not gzip data"));
    }
}

} // namespace kelvora
