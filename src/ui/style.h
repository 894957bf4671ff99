#pragma once

// The application style: Fusion on every desktop, so that the stock widgets look the same
// everywhere and take the theme's palette, with the few changes the theme needs.

#include <QProxyStyle>

namespace kelvora {

class AppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    AppStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

// Makes AppStyle the application's style, once.
void useAppStyle();

// The window colour that Fusion turns into `outline` when it draws an edge.
QColor fusionWindowFor(QColor outline);

} // namespace kelvora
