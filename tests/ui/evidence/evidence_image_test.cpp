/*
 * Checks that photo bytes are decoded to a bounded size or to nothing, first by calling
 * decodeEvidencePicture and then through an EvidenceImage on a page stack. The plain tests feed it
 * built JPEG and PNG bytes, some with the size in the header rewritten or the end cut off. The
 * fixture tests put such bytes into the store, show the element and wait for loadEnded, because
 * picture and placeholder are settled only once that signal has come.
 */
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/evidence_picture.h"

#include "evidence_view_fixture.h"
#include "support/held_pool.h"
#include "ui/elements.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::photo::encoded;
using test::photo::markedPicture;
using test::photo::withExifOrientation;

// The JPEG with the size in its frame header replaced: the header claims what the data is not.
QByteArray claimingSize(QByteArray jpeg, int width, int height)
{
    // Starts behind the two-byte start marker. A segment is 0xFF, a marker byte and a big-endian
    // length that counts its own two bytes but not the marker, so the next one lies 2 + length
    // further on. The + 9 keeps the last byte written, at + 8, inside the data.
    qsizetype at = 2;
    while (at + 9 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        // Baseline (0xC0) and progressive (0xC2) frame headers have the same layout: marker,
        // length, one byte of precision, then height before width. A height of 60000 is 0xEA60, so
        // 0xEA goes to at + 5 and 0x60 to at + 6.
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    // ADD_FAILURE marks the test as failed but lets it go on; an ASSERT could not be used in a
    // function that returns a value.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

QByteArray jpegOf(QSize size)
{
    return encoded(markedPicture(size), "jpeg");
}

TEST(EvidencePicture, DecodesAtTheTargetAndNeverAboveTheFileSize)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QSize target;
        Qt::AspectRatioMode fit;
        // Expanding lets the shorter side fill the box: 1600 x 1200 into 112 gives 112 * 1600 /
        // 1200 = 149 wide. Keeping it whole fits the longer side: 112 * 1200 / 1600 = 84 high.
        // With orientation 6 the same photo counts as 1200 x 1600, so a box of 120 gives 90 x 120.
        QSize expected;
    } cases[] = {
        { "thumbnail cropped to fill", jpegOf({ 1600, 1200 }), { 112, 112 }, Qt::KeepAspectRatioByExpanding,
          { 149, 112 } },
        { "thumbnail whole", jpegOf({ 1600, 1200 }), { 112, 112 }, Qt::KeepAspectRatio, { 112, 84 } },
        { "screen", jpegOf({ 1600, 1200 }), { 800, 800 }, Qt::KeepAspectRatio, { 800, 600 } },
        { "small photo not enlarged", jpegOf({ 60, 40 }), { 112, 112 }, Qt::KeepAspectRatioByExpanding, { 60, 40 } },
        { "no target", jpegOf({ 300, 200 }), {}, Qt::KeepAspectRatio, { 300, 200 } },
        // Turned upright first: a picture stored on its side fills the box as it is shown.
        { "stored on its side", withExifOrientation(jpegOf({ 1600, 1200 }), 6), { 120, 120 }, Qt::KeepAspectRatio,
          { 90, 120 } },
        { "png", encoded(markedPicture({ 400, 400 }), "png"), { 100, 100 }, Qt::KeepAspectRatio, { 100, 100 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = decodeEvidencePicture(c.bytes, c.target, c.fit);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.expected);
    }
}

TEST(EvidencePicture, HostileBytesDecodeToNothing)
{
    // The rewritten headers all sit on this one valid JPEG, so the claimed size is the only thing
    // wrong with them. 65535 is the most a two-byte field can hold.
    const QByteArray good = jpegOf({ 640, 480 });
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "header claims 60000 x 60000", claimingSize(good, 60'000, 60'000) },
        { "header claims 65535 x 65535", claimingSize(good, 65'535, 65'535) },
        { "header claims 9000 x 9000", claimingSize(good, 9'000, 9'000) },
        { "header claims no height", claimingSize(good, 640, 0) },
        { "empty", QByteArray() },
        { "not a picture", QByteArray("just some words, not an image") },
        { "start marker only", QByteArray("\xFF\xD8\xFF", 3) },
        { "header without data", good.left(200) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Asked with and without a target: a small target must not let a huge claim through, and
        // neither must the lack of one.
        EXPECT_TRUE(decodeEvidencePicture(c.bytes, { 112, 112 }, Qt::KeepAspectRatioByExpanding).isNull());
        EXPECT_TRUE(decodeEvidencePicture(c.bytes, {}, Qt::KeepAspectRatio).isNull());
    }
}

TEST(EvidencePicture, ATruncatedJpegNeverGivesMoreThanItsTarget)
{
    const QByteArray good = jpegOf({ 1600, 1200 });
    for (const double part : { 0.9, 0.5, 0.25 }) {
        SCOPED_TRACE(part);
        const QImage picture = decodeEvidencePicture(good.left(qsizetype(good.size() * part)), { 112, 112 },
                                                     Qt::KeepAspectRatioByExpanding);
        // The decoder may give what arrived, grey below; never more than was asked for.
        EXPECT_TRUE(picture.isNull() || picture.size() == QSize(149, 112)) << picture.size().width();
    }
}

class EvidenceImageTest : public test::EvidenceViewTest
{
protected:
    // The element is made without a parent. The tests hand it to setPage, and from then on the
    // stack deletes it.
    EvidenceImage *imageOf(const std::string &uuid, std::optional<int> size)
    {
        auto *image = new EvidenceImage(store, QString::fromStdString(uuid), size, Qt::KeepAspectRatioByExpanding,
                                        new PlainLabel(QStringLiteral("placeholder")));
        return image;
    }

    // Shows the element and waits for its load to end.
    void showAndLoad(EvidenceImage *image)
    {
        // The spy is made before the element is shown, so a load that ends inside setPage or show
        // is counted too. wait() sees only later signals, which is why the spy is first asked
        // whether it is empty.
        QSignalSpy ended(image, &EvidenceImage::loadEnded);
        setPage(image);
        stack->show();
        // A uuid that names no file ends the load at once.
        ASSERT_TRUE(!ended.isEmpty() || ended.wait(5000));
    }
};

TEST_F(EvidenceImageTest, AThumbnailIsDecodedAtTwiceItsSize)
{
    const std::string uuid = addOwn(photo(jpegOf({ 1600, 1200 })));
    EvidenceImage *image = imageOf(uuid, 56);
    showAndLoad(image);
    ASSERT_TRUE(image->hasPicture());
    // Twice 56 is a box of 112, and 1600 x 1200 fills it as 149 x 112. The element itself stays 56
    // square, so the picture is wider than the space it is shown in.
    EXPECT_EQ(image->picture().size(), QSize(149, 112));
    EXPECT_EQ(image->size(), QSize(56, 56));
    EXPECT_TRUE(image->placeholder()->isHidden());
}

TEST_F(EvidenceImageTest, HostilePhotosShowThePlaceholder)
{
    const QByteArray good = jpegOf({ 640, 480 });
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "header claims 60000 x 60000", claimingSize(good, 60'000, 60'000) },
        { "truncated", good.left(120) },
        { "no picture", QByteArray("GIF89a but not really") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs each photo once as a thumbnail with a fixed side and once without a size, as the
        // large view uses it.
        for (const std::optional<int> size : { std::optional(56), std::optional<int>() }) {
            // A new element for each round: setPage deletes the one before at once, so an older
            // pointer must not be used again.
            EvidenceImage *image = imageOf(addOwn(photo(c.bytes)), size);
            showAndLoad(image);
            EXPECT_FALSE(image->hasPicture());
            EXPECT_TRUE(image->placeholder()->isVisibleTo(image));
        }
    }
}

TEST_F(EvidenceImageTest, ADamagedOrMissingFileKeepsThePlaceholder)
{
    const std::string damaged = addOwn(photo(jpegOf({ 64, 64 })));
    // Replaces only the content of the file. The uuid still leads to it, but what is found there
    // cannot be unsealed.
    writeFile(fileOf(damaged), "not a sealed file");
    // Three ways to have no picture: a file with wrong content, a uuid that is not known, and a
    // uuid that reads as a path out of the folder.
    for (const std::string &uuid : { damaged, std::string("no-such-file"), std::string("../../etc/passwd") }) {
        SCOPED_TRACE(uuid);
        EvidenceImage *image = imageOf(uuid, 56);
        showAndLoad(image);
        EXPECT_FALSE(image->hasPicture());
        EXPECT_TRUE(image->placeholder()->isVisibleTo(image));
    }
}

TEST_F(EvidenceImageTest, OnlyTheNewestLoadShows)
{
    const std::string first = addOwn(photo(jpegOf({ 400, 300 })));
    const std::string second = addOwn(photo(jpegOf({ 300, 400 })));
    EvidenceImage *image = imageOf(first, std::nullopt);
    QSignalSpy ended(image, &EvidenceImage::loadEnded);
    {
        // The first load cannot end before the element is given the other photo.
        test::HeldPool held;
        // Both uuids are set while the pool is held. The end of the block destroys held and lets
        // the loads run, so the first one is already out of date when it gets its turn.
        setPage(image);
        stack->show();
        image->setEvidenceUuid(QString::fromStdString(second));
    }
    // A worker that is done before it is awaited ends the load at once.
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(5000));
    // Leaves time for a late signal from the first load. Without the pause the count could be read
    // as 1 before a second signal came.
    QTest::qWait(50);
    EXPECT_EQ(ended.count(), 1);
    ASSERT_TRUE(image->hasPicture());
    // The two photos have their sides swapped, so the size alone tells which one is shown.
    EXPECT_EQ(image->picture().size(), QSize(300, 400));
}

TEST_F(EvidenceImageTest, APhotoZoomsAroundTheCursorAndPansWithinItsEdges)
{
    const std::string uuid = addOwn(photo(jpegOf({ 400, 300 })));
    EvidenceImage *image = imageOf(uuid, std::nullopt);
    image->setZoomable(true);
    showAndLoad(image);
    ASSERT_TRUE(image->hasPicture());
    // From zoom 1 a factor of 100 is held at the upper limit of 5. The factor 0.001 would then
    // give 0.005 and is raised to 1, where the pan goes back to zero.
    image->zoomBy(100);
    EXPECT_DOUBLE_EQ(image->zoom(), 5.0);
    image->zoomBy(0.001);
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);
    EXPECT_EQ(image->pan(), QPointF());

    image->zoomBy(2, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(image->zoom(), 2.0);
    // Zoomed at the top-left corner, the picture moved right and down, no further than its edge.
    EXPECT_GT(image->pan().x(), 0);
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(100, 100));
    // The drag is far longer than the picture has room for, so the pan has to stop at its limit.
    // With an element 400 wide the bound below is 800, well short of the 5000 dragged.
    QTest::mouseMove(image, QPoint(100 + 5000, 100));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(100 + 5000, 100));
    const double limit = image->pan().x();
    EXPECT_GT(limit, 0);
    EXPECT_LE(limit, image->width() * 2.0);
    // A double click on the enlarged picture takes it back to its full view at zoom 1.
    QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);
}

} // namespace
} // namespace kelvora
