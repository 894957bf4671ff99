/*
 * Draws and sizes the shared widgets of the form-like screens and turns times and signing codes
 * into display text. FilledButton measures and paints its own label, so one font, one padding and
 * one set of flags serve both. BusyButton wraps it: each setter stores its value and calls
 * refresh(), which passes label, action and busy state on to the button and to the Spinner lying
 * on it. The spinner's timer follows its show and hide events, so making it visible is enough to
 * turn it. ErrorText builds on PlainLabel and decides when a changed error is announced.
 */
#include "ui/elements.h"

#include "l10n/app_localizations.h"
#include "ui/accessible.h"
#include "ui/theme.h"
#include "ui/ui_resources.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {
constexpr int kColumnWidth = 420;
constexpr int kBodyMargin = 24;
constexpr int kButtonGap = 16;
constexpr int kErrorGap = 12;
constexpr int kLogoGap = 24;
constexpr int kSpinnerStepMs = 40;
constexpr int kButtonHeight = 40;
constexpr int kButtonPadding = 24;
constexpr int kButtonLinePadding = 10;
// Used both to measure and to paint the button's label. If the two differed, a wrapped text could
// need more lines than heightForWidth() counted.
constexpr Qt::Alignment kLabelFlags = Qt::AlignCenter;
} // namespace

PlainLabel::PlainLabel(QWidget *parent)
    : PlainLabel(QString(), parent)
{ }

PlainLabel::PlainLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    // The format is fixed before the text goes in: QLabel's default guesses, and would take a text
    // that looks like markup for HTML.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(true);
    setText(text);
}

FormBody::FormBody(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kColumnWidth);
    _column = new QVBoxLayout(columnWidget);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // Equal stretches above and below keep a short form in the middle of the height.
    _column->addStretch();
    _column->addStretch();
    row->addStretch();
    // The column has the only stretch factor, so it takes the width first, up to its maximum; what
    // is left goes to the two sides in equal parts. A viewport of 1000 leaves 952 inside the
    // margins: 420 for the column, 266 on each side.
    row->addWidget(columnWidget, 1);
    row->addStretch();
    setWidget(content);
}

void FormBody::alignTop()
{
    // takeAt() hands the item over to the caller, hence the delete. Once a child stands first
    // there is no spacer at index 0 and nothing is removed. The bottom stretch must stay, since
    // addWidget() inserts in front of the last item.
    if (QLayoutItem *top = _column->itemAt(0); top && top->spacerItem())
        delete _column->takeAt(0);
}

void FormBody::addWidget(QWidget *child)
{
    // Between the two stretches.
    _column->insertWidget(_column->count() - 1, child);
}

FilledButton::FilledButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent)
{
    installAccessibleFactory();
    setCursor(Qt::PointingHandCursor);
    // Preferred, not fixed, in height: a layout would hold a fixed one at its one-line height.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout does not ask heightForWidth(), and a wrapped label would be cut
    // at one line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The font is worked out anew on each call and not set on the widget, so the size methods and
// paintEvent() must all get it here to agree.
QFont FilledButton::labelFont() const
{
    return themeOf(this).titleSmall.font(font());
}

QSize FilledButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    return { metrics.horizontalAdvance(text()) + 2 * kButtonPadding, kButtonHeight };
}

QSize FilledButton::minimumSizeHint() const
{
    // The longest word, so that wrapping never has to cut one.
    const QFontMetrics metrics(labelFont());
    int widest = 0;
    for (const QString &word : text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return { std::max(kButtonHeight, widest + 2 * kButtonPadding), kButtonHeight };
}

int FilledButton::heightForWidth(int width) const
{
    const QFontMetrics metrics(labelFont());
    // The rectangle is 65536 high so that only the width limits the text, and at least 1 wide, as
    // a width below twice the padding would turn negative. Three lines of 20 give 60 + 20 = 80; a
    // single one gives 40, the minimum.
    const QRect lines = metrics.boundingRect(QRect(0, 0, std::max(1, width - 2 * kButtonPadding), 1 << 16),
                                             kLabelFlags | Qt::TextWordWrap, text());
    return std::max(kButtonHeight, lines.height() + 2 * kButtonLinePadding);
}

void FilledButton::setBusy(bool busy)
{
    _busy = busy;
    update();
}

bool FilledButton::hitButton(const QPoint &position) const
{
    // Refuses the mouse while busy without disabling the button, which would cost it the focus.
    return !_busy && QPushButton::hitButton(position);
}

void FilledButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const bool live = isEnabled() && !_busy;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = live ? theme.colours.primary : withOpacity(theme.colours.onSurface, 0.12);
    if (live && isDown())
        ground = ground.lighter(112);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Round ends on one line; a wrapped label keeps the corners of a one-line button.
    const qreal radius = std::min(pill.height(), qreal(kButtonHeight)) / 2;
    painter.drawRoundedRect(pill, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(live ? theme.colours.onPrimary : theme.colours.primary, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset and radius shrink by the same 3, so the focus ring runs parallel to the pill's
        // edge.
        painter.drawRoundedRect(pill.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
    // The label stays out while busy because BusyButton's spinner takes its place; text() is kept,
    // so the size does not jump.
    if (_busy)
        return;
    painter.setFont(labelFont());
    painter.setPen(live ? theme.colours.onPrimary : withOpacity(theme.colours.onSurface, 0.38));
    painter.drawText(rect().adjusted(kButtonPadding, kButtonLinePadding, -kButtonPadding, -kButtonLinePadding),
                     kLabelFlags | Qt::TextWordWrap, text());
}

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
{
    installAccessibleFactory();
    setFixedSize(20, 20);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On a filled button the spinner turns in the label's colour.
    const Theme &theme = themeOf(this);
    QPen pen(qobject_cast<FilledButton *>(parentWidget()) ? theme.colours.onSurfaceVariant : theme.colours.primary,
             2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes growing
    // angles turn clockwise. The arc spans 270 degrees, and the open quarter makes the turning
    // visible.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *)
{
    // A show event can come again while the timer runs, as when a minimised window returns. A
    // second timer would overwrite the first one's id, and hideEvent() could then no longer stop
    // it.
    if (!_timer)
        _timer = startTimer(kSpinnerStepMs);
}

void Spinner::hideEvent(QHideEvent *)
{
    if (_timer)
        killTimer(_timer);
    _timer = 0;
}

void Spinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _timer)
        return;
    // Twelve steps of 30 degrees make a full turn, about half a second at 40 ms each.
    _angle = (_angle + 30) % 360;
    QWidget::update();
}

BusyButton::BusyButton(const QString &label, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _action(std::move(action))
    , _button(new FilledButton)
    , _spinner(new Spinner)
{
    // Placed by hand, not by a layout: a layout inside the button would answer for its height,
    // and a wrapped label would no longer make it taller.
    _spinner->setParent(_button);
    _button->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kButtonGap, 0, 0);
    layout->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        // The keyboard does not go through hitButton(), so a press by key while busy is stopped
        // here.
        if (!_busy && _action)
            _action();
    });
    refresh();
}

bool BusyButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _button && event->type() == QEvent::Resize) {
        // In a button of 200 by 40 the spinner of 20 by 20 lands at (90, 10). The event is still
        // passed on afterwards, so the button handles its own resize.
        QRect centred(QPoint(), _spinner->size());
        centred.moveCenter(_button->rect().center());
        _spinner->setGeometry(centred);
    }
    return QWidget::eventFilter(watched, event);
}

void BusyButton::setLabel(const QString &label)
{
    _label = label;
    refresh();
}

void BusyButton::setAction(std::function<void()> action)
{
    _action = std::move(action);
    refresh();
}

void BusyButton::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void BusyButton::refresh()
{
    // Busy is not disabled: a disabled button would hand its focus to the next control.
    _button->setText(_label);
    _button->setBusy(_busy);
    // An empty function counts as no action. This is independent of busy, so a busy button with an
    // action stays enabled.
    _button->setEnabled(bool(_action));
    _button->setAccessibleName(_label);
    _spinner->setAccessibleName(_label);
    _spinner->setVisible(_busy);
}

ErrorText::ErrorText(const QString &text, QWidget *parent)
    : PlainLabel(text, parent)
{
    setForegroundRole(QPalette::BrightText);
    setContentsMargins(0, kErrorGap, 0, 0);
}

void ErrorText::showError(const QString &text)
{
    // Worked out before the text is replaced, since afterwards there is nothing to compare with.
    // The same error is announced again if the line was hidden in between, but not while it is
    // still showing.
    const bool changed = text != this->text() || isHidden();
    setText(text);
    setVisible(!text.isEmpty());
    if (changed && !text.isEmpty())
        announceAlert(this);
}

BrandLogo::BrandLogo(int width, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("brandLogo"));
    setAlignment(Qt::AlignCenter);
    setContentsMargins(0, 0, 0, kLogoGap);
    QSvgRenderer renderer(uiResource(QStringLiteral("assets/brand/logo.svg")));
    const QSizeF natural = renderer.defaultSize();
    // Keeps the picture's proportions: 400 by 100 at width 200 gives a height of 50. A picture
    // without a width falls back to a square, which also avoids a division by zero.
    const int height = natural.width() > 0 ? qRound(width * natural.height() / natural.width()) : width;
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(width, height) * ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so that the renderer fills all device pixels. At ratio 2 a logo of 200
    // by 50 is drawn as 400 by 100 and then shown at its logical size.
    picture.setDevicePixelRatio(ratio);
    setPixmap(picture);
    setAccessibleName(QStringLiteral("Kelvora"));
}

QString clockTime(const QDateTime &at)
{
    const QTime time = at.toLocalTime().time();
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString formatTime(const QLocale &locale, qint64 atSeconds, qint64 nowSeconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(atSeconds).toLocalTime();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSeconds).toLocalTime();
    // Calendar days are compared, not elapsed time: an entry from 23:50 seen at 00:10 gets its
    // date although only 20 minutes have passed.
    const bool sameDay = at.date() == now.date();
    return locale.toString(at, sameDay ? QStringLiteral("HH:mm") : QStringLiteral("d.M.yyyy HH:mm"));
}

QString formatTime(const QWidget *context, qint64 atSeconds, qint64 nowSeconds)
{
    // Without a widget the application's default locale decides.
    return formatTime(context ? context->locale() : QLocale(), atSeconds, nowSeconds);
}

QString methodLabel(const AppLocalizations &l10n, QStringView code)
{
    // Both card codes share a label on purpose of display: the reader sees no difference between
    // them. The comparison below is exact, including case.
    static const struct
    {
        QLatin1String code;
        TextPair label;
    } methods[] = {
        { QLatin1String("offline_pin"), { QStringLiteral("Ühenduseta (PIN)"), QStringLiteral("Offline (PIN)") } },
        { QLatin1String("offline_qr"), { QStringLiteral("Ühenduseta (QR)"), QStringLiteral("Offline (QR)") } },
        { QLatin1String("offline_device"),
          { QStringLiteral("Ühenduseta (seade)"), QStringLiteral("Offline (device)") } },
        { QLatin1String("password"), { QStringLiteral("Parool"), QStringLiteral("Password") } },
        { QLatin1String("card"), { QStringLiteral("ID-kaart"), QStringLiteral("ID card") } },
        { QLatin1String("card_no_pin"), { QStringLiteral("ID-kaart"), QStringLiteral("ID card") } },
    };
    for (const auto &method : methods) {
        if (code == method.code)
            return method.label.in(l10n);
    }
    return {};
}

} // namespace kelvora
