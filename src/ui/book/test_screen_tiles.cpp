/*
 * Draws the options of a test, as selectable tiles while it is open and as marked rows in its
 * result. Both tile classes leave their text to PlainLabel children in a layout and paint only
 * what lies behind or beside it. RadioTile keeps the checking of QRadioButton but replaces its
 * size, hit area and painting, while AnswerTile gets its mark from an OptionMarkIcon child.
 * Colours are looked up at each paint, not stored.
 */
#include "ui/book/test_screen_tiles.h"

#include "ui/elements.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kelvora {

namespace {

constexpr int kTilePadding = 12;
constexpr int kTileGap = 12;
constexpr int kIndicator = 20;
constexpr qreal kRadius = 12;

} // namespace

RadioTile::RadioTile(const QString &text, QWidget *parent)
    : QRadioButton(parent)
    , _label(new PlainLabel)
{
    setCursor(Qt::PointingHandCursor);
    // The text is drawn by the label; the button keeps it too, for its accessible name.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setFocusPolicy(Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    // The left margin is 12 + 20 + 12 = 44, which keeps the text clear of the indicator that
    // paintEvent draws from x 12 to 32. Both places must go on using the same constants.
    row->setContentsMargins(kTilePadding + kIndicator + kTileGap, kTilePadding, kTilePadding, kTilePadding);
    row->addWidget(_label);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setOption(text);
}

void RadioTile::setOption(const QString &text)
{
    // Both copies change together, or the accessible name would differ from the text drawn.
    setText(text);
    _label->setText(text);
}

QSize RadioTile::sizeHint() const
{
    // Passes over the hint of QRadioButton, which measures the button's own text without wrapping;
    // the QWidget version asks the layout that holds the label.
    return QWidget::sizeHint();
}

QSize RadioTile::minimumSizeHint() const
{
    return QWidget::minimumSizeHint();
}

bool RadioTile::hitButton(const QPoint &position) const
{
    // The base class goes by the style's area for the indicator and text; here a press on the
    // padding counts too.
    return rect().contains(position);
}

void RadioTile::paintEvent(QPaintEvent *)
{
    const ThemeColours &c = themeOf(this).colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool checked = isChecked();
    const bool live = isEnabled();
    // Half of the border lies outside its path, so an inset of 1 keeps the 2 wide border of a
    // checked tile within the widget.
    const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(checked && live ? c.primary : c.outlineVariant, checked ? 2 : 1));
    painter.setBrush(checked ? (live ? c.secondaryContainer : withOpacity(c.onSurface, 0.08)) : c.fieldGround);
    painter.drawRoundedRect(tile, kRadius, kRadius);
    if (hasFocus()) {
        painter.setPen(QPen(c.primary, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 3 further in, and its corner radius drops from 12 to 9 to stay parallel
        // with the border.
        painter.drawRoundedRect(tile.adjusted(3, 3, -3, -3), kRadius - 3, kRadius - 3);
    }
    if (underMouse() && live && !checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.onSurface, 0.05));
        painter.drawRoundedRect(tile, kRadius, kRadius);
    }

    // The indicator, in line with the first line of the text.
    const QColor ring = live ? (checked ? c.primary : c.onSurfaceVariant) : withOpacity(c.onSurface, 0.38);
    // Half a line height below the padding is the middle of the first line, however many lines
    // follow. With a line height of 16 the centre is at y 12 + 8 = 20.
    const qreal firstLine = kTilePadding + QFontMetricsF(_label->font()).height() / 2;
    const QPointF centre(kTilePadding + kIndicator / 2.0, firstLine);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, kIndicator / 2.0 - 1, kIndicator / 2.0 - 1);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ring);
        painter.drawEllipse(centre, kIndicator / 4.0, kIndicator / 4.0);
    }
}

OptionMarkIcon::OptionMarkIcon(OptionMark mark, QWidget *parent)
    : QWidget(parent)
    , _mark(mark)
{
    // The tick and the cross are drawn at coordinates meant for 20 by 20, so the icon must not
    // stretch with its layout.
    setFixedSize(sizeHint());
}

void OptionMarkIcon::paintEvent(QPaintEvent *)
{
    const ThemeColours &c = themeOf(this).colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    switch (_mark) {
    case OptionMark::right: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.primary);
        painter.drawEllipse(circle);
        QPainterPath tick;
        tick.moveTo(5.5, 10.5);
        tick.lineTo(8.5, 13.5);
        tick.lineTo(14.5, 7);
        painter.setPen(QPen(c.onPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
        break;
    }
    case OptionMark::wrongChoice:
        painter.setPen(QPen(c.error, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5, 5), QPointF(15, 15));
        painter.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    case OptionMark::other:
        painter.setPen(QPen(c.outline, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        break;
    }
}

AnswerTile::AnswerTile(const ShownOption &option, const QStringList &notes, QWidget *parent)
    : QWidget(parent)
    , _option(option)
    , _text(new PlainLabel(option.text))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding, 8, kTilePadding, 8);
    row->setSpacing(kTileGap);
    auto *icon = new OptionMarkIcon(option.mark);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The column and its labels have no parent yet; addLayout at the end hands them to this tile.
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(_text);
    const QFont small = themeOf(this).labelSmall.font(font());
    for (const QString &note : notes) {
        auto *line = new PlainLabel(note);
        line->setFont(small);
        column->addWidget(line);
        _notes << line;
    }
    row->addLayout(column, 1);
}

QStringList AnswerTile::notes() const
{
    QStringList texts;
    for (const PlainLabel *note : _notes)
        texts << note->text();
    return texts;
}

void AnswerTile::paintEvent(QPaintEvent *)
{
    // Options neither right nor chosen get no ground. Below, right is tested first, so the error
    // tint is left to a wrong choice.
    if (!_option.right && !_option.chosen)
        return;
    const ThemeColours &c = themeOf(this).colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_option.right ? withOpacity(c.primaryContainer, 0.6) : withOpacity(c.errorContainer, 0.6));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace kelvora
