/*
 * Holds the wording and colours of task levels to fixed tables, in two languages and both themes.
 * The same level keys go through TaskLevel for labels, row edges and row grounds, and through
 * LevelChip for the chip's text, fill and border. Keys match exactly, including case, and an
 * unknown one gives no label, no colour and a chip that takes no room. Tints are compared with
 * their alpha byte, so a change of opacity fails a test just as a change of hue does.
 */
#include "ui/task_level.h"

#include "l10n/app_localizations.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

namespace kelvora {
namespace {

// Compares 8-bit values, as QColor's own equality also looks at its finer 16-bit channels. No
// colour stays no colour.
std::optional<QRgb> rgba(const std::optional<QColor> &colour)
{
    return colour ? std::optional<QRgb>(colour->rgba()) : std::nullopt;
}

// Replaces the alpha byte and keeps the rest: withAlpha(0xEA580C, 20) gives 0x14EA580C.
QRgb withAlpha(QRgb colour, int alpha)
{
    return (QRgb(alpha) << 24) | (colour & 0xFFFFFF);
}

TEST(TaskLevel, LabelsInBothLanguages)
{
    const AppLocalizations &et = lookupAppLocalizations(u"et"), &en = lookupAppLocalizations(u"en");
    // "Tanker" is the label of the key "tanker" but no key itself, which shows that the lookup
    // minds the case.
    const struct
    {
        const char *level;
        std::optional<QString> et, en;
    } cases[] = {
        { "compulsory", QStringLiteral("Kohustuslik · 1. tase"), QStringLiteral("Compulsory · level 1") },
        { "recommended", QStringLiteral("Soovituslik · 1. tase"), QStringLiteral("Recommended · level 1") },
        { "second", QStringLiteral("2. tase"), QStringLiteral("Level 2") },
        { "second_compulsory", QStringLiteral("Kohustuslik · 2. tase"), QStringLiteral("Compulsory · level 2") },
        { "tanker", QStringLiteral("Tanker"), QStringLiteral("Tanker") },
        { "Tanker", std::nullopt, std::nullopt },
        { "third", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        // Both sides are optionals, so a missing label and a label too many fail alike.
        EXPECT_EQ(TaskLevel::label(et, QString::fromUtf8(c.level)), c.et);
        EXPECT_EQ(TaskLevel::label(en, QString::fromUtf8(c.level)), c.en);
    }
}

TEST(TaskLevel, EdgeAndGroundColoursInLightAndDark)
{
    // The recommended edge follows the theme's primary colour, so its expected value is read from
    // the theme; the other colours are written out in the table.
    const QRgb primaryLight = Theme::light().colours.primary.rgba();
    const QRgb primaryDark = Theme::dark().colours.primary.rgba();
    // The alphas are shares of 255: 20 is 8 % (20.4), 13 is 5 % (12.75) and 140 is 55 % (140.25).
    // The two compulsory levels share an edge and differ only in the strength of the ground, and a
    // level may have an edge without a ground.
    const struct
    {
        const char *level;
        std::optional<QRgb> edgeLight, edgeDark, groundLight, groundDark;
    } cases[] = {
        { "compulsory", 0xFFC2410C, 0xFFF5A524, withAlpha(0xEA580C, 20), withAlpha(0xF5A524, 20) },
        { "second_compulsory", 0xFFC2410C, 0xFFF5A524, withAlpha(0xEA580C, 13), withAlpha(0xF5A524, 13) },
        { "recommended", withAlpha(primaryLight, 140), withAlpha(primaryDark, 140), std::nullopt, std::nullopt },
        { "tanker", 0xFF6D28D9, 0xFFC4B5FD, std::nullopt, std::nullopt },
        { "second", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "other", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        const QString level = QString::fromUtf8(c.level);
        EXPECT_EQ(rgba(TaskLevel::edge(Theme::light(), level)), c.edgeLight);
        EXPECT_EQ(rgba(TaskLevel::edge(Theme::dark(), level)), c.edgeDark);
        EXPECT_EQ(rgba(TaskLevel::background(Theme::light(), level)), c.groundLight);
        EXPECT_EQ(rgba(TaskLevel::background(Theme::dark(), level)), c.groundDark);
    }
}

TEST(LevelChip, ColoursOfTextFillAndBorder)
{
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        SCOPED_TRACE(theme->isDark ? "dark" : "light");
        const ThemeColours &t = theme->colours;
        const QRgb strong = theme->isDark ? 0xFFF5A524 : 0xFFC2410C;
        // In light, the text takes a darker orange than the edge, for its contrast on the tint.
        const QRgb strongText = theme->isDark ? 0xFFF5A524 : 0xFF9A3412;
        const QRgb tanker = theme->isDark ? 0xFFC4B5FD : 0xFF6D28D9;
        // The chip's border below starts from this edge colour, but its alpha of 102 replaces the
        // 140 here. Multiplying the two opacities would give 56 instead.
        const QRgb recommendedEdge = withAlpha(t.primary.rgba(), 140);
        // Fills take the text's colour at 15 % (38.25, so 38) for the strong levels and tanker,
        // and at 10 % (25.5, rounded up to 26) for the quieter two.
        const struct
        {
            const char *level;
            QRgb text, fill, border;
        } cases[] = {
            { "compulsory", strongText, withAlpha(strongText, 38), strong },
            { "second_compulsory", strongText, withAlpha(strongText, 38), strong },
            { "tanker", tanker, withAlpha(tanker, 38), tanker },
            { "recommended", t.primary.rgba(), withAlpha(t.primary.rgba(), 26), withAlpha(recommendedEdge, 102) },
            { "second", t.onSurfaceVariant.rgba(), withAlpha(t.onSurfaceVariant.rgba(), 26), 0x00000000 },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.level);
            const ChipColours colours = LevelChip::colours(*theme, QString::fromUtf8(c.level));
            EXPECT_EQ(colours.text.rgba(), c.text);
            EXPECT_EQ(colours.fill.rgba(), c.fill);
            // Without alpha nothing of a border shows, whatever its red, green and blue, so such
            // colours are brought to 0 before they are compared.
            EXPECT_EQ(colours.border.alpha() == 0 ? 0u : colours.border.rgba(), c.border);
        }
    }
}

TEST(LevelChip, NoLevelTakesNoRoomAtAll)
{
    for (const char *level : { "", "unknown", "Compulsory" }) {
        SCOPED_TRACE(level);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        // Not zero on purpose: a chip of width 0 that the layout still counted would widen the row
        // by these 10 px.
        layout->setSpacing(10);
        auto *text = new QLabel(QStringLiteral("Task"));
        layout->addWidget(text);
        // Measured before the chip is added, as the width that the row must still have afterwards.
        const int alone = layout->sizeHint().width();
        auto *chip = new LevelChip(QString::fromUtf8(level));
        layout->addWidget(chip);
        // Needed for the visibility check: a child of a hidden parent is never visible, so only a
        // shown row proves that the chip hides itself.
        row.show();
        EXPECT_EQ(layout->sizeHint().width(), alone);
        EXPECT_FALSE(chip->isVisible());
        EXPECT_EQ(chip->sizeHint(), QSize(0, 0));
    }
    QWidget row;
    // Set before the chip is made as a child of the row, so the chip takes its language from its
    // parent; no language is passed to it.
    row.setLocale(QLocale(QLocale::Estonian));
    auto *chip = new LevelChip(QStringLiteral("second"), &row);
    row.show();
    EXPECT_TRUE(chip->isVisible());
    EXPECT_GT(chip->sizeHint().width(), 0);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("2. tase"));
}

} // namespace
} // namespace kelvora
