/*
 * Checks the line of text, the look and the layout of a badge that tells how far a task is done.
 * The text is tested as a plain function of language and state, the look as a function of theme
 * and state. The remaining tests put real badges in a window, change its language and theme, and
 * read back label, palette, icon pixels and geometry. Expected texts and the two accent colours
 * are written out here, so a change to them in the program has to be made in this place too.
 */
#include "ui/ready_badge.h"

#include "l10n/app_localizations.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kelvora {
namespace {

// Alpha comes first in a QRgb, so the leading FF means opaque. The colour is shared by the passed
// and the marked-done state; the other two take theirs from the theme.
constexpr QRgb kReached = 0xFF0F766E;
constexpr QRgb kReachedDark = 0xFF2DD4BF;

TEST(ReadyLine, TextsInBothLanguages)
{
    const AppLocalizations &et = lookupAppLocalizations(u"et"), &en = lookupAppLocalizations(u"en");
    // A day is text to the line and is shown as given, as the row with "1.5.2024 <b>" proves.
    const std::string day = "2024-05-01";
    const struct
    {
        const char *name;
        // Filled in the order state, day, score, total, percentage; what a row leaves out is
        // empty. Score and total count only as a pair: 7 of 10 with 85 shows "7 / 10" and drops
        // the percentage, while 7 without a total and 70 shows "best round 70 %". A score of 0 is
        // a score and gives "0 / 10". Open and not-done states ignore the day and the numbers.
        TaskReady ready;
        const char *en;
        const char *et;
    } cases[] = {
        { "passed with a score",
          { Readiness::testPassed, day, 7, 10, 85 },
          "Test passed · 7 / 10 · 2024-05-01",
          "Test sooritatud · 7 / 10 · 2024-05-01" },
        { "passed with a score, no day",
          { Readiness::testPassed, std::nullopt, 7, 10 },
          "Test passed · 7 / 10",
          "Test sooritatud · 7 / 10" },
        { "passed with a score of nothing",
          { Readiness::testPassed, std::nullopt, 0, 10 },
          "Test passed · 0 / 10",
          "Test sooritatud · 0 / 10" },
        { "passed with only a percentage",
          { Readiness::testPassed, std::nullopt, std::nullopt, std::nullopt, 85 },
          "Test passed · best round 85 %",
          "Test sooritatud · parim voor 85 %" },
        { "a score without its total falls back to the percentage",
          { Readiness::testPassed, day, 7, std::nullopt, 70 },
          "Test passed · best round 70 % · 2024-05-01",
          "Test sooritatud · parim voor 70 % · 2024-05-01" },
        { "a total without its score and no percentage",
          { Readiness::testPassed, day, std::nullopt, 10 },
          "Test passed · 2024-05-01",
          "Test sooritatud · 2024-05-01" },
        { "passed with nothing more", { Readiness::testPassed }, "Test passed", "Test sooritatud" },
        { "test open, a day given",
          { Readiness::testOpen, day, 3, 10, 30 },
          "Test not passed yet",
          "Test pole veel sooritatud" },
        { "marked done on a day",
          { Readiness::markedDone, day },
          "Marked done by the cadet · 2024-05-01",
          "Kadett märkis tehtuks · 2024-05-01" },
        { "marked done, no day", { Readiness::markedDone }, "Marked done by the cadet", "Kadett märkis tehtuks" },
        { "marked done, the day as written",
          { Readiness::markedDone, "1.5.2024 <b>" },
          "Marked done by the cadet · 1.5.2024 <b>",
          "Kadett märkis tehtuks · 1.5.2024 <b>" },
        { "not done, a day given", { Readiness::notDone, day }, "Not done yet", "Pole veel tehtud" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts hold non-ASCII letters and are decoded as UTF-8 before the
        // comparison.
        EXPECT_EQ(readyLine(en, c.ready), QString::fromUtf8(c.en));
        EXPECT_EQ(readyLine(et, c.ready), QString::fromUtf8(c.et));
    }
}

TEST(ReadyBadge, LookOfEachReadinessInLightAndDark)
{
    // Both themes run through the same table, and the trace names the theme as well as the state
    // of a failing row.
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        SCOPED_TRACE(theme->isDark ? "dark" : "light");
        const QColor reached = QColor::fromRgba(theme->isDark ? kReachedDark : kReached);
        const struct
        {
            Readiness readiness;
            // Icon, colour and font weight are compared together: 600 for the two reached states,
            // 400 for the others.
            ReadyLook look;
        } cases[] = {
            { Readiness::testPassed, { QStringLiteral("icons/test_passed.svg"), reached, 600 } },
            { Readiness::testOpen, { QStringLiteral("icons/test_open.svg"), theme->colours.error, 400 } },
            { Readiness::markedDone, { QStringLiteral("icons/marked_done.svg"), reached, 600 } },
            { Readiness::notDone, { QStringLiteral("icons/not_done.svg"), theme->colours.outline, 400 } },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(toString(c.readiness));
            EXPECT_EQ(ReadyBadge::look(*theme, c.readiness), c.look);
        }
    }
}

// Every pixel of the icon is the badge's colour at some opacity; gives how many are opaque and
// how many are see-through within `radius` of the centre.
struct IconPixels
{
    int opaque = 0;
    int clearNearCentre = 0;
    // Pixels in some other colour, which a correctly tinted icon does not have.
    int foreign = 0;
};

IconPixels pixelsOf(const QPixmap &icon, const QColor &colour, double radius)
{
    // This format is not premultiplied, so a half transparent pixel can be compared with the full
    // colour directly.
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    // For an icon 18 pixels wide this is 8.5, between the pixels 8 and 9. It serves both axes, so
    // the icon has to be square.
    const double centre = (image.width() - 1) / 2.0;
    IconPixels pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The pixmap keeps its colours premultiplied: the fainter a pixel, the coarser its colour.
            const int alpha = qAlpha(pixel);
            // Whole-number division: alpha 255 allows a difference of 2, alpha 10 allows 26. At
            // alpha 1 or 0 the slack reaches at least 255, the largest difference there is, so
            // such pixels pass whatever their colour.
            const int slack = alpha ? 255 / alpha + 1 : 255;
            if (std::abs(qRed(pixel) - colour.red()) > slack || std::abs(qGreen(pixel) - colour.green()) > slack
                || std::abs(qBlue(pixel) - colour.blue()) > slack)
                ++pixels.foreign;
            if (qAlpha(pixel) == 255)
                ++pixels.opaque;
            // Below 64, about a quarter of full opacity, a pixel counts as see-through, which
            // allows for soft edges.
            if (qAlpha(pixel) < 64 && std::hypot(x - centre, y - centre) < radius)
                ++pixels.clearNearCentre;
        }
    }
    return pixels;
}

TEST(ReadyBadge, FollowsTheWindowsLanguageAndScheme)
{
    const TaskReady done { Readiness::markedDone, "2024-05-01" };
    QWidget window;
    Theme::light().apply(&window);
    window.setLocale(QLocale(QLocale::English));
    // Gets neither language nor theme as an argument; both have to come from the window it is
    // placed in.
    auto *badge = new ReadyBadge(done, &window);
    window.show();

    EXPECT_EQ(badge->text()->text(), QStringLiteral("Marked done by the cadet · 2024-05-01"));
    EXPECT_EQ(badge->accessibleName(), badge->text()->text());
    EXPECT_EQ(badge->text()->palette().color(QPalette::WindowText).rgba(), kReached);
    EXPECT_EQ(badge->text()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(badge->icon()->size(), QSize(18, 18));

    // The badge already exists, so it has to follow both changes by itself, and without events
    // being processed before the check.
    window.setLocale(QLocale(QLocale::Estonian));
    Theme::dark().apply(&window);
    EXPECT_EQ(badge->text()->text(), QStringLiteral("Kadett märkis tehtuks · 2024-05-01"));

    // Created under the dark theme, so its first colour shows that a new badge adopts the current
    // theme, and the switch back to light that it also follows later.
    auto *open = new ReadyBadge({ Readiness::testOpen }, &window);
    EXPECT_EQ(open->text()->palette().color(QPalette::WindowText), Theme::dark().colours.error);
    EXPECT_EQ(open->text()->font().weight(), QFont::Normal);
    Theme::light().apply(&window);
    EXPECT_EQ(open->text()->palette().color(QPalette::WindowText), Theme::light().colours.error);
}

TEST(ReadyBadge, IconsTakeTheBadgesColourAndKeepTheirCutOuts)
{
    QWidget window;
    Theme::dark().apply(&window);
    for (Readiness readiness :
         { Readiness::testPassed, Readiness::testOpen, Readiness::markedDone, Readiness::notDone }) {
        SCOPED_TRACE(toString(readiness));
        auto *badge = new ReadyBadge({ readiness }, &window);
        // The expected colour comes from look(), which has its own test, so this one is about the
        // pixels alone.
        const QColor colour = ReadyBadge::look(Theme::dark(), readiness).colour;
        const IconPixels pixels = pixelsOf(badge->icon()->pixmap(), colour, 3.0);
        EXPECT_EQ(pixels.foreign, 0);
        // Needed beside the check above: a wholly transparent icon has no foreign pixels and would
        // pass that one.
        EXPECT_GT(pixels.opaque, 0);
        // The filled circle lets the ground show through its tick; the empty one through its middle.
        if (readiness == Readiness::markedDone || readiness == Readiness::notDone) {
            EXPECT_GT(pixels.clearNearCentre, 0);
        }
    }
}

TEST(ReadyBadge, OneLineWhileThereIsRoomWrappedBesideTheIconWhenNot)
{
    const struct
    {
        const char *name;
        int width;
        // Whether the text is expected to take more than one line at this width.
        bool wraps;
    } cases[] = { { "in a wide column", 400, false }, { "in a narrow column", 120, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        Theme::light().apply(&window);
        window.setLocale(QLocale(QLocale::Estonian));
        auto *column = new QVBoxLayout(&window);
        // Without margins the column is as wide as the window, so the checks can use the row's
        // width directly.
        column->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout hands it to the window, which then
        // deletes it.
        auto *badge = new ReadyBadge({ Readiness::testPassed, "2024-05-01", std::nullopt, std::nullopt, 85 });
        column->addWidget(badge);
        // Takes up the spare height. Without it the badge could be stretched, and a tall label
        // would look like wrapped text.
        column->addStretch();
        window.resize(c.width, 300);
        window.show();
        // Lets the layout settle before sizes are read.
        QApplication::processEvents();

        const QLabel *text = badge->text();
        const int line = text->fontMetrics().lineSpacing();
        // The limit lies between one line and two: with a spacing of 16 it is 24, above a single
        // line and below the 32 of two.
        EXPECT_EQ(text->height() > 1.5 * line, c.wraps);
        // right() is the last pixel inside the badge, so in a column of 120 it may be 119 at most.
        EXPECT_LE(badge->geometry().right(), c.width - 1);
        // Wrapped lines stay beside the icon and do not run under it, since the whole label starts
        // to its right.
        EXPECT_GE(text->x(), badge->icon()->geometry().right());
        // Only the width it needs, not the column's.
        if (!c.wraps) {
            EXPECT_LT(badge->width(), c.width);
        }
    }
}

} // namespace
} // namespace kelvora
