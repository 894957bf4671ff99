#pragma once

// The one theme of the application, light and dark, derived from the seed colour 0xFF1F4E79.
// Colours come in tonal palettes: one hue and chroma, with the tone (CIELAB lightness, 0 black
// to 100 white) chosen per role, so that text and its ground always keep their contrast.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace kelvora {

inline constexpr QRgb kSeedColour = 0xFF1F4E79;

struct ThemeColours
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceContainer;
    // The ground of text fields, lists and tables: apart from the window's.
    QColor fieldGround;
    // The neutral surface of the stock buttons, combo boxes, scroll bars and table headers.
    QColor buttonSurface;
    QColor outline;
    QColor outlineVariant;
};

// A size relative to the system font and a weight that the usual desktop fonts have: 400 or 600.
// Many families have no medium (500) face and would draw it as the normal one.
struct TextStyle
{
    double scale;
    int weight;

    // The base font (its family and other traits) at this style's size and weight.
    QFont font(const QFont &base = QFont()) const;
};

struct Theme
{
    bool isDark;
    ThemeColours colours;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelSmall;

    // Built once, on first use.
    static const Theme &light();
    static const Theme &dark();

    // The palette carries the theme to every widget; ErrorText reads the error colour from
    // BrightText, which no other element of ours uses. Dark holds the outline, which the
    // application style draws the stock widgets' frames and indicators in. There is no style
    // sheet: Qt resets the palette of the children of a widget styled by one, so a themed window
    // would lose it.
    QPalette palette() const;
    // The application style, then palette and font on a window (or on the application when
    // window is null).
    void apply(QWidget *window) const;
};

// The theme a widget is drawn in, told by the window colour it inherited.
const Theme &themeOf(const QWidget *widget);

// The colour with its opacity replaced (0 transparent, 1 opaque), rounded to 8 bits.
QColor withOpacity(QColor colour, double opacity);

// The colour of a tonal palette: the hue of `source` at the given tone and chroma (CIELAB),
// brought into sRGB by lowering the chroma only.
QColor toneOf(QColor source, double tone, double chroma);

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(QColor a, QColor b);

} // namespace kelvora
