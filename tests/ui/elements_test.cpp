/*
 * Checks the shared building blocks of the interface: time and method texts, the busy button,
 * wrapping labels, the form column, error text and the logo. The text functions are compared with
 * tables. The widgets are shown in real windows and measured, because wrapping, centring and focus
 * come about only once a layout has run. Most of these tests therefore show the widget, process
 * events and then read its geometry.
 */
#include "ui/elements.h"

#include "l10n/app_localizations.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Reads the day and time in the time zone of the machine, so the expected clock texts do not
// depend on where the test runs.
qint64 localSeconds(QDate day, QTime time)
{
    return QDateTime(day, time).toSecsSinceEpoch();
}

TEST(Formatting, TimesAroundMidnightClockPaddingAndMethodLabels)
{
    const QDate today(2024, 3, 15);
    // One minute past midnight puts 23:59 just two minutes back but on another day. A rule based
    // on elapsed hours would pass it off as today.
    const qint64 now = localSeconds(today, QTime(0, 1));
    const QLocale et(QLocale::Estonian, QLocale::Estonia);
    const QLocale en(QLocale::English, QLocale::UnitedKingdom);
    // The date is left out when the calendar day is the same, even for a time later today. The
    // year counts too: 15 March 2023 has to show its date. The English locale gets the same
    // day.month.year order as the Estonian one, and hours are padded to two digits.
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
    // Codes are matched exactly, so "Card" is unknown although "card" is not. An unknown or empty
    // code gives an empty label in both languages, and the card without a PIN shares the label of
    // the card.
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
        // The table holds UTF-8 bytes, and "Ü" would come out wrong if they were read as Latin-1.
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
    // Emitting the signal directly goes past whatever the button does to ignore clicks. The count
    // must still be 1, so the action itself has to be held back while busy.
    Q_EMIT button.button()->clicked();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(button.button()->isBusy());
    EXPECT_TRUE(button.spinner()->isVisible());
    // The spinner gets its place from a layout, which has to run before the centres can be
    // compared.
    QApplication::processEvents();
    EXPECT_EQ(button.spinner()->geometry().center(), button.button()->rect().center());
    // The spinner carries the label as its accessible name, so a screen reader can still tell
    // which action is running.
    EXPECT_EQ(button.spinner()->accessibleName(), QStringLiteral("Save"));

    button.setBusy(false);
    button.button()->click();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(button.button()->text(), QStringLiteral("Save"));
    EXPECT_FALSE(button.spinner()->isVisible());

    // Without an action a press could do nothing, so the button is disabled instead.
    button.setAction({});
    EXPECT_FALSE(button.button()->isEnabled());
}

// Qt moves the focus away from a widget that is disabled. The line edits before and after the
// button give the focus somewhere to go, so the test would notice if being busy were done by
// disabling.
TEST(BusyButton, KeepsTheFocusWhileBusyAndIgnoresKeysAndClicks)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    int presses = 0;
    auto *busy = new BusyButton(QStringLiteral("Save"), [&presses] { ++presses; });
    auto *after = new QLineEdit;
    column->addWidget(before);
    column->addWidget(busy);
    column->addWidget(after);
    window.show();
    // `hasFocus()` is true only inside the active window, so the window is activated before the
    // focus is set.
    QApplication::setActiveWindow(&window);
    busy->button()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(busy->button()->hasFocus());

    busy->setBusy(true);
    EXPECT_TRUE(busy->button()->hasFocus());
    EXPECT_FALSE(after->hasFocus());
    // Space on the focused button, and a mouse click, do nothing while busy.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // A push button reacts to Space on release, so the press alone would prove nothing and both
    // events are sent.
    QApplication::sendEvent(busy->button(), &space);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(busy->button(), &spaceUp);
    busy->button()->click();
    EXPECT_EQ(presses, 0);

    busy->setBusy(false);
    // Focus has survived the whole busy phase, and the button works again at once.
    EXPECT_TRUE(busy->button()->hasFocus());
    busy->button()->click();
    EXPECT_EQ(presses, 1);
}

TEST(FilledButton, ALongLabelWrapsAndTheButtonGrowsToHoldIt)
{
    const QString label = QStringLiteral("Kinnita ja saada allkirjastamiseks (ohvitser)");
    // The same label fits on one line at 600 px and has to wrap at 260 and 200.
    const struct
    {
        const char *name;
        int width;
        bool wraps;
    } cases[] = { { "wide", 600, false }, { "narrow", 260, true }, { "narrowest", 200, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        Theme::light().apply(&window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // Inside a busy button, whose spinner lies in a layout over the button.
        auto *busy = new BusyButton(label, [] {});
        FilledButton *button = busy->button();
        column->addWidget(busy);
        // Takes up the spare height, so the button gets the height it asks for and not a share of
        // the 400 px.
        column->addStretch();
        window.resize(c.width, 400);
        window.show();
        QApplication::processEvents();

        // Measures the label apart from the button, with the theme's own font. The checks reckon
        // with 48 px of width that the text cannot use, so at 260 px it has 212 to wrap in. The
        // height of 1000 merely leaves room for the lines.
        const QFontMetrics metrics(Theme::light().titleSmall.font(button->font()));
        const QRect needed = metrics.boundingRect(QRect(0, 0, button->width() - 48, 1000),
                                                  Qt::AlignCenter | Qt::TextWordWrap, label);
        // The minimum width of the button may exceed a narrow window, so the larger of the two is
        // the limit.
        EXPECT_LE(button->width(), std::max(c.width, button->minimumSizeHint().width()));
        EXPECT_LE(needed.width(), button->width() - 48);
        EXPECT_GE(button->height(), needed.height() + 20);
        // A height above 40 px is the sign of a second line.
        EXPECT_EQ(button->height() > 40, c.wraps);
        // No word is ever cut.
        EXPECT_GE(button->minimumSizeHint().width(),
                  metrics.horizontalAdvance(QStringLiteral("allkirjastamiseks")) + 48);
    }
}

TEST(FormBody, CentresAShortFormScrollsALongOneAndTakesNoFocus)
{
    const struct
    {
        const char *name;
        int windowWidth;
        int children;
        int columnWidth;
        bool scrolls;
    } cases[] = {
        { "short form in a wide window", 900, 2, 420, false },
        { "short form in a narrow window", 300, 2, 300 - 48, false },
        { "long form", 900, 40, 420, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FormBody body;
        EXPECT_EQ(body.focusPolicy(), Qt::NoFocus);
        std::vector<QWidget *> children;
        for (int i = 0; i < c.children; ++i) {
            auto *child = new PlainLabel(QStringLiteral("Line %1").arg(i));
            child->setFixedHeight(30);
            body.addWidget(child);
            children.push_back(child);
        }
        body.resize(c.windowWidth, 600);
        body.show();
        QApplication::processEvents();
        QApplication::processEvents();

        const QWidget *column = children.front()->parentWidget();
        const QRect inBody(column->mapTo(&body, QPoint(0, 0)), column->size());
        EXPECT_EQ(inBody.width(), c.columnWidth);
        for (QWidget *child : children)
            EXPECT_EQ(child->width(), c.columnWidth);
        // A scroll bar takes width from the viewport, so the centre is worked out from the
        // viewport and not from the body. The tolerance of 1 covers an odd remainder when halving.
        const int viewportWidth = body.viewport()->width();
        EXPECT_NEAR(inBody.left(), (viewportWidth - c.columnWidth) / 2, 1);
        EXPECT_GE(inBody.left(), 24);

        const QScrollBar *bar = body.verticalScrollBar();
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        // Both edges are measured inside the scrolled content, so the scroll position does not
        // affect them.
        const int top = children.front()->mapTo(body.widget(), QPoint(0, 0)).y();
        const int bottom = children.back()->mapTo(body.widget(), QPoint(0, children.back()->height())).y();
        if (c.scrolls) {
            // 24 px above the first child and below the last.
            EXPECT_EQ(top, 24);
            EXPECT_EQ(body.widget()->height() - bottom, 24);
        } else {
            // A short form has equal space above and below. The check after it makes sure that
            // this space is more than the plain margin.
            EXPECT_NEAR(top, 600 - bottom, 1);
            EXPECT_GT(top, 24);
        }
    }
}

TEST(PlainLabel, ALongTextWrapsInsideItsColumn)
{
    const QString text = QStringLiteral(
        "Kontrolli enne sadamasse saabumist kõiki sildumisotste, vintside ja vendrite seisukorda ning teata "
        "puudustest vahiohvitserile.");
    // Guards the test itself: a shorter text might fit on fewer lines and leave the wrapping
    // unproved.
    ASSERT_GE(text.size(), 120);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new PlainLabel(text);
    column->addWidget(label);
    column->addStretch();
    window.resize(300, 400);
    window.show();
    QApplication::processEvents();
    // `right()` is left + width - 1, so a label that fills the 300 px ends at 299.
    EXPECT_LE(label->geometry().right(), 299);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing());
}

// Text from outside must appear as typed, with no formatting, no loaded picture and no link to
// click. Both label types go through the same checks by way of their common base.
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
    // Reads the colour through the label's own foreground role, so the check follows the role it
    // really draws with.
    EXPECT_EQ(error->palette().color(error->foregroundRole()), Theme::dark().colours.error);
    EXPECT_EQ(error->contentsMargins().top(), 12);
}

TEST(BrandLogo, ShowsTheBundledLogoAtTheGivenWidth)
{
    BrandLogo logo(120);
    EXPECT_EQ(logo.objectName(), QStringLiteral("brandLogo"));
    ASSERT_FALSE(logo.pixmap().isNull());
    // The size is compared in device-independent pixels, so 120 also holds on a high-density
    // screen, where the pixmap itself has more pixels.
    EXPECT_EQ(logo.pixmap().deviceIndependentSize().width(), 120);
    // The logo is drawn, not an empty picture.
    const QImage picture = logo.pixmap().toImage();
    // Samples the middle in the image's own pixels; a fully transparent picture would give an
    // alpha of 0 there.
    EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 0);
}

} // namespace
} // namespace kelvora
