#pragma once

// MP4 files built box by box, so each test shows the structure it feeds the reader.

#include <QByteArray>

#include <cstdint>

namespace kelvora::test::mp4 {

inline QByteArray be32(std::uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

inline QByteArray be64(std::int64_t value)
{
    auto bits = static_cast<std::uint64_t>(value);
    QByteArray out(8, '\0');
    for (int i = 7; i >= 0; --i, bits >>= 8)
        out[i] = char(bits & 0xFF);
    return out;
}

inline QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// Size 1 and the real size in the 64 bits after the type.
inline QByteArray largeBox(const char *type, const QByteArray &payload)
{
    return be32(1) + QByteArray(type, 4) + be64(16 + payload.size()) + payload;
}

// Size 0: the box runs to the end of the file.
inline QByteArray openBox(const char *type, const QByteArray &payload)
{
    return be32(0) + QByteArray(type, 4) + payload;
}

inline QByteArray ftyp(const char *brand = "isom")
{
    return box("ftyp", QByteArray(brand, 4) + be32(0x200) + QByteArray("isomavc1"));
}

// Creation and modification times are non-zero, so a reader that takes the wrong layout
// reads a wrong timescale or duration.
inline QByteArray mvhd0(std::uint32_t timescale, std::uint32_t duration)
{
    return box("mvhd",
               QByteArray(1, '\0') + QByteArray(3, '\0') + be32(0x11111111) + be32(0x22222222) + be32(timescale)
                   + be32(duration) + QByteArray(80, '\0'));
}

inline QByteArray mvhd1(std::uint32_t timescale, std::int64_t duration)
{
    return box("mvhd",
               QByteArray(1, '\1') + QByteArray(3, '\0') + be64(0x1111111111111111) + be64(0x2222222222222222)
                   + be32(timescale) + be64(duration) + QByteArray(80, '\0'));
}

// A video track whose sample description names the codec ("avc1", "avc3", "hev1").
inline QByteArray track(const char *codec)
{
    const QByteArray sampleEntry = box(codec, QByteArray(78, '\0'));
    const QByteArray stsd = box("stsd", be32(0) + be32(1) + sampleEntry);
    return box("trak", box("mdia", box("minf", box("stbl", stsd))));
}

inline QByteArray moov(const QByteArray &header, const char *codec = "avc1")
{
    return box("moov", header + track(codec));
}

// ftyp, the movie box and a media box of a few bytes.
inline QByteArray movie(const QByteArray &header, const char *codec = "avc1")
{
    return ftyp() + moov(header, codec) + box("mdat", QByteArray(32, '\x5A'));
}

// A whole file of exactly `total` bytes: the media box takes up the rest.
inline QByteArray movieOfSize(std::int64_t total, const QByteArray &header)
{
    const QByteArray head = ftyp() + moov(header);
    return head + box("mdat", QByteArray(qsizetype(total - head.size() - 8), '\x5A'));
}

} // namespace kelvora::test::mp4
