#pragma once

// The few icons of the signing pages, drawn in a colour of the theme.

#include <QColor>
#include <QPixmap>

namespace kelvora {

enum class SigningIcon {
    person,
    personOff,
    checkCircle,
    warning,
    back,
};

// `size` logical pixels square, sharp at the device pixel ratio.
QPixmap signingIcon(SigningIcon icon, int size, const QColor &colour, qreal devicePixelRatio);

} // namespace kelvora
