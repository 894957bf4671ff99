/*
 * Draws a clickable header above an indented list of children and opens or closes that list. A
 * click flips the tile's own flag through setExpanded, which updates the arrow, runs the stored
 * fill when opening and then shows or hides the list. The header's checked state only mirrors that
 * flag. Closing hides the list but keeps its widgets, so the next fill finds them again.
 */
#include "ui/expandable_tile.h"

#include "ui/elements.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace kelvora {

ExpandableTileHeader::ExpandableTileHeader(QWidget *parent)
    : QAbstractButton(parent)
    , _title(new PlainLabel(this))
    , _subtitle(new PlainLabel(this))
    , _arrow(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    row->addWidget(_arrow, 0, Qt::AlignVCenter);
    // The labels let mouse events through, so a press on the text or the arrow lands on the button
    // itself.
    for (QWidget *child : { static_cast<QWidget *>(_title), static_cast<QWidget *>(_subtitle),
                            static_cast<QWidget *>(_arrow) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = _title->font();
    font.setWeight(QFont::DemiBold);
    _title->setFont(font);
    _subtitle->hide();
    setExpanded(false);
}

void ExpandableTileHeader::setTexts(const QString &title, const QString &subtitle)
{
    _title->setText(title);
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    // "Engine" with "3 items" is read as "Engine, 3 items"; without a subtitle no comma trails.
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    updateGeometry();
}

void ExpandableTileHeader::setExpanded(bool expanded)
{
    _arrow->setText(expanded ? QStringLiteral("▴") : QStringLiteral("▾"));
    // setChecked has no effect on a button that is not checkable, so this must come first.
    setCheckable(true);
    setChecked(expanded);
}

int ExpandableTileHeader::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize ExpandableTileHeader::sizeHint() const { return layout()->totalSizeHint(); }

void ExpandableTileHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Theme &theme = themeOf(this);
    if (underMouse() || isDown())
        painter.fillRect(rect(), withOpacity(theme.colours.onSurface, 0.06));
    if (hasFocus()) {
        painter.setPen(QPen(theme.colours.primary, 2));
        // The pen is 2 wide and centred on its path, so insetting by 1 keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

ExpandableTile::ExpandableTile(const QString &key, bool expanded, QWidget *parent)
    : QWidget(parent)
    , _expanded(expanded)
    , _header(new ExpandableTileHeader(this))
    , _children(new KeyedList(this))
{
    _header->setObjectName(key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    auto *indent = new QHBoxLayout();
    indent->setContentsMargins(16, 0, 0, 0);
    indent->addWidget(_children);
    column->addLayout(indent);
    _children->setSpacing(0);
    _children->setVisible(expanded);
    _header->setExpanded(expanded);
    connect(_header, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
}

void ExpandableTile::setTexts(const QString &title, const QString &subtitle) { _header->setTexts(title, subtitle); }

void ExpandableTile::setFill(Fill fill)
{
    _fill = std::move(fill);
    if (_expanded)
        _fillNow();
}

void ExpandableTile::setExpanded(bool expanded)
{
    _expanded = expanded;
    _header->setExpanded(expanded);
    // Filled before it is shown, so the list appears with its rows. Calling this on a tile already
    // open runs the fill again.
    if (expanded)
        _fillNow();
    _children->setVisible(expanded);
}

void ExpandableTile::_fillNow()
{
    // Calling an empty std::function throws, so a tile opened before setFill just shows an empty
    // list.
    if (_fill)
        _fill(*_children);
}

} // namespace kelvora
