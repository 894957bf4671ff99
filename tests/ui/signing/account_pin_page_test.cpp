/*
 * Drives the PIN setup page for an officer who has an account, inside a complete signing flow on a
 * test screen. The fixture opens a muster request, picks officer 77 and stops once the page is on
 * top. The tests then walk the page's steps forwards and backwards, try refused PINs, and finally
 * save a good one. That save registers the officer locally and hands control back to the flow,
 * which signs with the same PIN.
 */
#include "ui/signing/account_pin_page.h"

#include "sign_flow_support.h"
#include "app/app_state.h"
#include "security/officer_guard.h"
#include "ui/elements.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Jaan Mets (user 77) has an account but no device PIN; with or without a specimen.
Json accountPackage(bool specimen)
{
    Json package = test::signingPackage();
    package["voyages"][0]["officers"][0]["pin_verifier"] = "";
    // The key stays in place with a null value, so the page meets an officer record without a
    // specimen rather than a record of a different shape.
    if (!specimen)
        package["voyages"][0]["officers"][0]["specimen_ref"] = nullptr;
    return package;
}

class AccountPin
{
public:
    explicit AccountPin(bool specimen)
        : flow(screen, accountPackage(specimen))
    {
        SignFlowParts parts;
        // The flow calls this factory when it needs the page, so the test gets the actual
        // AccountPinPage, built from the flow's own voyage, officer and view.
        parts.accountPin = [](AppState &app, const VoyageInfo &voyage, const OfficerChoice &officer,
                              const PackageView &view) -> QWidget * {
            return new AccountPinPage(app, voyage, officer, view);
        };
        flow.open(test::musterRequest(), parts);
        flow.toOfficers();
        // The officer list may appear only after events have run, so wait for the entry before
        // clicking it.
        EXPECT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("officer-user:77")) != nullptr; }));
        EXPECT_TRUE(screen.click(QStringLiteral("officer-user:77")));
        EXPECT_TRUE(screen.settle([&] { return page() != nullptr; }));
    }

    // Null whenever another page is on top, which is how the tests notice that this one has
    // closed.
    AccountPinPage *page() { return qobject_cast<AccountPinPage *>(screen.stack().top()); }

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, not
    // the calling test.
    void save(const QString &pin, const QString &again)
    {
        screen.find<QLineEdit>(QStringLiteral("pin"))->setText(pin);
        screen.find<QLineEdit>(QStringLiteral("pinAgain"))->setText(again);
        ASSERT_TRUE(screen.click(QStringLiteral("save")));
        // A good PIN closes the page and a refused one leaves it open but idle, so either outcome
        // ends the wait.
        ASSERT_TRUE(screen.settle([&] { return !page() || !page()->busy(); }));
    }

    // Hidden text counts as no error, so a message left in an invisible label is not reported.
    QString error()
    {
        auto *text = screen.find<ErrorText>(QStringLiteral("error"));
        return text && text->isVisible() ? text->text() : QString();
    }

    // Must stay declared before flow, which is constructed with a reference to it or its contents.
    test::ScreenHarness screen;
    test::SignFlowRun flow;
};

TEST(AccountPinPage, ASpecimenReferenceSkipsTheSpecimenStepBothWays)
{
    AccountPin a(true);
    ASSERT_EQ(a.page()->step(), AccountPinPage::Step::me);
    ASSERT_TRUE(a.screen.click(QStringLiteral("thisIsMe")));
    EXPECT_EQ(a.page()->step(), AccountPinPage::Step::pin);
    // Back from the PIN step lands on the identity step, because the specimen step was skipped on
    // the way in too.
    a.screen.stack().back();
    EXPECT_EQ(a.page()->step(), AccountPinPage::Step::me);
    a.screen.stack().back();
    ASSERT_TRUE(a.screen.settle([&] { return a.flow.page() != nullptr; }));
    EXPECT_EQ(a.flow.page()->step(), SignStep::officer);
    EXPECT_TRUE(a.flow.entries().empty());
}

TEST(AccountPinPage, WithoutASpecimenTheOfficerDrawsOneFirst)
{
    AccountPin a(false);
    ASSERT_TRUE(a.screen.click(QStringLiteral("thisIsMe")));
    ASSERT_EQ(a.page()->step(), AccountPinPage::Step::specimen);
    ASSERT_TRUE(a.screen.click(QStringLiteral("specimenContinue")));
    EXPECT_EQ(a.error(), QStringLiteral("Draw your signature."));
    QWidget *pad = a.screen.find(QStringLiteral("specimen-pad"));
    // One stroke from (20, 20) to (120, 60) is enough for the pad to count as drawn on.
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(pad, QPoint(120, 60));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(120, 60));
    ASSERT_TRUE(a.screen.click(QStringLiteral("specimenContinue")));
    ASSERT_TRUE(a.screen.settle([&] { return a.page()->step() == AccountPinPage::Step::pin; }));
    a.screen.stack().back();
    EXPECT_EQ(a.page()->step(), AccountPinPage::Step::specimen);
    a.screen.stack().back();
    EXPECT_EQ(a.page()->step(), AccountPinPage::Step::me);
}

TEST(AccountPinPage, ThePinRulesShowTheirTextsAndASavedPinSignsThroughTheFlow)
{
    AccountPin a(true);
    ASSERT_TRUE(a.screen.click(QStringLiteral("thisIsMe")));
    // Both entries agree in the first four rows, so those refusals come from the PIN itself: 13579
    // has five digits, one short of the minimum. The last row passes the other rules and differs
    // only in its final digit.
    const struct
    {
        QString pin;
        QString again;
        QString error;
    } refused[] = {
        { "111111", "111111", "The PIN is too simple." },
        { "987654", "987654", "The PIN is too simple." },
        { "13579", "13579", "The PIN must be 6–12 digits." },
        { "", "", "The PIN must be 6–12 digits." },
        { "135791", "135790", "The PINs do not match." },
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.pin.toStdString());
        a.save(c.pin, c.again);
        EXPECT_EQ(a.error(), c.error);
        EXPECT_EQ(a.page()->step(), AccountPinPage::Step::pin);
    }
    a.screen.find<QLineEdit>(QStringLiteral("pin"))->setText(QString());
    // Key events are used because setText bypasses a validator. Of the 14 characters the letter is
    // dropped, leaving 13 digits, and the thirteenth is cut off at the limit of 12.
    QTest::keyClicks(a.screen.find<QLineEdit>(QStringLiteral("pin")), QStringLiteral("12a34567890123"));
    EXPECT_EQ(a.screen.find<QLineEdit>(QStringLiteral("pin"))->text(), QStringLiteral("123456789012"));
    EXPECT_TRUE(a.flow.entries().empty());

    a.save(QStringLiteral("135791"), QStringLiteral("135791"));
    ASSERT_TRUE(a.screen.settle([&] { return a.flow.page() && a.flow.page()->step() == SignStep::pin; }));
    const std::vector<LocalOfficer> officers = a.flow.app().services().officerGuard->localOfficers();
    ASSERT_EQ(officers.size(), 1u);
    EXPECT_EQ(officers[0].userId, 77);
    EXPECT_EQ(officers[0].name, "Jaan Mets");
    EXPECT_EQ(officers[0].rank, "Chief Officer");
    EXPECT_EQ(officers[0].department, "");
    std::vector<StoredEntry> entries = a.flow.entries();
    ASSERT_EQ(entries.size(), 1u);
    // Refers into entries[0], so it must not be read after entries is assigned again below.
    const Json &payload = entries[0].json->at("payload");
    EXPECT_EQ(payload.at("user_id"), 77);
    EXPECT_EQ(payload.at("officer_uuid"), officers[0].officerUuid);
    // Empty because the account already has a specimen reference and nothing was drawn.
    EXPECT_EQ(payload.at("specimen_png"), "");

    // Signing with the PIN just saved adds the muster entry after the registration entry, and its
    // signer carries the uuid created by that registration.
    a.flow.sign(QStringLiteral("135791"));
    entries = a.flow.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].kind, "muster.set");
    EXPECT_EQ(entries[1].json->at("signer").at("officer"), officers[0].officerUuid);
}

} // namespace
} // namespace kelvora
