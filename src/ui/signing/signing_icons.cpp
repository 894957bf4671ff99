/*
 * Draws an icon by composing a small SVG document in memory, with the colour written into its
 * text, and rendering it onto a transparent pixmap. The drawings are bare elements without a root,
 * so signingIcon wraps them before parsing. Nothing is cached: each call parses and paints again.
 */
#include "ui/signing/signing_icons.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace kelvora {

namespace {

// 24 × 24 drawings in "currentColor".
const char *drawingOf(SigningIcon icon)
{
    switch (icon) {
    case SigningIcon::person:
        return R"(<circle cx="12" cy="8" r="4" fill="currentColor"/>)"
               R"(<path d="M4 20c0-4 3.6-6 8-6s8 2 8 6z" fill="currentColor"/>)";
    case SigningIcon::personOff:
        return R"(<circle cx="12" cy="8" r="4" fill="none" stroke="currentColor" stroke-width="1.6"/>)"
               R"(<path d="M4.8 19.2c0.4-3.2 3.6-4.6 7.2-4.6s6.8 1.4 7.2 4.6z" fill="none" stroke="currentColor" stroke-width="1.6"/>)"
               R"(<path d="M3 3l18 18" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)";
    case SigningIcon::checkCircle:
        return R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="1.8"/>)"
               R"(<path d="M7.2 12.4l3.3 3.3 6.3-6.6" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)";
    case SigningIcon::warning:
        return R"(<path d="M12 3.2L21.6 20H2.4z" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)"
               R"(<path d="M12 9.5v4.8" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)"
               R"(<circle cx="12" cy="17.2" r="1.1" fill="currentColor"/>)";
    case SigningIcon::back:
        return R"(<path d="M20 12H5M11 5.5L4.5 12l6.5 6.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    }
    // Reached only for a value outside the enumerators; the wrapped document is then empty and the
    // pixmap stays transparent.
    return "";
}

} // namespace

QPixmap signingIcon(SigningIcon icon, int size, const QColor &colour, qreal devicePixelRatio)
{
    // HexRgb gives #rrggbb and drops the alpha, which the painter's opacity applies instead.
    const QByteArray svg = QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)")
        + QByteArray(drawingOf(icon)).replace("currentColor", colour.name(QColor::HexRgb).toLatin1())
        + QByteArrayLiteral("</svg>");
    // Rounds up to whole pixels: size 15 at ratio 1.5 is 22.5, so 23.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setOpacity(colour.alphaF());
    renderer.render(&painter);
    painter.end();
    // Set after painting, so the painter works in device pixels; from here the pixmap reports its
    // size in logical ones.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace kelvora
