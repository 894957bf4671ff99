/*
 * Compresses and inflates gzip data in memory with zlib, feeding input and making output room in
 * bounded pieces. The gzip function loops over Input for the next bytes and withRoom for the next
 * stretch of output until zlib reports the end of the stream. In the other direction GzipReader
 * keeps one inflate stream alive across calls of add, and finish hands over the result once the
 * member has ended; gunzip is that reader fed once. Failures surface as GzipError.
 */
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
        // While avail_in is not 0, zlib still has bytes to read at next_in, so moving the pointer
        // now would skip them.
        if (stream.avail_in != 0 || _left == 0)
            return;
        const qsizetype piece = std::min(_left, kLargestPiece);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(_next));
        stream.avail_in = uInt(piece);
        _next += piece;
        _left -= piece;
    }

    // True once the last piece is handed over, even if zlib has not read it yet, and true from the
    // start for empty data.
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
    // The resize may move the buffer, so next_out is set after it. With 100 bytes used, a piece of
    // 262144 and 262000 left unfilled, the final size is 244.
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
    // Set up only after deflateInit2 has succeeded; it frees zlib's state on return and on a throw
    // alike.
    const auto end = qScopeGuard([&stream] { deflateEnd(&stream); });
    QByteArray out;
    // Only saves reallocations; withRoom still grows the buffer when it needs more.
    out.reserve(qsizetype(deflateBound(&stream, uLong(data.size()))));
    Input input(data);
    for (;;) {
        input.feed(stream);
        // Once Z_FINISH has been given, zlib expects it on every further call; allGiven never
        // turns false again, so that holds.
        const int flush = input.allGiven() ? Z_FINISH : Z_NO_FLUSH;
        const int rc = withRoom(stream, out, kOutputPiece, [&] { return deflate(&stream, flush); });
        if (rc == Z_STREAM_END)
            return out;
        // Z_BUF_ERROR means no progress was possible this time; the next round brings new room.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw GzipError(zlibText(stream, "deflate failed"));
    }
}

QByteArray gunzip(const QByteArray &data)
{
    GzipReader reader;
    reader.add(data);
    return reader.finish();
}

void GzipReader::EndInflate::operator()(z_stream_s *stream) const
{
    inflateEnd(stream);
    delete stream;
}

GzipReader::GzipReader(qsizetype cap)
    : _cap(cap)
{
    // Held by a plain unique_ptr until the init succeeds, so EndInflate only ever sees an
    // initialised stream. zlib's state points back to the z_stream, which therefore stays at one
    // heap address.
    auto stream = std::make_unique<z_stream>();
    if (inflateInit2(stream.get(), kGzipWindowBits) != Z_OK)
        throw GzipError(zlibText(*stream, "could not start inflate"));
    _stream.reset(stream.release());
}

GzipReader::~GzipReader() = default;

void GzipReader::add(QByteArrayView piece)
{
    z_stream &stream = *_stream;
    const char *next = piece.data();
    qsizetype left = piece.size();
    while (left > 0) {
        // Catches bytes that come in a later call or a later piece; the check after the inner loop
        // catches those left over in the same piece.
        if (_ended)
            throw GzipError("gzip: data after the end of the stream");
        const qsizetype given = std::min(left, kLargestPiece);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(next));
        stream.avail_in = uInt(given);
        next += given;
        left -= given;
        // Output can be pending when the room ran out, even once all input is taken.
        do {
            const qsizetype free = _cap - _out.size();
            // Near the cap, one byte more than allowed is offered, so that passing it shows. With
            // a cap of 1000 and 990 bytes held, room is 11: output ending at 1000 passes, a byte
            // 1001 throws. With the largest cap, free + 1 is not reached while free is large, so
            // it cannot overflow.
            const qsizetype room = free < kOutputPiece ? free + 1 : kOutputPiece;
            const int rc = withRoom(stream, _out, room, [&] { return inflate(&stream, Z_NO_FLUSH); });
            if (_out.size() > _cap)
                throw GzipError("gzip: the data inflates to more than " + std::to_string(_cap) + " bytes");
            // Z_BUF_ERROR with no input left means nothing was pending after all, so the loop
            // waits for the next piece.
            if (rc == Z_STREAM_END)
                _ended = true;
            else if (rc == Z_BUF_ERROR && stream.avail_in == 0)
                break;
            else if (rc != Z_OK)
                throw GzipError(zlibText(stream, "not gzip data"));
        } while (!_ended && (stream.avail_in != 0 || stream.avail_out == 0));
        if (_ended && stream.avail_in != 0)
            throw GzipError("gzip: data after the end of the stream");
    }
}

QByteArray GzipReader::finish()
{
    if (!_ended)
        throw GzipError("gzip: the data ends before the end of the stream");
    // Moves the output out of the reader, so call this once.
    return std::move(_out);
}

} // namespace kelvora
