/*
 * Tests how sniff tells JPEG, PNG and MP4 apart by the first bytes of a file. One table walks
 * along the edges, such as one byte too few or a brand that is nearly right, and a second test
 * goes through the accepted MP4 brands.
 */
#include "evidence/sniff.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Builds 16 bytes: a box length of 24, the type, the brand at offset 8 and a version. The brand
// must be four characters long, with spaces where needed, as in "qt  ".
QByteArray withFtyp(const char *brand)
{
    return QByteArray::fromHex("00000018") + "ftyp" + QByteArray(brand, 4) + QByteArray::fromHex("00000200");
}

TEST(Sniff, DecidesByTheFirstBytesAlone)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        MediaType expected;
    };
    // A JPEG needs three bytes, a PNG four and an MP4 twelve, enough to reach the end of the
    // brand. Brands must match exactly, including capitals and the space in "M4V ".
    const Case cases[] = {
        { "nothing", QByteArray(), MediaType::other },
        { "two JPEG bytes", QByteArray::fromHex("ffd8"), MediaType::other },
        { "JPEG start", QByteArray::fromHex("ffd8ff"), MediaType::jpeg },
        { "JPEG with more", QByteArray::fromHex("ffd8ffe000104a464946"), MediaType::jpeg },
        { "three PNG bytes", QByteArray::fromHex("89504e"), MediaType::other },
        { "PNG start", QByteArray::fromHex("89504e47"), MediaType::png },
        { "PNG signature", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"), MediaType::png },
        { "JPEG bytes before an ftyp", QByteArray::fromHex("ffd8ff00") + "ftypisom", MediaType::jpeg },
        { "eleven bytes of an MP4", withFtyp("isom").left(11), MediaType::other },
        { "twelve bytes of an MP4", withFtyp("isom").left(12), MediaType::mp4 },
        { "QuickTime brand", withFtyp("qt  "), MediaType::other },
        { "third ISO brand", withFtyp("iso3"), MediaType::other },
        { "M4V without its space", withFtyp("M4VX"), MediaType::other },
        { "brand in capitals", withFtyp("ISOM"), MediaType::other },
        { "ftyp one byte late", QByteArray(1, '\0') + withFtyp("isom"), MediaType::other },
        { "text", QByteArray("hello, this is not a photo"), MediaType::other },
        { "GIF", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00"), MediaType::other },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as text so that a failure prints readable names.
        EXPECT_EQ(toString(sniff(c.bytes)), toString(c.expected));
    }
}

TEST(Sniff, TakesEveryMp4BrandThatPhonesAndCamerasWrite)
{
    for (const char *brand :
         { "isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "M4V ", "mmp4", "dash" }) {
        SCOPED_TRACE(brand);
        EXPECT_EQ(sniff(withFtyp(brand)), MediaType::mp4);
    }
}

} // namespace
} // namespace kelvora
