#pragma once

#include <QByteArray>

#include <stdexcept>

namespace kelvora {

// Data that is not one whole gzip member, or a failure of zlib itself.
class GzipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Deflate at `level` (window bits 15, memory level 8, default strategy) with the standard gzip
// header and trailer.
QByteArray gzip(const QByteArray &data, int level = 6);
// The data of the gzip member that `data` begins with.
QByteArray gunzip(const QByteArray &data);

} // namespace kelvora
