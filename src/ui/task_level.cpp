/*
 * Maps a level string to its label and colours, and draws it as a chip. The TaskLevel functions
 * are plain lookups that return nullopt where a level has no value of that sort, and the callers
 * choose the fallback. LevelChip builds on them: the label decides whether the chip is visible and
 * how large it is, and the colours are worked out from the current theme at each paint. Changes of
 * language, font or palette all pass through follow().
 */
#include "ui/task_level.h"

#include "l10n/app_localizations.h"
#include "ui/accessible.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>

namespace kelvora {

namespace {

constexpr QRgb kStrongLight = 0xFFC2410C;
constexpr QRgb kStrongDark = 0xFFF5A524;
constexpr QRgb kTankerLight = 0xFF6D28D9;
constexpr QRgb kTankerDark = 0xFFC4B5FD;
// Serves the row's ground in the light theme only; in the dark theme ground and edge share
// kStrongDark.
constexpr QRgb kCompulsoryGroundLight = 0xFFEA580C;
// The strong edge colour is too light for small text on its own tint (4:1); the chip's text
// takes a darker shade of the same orange.
constexpr QRgb kStrongTextLight = 0xFF9A3412;
constexpr int kChipPaddingX = 8;
constexpr int kChipPaddingY = 2;

bool isStrong(QStringView level)
{
    return level == QLatin1String("compulsory") || level == QLatin1String("second_compulsory")
        || level == QLatin1String("tanker");
}

// Shared by sizeHint and paintEvent, so that the text is measured in the font it is painted in.
QFont chipFont(const Theme &theme, const QFont &base)
{
    return theme.labelSmall.font(base);
}

} // namespace

// The match is exact and case-sensitive, and an empty or unknown level gives nullopt. LevelChip
// hides itself on that result, so a new level needs an entry here to be seen at all.
std::optional<QString> TaskLevel::label(const AppLocalizations &l10n, QStringView level)
{
    static const struct
    {
        QLatin1String level;
        TextPair label;
    } labels[] = {
        { QLatin1String("compulsory"),
          { QStringLiteral("Kohustuslik · 1. tase"), QStringLiteral("Compulsory · level 1") } },
        { QLatin1String("recommended"),
          { QStringLiteral("Soovituslik · 1. tase"), QStringLiteral("Recommended · level 1") } },
        { QLatin1String("second"), { QStringLiteral("2. tase"), QStringLiteral("Level 2") } },
        { QLatin1String("second_compulsory"),
          { QStringLiteral("Kohustuslik · 2. tase"), QStringLiteral("Compulsory · level 2") } },
        { QLatin1String("tanker"), { QStringLiteral("Tanker"), QStringLiteral("Tanker") } },
    };
    for (const auto &entry : labels) {
        if (level == entry.level)
            return entry.label.in(l10n);
    }
    return std::nullopt;
}

// "second" has a label but no edge colour, so it gives nullopt just as an unknown level does.
std::optional<QColor> TaskLevel::edge(const Theme &theme, QStringView level)
{
    if (level == QLatin1String("compulsory") || level == QLatin1String("second_compulsory"))
        return QColor::fromRgba(theme.isDark ? kStrongDark : kStrongLight);
    if (level == QLatin1String("recommended"))
        return withOpacity(theme.colours.primary, 0.55);
    if (level == QLatin1String("tanker"))
        return QColor::fromRgba(theme.isDark ? kTankerDark : kTankerLight);
    return std::nullopt;
}

// Only the two compulsory levels tint their row, the first slightly more: 0.08 gives an alpha of
// 20 and 0.05 one of 13, out of 255.
std::optional<QColor> TaskLevel::background(const Theme &theme, QStringView level)
{
    const QColor base = QColor::fromRgba(theme.isDark ? kStrongDark : kCompulsoryGroundLight);
    if (level == QLatin1String("compulsory"))
        return withOpacity(base, 0.08);
    if (level == QLatin1String("second_compulsory"))
        return withOpacity(base, 0.05);
    return std::nullopt;
}

ChipColours LevelChip::colours(const Theme &theme, QStringView level)
{
    const QColor edge = TaskLevel::edge(theme, level).value_or(theme.colours.outline);
    const bool strong = isStrong(level);
    const bool compulsory = level == QLatin1String("compulsory") || level == QLatin1String("second_compulsory");
    // The first match wins, so the order matters: "compulsory" is also strong, but in the light
    // theme it must get the darker text before the strong case hands it the edge colour. In the
    // dark theme it does take the edge colour, as "tanker" does in both.
    const QColor text = compulsory && !theme.isDark ? QColor::fromRgba(kStrongTextLight)
        : strong                                    ? edge
        : level == QLatin1String("recommended")     ? theme.colours.primary
                                                    : theme.colours.onSurfaceVariant;
    // withOpacity replaces the alpha, so the recommended border ends at 0.4 and not at 0.4 of the
    // edge's own 0.55.
    const QColor border = strong                ? edge
        : level == QLatin1String("recommended") ? withOpacity(edge, 0.4)
                                                : QColor(Qt::transparent);
    // The fill is a tint of the text colour, not of the edge, so changing a text colour shifts the
    // ground beneath it as well.
    return { text, withOpacity(text, strong ? 0.15 : 0.1), border };
}

LevelChip::LevelChip(const QString &level, QWidget *parent)
    : QWidget(parent)
    , _level(level)
{
    installAccessibleFactory();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No level: hidden, so that a layout gives it neither room nor spacing.
    if (!label())
        hide();
    follow();
}

std::optional<QString> LevelChip::label() const
{
    return TaskLevel::label(AppLocalizations::of(this), _level);
}

QSize LevelChip::sizeHint() const
{
    const std::optional<QString> text = label();
    if (!text)
        return { 0, 0 };
    const QFontMetrics metrics(chipFont(themeOf(this), font()));
    // The last 2 leaves one pixel on each side for the border. Text 50 wide and 14 high makes a
    // chip of 68 × 20.
    return { metrics.horizontalAdvance(*text) + 2 * kChipPaddingX + 2, metrics.height() + 2 * kChipPaddingY + 2 };
}

void LevelChip::paintEvent(QPaintEvent *)
{
    const std::optional<QString> text = label();
    if (!text)
        return;
    const Theme &theme = themeOf(this);
    // The class name is needed because the new variable already hides the function of the same
    // name in its own initialiser.
    const ChipColours colours = LevelChip::colours(theme, _level);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends full half-circles: a chip 20 high has a pill of 19 and a
    // radius of 9.5.
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(colours.border, 1));
    painter.setBrush(colours.fill);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(chipFont(theme, font()));
    painter.setPen(colours.text);
    painter.drawText(rect(), Qt::AlignCenter, *text);
}

void LevelChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::PaletteChange)
        follow();
}

// Renews what depends on language, font and theme: the name for assistive tools, the size hint,
// which a layout rereads only after updateGeometry, and the picture.
void LevelChip::follow()
{
    setAccessibleName(label().value_or(QString()));
    updateGeometry();
    update();
}

} // namespace kelvora
