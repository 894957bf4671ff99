#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvora {

// A bundled one-colour icon ("icons/play.svg") drawn in the colour, at the side in device-
// independent pixels and the screen's pixel ratio.
QPixmap evidenceIcon(const QString &name, const QColor &colour, int side, qreal ratio = 1.0);
// Under the pointer a tool button is drawn on the highlight: `active` is the colour there.
QIcon evidenceButtonIcon(const QString &name, const QColor &colour, const QColor &active, int side = 18);

} // namespace kelvora
