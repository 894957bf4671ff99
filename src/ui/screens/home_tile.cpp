/*
 * Paints the cards and tiles of the home screen straight from the current theme. A HomeCard paints
 * only its ground and passes the text colour to its children through its palette, which has to be
 * set again whenever the tone or the palette changes. A HomeTile draws its icon, label and badge
 * itself; its size hints and its painting share labelRect and badgeWidth, so a change to the
 * layout belongs in those helpers. Its setters renew the accessible name and ask for a new layout
 * along with the repaint.
 */
#include "ui/screens/home_tile.h"

#include "ui/theme.h"
#include "ui/ui_resources.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

namespace kelvora {

namespace {

constexpr int kCardRadius = 12;
constexpr int kTilePadding = 16;
constexpr int kIconSize = 24;
constexpr int kIconGap = 16;
constexpr int kTileMinHeight = 64;
constexpr int kBadgeHeight = 24;
constexpr int kBadgePadding = 8;
constexpr int kFocusWidth = 2;

// textOf must cover the same tones, so that text and ground stay a matching pair. The surface tone
// leaves the switch for the last return; without a default label, a compiler can warn about a tone
// that was not added.
QColor groundOf(const Theme &theme, HomeCard::Tone tone)
{
    switch (tone) {
    case HomeCard::Tone::secondary:
        return theme.colours.secondaryContainer;
    case HomeCard::Tone::error:
        return theme.colours.errorContainer;
    case HomeCard::Tone::surface:
        break;
    }
    return theme.colours.surfaceContainer;
}

QColor textOf(const Theme &theme, HomeCard::Tone tone)
{
    switch (tone) {
    case HomeCard::Tone::secondary:
        return theme.colours.onSecondaryContainer;
    case HomeCard::Tone::error:
        return theme.colours.onErrorContainer;
    case HomeCard::Tone::surface:
        break;
    }
    return theme.colours.onSurface;
}

} // namespace

// The bundled icons are black on nothing: the colour is laid over what they cover.
QPixmap homeIcon(const QString &name, const QColor &colour, qreal ratio)
{
    // The image is made in device pixels: at a ratio of 1.5 it is 36 pixels wide, and
    // setDevicePixelRatio below makes it count as 24 again when drawn.
    const int side = qRound(kIconSize * ratio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(uiResource(name)).render(&painter);
    // SourceIn keeps the alpha already painted and takes the colour from the fill, so smooth edges
    // stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

HomeCard::HomeCard(Tone tone, QWidget *parent)
    : QWidget(parent)
    , _tone(tone)
{
    follow();
}

void HomeCard::setTone(Tone tone)
{
    if (tone == _tone)
        return;
    _tone = tone;
    // follow() changes the text colour only; the ground is read from _tone while painting and
    // needs the update().
    follow();
    update();
}

void HomeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(groundOf(themeOf(this), _tone));
    painter.drawRoundedRect(rect(), kCardRadius, kCardRadius);
}

void HomeCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The flag is set while follow() runs. Without it, the PaletteChange that setPalette sends
    // would call follow() again from inside itself.
    if (event->type() == QEvent::PaletteChange && !_following)
        follow();
}

void HomeCard::follow()
{
    // Setting the palette sends a PaletteChange of its own.
    _following = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textOf(themeOf(this), _tone));
    setPalette(palette);
    _following = false;
}

HomeTile::HomeTile(QString icon, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the policy says so; without this a wrapped label
    // would not make the tile taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Makes Qt repaint the tile when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
}

void HomeTile::setLabel(const QString &label)
{
    setText(label);
    updateName();
    updateGeometry();
    update();
}

void HomeTile::setBadge(int count)
{
    if (count == _badge)
        return;
    _badge = count;
    updateName();
    // A badge narrows the room for the label, which may then wrap onto another line and need a
    // taller tile.
    updateGeometry();
    update();
}

QString HomeTile::badgeText() const
{
    return _badge >= 1 ? QString::number(_badge) : QString();
}

// Measures with the same bold font that paintEvent uses for the count. The pill is never narrower
// than it is high: a text 6 wide gives max(24, 22) = 24, a circle, and one 20 wide gives 36.
int HomeTile::badgeWidth() const
{
    if (_badge < 1)
        return 0;
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    return std::max(kBadgeHeight, QFontMetrics(bold).horizontalAdvance(badgeText()) + 2 * kBadgePadding);
}

// The label starts at 16 + 24 + 16 = 56. In a tile 300 wide it gets 300 - 56 - 16 = 228 without a
// badge, and 300 - 56 - 56 = 188 with a badge 24 wide. The lower bound of 1 keeps the rectangle
// valid in a very narrow tile.
QRect HomeTile::labelRect(int width, int height) const
{
    const int left = kTilePadding + kIconSize + kIconGap;
    const int badge = badgeWidth();
    const int right = kTilePadding + (badge ? badge + kIconGap : 0);
    return QRect(left, 0, std::max(1, width - left - right), height);
}

int HomeTile::heightForWidth(int width) const
{
    const QFont label = themeOf(this).titleMedium.font(font());
    // The large height only gives the text room to wrap; the result comes from the measured text.
    // A text 48 high gives 48 + 32 = 80, while one 20 high gives 52 and is raised to 64.
    const QRect box = labelRect(width, 10000);
    const int textHeight = QFontMetrics(label).boundingRect(box, Qt::TextWordWrap, text()).height();
    return std::max(kTileMinHeight, textHeight + 2 * kTilePadding);
}

QSize HomeTile::sizeHint() const
{
    const QFont label = themeOf(this).titleMedium.font(font());
    const int textWidth = QFontMetrics(label).horizontalAdvance(text());
    const int width = kTilePadding * 2 + kIconSize + kIconGap + textWidth + (_badge ? badgeWidth() + kIconGap : 0);
    return { width, heightForWidth(width) };
}

QSize HomeTile::minimumSizeHint() const
{
    // Much narrower than sizeHint(), which fits the label on one line, so a layout may squeeze the
    // tile and let the label wrap.
    return { kTilePadding * 2 + kIconSize * 2, kTileMinHeight };
}

void HomeTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the focus pen, 1 pixel, falls outside the outline; the inset keeps it within the
    // widget.
    const QRectF ground = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = theme.colours.surfaceContainer;
    if (isDown())
        fill = theme.colours.secondaryContainer;
    else if (underMouse())
        fill = fill.darker(theme.isDark ? 80 : 104);
    painter.setPen(hasFocus() ? QPen(theme.colours.primary, kFocusWidth) : QPen(theme.colours.outlineVariant, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(ground, kCardRadius, kCardRadius);

    const int iconTop = (height() - kIconSize) / 2;
    painter.drawPixmap(kTilePadding, iconTop, homeIcon(_icon, theme.colours.primary, devicePixelRatioF()));

    painter.setFont(theme.titleMedium.font(font()));
    painter.setPen(theme.colours.onSurface);
    painter.drawText(labelRect(width(), height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());

    if (_badge >= 1) {
        const int badge = badgeWidth();
        const QRectF pill(width() - kTilePadding - badge, (height() - kBadgeHeight) / 2.0, badge, kBadgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colours.error);
        painter.drawRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        painter.setFont(bold);
        painter.setPen(theme.colours.onError);
        painter.drawText(pill, Qt::AlignCenter, badgeText());
    }
}

void HomeTile::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The sizes are measured from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void HomeTile::updateName()
{
    // The badge is only painted, so the count is added to the name for screen readers: "Checks,
    // 3".
    setAccessibleName(_badge >= 1 ? text() + QStringLiteral(", ") + badgeText() : text());
}

} // namespace kelvora
