/*
 * Takes pictures of the officer registration page and the account PIN page at each of their steps.
 * registration and accountPin start the app, put the page first on the stack and hand over to a
 * walk, which clicks and types until the page looks as wanted. Several walks end on a refused
 * Continue or Save on purpose, so that the picture includes the page's answer to bad input. The
 * two pages are opened directly, without the signing flow around them.
 */
#include "ui/signing/account_pin_page.h"
#include "ui/signing/register_officer_page.h"

#include "support/base_package.h"
#include "support/screen_harness.h"
#include "app/app_state.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kelvora {
namespace {

// The dates matter to the ship step: the page is given the day 2024-05-06, which lies inside this
// voyage until a walk changes the planned sign-off.
VoyageInfo star()
{
    return {
        .uuid = test::starVoyage,
        .shipName = "Kelvora Star",
        .imo = "9300001",
        .companyName = "Baltic Lines",
        .companyImo = "",
        .signOn = "2024-04-01",
        .signOffPlanned = "2024-09-30",
        .book = test::deckBook,
        .practice = 1,
    };
}

// Carries just enough for the page to know that a confirmation of this voyage is pending. The
// walks stop before anything is signed, so no draft builder is set.
SignRequest confirmation()
{
    return { .kind = "voyage.confirm", .book = test::deckBook, .voyageUuid = test::starVoyage };
}

// Builds the page anew on the harness it is given, so each picture starts from the first step and
// no walk depends on another.
void registration(test::ScreenHarness &screen, const std::function<void(test::ScreenHarness &)> &walk)
{
    screen.app().start();
    screen.stack().setFirstPage(new RegisterOfficerPage(screen.app().state(), star(), "2024-05-06", confirmation(),
                                                        PackageView(test::basePackage())),
                                page_name::officerRegistration);
    walk(screen);
}

void filledDetails(test::ScreenHarness &screen)
{
    screen.type(QStringLiteral("name"), QStringLiteral("Mari Maasikas"));
    auto *rank = screen.find<QComboBox>(QStringLiteral("rank"));
    rank->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, and the page has to hear of the choice as if
    // the user had made it.
    Q_EMIT rank->activated(3);
    screen.type(QStringLiteral("cocNo"), QStringLiteral("EST-1234"));
    screen.type(QStringLiteral("cocState"), QStringLiteral("Estonia"));
    // The address has no dot in its domain, so the click on Continue is refused and the page stays
    // on the details with its error shown. toShip relies on this: it finds the same field again
    // and corrects it.
    screen.type(QStringLiteral("email"), QStringLiteral("mari@example"));
    screen.click(QStringLiteral("detailsContinue"));
}

void toShip(test::ScreenHarness &screen)
{
    filledDetails(screen);
    screen.find<QLineEdit>(QStringLiteral("email"))->setText(QStringLiteral("mari@example.org"));
    screen.click(QStringLiteral("detailsContinue"));
}

TEST(RegisterOfficerPictures, EveryStep)
{
    test::expectScreenPictures(QStringLiteral("register_officer/details"), [](test::ScreenHarness &screen) {
        registration(screen, filledDetails);
    });
    test::expectScreenPictures(QStringLiteral("register_officer/ship"), [](test::ScreenHarness &screen) {
        registration(screen, toShip);
    });
    test::expectScreenPictures(QStringLiteral("register_officer/ship_editing"), [](test::ScreenHarness &screen) {
        registration(screen, [](test::ScreenHarness &s) {
            toShip(s);
            s.click(QStringLiteral("shipCorrect"));
            // This is before the day 2024-05-06, so Continue is refused and the page stays in
            // editing with the error.
            s.find<QLineEdit>(QStringLiteral("ship-sign_off_planned"))->setText(QStringLiteral("2024-05-01"));
            s.click(QStringLiteral("shipContinue"));
        });
    });
    test::expectScreenPictures(QStringLiteral("register_officer/specimen"), [](test::ScreenHarness &screen) {
        registration(screen, [](test::ScreenHarness &s) {
            toShip(s);
            s.click(QStringLiteral("shipRight"));
            // Nothing has been drawn, so the picture shows how the step answers Continue on an
            // empty pad.
            s.click(QStringLiteral("specimenContinue"));
        });
    });
    test::expectScreenPictures(QStringLiteral("register_officer/pin"), [](test::ScreenHarness &screen) {
        registration(screen, [](test::ScreenHarness &s) {
            toShip(s);
            s.click(QStringLiteral("shipRight"));
            QWidget *pad = s.find(QStringLiteral("specimen-pad"));
            QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 20));
            QTest::mouseMove(pad, QPoint(120, 60));
            QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(120, 60));
            s.click(QStringLiteral("specimenContinue"));
            auto *page = qobject_cast<RegisterOfficerPage *>(s.stack().top());
            // The same page object goes from step to step, so the pointer stays good. Leaving the
            // specimen may need the event loop, and the PIN fields below must exist before they
            // are looked up.
            s.settle([&] { return page->step() == RegisterOfficerPage::Step::pin; });
            s.find<QLineEdit>(QStringLiteral("pin"))->setText(QStringLiteral("135791"));
            // Differs from the first PIN in the last digit, so register is refused and the page is
            // still there for the picture.
            s.find<QLineEdit>(QStringLiteral("pinAgain"))->setText(QStringLiteral("135790"));
            s.click(QStringLiteral("register"));
        });
    });
}

// withRank decides the path as well as the looks: with a specimen known, confirming "thisIsMe"
// leads straight to the PIN, and without one the page asks for a drawing first.
void accountPin(test::ScreenHarness &screen, bool withRank, const std::function<void(test::ScreenHarness &)> &walk)
{
    screen.app().start();
    // No verifier is set: this is an account that has yet to get its PIN on the device.
    OfficerChoice officer { .key = "user:77", .name = "Jaan Mets", .userId = 77 };
    // The officer with a rank has a specimen in the package; the one without has none.
    if (withRank) {
        officer.rank = "Chief Officer";
        officer.specimenRef = "specimen-77";
    }
    screen.stack().setFirstPage(
        new AccountPinPage(screen.app().state(), star(), officer, PackageView(test::basePackage())),
        page_name::accountPin);
    walk(screen);
}

TEST(AccountPinPictures, EveryStep)
{
    test::expectScreenPictures(QStringLiteral("account_pin/me"), [](test::ScreenHarness &screen) {
        // The walk is empty because the first step is already the wanted picture.
        accountPin(screen, true, [](test::ScreenHarness &) {});
    });
    test::expectScreenPictures(QStringLiteral("account_pin/specimen"), [](test::ScreenHarness &screen) {
        accountPin(screen, false, [](test::ScreenHarness &s) {
            s.click(QStringLiteral("thisIsMe"));
            s.click(QStringLiteral("specimenContinue"));
        });
    });
    test::expectScreenPictures(QStringLiteral("account_pin/pin"), [](test::ScreenHarness &screen) {
        accountPin(screen, true, [](test::ScreenHarness &s) {
            s.click(QStringLiteral("thisIsMe"));
            // Both fields agree, so the answer in the picture is not about a mismatch but about
            // the PIN itself, one digit repeated six times.
            s.find<QLineEdit>(QStringLiteral("pin"))->setText(QStringLiteral("111111"));
            s.find<QLineEdit>(QStringLiteral("pinAgain"))->setText(QStringLiteral("111111"));
            s.click(QStringLiteral("save"));
        });
    });
}

} // namespace
} // namespace kelvora
