/*
 * Tests prepareEvidence from a file on disk to the finished EvidenceInput. The fixture writes
 * files into a temporary folder, runs the task to its end and folds the result into an Outcome,
 * either kind and mime or a refusal code. One table covers how content, size, length and codec
 * decide. The other tests cover what happens to the bytes, a file that is missing and a path that
 * is a pipe.
 */
#include "evidence/capture.h"

#include "mp4_builder.h"
#include "photo_builder.h"
#include "support/task_result.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <variant>

namespace kelvora {
namespace {

using namespace test;

const QDateTime kTakenAt(QDate(2024, 5, 17), QTime(14, 30, 5));

struct Accepted
{
    std::string kind;
    std::string mime;

    bool operator==(const Accepted &) const = default;
};

// What prepareEvidence made of a file: its kind and mime, or the refusal code.
using Outcome = std::variant<Accepted, std::string>;

class PrepareEvidence : public ::testing::Test
{
protected:
    // The file closes when it goes out of scope, so the bytes are on disk before the caller uses
    // the path.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file of `size` bytes that begins with `head`; the rest is a hole, never written.
    QString writeSized(const QString &name, const QByteArray &head, qint64 size) const
    {
        const QString path = write(name, head);
        // The added part reads as zeros. A photo followed by zeros is still accepted, so this can
        // build a valid photo of exactly the size limit.
        QFile(path).resize(size);
        return path;
    }

    // The video flag is passed as false for videos too, so a video can be recognised here only by
    // its content.
    static EvidenceInput prepare(const QString &path) { return resultOf(prepareEvidence({ path, false, kTakenAt })); }

    // Refusals become codes, while other errors such as PickedFileError pass through and fail the
    // test.
    static Outcome outcomeOf(const QString &path)
    {
        try {
            const EvidenceInput input = prepare(path);
            return Accepted { input.kind, input.mime };
        } catch (const EvidenceRefused &refused) {
            return refused.code();
        }
    }

    QTemporaryDir _dir;
};

TEST_F(PrepareEvidence, DecidesByContentAndSize)
{
    const QByteArray jpeg = photo::encoded(photo::markedPicture({ 640, 480 }), "jpeg");
    const QByteArray png = photo::encoded(photo::markedPicture({ 640, 480 }), "png");
    const QByteArray heic = mp4::box("ftyp", QByteArray("heic") + mp4::be32(0) + "mif1heic") + mp4::box("meta", {});
    struct Case
    {
        const char *name;
        QString path;
        Outcome expected;
    };
    const Accepted photo { "photo", "image/jpeg" };
    const Accepted video { "video", "video/mp4" };
    // Names and contents disagree on purpose: a JPEG named c.mp4 is a photo. The size limits are
    // inclusive, 15,728,640 bytes for a photo and 8,388,608 for a video, and so is the running
    // time, with 30,500 ms accepted and 30,501 ms too long. The oversized photo has just three
    // real bytes and could not be decoded, so its code shows that the length is checked first.
    const Case cases[] = {
        { "JPEG", write("a.jpg", jpeg), photo },
        { "PNG named jpg", write("b.jpg", png), photo },
        { "JPEG named mp4", write("c.mp4", jpeg), photo },
        { "JPEG named heic", write("d.heic", jpeg), photo },
        { "HEIC", write("e.heic", heic), "format" },
        { "text", write("f.jpg", "a plain note, not a photo"), "format" },
        { "empty file", write("g.jpg", {}), "format" },
        { "photo of 15,728,641 bytes", writeSized("h.jpg", jpeg.left(3), kMaxPickedPhotoBytes + 1), "photo_too_big" },
        { "photo of 15,728,640 bytes", writeSized("i.jpg", jpeg, kMaxPickedPhotoBytes), photo },
        { "cut-off photo", write("j.jpg", jpeg.left(jpeg.size() - 100)), "format" },
        { "video of 8,388,608 bytes", write("k.mp4", mp4::movieOfSize(kMaxVideoBytes, mp4::mvhd0(1000, 30'500))),
          video },
        { "video of 8,388,609 bytes", write("l.mp4", mp4::movieOfSize(kMaxVideoBytes + 1, mp4::mvhd0(1000, 1000))),
          "video_too_big" },
        // Too big is decided by the length alone: this one would not even tile.
        { "long file with an MP4 start", writeSized("m.mp4", mp4::ftyp(), kMaxVideoBytes + 1), "video_too_big" },
        { "video of 30,501 ms", write("n.mp4", mp4::movie(mp4::mvhd0(1000, 30'501))), "too_long" },
        { "H.265 video", write("o.mp4", mp4::movie(mp4::mvhd0(1000, 1000), "hev1")), "codec" },
        { "MP4 whose boxes do not fit", write("p.mp4", mp4::movie(mp4::mvhd0(1000, 1000)) + "xx"), "format" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = outcomeOf(c.path);
        if (const auto *accepted = std::get_if<Accepted>(&c.expected)) {
            // The message is evaluated only when the check fails, and then the outcome holds a
            // string, so std::get cannot throw.
            ASSERT_TRUE(std::holds_alternative<Accepted>(outcome)) << std::get<std::string>(outcome);
            EXPECT_EQ(std::get<Accepted>(outcome).kind, accepted->kind);
            EXPECT_EQ(std::get<Accepted>(outcome).mime, accepted->mime);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << "accepted";
            EXPECT_EQ(std::get<std::string>(outcome), std::get<std::string>(c.expected));
        }
    }
}

// The clip must come back with identical bytes and the time it was picked with. The PNG comes back
// as a JPEG, scaled from 4000 by 3000 to 1600 by 1200, with its time kept too.
TEST_F(PrepareEvidence, KeepsAVideoByteForByteAndReencodesAPhoto)
{
    const QByteArray clip = mp4::movie(mp4::mvhd0(1000, 12'000));
    EXPECT_EQ(prepare(write("clip.mp4", clip)), (EvidenceInput { "video", "video/mp4", clip, kTakenAt }));

    const QByteArray png = photo::encoded(photo::markedPicture({ 4000, 3000 }), "png");
    const EvidenceInput photo = prepare(write("photo.png", png));
    EXPECT_EQ(photo.takenAt, kTakenAt);
    EXPECT_EQ(sniff(photo.bytes), MediaType::jpeg);
    EXPECT_EQ(QImage::fromData(photo.bytes).size(), QSize(1600, 1200));
}

TEST_F(PrepareEvidence, PassesOnAFileThatCannotBeRead)
{
    // An unreadable file is an error of its own and not a refusal, so prepare is called directly
    // instead of outcomeOf.
    EXPECT_THROW(prepare(_dir.filePath("vanished.jpg")), PickedFileError);
}

TEST_F(PrepareEvidence, RefusesAPipeWithoutWaitingForIt)
{
    // Reading a pipe nobody writes to would wait for ever.
    const QString path = _dir.filePath("pipe.jpg");
    // The name ends in .jpg, so the refusal has to come from the kind of file it is. A version
    // that opened it for reading would hang here rather than fail.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(outcomeOf(path), Outcome(std::string("format")));
}

} // namespace
} // namespace kelvora
