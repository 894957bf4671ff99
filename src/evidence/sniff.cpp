/*
 * Classifies data by its leading bytes, and gives the other type for anything too short or
 * unknown. JPEG and PNG need only a fixed prefix, while an MP4 needs "ftyp" at offset 4 and a
 * known brand after it.
 */
#include "evidence/sniff.h"

#include <algorithm>
#include <array>

namespace kelvora {

namespace {

// Brands are compared as exactly four characters, so the space in "M4V " matters.
constexpr std::array<std::string_view, 11> kMp4Brands
    = { "isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "M4V ", "mmp4", "dash" };

bool startsWith(QByteArrayView bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    // Where char is signed, 0xFF reads as -1 and would not equal 255 without the cast.
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](unsigned char want, char have) { return want == static_cast<unsigned char>(have); });
}

} // namespace

std::string_view toString(MediaType type)
{
    switch (type) {
    case MediaType::jpeg:
        return "MediaType.jpeg";
    case MediaType::png:
        return "MediaType.png";
    case MediaType::mp4:
        return "MediaType.mp4";
    case MediaType::other:
        return "MediaType.other";
    }
    return "MediaType.other";
}

MediaType sniff(QByteArrayView bytes)
{
    if (startsWith(bytes, { 0xFF, 0xD8, 0xFF }))
        return MediaType::jpeg;
    if (startsWith(bytes, { 0x89, 0x50, 0x4E, 0x47 }))
        return MediaType::png;
    // Twelve bytes cover the box size, "ftyp" and the brand at offset 8.
    if (bytes.size() < 12 || bytes.sliced(4, 4) != QByteArrayView("ftyp"))
        return MediaType::other;
    const std::string_view brand(bytes.data() + 8, 4);
    return std::ranges::find(kMp4Brands, brand) != kMp4Brands.end() ? MediaType::mp4 : MediaType::other;
}

} // namespace kelvora
