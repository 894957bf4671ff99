#include "ui/back_button.h"

#include "ui/theme.h"

#include <QIcon>
#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

QColor arrowColour(const BackButton &button)
{
    // The arrow's shaft runs through the middle of its square.
    return button.icon().pixmap(24, 24).toImage().pixelColor(12, 12);
}

// Pages build their back button before they are pushed: it must catch up with the window it
// lands in, and with every later change of the window's language or scheme.
TEST(BackButton, FollowsTheLanguageAndSchemeOfTheWindowItLandsIn)
{
    QWidget window;
    window.setLocale(QLocale(QLocale::Estonian, QLocale::Estonia));
    Theme::dark().apply(&window);
    auto *page = new QWidget;
    auto *button = new BackButton(QStringLiteral("back"), page);
    page->setParent(&window);

    EXPECT_EQ(button->objectName(), QStringLiteral("back"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Tagasi"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Tagasi"));
    EXPECT_EQ(arrowColour(*button).rgb(), Theme::dark().colours.onSurface.rgb());

    window.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Theme::light().apply(&window);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(arrowColour(*button).rgb(), Theme::light().colours.onSurface.rgb());
}

} // namespace
} // namespace kelvora
