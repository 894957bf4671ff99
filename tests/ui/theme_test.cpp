/*
 * Holds the themes to readable contrast, steady hues and font sizes that follow the system, and
 * checks how stock widgets look once a theme is applied. The colour tests pair texts with grounds
 * from ThemeColours, the palette, the chips and the readiness badge, and measure them with
 * contrastRatio. See-through colours are flattened with over() first, as a ratio needs two opaque
 * colours. The widget tests grab real widgets and read their pixels. Style and font belong to the
 * whole application, so the test that changes the font puts it back.
 */
#include "ui/theme.h"

#include "ui/ready_badge.h"
#include "ui/style.h"
#include "ui/task_level.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvora {
namespace {

// In degrees. A grey has no hue; Qt then reports -1, which becomes -360 here.
double hueOf(QColor colour)
{
    return colour.hsvHueF() * 360;
}

TEST(Theme, TextKeepsItsContrastOnEveryGroundInBothSchemes)
{
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        SCOPED_TRACE(theme->isDark ? "dark" : "light");
        const ThemeColours &c = theme->colours;
        const struct
        {
            const char *pair;
            QColor text, ground;
        } pairs[] = {
            { "onPrimary/primary", c.onPrimary, c.primary },
            { "onPrimaryContainer/primaryContainer", c.onPrimaryContainer, c.primaryContainer },
            { "onSecondaryContainer/secondaryContainer", c.onSecondaryContainer, c.secondaryContainer },
            { "onError/error", c.onError, c.error },
            { "onErrorContainer/errorContainer", c.onErrorContainer, c.errorContainer },
            { "onSurface/surface", c.onSurface, c.surface },
            { "onSurfaceVariant/surface", c.onSurfaceVariant, c.surface },
            { "error/surface", c.error, c.surface },
            { "primary/surface", c.primary, c.surface },
        };
        for (const auto &p : pairs) {
            SCOPED_TRACE(p.pair);
            // The usual minimum for normal text, 4.5:1, applied to each pair alike.
            EXPECT_GE(contrastRatio(p.text, p.ground), 4.5);
        }
        // The outline marks edges, not text: the usual 3:1 for graphics.
        EXPECT_GE(contrastRatio(c.outline, c.surface), 3.0);
    }
}

// A see-through colour as it shows over an opaque ground.
QColor over(QColor colour, QColor ground)
{
    // Plain alpha blending, channel by channel: at an alpha of 0.4, a channel of 0 over one of 1
    // gives 0 * 0.4 + 1 * 0.6 = 0.6. An opaque colour comes back as it was, and the result is
    // always opaque.
    const double a = colour.alphaF();
    auto mix = [a](double top, double bottom) { return float(top * a + bottom * (1 - a)); };
    return QColor::fromRgbF(mix(colour.redF(), ground.redF()), mix(colour.greenF(), ground.greenF()),
                            mix(colour.blueF(), ground.blueF()));
}

TEST(Theme, EveryTextColourReachesItsContrastOnItsGroundInBothSchemes)
{
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        SCOPED_TRACE(theme->isDark ? "dark" : "light");
        const ThemeColours &c = theme->colours;
        const QPalette p = theme->palette();
        // Names the Active group, so the answer does not hang on the palette's current group.
        auto role = [&p](QPalette::ColorRole r) { return p.color(QPalette::Active, r); };
        struct Pair
        {
            std::string what;
            QColor text, ground;
            // Large text stays readable at a lower ratio, so the large title overrides this with
            // 3.0.
            double least = 4.5;
        };
        // Palette roles come first, then pairs taken straight from the theme's colours. The
        // inverted message bar has the same ratio as the window text, but it makes the text colour
        // a ground and so holds it to the opacity check below.
        std::vector<Pair> pairs = {
            { "window text", role(QPalette::WindowText), role(QPalette::Window) },
            { "field text", role(QPalette::Text), role(QPalette::Base) },
            { "placeholder", role(QPalette::PlaceholderText), role(QPalette::Base) },
            { "alternate row", role(QPalette::Text), role(QPalette::AlternateBase) },
            { "button text", role(QPalette::ButtonText), role(QPalette::Button) },
            { "selection", role(QPalette::HighlightedText), role(QPalette::Highlight) },
            { "tool tip", role(QPalette::ToolTipText), role(QPalette::ToolTipBase) },
            { "link", role(QPalette::Link), role(QPalette::Window) },
            { "error text", role(QPalette::BrightText), role(QPalette::Window) },
            { "message bar (inverted)", role(QPalette::Window), role(QPalette::WindowText) },
            { "filled button", c.onPrimary, c.primary },
            { "secondary text", c.onSurfaceVariant, c.surface },
            { "primary container", c.onPrimaryContainer, c.primaryContainer },
            { "secondary container", c.onSecondaryContainer, c.secondaryContainer },
            { "error container", c.onErrorContainer, c.errorContainer },
            { "large title", c.onSurface, c.surface, 3.0 },
        };
        for (const char *level : { "compulsory", "recommended", "second", "second_compulsory", "tanker" }) {
            const ChipColours chip = LevelChip::colours(*theme, QString::fromUtf8(level));
            // The fill is a tint and no ground by itself until it is flattened on the surface. On
            // a row there are two layers, worked out from the bottom up: the row on the surface,
            // then the fill on the row.
            pairs.push_back({ std::string("chip ") + level, chip.text, over(chip.fill, c.surface) });
            // A chip in a task row lies on the row's ground.
            if (const auto row = TaskLevel::background(*theme, QString::fromUtf8(level)))
                pairs.push_back({ std::string("chip on its row ") + level, chip.text,
                                  over(chip.fill, over(*row, c.surface)) });
        }
        // Readiness colours are held to the full text minimum on the bare surface.
        for (Readiness readiness :
             { Readiness::testPassed, Readiness::testOpen, Readiness::markedDone, Readiness::notDone })
            pairs.push_back({ std::string("readiness ") + std::string(toString(readiness)),
                              ReadyBadge::look(*theme, readiness).colour, c.surface });
        for (const Pair &pair : pairs) {
            SCOPED_TRACE(pair.what);
            // A see-through ground has no ratio of its own, so the test ends here if one slips in.
            // The text may be see-through, as it is flattened over its ground below.
            ASSERT_EQ(pair.ground.alpha(), 255);
            EXPECT_GE(contrastRatio(over(pair.text, pair.ground), pair.ground), pair.least)
                << qPrintable(pair.text.name(QColor::HexArgb)) << " on " << qPrintable(pair.ground.name());
        }
    }
}

TEST(Theme, PrimaryKeepsTheSeedHueAndTheSchemesMirrorEachOther)
{
    // The primary colour may drift from the seed by up to 12 degrees either way. The hues are
    // subtracted plainly, without wrapping at 360.
    const double seedHue = hueOf(QColor::fromRgba(kSeedColour));
    for (const Theme *theme : { &Theme::light(), &Theme::dark() })
        EXPECT_NEAR(hueOf(theme->colours.primary), seedHue, 12.0);
    const ThemeColours &light = Theme::light().colours, &dark = Theme::dark().colours;
    // Near-white surface with the darker primary in one scheme, near-black surface with the
    // lighter primary in the other.
    EXPECT_GT(light.surface.lightnessF(), 0.9);
    EXPECT_LT(dark.surface.lightnessF(), 0.15);
    EXPECT_GT(dark.primary.lightnessF(), light.primary.lightnessF());
    // Red stays red in both.
    for (const QColor &error : { light.error, dark.error }) {
        // Red lies at both ends of the hue circle, so two ranges are needed: 10 and 350 both pass.
        const double hue = hueOf(error);
        EXPECT_TRUE(hue < 30 || hue > 340) << hue;
    }
}

TEST(Theme, AWidgetTellsItsSchemeFromThePaletteItInherits)
{
    QWidget window;
    auto *child = new QWidget(&window);
    // Only the window gets the theme, and the child was there before it, so the child can know the
    // scheme through its inherited palette alone. Going on to the light theme below shows that the
    // answer is not remembered from the first call.
    Theme::dark().apply(&window);
    EXPECT_TRUE(themeOf(child).isDark);
    EXPECT_EQ(child->palette().color(QPalette::BrightText), Theme::dark().colours.error);
    Theme::light().apply(&window);
    EXPECT_FALSE(themeOf(child).isDark);
    EXPECT_EQ(child->palette().color(QPalette::Window), Theme::light().colours.surface);
}

// The strongest contrast with the window colour along a line of pixels: an edge drawn there
// shows when it reaches 3:1.
double edgeContrast(const QImage &picture, QPoint from, QPoint to, QColor window)
{
    // The lowest ratio there is, so a line wholly in the window colour returns 1.
    double best = 1;
    // Walks pixel by pixel along the longer side: from x 0 to x 2 there are 2 steps and 3 pixels.
    // When both ends are the same point, steps is 0, the pixel is read once, and the max() below
    // keeps the division from being by zero.
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    for (int i = 0; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / std::max(steps, 1);
        best = std::max(best, contrastRatio(picture.pixelColor(at), window));
    }
    return best;
}

TEST(AppStyle, ThemesWindowsWithFusionAndTheBulletForPasswords)
{
    QWidget window;
    Theme::light().apply(&window);
    // Read from the application and not from the window: applying a theme to one window sets the
    // style for all.
    const auto *style = qobject_cast<const AppStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    // Applied again, the theme keeps the one style.
    Theme::dark().apply(&window);
    // Compares addresses. A new style object on each change of theme would make Qt polish the
    // widgets all over again.
    EXPECT_EQ(QApplication::style(), style);

    auto *pin = new QLineEdit(QStringLiteral("1234"), &window);
    pin->setEchoMode(QLineEdit::Password);
    // One bullet for each of the four characters. Qt asks the style for this character, so the
    // theme has to be applied before the field is read.
    EXPECT_EQ(pin->displayText(), QStringLiteral("\u2022\u2022\u2022\u2022"));
}

TEST(AppStyle, StockWidgetsShowTheirEdgesAndANeutralSurfaceInBothSchemes)
{
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        SCOPED_TRACE(theme->isDark ? "dark" : "light");
        QWidget window;
        theme->apply(&window);
        auto *column = new QVBoxLayout(&window);
        auto *field = new QLineEdit(QStringLiteral("Estonia"));
        auto *check = new QCheckBox(QStringLiteral("Mooring"));
        auto *radio = new QRadioButton(QStringLiteral("At sea"));
        auto *button = new QPushButton(QStringLiteral("Cancel"));
        auto *combo = new QComboBox;
        combo->addItem(QStringLiteral("Deck cadet"));
        auto *table = new QTableWidget(1, 1);
        table->setHorizontalHeaderLabels({ QStringLiteral("Day") });
        for (QWidget *widget : std::initializer_list<QWidget *> { field, check, radio, button, combo, table })
            column->addWidget(widget);
        window.resize(300, 400);
        window.show();
        // Sizes and positions settle while the window is shown, so the pending events are handled
        // before anything is measured or grabbed.
        QApplication::processEvents();
        const QColor ground = theme->colours.surface;

        const QImage fieldPicture = field->grab().toImage();
        const int middle = field->height() / 2;
        // The three leftmost pixels at half height cross the field's left border, and the
        // strongest of them has to stand out from the window.
        EXPECT_GE(edgeContrast(fieldPicture, { 0, middle }, { 2, middle }, ground), 3.0) << "text field";
        for (QAbstractButton *box : { static_cast<QAbstractButton *>(check), static_cast<QAbstractButton *>(radio) }) {
            SCOPED_TRACE(box->text().toStdString());
            QStyleOptionButton option;
            // Fills in the rectangle, state and palette that the style needs to place the
            // indicator.
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(
                box == check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, box);
            const QImage picture = box->grab().toImage();
            // Half height matters for the radio button: its round indicator reaches the left side
            // of its rectangle only there.
            const int y = indicator.center().y();
            EXPECT_GE(edgeContrast(picture, { indicator.left(), y }, { indicator.left() + 3, y }, ground), 3.0);
        }

        // Plain buttons, combo boxes and table headers take a neutral surface, not the primary colour.
        QWidget *header = table->horizontalHeader()->viewport();
        const struct
        {
            QWidget *widget;
            double across; // where the fill shows, clear of the label
        } surfaces[] = { { button, 0.8 }, { combo, 0.8 }, { header, 0.02 } };
        for (const auto &surface : surfaces) {
            SCOPED_TRACE(surface.widget->metaObject()->className());
            const QImage picture = surface.widget->grab().toImage();
            // A share of the width and not a fixed pixel, so the size of the widget does not
            // matter: a picture 200 px wide is read at x 160.
            const QColor fill = picture.pixelColor(int(picture.width() * surface.across), picture.height() / 2);
            EXPECT_LT(fill.hsvSaturationF(), 0.15) << qPrintable(fill.name());
            // Measured against the fill as painted, which the style may shade away from the
            // palette's button colour.
            EXPECT_GE(contrastRatio(theme->palette().color(QPalette::ButtonText), fill), 4.5) << qPrintable(fill.name());
        }
        const QPalette palette = theme->palette();
        EXPECT_NE(palette.color(QPalette::Base), palette.color(QPalette::Window));
    }
}

TEST(TextStyle, HeadingsUseAFaceTheFontHasAndSizesFollowTheSystemFont)
{
    const Theme &theme = Theme::light();
    const QString sample = QStringLiteral("Mooring before arrival");
    // Width stands in for weight: the same words at the same size run wider in a heavier face.
    const double body = QFontMetricsF(theme.bodyMedium.font()).horizontalAdvance(sample);
    // Same size as the body: a heavier face is the only thing that makes them wider.
    for (const TextStyle *style : { &theme.titleSmall, &theme.labelSmall }) {
        const QFont font = style->font();
        QFont sameSize = theme.bodyMedium.font();
        // Only the weight is carried over, so the styles' own sizes have no say. Were the font to
        // fall back on its regular face, the widths would be equal and miss the 5 % margin.
        sameSize.setWeight(font.weight());
        EXPECT_GT(QFontMetricsF(sameSize).horizontalAdvance(sample), body * 1.05) << font.weight();
    }

    // Kept to be put back below, since the font is shared by the whole application.
    const QFont system = QApplication::font();
    QFont larger = system;
    larger.setPointSizeF(15);
    // Changed after the theme was fetched, so the sizes below can only be right if font() works
    // them out at each call.
    QApplication::setFont(larger);
    const struct
    {
        const char *name;
        const TextStyle &style;
    } styles[] = { { "titleLarge", theme.titleLarge }, { "titleMedium", theme.titleMedium },
                   { "titleSmall", theme.titleSmall }, { "bodyMedium", theme.bodyMedium },
                   { "bodySmall", theme.bodySmall },   { "labelSmall", theme.labelSmall } };
    for (const auto &s : styles) {
        SCOPED_TRACE(s.name);
        EXPECT_DOUBLE_EQ(s.style.font().pointSizeF(), 15 * s.style.scale);
        // A styled font given as the base does not grow again.
        EXPECT_DOUBLE_EQ(s.style.font(s.style.font()).pointSizeF(), 15 * s.style.scale);
    }
    // The checks before this go on after a failure, so the font is put back either way.
    QApplication::setFont(system);
    EXPECT_GT(theme.titleLarge.scale, theme.titleMedium.scale);
    EXPECT_GT(theme.titleMedium.scale, theme.bodySmall.scale);
}

TEST(Theme, OpacityReplacesTheAlphaAndRoundsToEightBits)
{
    // The product with 255 is rounded to the nearest whole number: 0.05 gives 12.75 and so 13, 0.1
    // gives 25.5 and so 26, 0.55 gives 140.25 and so 140. Opacities outside 0 to 1 are held to the
    // ends, 1.5 to 255 and -1 to 0.
    const struct
    {
        double opacity;
        int alpha;
    } cases[] = { { 0.0, 0 },   { 0.05, 13 },  { 0.08, 20 }, { 0.1, 26 },  { 0.15, 38 },
                  { 0.4, 102 }, { 0.55, 140 }, { 1.0, 255 }, { 1.5, 255 }, { -1.0, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opacity);
        // The colour comes in with an alpha of 128 already, which must not count: 0.4 has to give
        // 102, where multiplying would give 51.
        const QColor colour = withOpacity(QColor::fromRgba(0x80EA580C), c.opacity);
        EXPECT_EQ(colour.rgba(), (QRgb(c.alpha) << 24) | 0xEA580Cu);
    }
}

} // namespace
} // namespace kelvora
