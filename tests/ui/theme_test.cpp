#include "ui/theme.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvora {
namespace {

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
            EXPECT_GE(contrastRatio(p.text, p.ground), 4.5);
        }
        // The outline marks edges, not text: the usual 3:1 for graphics.
        EXPECT_GE(contrastRatio(c.outline, c.surface), 3.0);
    }
}

TEST(Theme, PrimaryKeepsTheSeedHueAndTheSchemesMirrorEachOther)
{
    const double seedHue = hueOf(QColor::fromRgba(kSeedColour));
    for (const Theme *theme : { &Theme::light(), &Theme::dark() })
        EXPECT_NEAR(hueOf(theme->colours.primary), seedHue, 12.0);
    const ThemeColours &light = Theme::light().colours, &dark = Theme::dark().colours;
    EXPECT_GT(light.surface.lightnessF(), 0.9);
    EXPECT_LT(dark.surface.lightnessF(), 0.15);
    EXPECT_GT(dark.primary.lightnessF(), light.primary.lightnessF());
    // Red stays red in both.
    for (const QColor &error : { light.error, dark.error }) {
        const double hue = hueOf(error);
        EXPECT_TRUE(hue < 30 || hue > 340) << hue;
    }
}

TEST(Theme, AWidgetTellsItsSchemeFromThePaletteItInherits)
{
    QWidget window;
    auto *child = new QWidget(&window);
    Theme::dark().apply(&window);
    EXPECT_TRUE(themeOf(child).isDark);
    EXPECT_EQ(child->palette().color(QPalette::BrightText), Theme::dark().colours.error);
    Theme::light().apply(&window);
    EXPECT_FALSE(themeOf(child).isDark);
    EXPECT_EQ(child->palette().color(QPalette::Window), Theme::light().colours.surface);
}

TEST(Theme, OpacityReplacesTheAlphaAndRoundsToEightBits)
{
    const struct
    {
        double opacity;
        int alpha;
    } cases[] = { { 0.0, 0 },   { 0.05, 13 },  { 0.08, 20 }, { 0.1, 26 },  { 0.15, 38 },
                  { 0.4, 102 }, { 0.55, 140 }, { 1.0, 255 }, { 1.5, 255 }, { -1.0, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opacity);
        const QColor colour = withOpacity(QColor::fromRgba(0x80EA580C), c.opacity);
        EXPECT_EQ(colour.rgba(), (QRgb(c.alpha) << 24) | 0xEA580Cu);
    }
}

} // namespace
} // namespace kelvora
