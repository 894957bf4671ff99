#include "ui/elements.h"

#include "l10n/app_localizations.h"
#include "ui/theme.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

qint64 localSeconds(QDate day, QTime time)
{
    return QDateTime(day, time).toSecsSinceEpoch();
}

TEST(Formatting, TimesAroundMidnightClockPaddingAndMethodLabels)
{
    const QDate today(2024, 3, 15);
    const qint64 now = localSeconds(today, QTime(0, 1));
    const QLocale et(QLocale::Estonian, QLocale::Estonia);
    const QLocale en(QLocale::English, QLocale::UnitedKingdom);
    const struct
    {
        const char *what;
        QString got, expected;
    } cases[] = {
        { "23:59 yesterday, seen at 00:01", formatTime(et, localSeconds(today.addDays(-1), QTime(23, 59)), now),
          QStringLiteral("14.3.2024 23:59") },
        { "00:00 today", formatTime(en, localSeconds(today, QTime(0, 0)), now), QStringLiteral("00:00") },
        { "later today", formatTime(en, localSeconds(today, QTime(23, 59)), now), QStringLiteral("23:59") },
        { "same day a year before", formatTime(en, localSeconds(QDate(2023, 3, 15), QTime(7, 5)), now),
          QStringLiteral("15.3.2023 07:05") },
        { "tomorrow", formatTime(en, localSeconds(today.addDays(1), QTime(0, 0)), now),
          QStringLiteral("16.3.2024 00:00") },
        { "clock padding", clockTime(QDateTime(today, QTime(7, 5))), QStringLiteral("07:05") },
        { "clock at midnight", clockTime(QDateTime(today, QTime(0, 0))), QStringLiteral("00:00") },
        { "clock evening", clockTime(QDateTime(today, QTime(23, 9))), QStringLiteral("23:09") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }

    const AppLocalizations &lEt = lookupAppLocalizations(u"et"), &lEn = lookupAppLocalizations(u"en");
    const struct
    {
        const char *code;
        const char *et, *en;
    } methods[] = {
        { "offline_pin", "Ühenduseta (PIN)", "Offline (PIN)" },
        { "offline_qr", "Ühenduseta (QR)", "Offline (QR)" },
        { "offline_device", "Ühenduseta (seade)", "Offline (device)" },
        { "password", "Parool", "Password" },
        { "card", "ID-kaart", "ID card" },
        { "card_no_pin", "ID-kaart", "ID card" },
        { "Card", "", "" },
        { "sms", "", "" },
        { "", "", "" },
    };
    for (const auto &m : methods) {
        SCOPED_TRACE(m.code);
        EXPECT_EQ(methodLabel(lEt, QString::fromUtf8(m.code)), QString::fromUtf8(m.et));
        EXPECT_EQ(methodLabel(lEn, QString::fromUtf8(m.code)), QString::fromUtf8(m.en));
    }
}

TEST(BusyButton, BusyCannotBePressedAndNamesItsSpinner)
{
    int presses = 0;
    BusyButton button(QStringLiteral("Save"), [&presses] { ++presses; });
    button.show();
    button.button()->click();
    EXPECT_EQ(presses, 1);

    button.setBusy(true);
    button.button()->click();
    button.button()->click();
    Q_EMIT button.button()->clicked();
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(button.button()->isEnabled());
    EXPECT_TRUE(button.button()->text().isEmpty());
    EXPECT_TRUE(button.spinner()->isVisible());
    EXPECT_EQ(button.spinner()->accessibleName(), QStringLiteral("Save"));

    button.setBusy(false);
    button.button()->click();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(button.button()->text(), QStringLiteral("Save"));
    EXPECT_FALSE(button.spinner()->isVisible());

    button.setAction({});
    EXPECT_FALSE(button.button()->isEnabled());
}

TEST(PlainLabel, ShowsOutsideMarkupAsTheCharactersItHolds)
{
    const QString outside = QStringLiteral("<b>x</b> <a href=\"https://example.org\">y</a> <img src=\"/etc/passwd\">");
    PlainLabel label(outside);
    ErrorText error(outside);
    for (const QLabel *shown : { static_cast<const QLabel *>(&label), static_cast<const QLabel *>(&error) }) {
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        EXPECT_FALSE(shown->openExternalLinks());
        EXPECT_EQ(shown->text(), outside);
        EXPECT_FALSE(shown->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    }
    // A rich-text label would measure only "x y"; the plain one is as wide as all the characters.
    QLabel rich(outside);
    EXPECT_GT(label.sizeHint().width(), rich.sizeHint().width());
}

TEST(ErrorText, IsDrawnInTheThemeErrorColour)
{
    QWidget window;
    Theme::dark().apply(&window);
    auto *error = new ErrorText(QStringLiteral("Not saved – try again"), &window);
    EXPECT_EQ(error->palette().color(error->foregroundRole()), Theme::dark().colours.error);
    EXPECT_EQ(error->contentsMargins().top(), 12);
}

TEST(BrandLogo, ShowsTheBundledLogoAtTheGivenWidth)
{
    BrandLogo logo(120);
    EXPECT_EQ(logo.objectName(), QStringLiteral("brandLogo"));
    ASSERT_FALSE(logo.pixmap().isNull());
    EXPECT_EQ(logo.pixmap().deviceIndependentSize().width(), 120);
    // The logo is drawn, not an empty picture.
    const QImage picture = logo.pixmap().toImage();
    EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 0);
}

} // namespace
} // namespace kelvora
