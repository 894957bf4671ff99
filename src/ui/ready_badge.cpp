/*
 * Turns a task's readiness into a line of text and a look, and shows both in a row of icon and
 * label. readyLine and look are static in nature, depending only on their arguments; follow()
 * applies them to the child widgets. It runs once on construction and again when the locale, font
 * or palette changes, so text, weight and tint are derived afresh each time.
 */
#include "ui/ready_badge.h"

#include "l10n/app_localizations.h"
#include "ui/accessible.h"
#include "ui/elements.h"
#include "ui/theme.h"
#include "ui/ui_resources.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSvgRenderer>
#include <QtMath>

namespace kelvora {

namespace {

constexpr QRgb kReachedColour = 0xFF0F766E;
// The same teal, light enough for text on the dark surface (the one above gives 3.4:1 there).
constexpr QRgb kReachedColourDark = 0xFF2DD4BF;
constexpr int kIconSize = 18;
constexpr int kIconGap = 6;

QString number(std::int64_t value)
{
    return QString::number(static_cast<qlonglong>(value));
}

// The bundled icons are drawn in black on white or on nothing: how dark a pixel is says how much
// of the colour it takes, so a white tick inside a filled circle lets the ground show through.
QPixmap tintedIcon(const QString &name, const QColor &colour, qreal ratio)
{
    // The image is made in device pixels: at a ratio of 1.5 the side is 27, and the ratio set on
    // the pixmap below brings it back to 18 in layout.
    const int side = qRound(kIconSize * ratio);
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and rewritten directly.
        QPainter painter(&image);
        QSvgRenderer(uiResource(name)).render(&painter);
    }
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = line[x];
            // Opaque black gives 255 * 255 / 255 = 255, full colour; opaque white gives 0; black
            // at alpha 128 gives 128. The pixel's own colour is then dropped and only this
            // coverage stays, as alpha.
            const int coverage = qAlpha(pixel) * (255 - qGray(pixel)) / 255;
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(), coverage * colour.alpha() / 255);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Wraps only when the row is too narrow for the whole line: a word-wrapping QLabel alone asks
// for a width of its own choosing and breaks short lines.
class LineLabel : public PlainLabel
{
public:
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // Rounded up with one pixel to spare, so that a fraction lost in layout does not wrap the
        // last word: a text 120.3 wide asks for 122 plus margins.
        const int line = qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 1;
        const int width = line + margins.left() + margins.right() + 2 * margin();
        return { width, heightForWidth(width) };
    }
};

} // namespace

QString readyLine(const AppLocalizations &l10n, const TaskReady &ready)
{
    // The two open states return their sentence alone, without score or day. A passed test prefers
    // the score, which needs both numbers, and falls back to the percentage: "Test passed · best
    // round 80 %". Without either, only the day may follow.
    QStringList parts;
    switch (ready.readiness) {
    case Readiness::testPassed:
        parts << TextPair { QStringLiteral("Test sooritatud"), QStringLiteral("Test passed") }.in(l10n);
        if (ready.score && ready.total)
            parts << number(*ready.score) + QStringLiteral(" / ") + number(*ready.total);
        else if (ready.pct)
            parts << TextPair { QStringLiteral("parim voor %1 %"), QStringLiteral("best round %1 %") }.in(l10n).arg(
                number(*ready.pct));
        break;
    case Readiness::testOpen:
        return TextPair { QStringLiteral("Test pole veel sooritatud"), QStringLiteral("Test not passed yet") }.in(l10n);
    case Readiness::markedDone:
        parts << TextPair { QStringLiteral("Kadett märkis tehtuks"), QStringLiteral("Marked done by the cadet") }.in(
            l10n);
        break;
    case Readiness::notDone:
        return TextPair { QStringLiteral("Pole veel tehtud"), QStringLiteral("Not done yet") }.in(l10n);
    }
    if (ready.day)
        parts << QString::fromStdString(*ready.day);
    return parts.join(QStringLiteral(" · "));
}

ReadyLook ReadyBadge::look(const Theme &theme, Readiness readiness)
{
    const QColor reached = QColor::fromRgba(theme.isDark ? kReachedColourDark : kReachedColour);
    // notDone leaves the switch for the return below, which a value outside the enumeration would
    // reach as well.
    switch (readiness) {
    case Readiness::testPassed:
        return { QStringLiteral("icons/test_passed.svg"), reached, 600 };
    case Readiness::testOpen:
        return { QStringLiteral("icons/test_open.svg"), theme.colours.error, 400 };
    case Readiness::markedDone:
        return { QStringLiteral("icons/marked_done.svg"), reached, 600 };
    case Readiness::notDone:
        break;
    }
    return { QStringLiteral("icons/not_done.svg"), theme.colours.outline, 400 };
}

ReadyBadge::ReadyBadge(const TaskReady &ready, QWidget *parent)
    : QWidget(parent)
    , _ready(ready)
    , _icon(new QLabel)
    , _text(new LineLabel)
{
    installAccessibleFactory();
    // Maximum makes the size hint the upper limit: the badge does not stretch, but may shrink, and
    // the text wraps then.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kIconGap);
    _icon->setFixedSize(kIconSize, kIconSize);
    // Aligned to the top, the icon stays beside the first line when the text wraps.
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
    follow();
}

void ReadyBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // follow() sets font and palette on the label, not on the badge, so it does not bring these
    // events back here.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::PaletteChange)
        follow();
}

void ReadyBadge::follow()
{
    const Theme &theme = themeOf(this);
    const ReadyLook look = ReadyBadge::look(theme, _ready.readiness);
    const QString line = readyLine(AppLocalizations::of(this), _ready);
    _text->setText(line);
    QFont font = theme.bodyMedium.font(this->font());
    font.setWeight(QFont::Weight(look.weight));
    _text->setFont(font);
    // Starts from the label's present palette so that only the text colour differs.
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, look.colour);
    _text->setPalette(palette);
    _icon->setPixmap(tintedIcon(look.icon, look.colour, devicePixelRatioF()));
    // The badge itself carries the whole line as its name, since the icon has no text of its own.
    setAccessibleName(line);
}

} // namespace kelvora
