/*
 * Small widgets draw the parts of the task screen from finished texts: each takes its value
 * through a setter and holds no rules about tasks. MaterialView turns one TaskMaterial into a list
 * of keys and lets KeyedList match widgets to them, so calling setMaterial again updates the
 * column instead of building it anew. Colours and fonts come from the theme or the palette, and
 * icons follow the foreground role of their widget. A click on a link tile is the one action that
 * leaves this code, through the link opener of the application's services.
 */
#include "ui/book/task_tiles.h"

#include "app/app_state.h"
#include "ui/book/task_picture.h"
#include "ui/book/test_screen_tiles.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_icons.h"
#include "ui/keyed_list.h"
#include "ui/links.h"
#include "ui/markup.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The drawing coordinates in TaskIcon::paintEvent and the size hints in the class assume a side of
// 20, so changing this number alone would leave the drawings at their old size.
constexpr int kIconSide = 20;
constexpr int kTilePadding = 12;
constexpr int kChipHeight = 26;
constexpr int kChipPadding = 12;

// Measuring and painting both take the font from here; if they differed, the text would no longer
// fit the pill computed for it.
QFont chipFont(const Theme &theme, const QFont &base)
{
    return theme.labelSmall.font(base);
}

} // namespace

TaskIcon::TaskIcon(TaskIconKind kind, QWidget *parent)
    : QWidget(parent)
    , _kind(kind)
{
    setFixedSize(kIconSide, kIconSide);
}

void TaskIcon::paintEvent(QPaintEvent *)
{
    // The role decides the colour, so an owner recolours an icon with setForegroundRole, as
    // MaterialLinkTile does with Highlight.
    const QColor colour = palette().color(foregroundRole());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (_kind) {
    case TaskIconKind::info:
        painter.drawEllipse(QRectF(2, 2, 16, 16));
        painter.drawLine(QPointF(10, 9), QPointF(10, 14.5));
        // The dot is filled without a pen: half of the 1.8 pen would add 0.9 to its radius of 1.2
        // and nearly double it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(10, 6.2), 1.2, 1.2);
        break;
    case TaskIconKind::video:
        // The pixel ratio goes along because 20 logical pixels are 40 device pixels on a screen
        // with a ratio of 2.
        painter.drawPixmap(QRect(0, 0, kIconSide, kIconSide),
                           evidenceIcon(QStringLiteral("icons/video_camera.svg"), colour, kIconSide, devicePixelRatioF()));
        break;
    case TaskIconKind::link: {
        // Two links of a chain, slanted.
        painter.translate(10, 10);
        // The origin now lies in the centre of the icon. The outer ends reach 9 from it, and half
        // the pen makes that 9.9, just inside the half side of 10.
        painter.rotate(-45);
        painter.drawRoundedRect(QRectF(-9, -3.5, 10, 7), 3.5, 3.5);
        painter.drawRoundedRect(QRectF(-1, -3.5, 10, 7), 3.5, 3.5);
        break;
    }
    case TaskIconKind::openExternal: {
        // The box stays open at its upper right corner, where the arrow leaves it.
        QPainterPath box;
        box.moveTo(9, 4);
        box.lineTo(4, 4);
        box.lineTo(4, 16);
        box.lineTo(16, 16);
        box.lineTo(16, 11);
        painter.drawPath(box);
        painter.drawLine(QPointF(9, 11), QPointF(16, 4));
        painter.drawLine(QPointF(11.5, 4), QPointF(16, 4));
        painter.drawLine(QPointF(16, 4), QPointF(16, 8.5));
        break;
    }
    }
}

TaskTypeChip::TaskTypeChip(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TaskTypeChip::setText(const QString &text)
{
    _text = text;
    setAccessibleName(text);
    // The width follows the text, so the layout must ask for the size again; update() also covers
    // a new text of the same width, which would cause no resize.
    updateGeometry();
    update();
}

QSize TaskTypeChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(themeOf(this), font()));
    // A text 100 px wide gives a chip of 124. A font height of 16 gives 24 and is raised to 26,
    // while a height of 20 gives 28.
    return { metrics.horizontalAdvance(_text) + 2 * kChipPadding, std::max(kChipHeight, metrics.height() + 8) };
}

void TaskTypeChip::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline wholly inside the widget, which would otherwise
    // cut off its outer half.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(theme.colours.outlineVariant, 1));
    painter.setBrush(theme.colours.secondaryContainer);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(chipFont(theme, font()));
    painter.setPen(theme.colours.onSecondaryContainer);
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

PassLine::PassLine(QWidget *parent)
    : QWidget(parent)
    , _yes(new OptionMarkIcon(OptionMark::right, this))
    , _no(new OptionMarkIcon(OptionMark::other, this))
    , _label(new PlainLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(_yes, 0, Qt::AlignTop);
    row->addWidget(_no, 0, Qt::AlignTop);
    row->addWidget(_label, 1);
    // This matches the initial _passed of false, so the line is consistent even before the first
    // setPass.
    _yes->hide();
}

void PassLine::setPass(const PassText &pass)
{
    _passed = pass.passed;
    // Both icons exist from the start and exactly one is shown, so a change of state only switches
    // visibility.
    _yes->setVisible(pass.passed);
    _no->setVisible(!pass.passed);
    _label->setText(pass.text);
}

MaterialLinkTile::MaterialLinkTile(AppState &state, bool video, QWidget *parent)
    : QAbstractButton(parent)
    , _state(state)
    , _title(new PlainLabel(this))
    , _subtitle(new PlainLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapped titles make the height depend on the width; without this flag a parent layout would
    // not ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding);
    row->setSpacing(12);
    auto *icon = new TaskIcon(video ? TaskIconKind::video : TaskIconKind::link, this);
    icon->setForegroundRole(QPalette::Highlight);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title->setFont(themeOf(this).titleSmall.font(font()));
    _subtitle->setFont(themeOf(this).bodySmall.font(font()));
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    row->addWidget(new TaskIcon(TaskIconKind::openExternal, this), 0, Qt::AlignVCenter);
    // The labels and icons would otherwise be the targets of the mouse in place of the button.
    // This runs after the last child is added, since a child created later would not be covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, &MaterialLinkTile::_open);
}

void MaterialLinkTile::setTile(const MaterialTile &tile)
{
    _tile = tile;
    _title->setText(tile.title);
    // The lines stand below each other on the screen, while the accessible description below reads
    // them as one comma-separated phrase.
    _subtitle->setText(tile.subtitle.join(QLatin1Char('\n')));
    setAccessibleName(tile.title);
    setAccessibleDescription(tile.subtitle.join(QStringLiteral(", ")));
    updateGeometry();
}

QSize MaterialLinkTile::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The height belongs to the preferred width, so the two numbers of the hint fit together.
    return { hint.width(), heightForWidth(hint.width()) };
}

QSize MaterialLinkTile::minimumSizeHint() const
{
    // Only the width has a real minimum; the height is left to heightForWidth.
    return { layout()->minimumSize().width(), 0 };
}

int MaterialLinkTile::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height();
}

void MaterialLinkTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = theme.colours.surfaceContainer;
    if (isDown())
        ground = theme.colours.surfaceVariant;
    else if (underMouse())
        ground = ground.darker(theme.isDark ? 80 : 104);
    painter.setPen(hasFocus() ? QPen(theme.colours.primary, 2) : QPen(theme.colours.outlineVariant, 1));
    painter.setBrush(ground);
    // The inset of 1 is half the 2 px focus outline, so the thicker line is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

void MaterialLinkTile::_open()
{
    // The click does not wait for the result: a QCoro task starts when called and goes on after
    // its Task object is gone.
    QCoro::Task<void> opening = openLink(this, _state.services().links, _tile.url);
    // openLink reports itself and never throws.
}

AttemptTile::AttemptTile(QWidget *parent)
    : QWidget(parent)
    , _title(new PlainLabel(this))
    , _subtitle(new PlainLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    _subtitle->setFont(themeOf(this).bodySmall.font(font()));
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_title);
    column->addWidget(_subtitle);
}

void AttemptTile::setAttempt(const AttemptText &attempt)
{
    _title->setText(attempt.title);
    _subtitle->setText(attempt.subtitle);
}

MaterialView::MaterialView(AppState &state, const QString &name, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _name(name)
    , _items(new KeyedList(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _items->setSpacing(12);
    column->addWidget(_items);
}

void MaterialView::setMaterial(const TaskMaterial &material)
{
    QStringList keys;
    if (!material.text.isEmpty())
        keys << QStringLiteral("%1-text").arg(_name);
    for (std::size_t i = 0; i < material.pictures.size(); ++i)
        keys << QStringLiteral("%1-picture-%2").arg(_name).arg(i);
    // The index counts through all tiles, not per kind: for "ship", a video followed by a link
    // gives ship-video-0 and ship-link-1. The kind is part of the key because a tile's icon is
    // fixed when it is made, so a place that changes from video to link needs a new widget.
    for (std::size_t i = 0; i < material.tiles.size(); ++i)
        keys << QStringLiteral("%1-%2-%3").arg(_name, material.tiles[i].video ? QStringLiteral("video") : QStringLiteral("link")).arg(i);
    // Only the part after the last dash is read, so a dash in the name does no harm here.
    const auto indexOf = [](const QString &key) { return key.section(QLatin1Char('-'), -1).toULongLong(); };
    // Both functions refer to material and indexOf by reference, so they may run only during this
    // call.
    _items->reconcile(
        keys,
        [this, &material, &indexOf](const QString &key) -> QWidget * {
            QWidget *made = nullptr;
            if (key.endsWith(QStringLiteral("-text")))
                made = new MarkupView(QString());
            else if (key.contains(QStringLiteral("-picture-")))
                made = new TaskPicture(_state);
            else
                made = new MaterialLinkTile(_state, material.tiles[indexOf(key)].video);
            made->setObjectName(key);
            return made;
        },
        [&material, &indexOf](QWidget *widget, const QString &key) {
            if (auto *markup = qobject_cast<MarkupView *>(widget)) {
                // The text key says nothing of the content, so the comparison is what tells an
                // unchanged text from a new one.
                if (markup->markup() != material.text)
                    markup->setMarkup(material.text);
            } else if (auto *picture = qobject_cast<TaskPicture *>(widget)) {
                picture->setPicture(material.pictures[indexOf(key)]);
            } else if (auto *tile = qobject_cast<MaterialLinkTile *>(widget)) {
                tile->setTile(material.tiles[indexOf(key)]);
            }
        });
}

} // namespace kelvora
