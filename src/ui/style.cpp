#include "ui/style.h"

#include <QApplication>
#include <QStyleOption>

namespace kelvora {

namespace {

constexpr char16_t kPasswordCharacter = u'\u2022';
// Fusion draws frames, indicators and separators in the window colour darkened by this factor.
constexpr int kFusionOutlineFactor = 140;

// While it lives, the option's window colour is the one that Fusion darkens into the palette's
// outline (Dark), so that edges keep their contrast on a dark ground too. The options are the
// caller's own objects, made for this one call, and get their palette back at the end.
class OutlinedOption
{
public:
    explicit OutlinedOption(const QStyleOption *option)
        : _option(const_cast<QStyleOption *>(option))
    {
        if (!_option)
            return;
        _saved = _option->palette;
        for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            _option->palette.setColor(group, QPalette::Window,
                                      fusionWindowFor(_saved.color(group, QPalette::Dark)));
    }
    ~OutlinedOption()
    {
        if (_option)
            _option->palette = _saved;
    }
    OutlinedOption(const OutlinedOption &) = delete;
    OutlinedOption &operator=(const OutlinedOption &) = delete;

private:
    QStyleOption *_option;
    QPalette _saved;
};

// The elements whose only use of the window colour is their edge.
bool isOutlined(QStyle::PrimitiveElement element)
{
    switch (element) {
    case QStyle::PE_Frame:
    case QStyle::PE_FrameLineEdit:
    case QStyle::PE_PanelLineEdit:
    case QStyle::PE_IndicatorCheckBox:
    case QStyle::PE_IndicatorRadioButton:
    case QStyle::PE_PanelButtonCommand:
    case QStyle::PE_PanelButtonBevel:
    case QStyle::PE_FrameDefaultButton:
        return true;
    default:
        return false;
    }
}

bool isOutlined(QStyle::ControlElement element)
{
    return element == QStyle::CE_HeaderSection || element == QStyle::CE_ProgressBarGroove;
}

bool isOutlined(QStyle::ComplexControl control)
{
    return control == QStyle::CC_ComboBox || control == QStyle::CC_SpinBox || control == QStyle::CC_ScrollBar
        || control == QStyle::CC_Slider;
}

} // namespace

QColor fusionWindowFor(QColor outline)
{
    return outline.lighter(kFusionOutlineFactor);
}

AppStyle::AppStyle()
    : QProxyStyle(QStringLiteral("Fusion"))
{ }

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return kPasswordCharacter;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (!isOutlined(element))
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const OutlinedOption outlined(option);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    if (!isOutlined(element))
        return QProxyStyle::drawControl(element, option, painter, widget);
    const OutlinedOption outlined(option);
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (!isOutlined(control))
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const OutlinedOption outlined(option);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void useAppStyle()
{
    if (!qobject_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}

} // namespace kelvora
