/*
 * Reads just enough of an MP4's box structure to decide whether a video may be taken, without
 * decoding it. checkVideo tests type and size first, then has readMp4 confirm that the top-level
 * boxes cover the data, descend from "moov" to "mvhd" and look for the codec's name. BoxReader
 * does the offset arithmetic on a view, so the bytes must outlive it. Its plain number reads do
 * not check bounds; the code that calls them first makes sure that enough bytes are left.
 */
#include "evidence/mp4.h"

#include "evidence/capture_errors.h"
#include "evidence/capture_limits.h"
#include "evidence/sniff.h"

#include <limits>

namespace kelvora {

namespace {

// Every size is checked as `size > length - offset` with offset <= length, never as
// `offset + size > length`, which a hostile 64-bit size would wrap.
class BoxReader
{
public:
    explicit BoxReader(QByteArrayView bytes)
        : _bytes(bytes)
        , _length(bytes.size())
    { }

    std::int64_t length() const { return _length; }

    std::uint32_t u32(std::int64_t at) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }

    // Values from 2^63 upwards come out negative. The callers rely on this: a box size then falls
    // below its header size, and a duration fails the test for negative values.
    std::int64_t i64(std::int64_t at) const
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | byte(at + i);
        return static_cast<std::int64_t>(value);
    }

    bool typeIs(std::int64_t at, QByteArrayView type) const { return _bytes.sliced(at, 4) == type; }

    bool contains(std::int64_t from, std::int64_t to, QByteArrayView needle) const
    {
        return _bytes.sliced(from, to - from).indexOf(needle) >= 0;
    }

    // The top-level boxes cover the data exactly.
    bool tiles() const
    {
        std::int64_t offset = 0;
        while (offset < _length) {
            const std::int64_t left = _length - offset;
            if (left < 8)
                return false;
            // The 32-bit size counts its own header, hence the minimum of 8. The value 1 means
            // that a 64-bit size follows the type, which makes the header 16 bytes long. These
            // minimums also make each round move forward, so the loop ends. Empty data passes here
            // and fails later for want of "moov".
            std::int64_t size = u32(offset);
            if (size == 1) {
                if (left < 16)
                    return false;
                size = i64(offset + 8);
                if (size < 16)
                    return false;
            } else if (size == 0) {
                return true;
            } else if (size < 8) {
                return false;
            }
            if (size > left)
                return false;
            offset += size;
        }
        return true;
    }

    struct Range
    {
        std::int64_t begin;
        std::int64_t end;
    };

    // The payload of the first box of this type among the boxes from begin to end.
    std::optional<Range> find(QByteArrayView type, Range within) const
    {
        std::int64_t at = within.begin;
        while (within.end - at >= 8) {
            const std::int64_t left = within.end - at;
            std::int64_t size = u32(at);
            std::int64_t header = 8;
            if (size == 1) {
                header = 16;
                if (left < 16)
                    return std::nullopt;
                size = i64(at + 8);
            } else if (size == 0) {
                // Size 0 runs to the end of the enclosing range, not of the whole data.
                size = left;
            }
            if (size < header || size > left)
                return std::nullopt;
            if (typeIs(at + 4, type))
                return Range { at + header, at + size };
            at += size;
        }
        return std::nullopt;
    }

private:
    std::uint32_t byte(std::int64_t at) const { return static_cast<unsigned char>(_bytes[at]); }

    QByteArrayView _bytes;
    std::int64_t _length;
};

// The timescale must not be 0. With 15,000 ticks a second, 457,500 ticks give 30,500 ms; a
// fraction of a millisecond is dropped. The test before the multiplication keeps it from
// overflowing.
std::int64_t millisecondsOf(std::int64_t duration, std::uint32_t timescale)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (duration > kMax / 1000)
        return kMax;
    return duration * 1000 / timescale;
}

} // namespace

std::optional<Mp4Info> readMp4(QByteArrayView bytes)
{
    const BoxReader reader(bytes);
    if (!reader.tiles())
        return std::nullopt;
    const auto movie = reader.find("moov", { 0, reader.length() });
    if (!movie)
        return std::nullopt;
    const auto header = reader.find("mvhd", *movie);
    if (!header || header->begin >= header->end)
        return std::nullopt;

    const std::int64_t at = header->begin;
    const std::int64_t size = header->end - header->begin;
    std::uint32_t timescale = 0;
    std::int64_t duration = 0;
    // The first payload byte is the version. Version 1 has 64-bit times, so the timescale sits
    // after 4 + 8 + 8 = 20 bytes and the duration ends at 32. Otherwise the times take 4 bytes
    // each, which gives 4 + 4 + 4 = 12 and an end at 20.
    if (bytes[at] == 1) {
        if (size < 32)
            return std::nullopt;
        timescale = reader.u32(at + 20);
        duration = reader.i64(at + 24);
    } else {
        if (size < 20)
            return std::nullopt;
        timescale = reader.u32(at + 12);
        duration = reader.u32(at + 16);
    }
    if (timescale == 0 || duration < 0)
        return std::nullopt;

    // Searches the raw bytes of the whole movie payload instead of walking down to each track's
    // sample description.
    const bool isH264
        = reader.contains(movie->begin, movie->end, "avc1") || reader.contains(movie->begin, movie->end, "avc3");
    return Mp4Info { millisecondsOf(duration, timescale), isH264 };
}

Mp4Info checkVideo(QByteArrayView bytes)
{
    // The order of the tests decides which reason is reported when several apply: a file that is
    // both too big and in another codec is refused for its size.
    if (sniff(bytes) != MediaType::mp4)
        throw EvidenceRefused(RefusalReason::format);
    if (bytes.size() > kMaxVideoBytes)
        throw EvidenceRefused(RefusalReason::videoTooBig);
    const std::optional<Mp4Info> info = readMp4(bytes);
    if (!info)
        throw EvidenceRefused(RefusalReason::format);
    if (!info->isH264)
        throw EvidenceRefused(RefusalReason::codec);
    if (info->durationMs > kMaxVideoMs)
        throw EvidenceRefused(RefusalReason::tooLong);
    return *info;
}

} // namespace kelvora
