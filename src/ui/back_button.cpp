/*
 * Builds a fixed-size tool button whose icon and name depend on where it sits. _showTheme derives
 * both from the button's current surroundings, so it runs once at construction and again from
 * changeEvent.
 */
#include "ui/back_button.h"

#include "l10n/shared_texts.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QIcon>

namespace kelvora {

namespace {

constexpr int kIconSide = 24;
constexpr int kSide = 40;

} // namespace

BackButton::BackButton(const QString &key, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(key);
    setAutoRaise(true);
    setIconSize({ kIconSide, kIconSide });
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    _showTheme();
}

void BackButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::LocaleChange:
        // The setters in _showTheme send events of their own, such as ToolTipChange; these reach
        // the default case, so the refresh does not repeat itself.
        _showTheme();
        break;
    default:
        break;
    }
}

void BackButton::_showTheme()
{
    const QString name = texts::back.in(this);
    setAccessibleName(name);
    setToolTip(name);
    // One colour in every state: the hover and focus panel keeps the window's ground.
    setIcon(QIcon(signingIcon(SigningIcon::back, kIconSide, themeOf(this).colours.onSurface, devicePixelRatioF())));
}

} // namespace kelvora
