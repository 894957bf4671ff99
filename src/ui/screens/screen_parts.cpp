/*
 * Supplies the small building blocks that the PIN and account screens are put together from. The
 * part with a flow of its own is StateRefresh: a change of AppState starts its timer, and the
 * timer calls the function that the screen passed in. The helpers create widgets under the given
 * parent and leave the texts to the caller.
 */
#include "ui/screens/screen_parts.h"

#include "app/app_state.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kelvora {

namespace {

constexpr int kTitleGap = 12;
constexpr int kLabelGap = 12;
constexpr int kLabelToField = 4;

QAccessibleInterface *titleFactory(const QString &, QObject *object)
{
    // A null answer for other objects lets Qt go on to its other accessibility factories.
    if (auto *title = qobject_cast<ScreenTitle *>(object))
        return new QAccessibleWidget(title, QAccessible::Heading);
    return nullptr;
}

} // namespace

ScreenTitle::ScreenTitle(QWidget *parent)
    : PlainLabel(parent)
{
    // The static local runs the lambda when the first title is built and skips it for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(&titleFactory);
        return true;
    }();
    (void)installed;
    setFont(themeOf(this).titleLarge.font(font()));
    setContentsMargins(0, 0, 0, kTitleGap);
}

StateRefresh::StateRefresh(AppState &state, QWidget *screen, std::function<void()> refresh)
    : QObject(screen)
    , _timer(new QTimer(this))
    , _refresh(std::move(refresh))
{
    _timer->setSingleShot(true);
    _timer->setInterval(0);
    connect(_timer, &QTimer::timeout, this, [this] { _refresh(); });
    // Three changes before the event loop runs again restart the same timer and lead to one
    // refresh.
    connect(&state, &AppState::changed, _timer, qOverload<>(&QTimer::start));
}

void StateRefresh::flush()
{
    if (!_timer->isActive())
        return;
    // Stopped first, so that the same change does not refresh a second time from the timer.
    _timer->stop();
    _refresh();
}

QLineEdit *pinField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(kPinMaxLength);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

TextButton::TextButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    takeColour();
}

void TextButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The scheme is known only once the button is placed in its window, and may change there.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        takeColour();
}

void TextButton::takeColour()
{
    const QColor primary = themeOf(this).colours.primary;
    // setPalette() below sends a PaletteChange, which leads back here through changeEvent(). This
    // test ends that loop once the colour is in place.
    if (palette().color(QPalette::ButtonText) == primary)
        return;
    QPalette own = palette();
    own.setColor(QPalette::ButtonText, primary);
    setPalette(own);
}

QPushButton *textButton(QWidget *parent)
{
    return new TextButton(parent);
}

PlainLabel *addField(FormBody *body, QWidget *field)
{
    auto *label = new PlainLabel(body);
    label->setContentsMargins(0, kLabelGap, 0, kLabelToField);
    label->setBuddy(field);
    body->addWidget(label);
    body->addWidget(field);
    return label;
}

} // namespace kelvora
