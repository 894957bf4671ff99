/*
 * Checks drawing on the specimen pad and the PNG made from it, by sending mouse events to a real
 * widget and reading pixels back. The pad tests share PadInPage; strokes pass from the pad to its
 * controller, and the tests compare the controller's points with a grabbed picture. Most encoder
 * checks call encodeSpecimen directly, wait for it through resultOf and decode the Base64 text
 * into an image again. Centres of lines are tested with inked(), bare paper with white().
 */
#include "ui/signing/specimen_pad.h"

#include "support/task_result.h"

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvora {
namespace {

// The mask drops the alpha byte, so only red, green and blue count.
bool white(QRgb pixel)
{
    return (pixel & 0xFFFFFF) == 0xFFFFFF;
}

// Dark blue ink, whatever the antialiasing left of it at the centre of a line.
bool inked(QRgb pixel)
{
    // The lead of blue over red shuts out white and greys, whose channels are equal: for a grey of
    // 100, 100 > 140 is false. The limit on red shuts out traces so pale that they are nearly
    // paper.
    return qBlue(pixel) > qRed(pixel) + 40 && qRed(pixel) < 160;
}

QImage decoded(const QString &base64)
{
    QImage image;
    // With this option a bad character yields an empty byte array, so loading fails and does not
    // pass over the character. The check does not stop the test; the caller then gets a null image
    // of size 0 x 0.
    EXPECT_TRUE(image.loadFromData(QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors), "PNG"));
    return image;
}

// Counts whatever is not exactly white, so pale antialiased edges count too, unlike with inked().
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += white(image.pixel(x, y)) ? 0 : 1;
    }
    return count;
}

// A pad 320 px wide inside a scroll area whose page is longer than the window, as the
// registration pages hold it.
struct PadInPage
{
    PadInPage()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        pad = new SpecimenPad(&controller);
        column->addWidget(pad);
        // Makes the page taller than the 400 px window, so there is something to scroll if a drag
        // got through to the scroll area.
        column->addSpacing(800);
        scroll.setWidget(page);
        scroll.setWidgetResizable(true);
        scroll.setFrameShape(QFrame::NoFrame);
        // The vertical scroll bar takes its width from the viewport; adding it here leaves the pad
        // its 320 px.
        scroll.resize(320 + scroll.verticalScrollBar()->sizeHint().width(), 400);
        scroll.show();
        // The layout has to be done before a test reads the pad's width or clicks at a position.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    }

    QImage picture() const { return pad->grab().toImage(); }

    // Declared before the scroll area and so destroyed after it: the pad goes with the scroll
    // area's page and holds a pointer to this controller until then.
    SpecimenController controller;
    QScrollArea scroll;
    SpecimenPad *pad = nullptr;
};

TEST(SpecimenPad, ATapIsADotAndTheDrawingIsNoLongerEmpty)
{
    PadInPage page;
    EXPECT_EQ(page.pad->objectName(), QStringLiteral("specimen-pad"));
    EXPECT_EQ(page.controller.size(), QSizeF(page.pad->width(), 200));
    EXPECT_TRUE(page.controller.isEmpty());
    // Starts listening after the layout, so the one change counted below comes from the tap.
    QSignalSpy changes(&page.controller, &SpecimenController::changed);

    QTest::mouseClick(page.pad, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_FALSE(page.controller.isEmpty());
    ASSERT_EQ(page.controller.strokes(), (SpecimenStrokes { { QPointF(50, 60) } }));
    EXPECT_EQ(changes.count(), 1);
    const QImage picture = page.picture();
    EXPECT_TRUE(inked(picture.pixel(50, 60))) << std::hex << picture.pixel(50, 60);
    // Five pixels beside the centre is already paper, which bounds the size of the dot.
    EXPECT_TRUE(white(picture.pixel(55, 60)));
    EXPECT_TRUE(white(picture.pixel(160, 100)));
}

TEST(SpecimenPad, MouseStrokesDrawAndHoldTheMouseUntilReleased)
{
    PadInPage page;
    QTest::mousePress(page.pad, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(QWidget::mouseGrabber(), page.pad) << "the page around it cannot take the stroke over";
    QTest::mouseMove(page.pad, QPoint(120, 20));
    QTest::mouseMove(page.pad, QPoint(120, 150));
    QTest::mouseRelease(page.pad, Qt::LeftButton, {}, QPoint(120, 150));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Falls between two strokes with no button down, so this point must be in neither of them.
    QTest::mouseMove(page.pad, QPoint(200, 150));
    QTest::mousePress(page.pad, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(page.pad, QPoint(250, 20));
    QTest::mouseRelease(page.pad, Qt::LeftButton, {}, QPoint(250, 20));

    ASSERT_EQ(page.controller.strokes().size(), 2u) << "a move without a button draws nothing";
    EXPECT_EQ(page.controller.strokes()[0],
              (SpecimenStroke { QPointF(20, 20), QPointF(120, 20), QPointF(120, 150) }));
    // The first stroke went 130 px down; the page would have scrolled had the scroll area taken
    // the drag.
    EXPECT_EQ(page.scroll.verticalScrollBar()->value(), 0);

    const QImage picture = page.picture();
    // Middles of the three segments: x 70 lies between 20 and 120, y 80 between 20 and 150, x 225
    // between 200 and 250.
    for (const QPoint on : { QPoint(70, 20), QPoint(120, 80), QPoint(225, 20) })
        EXPECT_TRUE(inked(picture.pixel(on))) << on.x() << "," << on.y();
    // The point (160, 20) lies in the gap between the two strokes at the same height, so it shows
    // that they are not joined.
    for (const QPoint off : { QPoint(70, 80), QPoint(160, 20), QPoint(225, 150) })
        EXPECT_TRUE(white(picture.pixel(off))) << off.x() << "," << off.y();

    page.controller.clear();
    EXPECT_TRUE(page.controller.isEmpty());
    const QImage cleared = page.picture();
    for (const QPoint on : { QPoint(70, 20), QPoint(120, 80), QPoint(225, 20) })
        EXPECT_TRUE(white(cleared.pixel(on)));
}

TEST(EncodeSpecimen, APngOnWhiteAsLargeAsThePad)
{
    // A bent line, a stroke without points that must draw nothing, and a single point that must
    // become a dot.
    const SpecimenStrokes strokes = { { QPointF(10, 10), QPointF(200, 10), QPointF(200, 180) },
                                      {},
                                      { QPointF(300, 100) } };
    const QImage image = decoded(test::resultOf(encodeSpecimen(strokes, QSizeF(320.5, 200))));
    EXPECT_EQ(image.size(), QSize(321, 200)) << "rounded up";
    EXPECT_TRUE(inked(image.pixel(100, 10)));
    EXPECT_TRUE(inked(image.pixel(200, 100)));
    EXPECT_FALSE(white(image.pixel(300, 100))) << "the dot";
    // The OR sets the alpha byte, so only the colour is compared. The point (310, 100) lies ten
    // pixels beside the dot.
    for (const QPoint off : { QPoint(0, 0), QPoint(100, 100), QPoint(320, 199), QPoint(310, 100) })
        EXPECT_EQ(image.pixel(off) | 0xFF000000, 0xFFFFFFFF) << off.x() << "," << off.y();

    // A default QSizeF is -1 by -1; it has to give one white pixel and not an image without any.
    const QImage never = decoded(test::resultOf(encodeSpecimen({}, QSizeF())));
    EXPECT_EQ(never.size(), QSize(1, 1)) << "a pad never laid out";
    EXPECT_TRUE(white(never.pixel(0, 0)));
    EXPECT_EQ(inkedPixels(decoded(test::resultOf(encodeSpecimen({ {}, {} }, QSizeF(40, 20))))), 0);
}

// Twenty jagged lines of 46 points each. The remainder shifts each point by 0 to 8 px, so the
// drawing is busy but the same at each run, and its lowest point, at most 190 + 8 = 198, stays
// within a height of 200.
SpecimenStrokes scribble()
{
    SpecimenStrokes strokes;
    for (int line = 0; line < 20; ++line) {
        SpecimenStroke stroke;
        for (int x = 0; x < 320; x += 7)
            stroke.emplace_back(x, 10 * line + (x * (line + 3)) % 9);
        strokes.push_back(stroke);
    }
    return strokes;
}

TEST(EncodeSpecimen, ShrinksByAQuarterUntilTheTextFits)
{
    const SpecimenStrokes strokes = scribble();
    const QString full = test::resultOf(encodeSpecimen(strokes, QSizeF(320, 200)));
    ASSERT_EQ(decoded(full).size(), QSize(320, 200));

    // One character less than the full text forces at least one step of shrinking, however long
    // the full text is.
    const qsizetype limit = full.size() - 1;
    const QString smaller = test::resultOf(encodeSpecimen(strokes, QSizeF(320, 200), limit));
    EXPECT_LE(smaller.size(), limit);
    const QSize size = decoded(smaller).size();
    bool scaled = false;
    // Rebuilds the allowed sizes, each side rounded up: 0.75 gives 240 x 150, 0.5625 gives 180 x
    // 113 from 112.5. The width check below rules out the unscaled size.
    for (qreal scale = 0.75; scale > 0.01; scale *= 0.75)
        scaled = scaled || size == QSize(int(std::ceil(320 * scale)), int(std::ceil(200 * scale)));
    EXPECT_TRUE(scaled) << size.width() << " x " << size.height() << " is 320 x 200 at 0.75, 0.5625, ...";
    EXPECT_LE(size.width(), 240);
    EXPECT_GT(inkedPixels(decoded(smaller)), 0);

    const QString tiny = test::resultOf(encodeSpecimen(strokes, QSizeF(320, 200), full.size() / 8));
    EXPECT_LE(tiny.size(), full.size() / 8);

    // Twenty Base64 characters hold 15 bytes, while a PNG needs 33 for its signature and header
    // chunk alone. No amount of shrinking can fit, so the encoder has to give up with an error,
    // from a large size as from a small one.
    const struct
    {
        QSizeF size;
        qsizetype limit;
        const char *message;
    } failures[] = {
        { QSizeF(320, 200), 20, "specimen does not fit in 20 characters" },
        { QSizeF(8, 8), 20, "specimen does not fit in 20 characters" },
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.message);
        try {
            test::resultOf(encodeSpecimen(strokes, c.size, c.limit));
            // Reached only when nothing was thrown; an exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no specimen";
        } catch (const SpecimenEncodingError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(EncodeSpecimen, TheControllerEncodesItsDrawingAtThePadsSize)
{
    PadInPage page;
    QTest::mouseClick(page.pad, Qt::LeftButton, {}, QPoint(30, 40));
    // No size is passed: the controller has it from the pad's layout.
    const QImage image = decoded(test::resultOf(page.controller.toPngBase64()));
    EXPECT_EQ(image.size(), QSize(page.pad->width(), 200));
    EXPECT_FALSE(white(image.pixel(30, 40)));
}

} // namespace
} // namespace kelvora
