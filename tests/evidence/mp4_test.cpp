/*
 * Feeds built MP4 files to checkVideo and readMp4 and checks what they make of them. checkVideo is
 * judged by the refusal code it throws, with no code meaning the file was taken, while readMp4
 * returns length and codec, or nothing when it cannot read the file. Most inputs sit right at a
 * boundary, one unit or one byte to either side, so that an off-by-one or an overflow in the
 * reader shows. The last test covers the texts of the refusal itself.
 */
#include "evidence/capture_errors.h"
#include "evidence/capture_limits.h"
#include "evidence/mp4.h"

#include "mp4_builder.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kelvora {
namespace {

using namespace test::mp4;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The code checkVideo refuses with, or none when it takes the file.
std::optional<std::string> refusalOf(const QByteArray &bytes)
{
    // Only EvidenceRefused becomes a code. Another exception would escape and fail the test, so a
    // crash in the reader cannot pass for a refusal.
    try {
        checkVideo(bytes);
        return std::nullopt;
    } catch (const EvidenceRefused &refused) {
        return refused.code();
    }
}

// In the cases cut with mid(8, n), the 8 skips the built box's own size and type and n is what is
// left of the header. Version 0 needs 1 + 3 + 4 × 4 = 20 bytes up to the end of the duration,
// version 1 needs 1 + 3 + 8 + 8 + 4 + 8 = 32, so 19 and 31 are refused.
TEST(CheckVideo, TakesOrRefusesByStructureCodecAndLength)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Empty means the video is taken.
        std::optional<std::string> refusal;
    };
    // Length is duration × 1000 / timescale, rounded down before it meets the limit of 30,500 ms.
    // At timescale 600, 18,301 gives 30,501 and is too long; at 3000, 91,502 gives 30,500 and
    // passes. In the size cases the movie lasts 30,000 ms, so only the byte count can decide them.
    const Case cases[] = {
        { "30,500 ms is the limit", movie(mvhd0(1000, 30'500)), std::nullopt },
        { "30,501 ms", movie(mvhd0(1000, 30'501)), "too_long" },
        { "30,501.67 ms at timescale 600", movie(mvhd0(600, 18'301)), "too_long" },
        { "30,500.67 ms truncates to 30,500", movie(mvhd0(3000, 91'502)), std::nullopt },
        { "version 1 header at 30,500 ms", movie(mvhd1(90'000, 2'745'000)), std::nullopt },
        { "version 1 header at 30,501 ms", movie(mvhd1(90'000, 2'745'090)), "too_long" },
        { "H.264 as avc3", movie(mvhd0(1000, 10'000), "avc3"), std::nullopt },
        { "H.265 only", movie(mvhd0(1000, 10'000), "hev1"), "codec" },
        { "negative duration", movie(mvhd1(1000, -1)), "format" },
        { "most negative duration", movie(mvhd1(1000, std::numeric_limits<std::int64_t>::min())), "format" },
        { "largest duration", movie(mvhd1(1, kInt64Max)), "too_long" },
        // 2^62 × 1000 wraps to exactly 0 in 64 bits: a wrapping reader sees a 0 ms video.
        { "duration whose milliseconds wrap to 0", movie(mvhd1(0x80000000u, std::int64_t(1) << 62)), "too_long" },
        { "timescale 0", movie(mvhd0(0, 1000)), "format" },
        { "QuickTime brand", ftyp("qt  ") + moov(mvhd0(1000, 1000)), "format" },
        { "third ISO brand", ftyp("iso3") + moov(mvhd0(1000, 1000)), "format" },
        { "not a video at all", QByteArray("just some text, long enough"), "format" },
        { "last box of size 0", ftyp() + moov(mvhd0(1000, 1000)) + openBox("mdat", QByteArray(64, 'x')), std::nullopt },
        { "last box of size 0 and empty", ftyp() + moov(mvhd0(1000, 1000)) + openBox("mdat", {}), std::nullopt },
        { "64-bit sizes", ftyp() + largeBox("moov", mvhd0(1000, 1000) + track("avc1")) + largeBox("mdat", "xy"),
          std::nullopt },
        { "64-bit movie header", ftyp() + box("moov", largeBox("mvhd", mvhd0(1000, 1000).mid(8)) + track("avc1")),
          std::nullopt },
        { "movie header of size 0 runs to the end of moov",
          ftyp() + box("moov", track("avc1") + openBox("mvhd", mvhd0(1000, 1000).mid(8))), std::nullopt },
        { "box size beyond the file", movie(mvhd0(1000, 1000)) + be32(4096) + "mdat" + "short", "format" },
        { "64-bit size beyond the file", movie(mvhd0(1000, 1000)) + be32(1) + "mdat" + be64(kInt64Max - 8) + "x",
          "format" },
        { "negative 64-bit size", movie(mvhd0(1000, 1000)) + be32(1) + "mdat" + be64(-16) + "x", "format" },
        { "64-bit size below its header", movie(mvhd0(1000, 1000)) + be32(1) + "mdat" + be64(15) + "x", "format" },
        { "32-bit size below its header", movie(mvhd0(1000, 1000)) + be32(7) + "mdat", "format" },
        { "64-bit header cut short", movie(mvhd0(1000, 1000)) + be32(1) + "mdat" + "1234", "format" },
        { "bytes left after the last box", movie(mvhd0(1000, 1000)) + "tail", "format" },
        { "file cut inside the movie box", movie(mvhd0(1000, 1000)).left(60), "format" },
        { "no movie box", ftyp() + box("mdat", "data"), "format" },
        { "movie box without a header", ftyp() + box("moov", track("avc1")), "format" },
        { "movie header reaching past its movie box",
          ftyp() + box("moov", be32(4000) + "mvhd" + mvhd0(1000, 1000).mid(8)), "format" },
        { "64-bit movie header of enormous size",
          ftyp() + box("moov", be32(1) + "mvhd" + be64(kInt64Max) + mvhd0(1000, 1000).mid(8)), "format" },
        { "empty movie header", ftyp() + box("moov", box("mvhd", {}) + track("avc1")), "format" },
        { "version 0 header of 19 bytes", ftyp() + box("moov", box("mvhd", mvhd0(1000, 1000).mid(8, 19))), "format" },
        { "version 0 header of 20 bytes",
          ftyp() + box("moov", box("mvhd", mvhd0(1000, 1000).mid(8, 20)) + track("avc1")), std::nullopt },
        { "version 1 header of 31 bytes", ftyp() + box("moov", box("mvhd", mvhd1(1000, 1000).mid(8, 31))), "format" },
        { "version 1 header of 32 bytes",
          ftyp() + box("moov", box("mvhd", mvhd1(1000, 1000).mid(8, 32)) + track("avc1")), std::nullopt },
        { "exactly 8,388,608 bytes", movieOfSize(kMaxVideoBytes, mvhd0(1000, 30'000)), std::nullopt },
        { "8,388,609 bytes", movieOfSize(kMaxVideoBytes + 1, mvhd0(1000, 30'000)), "video_too_big" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the code, not just whether there was one, catches a file refused for the wrong
        // reason.
        EXPECT_EQ(refusalOf(c.bytes), c.refusal);
    }
}

// Reading only reports: an H.265 file comes back with false for its codec, and turning that into a
// refusal is left to checkVideo.
TEST(ReadMp4, GivesTheHeadersLengthAndCodec)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Mp4Info expected;
    };
    // 6000 units at 600 a second are 10,000 ms. The second duration is above 4,294,967,295, so it
    // fits only the 64-bit field of version 1 and would be cut by a reader that kept it in 32
    // bits.
    const Case cases[] = {
        { "version 0", movie(mvhd0(600, 6000)), { 10'000, true } },
        { "version 1 past 32 bits", movie(mvhd1(1000, 5'000'000'000)), { 5'000'000'000, true } },
        { "H.265", movie(mvhd0(1000, 1234), "hev1"), { 1234, false } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readMp4(c.bytes), c.expected);
    }
}

// The file ends with its movie box on purpose. With a media box behind it, the prefix stopping
// between the two would be readable and the loop would fail.
TEST(ReadMp4, KnowsNothingOfCutOffFiles)
{
    // Every prefix of a good file ends inside a box or leaves no movie header.
    const QByteArray file = ftyp() + moov(mvhd1(1000, 1000));
    // Without this the loop could pass on a file that was unreadable from the start.
    ASSERT_TRUE(readMp4(file));
    // Stops one byte short of the whole file. At length 24 the prefix is a complete ftyp box, 8
    // bytes of header and 16 of content, and is refused only for having no movie box.
    for (qsizetype length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(readMp4(file.left(length)), std::nullopt);
    }
}

TEST(EvidenceRefused, SaysItsCode)
{
    // what() wraps the code in the type's name for logs and messages, while code() gives it bare,
    // the form the cases above compare.
    EXPECT_STREQ(EvidenceRefused(RefusalReason::videoTooBig).what(), "EvidenceRefused(video_too_big)");
    EXPECT_EQ(EvidenceRefused(RefusalReason::photoTooBig).code(), "photo_too_big");
}

} // namespace
} // namespace kelvora
