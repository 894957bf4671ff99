/*
 * Packs sample data with gzip() and unpacks it again, through GzipReader fed in pieces or through
 * gunzip() in one call. The tests pin down three rules: piece boundaries do not change the output,
 * output past the cap is refused, and input must be exactly one complete gzip stream. Refusals
 * arrive as GzipError, either while data is added or at finish().
 */
#include "store/gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kelvora {
namespace {

// Text that compresses, but not to nothing.
QByteArray sample()
{
    // The text starts "0,480879," because 1 * 2654435761 % 999983 is 480879. The loop stops once
    // 300,000 bytes are reached, so the last number can carry the size a few bytes past that.
    QByteArray text;
    for (int i = 0; text.size() < 300'000; ++i)
        text += QByteArray::number(qint64(i) * 2654435761 % 999983) + ',';
    return text;
}

// Adds the packed bytes in order and lets finish() decide whether the stream was complete. The
// last piece is cut to what remains, since sliced() must stay inside the view.
QByteArray readInPieces(const QByteArray &packed, qsizetype piece, qsizetype cap)
{
    GzipReader reader(cap);
    for (qsizetype at = 0; at < packed.size(); at += piece)
        reader.add(QByteArrayView(packed).sliced(at, std::min(piece, packed.size() - at)));
    return reader.finish();
}

TEST(GzipReader, InflatesAStreamWhateverPiecesItArrivesIn)
{
    const QByteArray text = sample();
    const QByteArray packed = gzip(text);
    for (const qsizetype piece : { qsizetype(1), qsizetype(7), qsizetype(4096), packed.size() }) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readInPieces(packed, piece, text.size()), text);
    }
    EXPECT_EQ(gunzip(packed), text);
    EXPECT_EQ(gunzip(gzip({})), QByteArray());
}

TEST(GzipReader, RefusesOutputPastItsCapWithoutHoldingIt)
{
    const QByteArray text = sample();
    const QByteArray packed = gzip(text);
    EXPECT_EQ(readInPieces(packed, 1000, text.size()), text);
    // The cap is inclusive: the same text passed above with a cap of exactly its size, and one
    // byte less is refused.
    for (const qsizetype cap : { text.size() - 1, qsizetype(0), qsizetype(1) }) {
        SCOPED_TRACE(cap);
        try {
            readInPieces(packed, 1000, cap);
            ADD_FAILURE() << "inflated past the cap";
        } catch (const GzipError &error) {
            EXPECT_EQ(std::string(error.what()), "gzip: the data inflates to more than " + std::to_string(cap) + " bytes");
        }
    }
    // Zeros shrink a thousandfold: the cap stops the stream long before its end.
    const QByteArray zeros(qsizetype(64) << 20, '\0');
    // The cap is 1 MiB against 64 MiB of zeros. The exception has to come from add() itself, as
    // finish() is not called here.
    GzipReader reader(qsizetype(1) << 20);
    EXPECT_THROW(reader.add(gzip(zeros, 9)), GzipError);
}

TEST(GzipReader, RefusesAnythingButOneWholeMember)
{
    const QByteArray packed = gzip(sample());
    struct Case
    {
        const char *name;
        QByteArray data;
        const char *error;
    };
    // A null error means that only the exception type is checked, not its text. The last case
    // replaces the eight trailer bytes, which hold the checksum and the length.
    const Case cases[] = {
        { "empty", {}, "gzip: the data ends before the end of the stream" },
        { "cut to half", packed.left(packed.size() / 2), "gzip: the data ends before the end of the stream" },
        { "without its last byte", packed.chopped(1), "gzip: the data ends before the end of the stream" },
        { "followed by a byte", packed + 'x', "gzip: data after the end of the stream" },
        { "two members", packed + packed, "gzip: data after the end of the stream" },
        { "not gzip", "plain text, not gzip", nullptr },
        { "a wrong checksum", packed.chopped(8) + QByteArray(8, '\0'), nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            gunzip(c.data);
            ADD_FAILURE() << "inflated";
        } catch (const GzipError &error) {
            if (c.error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
    // The stream is already whole after the first add(), so one more byte is refused at once,
    // without waiting for finish().
    GzipReader reader;
    reader.add(packed);
    EXPECT_THROW(reader.add("x"), GzipError);
}

} // namespace
} // namespace kelvora
