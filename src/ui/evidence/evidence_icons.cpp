/*
 * Renders bundled SVG shapes as masks and tints them, so one drawing serves several colours.
 * evidenceButtonIcon calls evidenceIcon once per button state and collects the results in one
 * QIcon.
 */
#include "ui/evidence/evidence_icons.h"

#include "ui/theme.h"
#include "ui/ui_resources.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvora {

QPixmap evidenceIcon(const QString &name, const QColor &colour, int side, qreal ratio)
{
    // A side of 24 at a ratio of 1.5 gives 36 pixels; setting the ratio on the pixmap makes it 24
    // wide again in layouts.
    const int pixels = qRound(side * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, and leftover alpha would be tinted too.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is converted.
        QPainter painter(&image);
        QSvgRenderer(uiResource(name)).render(&painter);
        // The shapes are drawn in black: only their coverage is kept, in the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon evidenceButtonIcon(const QString &name, const QColor &colour, const QColor &active, int side)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon icon(evidenceIcon(name, colour, side, ratio));
    icon.addPixmap(evidenceIcon(name, active, side, ratio), QIcon::Active);
    icon.addPixmap(evidenceIcon(name, withOpacity(colour, 0.38), side, ratio), QIcon::Disabled);
    return icon;
}

} // namespace kelvora
