#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <limits>
#include <memory>
#include <stdexcept>

struct z_stream_s;

namespace kelvora {

// Data that is not one whole gzip member, inflates past its cap, or a failure of zlib itself.
class GzipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Deflate at `level` (window bits 15, memory level 8, default strategy) with the standard gzip
// header and trailer.
QByteArray gzip(const QByteArray &data, int level = 6);
// The data of the one gzip member that `data` holds.
QByteArray gunzip(const QByteArray &data);

// Inflates one gzip member piece by piece as its bytes arrive, holding at most `cap` bytes of
// output: a small stream that inflates to gigabytes is refused once it passes the cap, never
// held whole.
class GzipReader
{
public:
    explicit GzipReader(qsizetype cap = std::numeric_limits<qsizetype>::max());
    ~GzipReader();
    GzipReader(const GzipReader &) = delete;
    GzipReader &operator=(const GzipReader &) = delete;

    // Throws GzipError for data that is not gzip, for bytes after the end of the member, and
    // for output past the cap.
    void add(QByteArrayView piece);
    // The whole output; throws GzipError when the member has not ended.
    QByteArray finish();

private:
    struct EndInflate
    {
        void operator()(z_stream_s *stream) const;
    };

    std::unique_ptr<z_stream_s, EndInflate> _stream;
    QByteArray _out;
    qsizetype _cap;
    bool _ended = false;
};

} // namespace kelvora
