/*
 * Derives a light and a dark theme from one seed colour and hands them to Qt as palette and font.
 * Colours go from sRGB to Lab, where toneOf keeps the hue, sets the lightness and limits the
 * chroma, and then back to sRGB. makeTheme picks a tone for each role, and both themes are built
 * once and shared. No current theme is stored: themeOf recognises it from the window colour that
 * palette() has set, so the two functions depend on each other.
 */
#include "ui/theme.h"

#include "ui/accessible.h"
#include "ui/style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvora {

namespace {

// l runs from 0 for black to 100 for white; a and b are the colour plane, where toneOf reads the
// angle as hue and the distance from the centre as chroma.
struct Lab
{
    double l, a, b;
};

// labOf divides by these and linearRgbOf multiplies by them, so both must use the same white. They
// match the row sums of labOf's matrix (0.4124 + 0.3576 + 0.1805 = 0.9505), which is what gives
// greys an a and b of about 0.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

double linear(double channel)
{
    // Undoes the sRGB transfer curve, so a channel of 0.5 becomes about 0.214. The weighted sums
    // for XYZ and luminance are valid only on such linear values.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double gammaEncoded(double channel)
{
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

double labF(double t)
{
    // The straight piece replaces the cube root near zero and meets it at the threshold, where
    // both give 6/29. At t = 0 it gives 16/116, which makes the lightness of black exactly 0.
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
}

double labFInverse(double t)
{
    // Cubing t first allows the same threshold as in labF, so the two functions change branch at
    // the same point.
    return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) / (24389.0 / 27);
}

Lab labOf(QColor colour)
{
    const double r = linear(colour.redF()), g = linear(colour.greenF()), b = linear(colour.blueF());
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / kWhiteX;
    const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / kWhiteY;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / kWhiteZ;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return { 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz) };
}

// Linear sRGB of a Lab colour; out of gamut when a channel leaves [0, 1].
bool linearRgbOf(Lab lab, double rgb[3])
{
    const double fy = (lab.l + 16) / 116;
    const double x = labFInverse(fy + lab.a / 500) * kWhiteX;
    const double y = labFInverse(fy) * kWhiteY;
    const double z = labFInverse(fy - lab.b / 200) * kWhiteZ;
    rgb[0] = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    rgb[1] = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    rgb[2] = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // Lets rounding carry a channel slightly past 0 or 1 without the colour counting as out of
    // gamut; colourOf cuts off the excess.
    constexpr double slack = 1e-6;
    return std::all_of(rgb, rgb + 3, [](double c) { return c >= -slack && c <= 1 + slack; });
}

QColor colourOf(const double rgb[3])
{
    auto channel = [](double c) { return std::clamp(gammaEncoded(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

double relativeLuminance(QColor colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Each family keeps its source's hue and differs in the chroma it asks for, from 48 for primary
// down to 4 for neutral. The source's own lightness and chroma have no effect.
struct Palettes
{
    QColor seed;
    QColor errorSource;

    QColor primary(double tone) const { return toneOf(seed, tone, 48); }
    QColor secondary(double tone) const { return toneOf(seed, tone, 16); }
    QColor neutral(double tone) const { return toneOf(seed, tone, 4); }
    QColor neutralVariant(double tone) const { return toneOf(seed, tone, 8); }
    QColor error(double tone) const { return toneOf(errorSource, tone, 70); }
};

// The roles and their tones follow the usual light and dark schemes of tonal themes.
Theme makeTheme(bool dark)
{
    const Palettes p { QColor::fromRgba(kSeedColour), QColor::fromRgba(0xFFBA1A1A) };
    auto pick = [dark](double lightTone, double darkTone) { return dark ? darkTone : lightTone; };
    ThemeColours c;
    // Luminance follows from the tone almost alone, so the distance between a role's tone and its
    // "on" tone sets their contrast: 40 against 100 gives about 6.5:1, and 80 against 20 about
    // 7.7:1.
    c.primary = p.primary(pick(40, 80));
    c.onPrimary = p.primary(pick(100, 20));
    c.primaryContainer = p.primary(pick(90, 30));
    c.onPrimaryContainer = p.primary(pick(10, 90));
    c.secondary = p.secondary(pick(40, 80));
    c.onSecondary = p.secondary(pick(100, 20));
    c.secondaryContainer = p.secondary(pick(90, 30));
    c.onSecondaryContainer = p.secondary(pick(10, 90));
    c.error = p.error(pick(40, 80));
    c.onError = p.error(pick(100, 20));
    c.errorContainer = p.error(pick(90, 30));
    c.onErrorContainer = p.error(pick(10, 90));
    // themeOf tells the themes apart by this colour, so the light tone must stay clearly bright
    // and the dark one clearly dark.
    c.surface = p.neutral(pick(98, 6));
    c.onSurface = p.neutral(pick(10, 90));
    c.surfaceVariant = p.neutralVariant(pick(90, 30));
    c.onSurfaceVariant = p.neutralVariant(pick(30, 80));
    c.surfaceContainer = p.neutral(pick(94, 12));
    c.fieldGround = p.neutral(pick(100, 10));
    c.buttonSurface = p.neutral(pick(92, 22));
    // 45 rather than the usual 50 in light: the outline also colours a text (a task not done yet),
    // which needs 4.5:1 on the surface.
    c.outline = p.neutralVariant(pick(45, 60));
    c.outlineVariant = p.neutralVariant(pick(80, 30));
    // Each text style is a factor on the system font's size, followed by a weight.
    return Theme {
        .isDark = dark,
        .colours = c,
        .titleLarge = { 1.6, 400 },
        .titleMedium = { 1.15, 600 },
        .titleSmall = { 1.0, 600 },
        .bodyMedium = { 1.0, 400 },
        .bodySmall = { 0.86, 400 },
        .labelSmall = { 0.8, 600 },
    };
}

} // namespace

QFont TextStyle::font(const QFont &base) const
{
    // Relative to the system font, not to the base, so that a font made from a styled one does
    // not grow again.
    const QFont system = QGuiApplication::font();
    QFont font = base;
    // A font sized in points reports a pixel size of -1, so the unit the system font uses is kept.
    // A size of 13 px at 0.86 rounds to 11.
    if (system.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(system.pixelSize() * scale))));
    else
        font.setPointSizeF(system.pointSizeF() * scale);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QColor toneOf(QColor source, double tone, double chroma)
{
    const Lab lab = labOf(source);
    // Only the hue is taken from the source. A grey one has a and b near 0, so its angle would
    // come from rounding.
    const double hue = std::atan2(lab.b, lab.a);
    double rgb[3];
    // Lower the chroma until the colour fits sRGB; the tone and the hue stay.
    double low = 0, high = chroma;
    if (linearRgbOf({ tone, high * std::cos(hue), high * std::sin(hue) }, rgb))
        return colourOf(rgb);
    // low stays at a chroma that fits, or at 0, and high at one that does not. From 48, 24
    // halvings leave a gap of about 0.000003.
    for (int step = 0; step < 24; ++step) {
        const double mid = (low + high) / 2;
        (linearRgbOf({ tone, mid * std::cos(hue), mid * std::sin(hue) }, rgb) ? low : high) = mid;
    }
    // rgb still holds the last mid tried, which may not have fitted, so it is computed again for
    // low. At tone 100 low may stay 0, and colourOf then clamps the result to white.
    linearRgbOf({ tone, low * std::cos(hue), low * std::sin(hue) }, rgb);
    return colourOf(rgb);
}

double contrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter. Black and white
    // give 1.05 / 0.05 = 21, equal colours 1; alpha is ignored.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withOpacity(QColor colour, double opacity)
{
    // Sets the alpha outright, whatever the colour had before: 0.38 gives 97 of 255.
    colour.setAlpha(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
    return colour;
}

const Theme &Theme::light()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const Theme theme = makeTheme(false);
    return theme;
}

const Theme &Theme::dark()
{
    static const Theme theme = makeTheme(true);
    return theme;
}

QPalette Theme::palette() const
{
    const ThemeColours &c = colours;
    QPalette palette;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withOpacity(c.onSurface, 0.38) : c.onSurface;
        palette.setColor(group, QPalette::Window, c.surface);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, disabled ? c.surface : c.fieldGround);
        palette.setColor(group, QPalette::AlternateBase, c.surfaceContainer);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        palette.setColor(group, QPalette::Button, c.buttonSurface);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, c.primary);
        palette.setColor(group, QPalette::HighlightedText, c.onPrimary);
        palette.setColor(group, QPalette::Link, c.primary);
        palette.setColor(group, QPalette::LinkVisited, c.primary);
        palette.setColor(group, QPalette::BrightText, c.error);
        palette.setColor(group, QPalette::ToolTipBase, c.surfaceContainer);
        palette.setColor(group, QPalette::ToolTipText, c.onSurface);
        palette.setColor(group, QPalette::Light, c.surfaceContainer);
        palette.setColor(group, QPalette::Midlight, c.surfaceVariant);
        palette.setColor(group, QPalette::Mid, c.outlineVariant);
        // AppStyle reads this role to work out the window colour from which Fusion draws its
        // edges, so it carries the outline colour.
        palette.setColor(group, QPalette::Dark, disabled ? c.outlineVariant : c.outline);
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return palette;
}

void Theme::apply(QWidget *window) const
{
    useAppStyle();
    installAccessibleFactory();
    // A null window means the whole application. bodyMedium's factor must stay 1.0 there: the size
    // comes from QGuiApplication::font(), which setFont below replaces, so another factor would
    // add up with each call.
    const QFont font = bodyMedium.font(window ? window->font() : QApplication::font());
    if (window) {
        window->setPalette(palette());
        window->setFont(font);
    } else {
        QApplication::setPalette(palette());
        QApplication::setFont(font);
    }
}

const Theme &themeOf(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    // A widget with a window colour of its own gets the theme that suits that colour, whatever its
    // window uses.
    return window.lightnessF() < 0.5 ? Theme::dark() : Theme::light();
}

} // namespace kelvora
