/*
 * Tells whether a JPEG or PNG reaches its proper end by stepping over its segments or chunks,
 * without decoding pixels. Both checks jump by the lengths stored in the data and compare each
 * length with what is left before moving. Bytes reads without bounds checks, so the callers must
 * make sure first that an offset is inside the data.
 */
#include "evidence/photo_structure.h"

#include <cstdint>
#include <cstring>

namespace kelvora {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;

bool isRestart(unsigned char code)
{
    return code >= 0xD0 && code <= 0xD7;
}

class Bytes
{
public:
    explicit Bytes(QByteArrayView bytes)
        : _data(reinterpret_cast<const unsigned char *>(bytes.data()))
        , _length(bytes.size())
    { }

    std::int64_t length() const { return _length; }
    unsigned char at(std::int64_t offset) const { return _data[offset]; }
    std::uint32_t be16(std::int64_t offset) const { return (std::uint32_t(at(offset)) << 8) | at(offset + 1); }
    std::uint32_t be32(std::int64_t offset) const { return (be16(offset) << 16) | be16(offset + 2); }

    // The offset of the next 0xFF at or after from, or -1.
    std::int64_t nextMarkerByte(std::int64_t from) const
    {
        // From must not be beyond the length, since the difference becomes an unsigned count.
        const void *found = std::memchr(_data + from, kMarker, std::size_t(_length - from));
        return found ? static_cast<const unsigned char *>(found) - _data : -1;
    }

private:
    const unsigned char *_data;
    std::int64_t _length;
};

// From just after a scan's header to the marker that ends its entropy-coded data, or -1.
// Inside the data 0xFF is followed by a stuffed 0x00, a restart marker or more 0xFF fill.
std::int64_t endOfScan(const Bytes &data, std::int64_t from)
{
    std::int64_t at = from;
    while (at < data.length()) {
        const std::int64_t ff = data.nextMarkerByte(at);
        if (ff < 0 || ff + 1 >= data.length())
            return -1;
        const unsigned char code = data.at(ff + 1);
        // Moves by one byte only, because the second 0xFF may itself begin the marker: in FF FF D9
        // the result is the offset of the second FF.
        if (code == kMarker)
            at = ff + 1;
        else if (code == 0x00 || isRestart(code))
            at = ff + 2;
        else
            return ff;
    }
    return -1;
}

} // namespace

// Because segments are skipped by length, an end marker inside one, such as that of an embedded
// thumbnail, does not count as the end of the photo.
bool isWholeJpeg(QByteArrayView bytes)
{
    const Bytes data(bytes);
    if (data.length() < 2 || data.at(0) != kMarker || data.at(1) != 0xD8)
        return false;
    std::int64_t at = 2;
    while (at < data.length()) {
        if (data.at(at) != kMarker)
            return false;
        while (at < data.length() && data.at(at) == kMarker)
            ++at;
        if (at >= data.length())
            return false;
        const unsigned char code = data.at(at++);
        if (code == kEndOfImage)
            return true;
        // These markers stand alone, with no length field after them.
        if (code == 0x01 || isRestart(code))
            continue;
        if (code == 0x00 || data.length() - at < 2)
            return false;
        // The length includes its own two bytes, so 2 is an empty segment and anything smaller is
        // malformed.
        const std::int64_t length = data.be16(at);
        if (length < 2 || length > data.length() - at)
            return false;
        at += length;
        if (code == kStartOfScan) {
            // Leaves the offset on the 0xFF of the next marker, as the loop expects. A JPEG with
            // several scans comes through here once for each.
            at = endOfScan(data, at);
            if (at < 0)
                return false;
        }
    }
    return false;
}

bool isWholePng(QByteArrayView bytes)
{
    static constexpr unsigned char kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    const Bytes data(bytes);
    if (data.length() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return false;
    std::int64_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. An "IEND" with
    // no data therefore needs exactly 12 bytes. The checksum is stepped over, not compared.
    while (data.length() - at >= 12) {
        const std::int64_t length = data.be32(at);
        if (length > data.length() - at - 12)
            return false;
        if (bytes.sliced(at + 4, 4) == QByteArrayView("IEND"))
            return true;
        at += 12 + length;
    }
    return false;
}

} // namespace kelvora
