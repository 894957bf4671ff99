/*
 * Drives the page that registers a new officer through its steps: details, ship, specimen, PIN.
 * Registration opens it either from the signing flow's officer list or alone on the page stack,
 * and its helpers walk it forward one step at a time, so they must be called in that order. Saving
 * writes the officer and an "officer.register" entry, plus a "voyage.confirm" entry where the
 * voyage is still proposed. The tests then read the stored officers and the log back and check
 * where the flow goes next. Refused input must leave both stores empty.
 */
#include "ui/signing/register_officer_page.h"

#include "sign_flow_support.h"
#include "support/task_result.h"
#include "support/test_app_database.h"
#include "app/app_state.h"
#include "security/officer_guard.h"
#include "ui/elements.h"
#include "ui/signing/registration_result.h"
#include "ui/signing/specimen_pad.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Changing the status is enough to make registration also store a confirmation of the voyage.
Json proposedPackage()
{
    Json package = test::signingPackage();
    package["voyages"][0]["status"] = "proposed";
    return package;
}

// The corrections travel in the request itself. The buildDraft lambda captures nothing and passes
// an empty value to confirmVoyage, so a corrected name found in the log came from
// request.corrections.
SignRequest confirmRequest(JsonFields corrections)
{
    SignRequest request;
    request.kind = "voyage.confirm";
    request.book = test::deckBook;
    request.title = QStringLiteral("Confirm the voyage");
    request.voyageUuid = test::starVoyage;
    request.corrections = std::move(corrections);
    request.buildDraft = [](const std::string &day, const std::string &voyage, const Json &signer, const std::string &,
                            const std::string &) { return confirmVoyage(voyage, {}, day, signer, "5"); };
    return request;
}

// The helpers return void because the ASSERT macros need that. A failed ASSERT leaves just the
// helper, not the test, so later lines of the test still run and may fail as a consequence.
class Registration
{
public:
    explicit Registration(const Json &package = test::signingPackage())
        : flow(screen, package)
    { }

    // Opens the flow for the request and, from its officer list, this page.
    void open(SignRequest request)
    {
        SignFlowParts parts;
        // The factory has to be in parts before flow.open takes them, since the flow calls it when
        // registerOfficer is clicked.
        parts.registerOfficer = [](AppState &app, const VoyageInfo &voyage, const std::string &day,
                                   const SignRequest &pending, const PackageView &view) -> QWidget * {
            return new RegisterOfficerPage(app, voyage, day, pending, view);
        };
        flow.open(std::move(request), parts);
        flow.toOfficers();
        ASSERT_TRUE(screen.click(QStringLiteral("registerOfficer")));
        // page() is null until the flow has pushed the new page, so this waits for it to reach the
        // top of the stack.
        ASSERT_TRUE(screen.settle([&] { return page() != nullptr; }));
    }

    // This page alone over the flow's first page, for the voyage as the flow would give it.
    void openAlone(VoyageInfo voyage, SignRequest request, PackageView view = PackageView(proposedPackage()))
    {
        auto *alone = new RegisterOfficerPage(flow.app(), std::move(voyage), "2024-05-06", std::move(request),
                                              std::move(view));
        // The task's result is not awaited here, as the test must go on to drive the page. It
        // lands in result once the page closes with a value.
        keep(screen.stack().pushForResult<RegistrationResult>(alone, page_name::officerRegistration), result);
    }

    // Both parameters are taken by value so that they live in the coroutine's frame; a reference
    // would dangle after openAlone returns. Being static it holds no this, and the shared pointer
    // keeps the target alive even if the Registration is destroyed first.
    static QCoro::Task<void> keep(QCoro::Task<std::optional<RegistrationResult>> task,
                                  std::shared_ptr<std::optional<RegistrationResult>> into)
    {
        *into = co_await std::move(task);
    }

    // Null whenever another kind of page is on top, which the waits use to notice that this page
    // has opened or closed.
    RegisterOfficerPage *page() { return qobject_cast<RegisterOfficerPage *>(screen.stack().top()); }

    void choose(const QString &key, int index)
    {
        auto *list = screen.find<QComboBox>(key);
        ASSERT_NE(list, nullptr) << key.toStdString();
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand to make the page react.
        Q_EMIT list->activated(index);
    }

    // Index 12 is Chief Officer, a rank of the Deck department. The spaces around the name are
    // deliberate: they must still be there after going back, and must be gone from the stored
    // officer.
    void fillDetails(int rank = 12)
    {
        screen.type(QStringLiteral("name"), QStringLiteral(" Mari Maasikas "));
        choose(QStringLiteral("rank"), rank);
        screen.type(QStringLiteral("cocNo"), QStringLiteral("EST-1234"));
        screen.type(QStringLiteral("cocState"), QStringLiteral("Estonia"));
        screen.type(QStringLiteral("email"), QStringLiteral("mari@example.org"));
    }

    void toShip()
    {
        fillDetails();
        ASSERT_TRUE(screen.click(QStringLiteral("detailsContinue")));
        ASSERT_EQ(page()->step(), RegisterOfficerPage::Step::ship);
    }

    void draw()
    {
        QWidget *pad = screen.find(QStringLiteral("specimen-pad"));
        ASSERT_NE(pad, nullptr);
        // Press, move and release together make one stroke from (20, 20) to (120, 60), which
        // becomes the specimen picture in the entry.
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(pad, QPoint(120, 60));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(120, 60));
    }

    void toPin()
    {
        draw();
        ASSERT_TRUE(screen.click(QStringLiteral("specimenContinue")));
        // The step does not have to change within the click, so the event loop runs until it does.
        ASSERT_TRUE(screen.settle([&] { return page()->step() == RegisterOfficerPage::Step::pin; }));
    }

    void registerWith(const QString &pin, const QString &again)
    {
        screen.find<QLineEdit>(QStringLiteral("pin"))->setText(pin);
        screen.find<QLineEdit>(QStringLiteral("pinAgain"))->setText(again);
        ASSERT_TRUE(screen.click(QStringLiteral("register")));
        // On success the page closes and page() becomes null, so that is tested before busy() is
        // called on it. On a refusal the page stays and stops being busy.
        ASSERT_TRUE(screen.settle([&] { return !page() || !page()->busy(); }));
    }

    // A hidden error counts as none, so an empty string means that the user sees no message, even
    // if the widget still holds old text.
    QString error() const
    {
        auto *text = screen.find<ErrorText>(QStringLiteral("error"));
        return text && text->isVisible() ? text->text() : QString();
    }

    // Declared before flow because members are built in this order and flow is constructed from
    // screen; they are destroyed in reverse.
    test::ScreenHarness screen;
    test::SignFlowRun flow;
    std::shared_ptr<std::optional<RegistrationResult>> result = std::make_shared<std::optional<RegistrationResult>>();
};

// "voyage-star" as the flow reads it from proposedPackage().
VoyageInfo proposedStar()
{
    // openAlone passes the day 2024-05-06, which must lie between signOn and signOffPlanned.
    return {
        .uuid = test::starVoyage,
        .shipName = "Kelvora Star",
        .imo = "9300001",
        .companyName = "Baltic Lines",
        .signOn = "2024-04-01",
        .signOffPlanned = "2024-09-30",
        .book = test::deckBook,
        .practice = 1,
    };
}

TEST(RegisterOfficerPage, TheDetailsAskForEveryRequiredFieldAndAValidEmail)
{
    Registration r;
    r.open(test::musterRequest());
    ASSERT_TRUE(r.screen.click(QStringLiteral("detailsContinue")));
    EXPECT_EQ(r.error(), QStringLiteral("Fill in all required fields."));

    // Index 5 is 2nd Engineer. Choosing a rank also sets the department, and the department box
    // carries the current value in its key, so finding "department-Engine" proves the value.
    r.fillDetails(5);
    EXPECT_NE(r.screen.find(QStringLiteral("department-Engine")), nullptr) << "2nd Engineer is of the engine";
    r.choose(QStringLiteral("department-Engine"), 0);
    EXPECT_NE(r.screen.find(QStringLiteral("department-Deck")), nullptr) << "changed by hand";
    // A domain without a dot is refused; spaces around a valid address, as in the next attempt,
    // are not.
    r.screen.find<QLineEdit>(QStringLiteral("email"))->setText(QStringLiteral("mari@example"));
    ASSERT_TRUE(r.screen.click(QStringLiteral("detailsContinue")));
    EXPECT_EQ(r.error(), QStringLiteral("Email is not valid."));
    r.screen.find<QLineEdit>(QStringLiteral("email"))->setText(QStringLiteral(" mari@example.org "));
    ASSERT_TRUE(r.screen.click(QStringLiteral("detailsContinue")));
    EXPECT_EQ(r.page()->step(), RegisterOfficerPage::Step::ship);
    EXPECT_EQ(r.error(), QString());
}

TEST(RegisterOfficerPage, BackWalksTheStepsBackClosesFromTheFirstAndKeepsWhatWasTyped)
{
    Registration r;
    r.open(test::musterRequest());
    r.toShip();
    ASSERT_TRUE(r.screen.click(QStringLiteral("shipRight")));
    EXPECT_EQ(r.page()->step(), RegisterOfficerPage::Step::specimen);
    // Back goes through the stack, yet it moves the page one step instead of closing it. From the
    // details step there is nothing earlier, so the third back closes the page.
    r.screen.stack().back();
    EXPECT_EQ(r.page()->step(), RegisterOfficerPage::Step::ship);
    r.screen.stack().back();
    EXPECT_EQ(r.page()->step(), RegisterOfficerPage::Step::details);
    EXPECT_EQ(r.screen.find<QLineEdit>(QStringLiteral("name"))->text(), QStringLiteral(" Mari Maasikas "));
    EXPECT_NE(r.screen.find(QStringLiteral("department-Deck")), nullptr);
    r.screen.stack().back();
    ASSERT_TRUE(r.screen.settle([&] { return r.flow.page() != nullptr; }));
    EXPECT_EQ(r.flow.page()->step(), SignStep::officer);
    // Leaving halfway must not write anything to the log.
    EXPECT_TRUE(r.flow.entries().empty());
}

TEST(RegisterOfficerPage, TheCorrectedShipDetailsAreCheckedByADryRunThatStoresNothing)
{
    struct Case
    {
        const char *what;
        QString key;
        QString text;
        QString error;
    };
    const std::vector<Case> cases = {
        { "practice 3", "ship-practice", "3", "Some details are not valid." },
        { "practice as a word", "ship-practice", "two", "Some details are not valid." },
        { "no ship name", "ship-ship_name", "", "Some details are not valid." },
        { "a planned sign-off before the day", "ship-sign_off_planned", "2024-05-01",
          "The day must be inside the voyage (2024-04-01 – 2024-05-01)." },
        { "practice 2", "ship-practice", "2", "" },
        { "no company IMO", "ship-company_imo", "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Registration r(proposedPackage());
        r.open(confirmRequest({}));
        r.toShip();
        // This voyage is still proposed and can be corrected in place, so the page offers
        // shipCorrect; shipWrong is the button for a voyage already applied.
        EXPECT_EQ(r.screen.find(QStringLiteral("shipWrong")), nullptr);
        ASSERT_TRUE(r.screen.click(QStringLiteral("shipCorrect")));
        ASSERT_TRUE(r.screen.find<QLineEdit>(c.key));
        r.screen.find<QLineEdit>(c.key)->setText(c.text);
        ASSERT_TRUE(r.screen.click(QStringLiteral("shipContinue")));
        EXPECT_EQ(r.error(), c.error);
        // An empty expected error also means that the page moves on. Company IMO may be left
        // empty, while the ship name may not.
        EXPECT_EQ(r.page()->step(), c.error.isEmpty() ? RegisterOfficerPage::Step::specimen
                                                       : RegisterOfficerPage::Step::ship);
        EXPECT_TRUE(r.flow.entries().empty());
    }
}

TEST(RegisterOfficerPage, ASavedRegistrationStoresTheOfficerWithItsEntriesAndTellsTheFlowWhetherItConfirmed)
{
    // These corrections are in the request before the page opens. That is why the third case
    // expects "corrected" although the test clicks shipRight.
    JsonFields cadets;
    cadets.set("ship_name", "Kelvora Star II");
    struct Case
    {
        const char *what;
        Json package;
        SignRequest request;
        std::vector<std::string> kinds;
        std::string shipCheck;
        // Opened alone: the flow cannot sign muster stations on a voyage not yet confirmed.
        bool alone;
        // After registering on an applied voyage the pending request still needs signing, so the
        // flow stands at pin. When the pending request was the confirmation itself, registration
        // has already stored it and the flow goes straight to saved.
        SignStep flowStep;
    };
    const std::vector<Case> cases = {
        { "an applied voyage", test::signingPackage(), test::musterRequest(), { "officer.register" }, "confirmed", false,
          SignStep::pin },
        { "a voyage to confirm, another request", proposedPackage(), test::musterRequest(),
          { "officer.register", "voyage.confirm" }, "confirmed", true, SignStep::day },
        { "the pending confirmation of this voyage", proposedPackage(), confirmRequest(cadets),
          { "officer.register", "voyage.confirm" }, "corrected", false, SignStep::saved },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Registration r(c.package);
        if (c.alone) {
            r.openAlone(proposedStar(), c.request);
        } else {
            r.open(c.request);
        }
        r.toShip();
        ASSERT_TRUE(r.screen.click(QStringLiteral("shipRight")));
        r.toPin();
        // Each attempt fails a different rule and leaves the page open for the next: 123456 is a
        // plain sequence, 13579 has five digits, and the third pair differs in its last digit.
        r.registerWith(QStringLiteral("123456"), QStringLiteral("123456"));
        EXPECT_EQ(r.error(), QStringLiteral("The PIN is too simple."));
        r.registerWith(QStringLiteral("13579"), QStringLiteral("13579"));
        EXPECT_EQ(r.error(), QStringLiteral("The PIN must be 6–12 digits."));
        r.registerWith(QStringLiteral("135791"), QStringLiteral("135792"));
        EXPECT_EQ(r.error(), QStringLiteral("The PINs do not match."));
        EXPECT_TRUE(r.flow.entries().empty());

        r.registerWith(QStringLiteral("135791"), QStringLiteral("135791"));
        if (c.alone) {
            // Alone there is no flow to watch, so the end is seen by the result arriving.
            ASSERT_TRUE(r.screen.settle([&] { return r.result->has_value(); })) << r.error().toStdString();
        } else {
            ASSERT_TRUE(r.screen.settle([&] { return r.flow.page() && r.flow.page()->step() == c.flowStep; }));
        }

        const std::vector<LocalOfficer> officers = r.flow.app().services().officerGuard->localOfficers();
        ASSERT_EQ(officers.size(), 1u);
        const LocalOfficer &mari = officers[0];
        EXPECT_EQ(mari.name, "Mari Maasikas");
        EXPECT_EQ(mari.rank, "Chief Officer");
        EXPECT_EQ(mari.department, "Deck");
        EXPECT_EQ(mari.voyage, test::starVoyage);
        EXPECT_EQ(mari.userId, std::nullopt);
        // The hash is checked by verifying the PIN against it, not by comparing text.
        EXPECT_TRUE(test::resultOf(verifyPin("135791", mari.pinHash)));
        if (c.alone) {
            // The flag is false although a "voyage.confirm" entry was stored: the pending request
            // was for muster stations, and that is still unsigned.
            EXPECT_EQ(*r.result, (RegistrationResult { "officer:" + mari.officerUuid, false }));
        }

        const std::vector<StoredEntry> entries = r.flow.entries();
        std::vector<std::string> kinds;
        for (const StoredEntry &entry : entries)
            kinds.push_back(entry.kind);
        // Order counts: the registration comes first, because the confirmation after it is signed
        // by the officer it introduces. The assert also guards the indexing below.
        ASSERT_EQ(kinds, c.kinds);
        const Json &payload = entries[0].json->at("payload");
        EXPECT_EQ(payload.at("officer_uuid"), mari.officerUuid);
        EXPECT_EQ(payload.at("email"), "mari@example.org");
        EXPECT_EQ(payload.at("ship_check"), c.shipCheck);
        EXPECT_FALSE(payload.at("specimen_png").get<std::string>().empty());
        if (entries.size() == 2) {
            const Json &confirm = *entries[1].json;
            EXPECT_EQ(confirm.at("signer").at("officer"), mari.officerUuid);
            EXPECT_EQ(confirm.at("ship_date"), "2024-05-06");
            // Without corrections the payload holds an empty object, not null, which is what a
            // default Json would be.
            const Json corrected = c.shipCheck == "corrected" ? Json { { "ship_name", "Kelvora Star II" } } : Json::object();
            EXPECT_EQ(confirm.at("payload").at("corrections"), corrected);
        }
    }
}

TEST(RegisterOfficerPage, ADraftTheLogRefusesStoresNothingAndTheOfficerMayTryAgain)
{
    Registration r(proposedPackage());
    // Without a package the drafts carry no book version, which the log refuses after the
    // officer's row went in.
    r.openAlone(proposedStar(), test::musterRequest(), PackageView());
    r.toShip();
    ASSERT_TRUE(r.screen.click(QStringLiteral("shipRight")));
    r.toPin();
    r.registerWith(QStringLiteral("135791"), QStringLiteral("135791"));
    EXPECT_EQ(r.error(), QStringLiteral("Not saved – try again"));
    EXPECT_EQ(r.page()->step(), RegisterOfficerPage::Step::pin);
    EXPECT_FALSE(r.page()->busy());
    EXPECT_EQ(*r.result, std::nullopt);
    // The officer's row had already gone in when the log refused the draft, so an empty list shows
    // that both writes are undone together.
    EXPECT_TRUE(r.flow.app().services().officerGuard->localOfficers().empty());
    EXPECT_TRUE(r.flow.entries().empty());
}

TEST(RegisterOfficerPage, TheNewOfficerSignsThePendingRequestWithTheNewPin)
{
    Registration r;
    r.open(test::musterRequest());
    r.toShip();
    // On an applied voyage, calling the details wrong still lets registration go on. It is
    // recorded as "corrected" in the officer's entry and adds no confirmation.
    ASSERT_TRUE(r.screen.click(QStringLiteral("shipWrong")));
    r.toPin();
    r.registerWith(QStringLiteral("135791"), QStringLiteral("135791"));
    // The flow goes on to pin with the new officer chosen, without a second pass through the
    // officer list.
    ASSERT_TRUE(r.screen.settle([&] { return r.flow.page() && r.flow.page()->step() == SignStep::pin; }));
    r.flow.sign(QStringLiteral("135791"));
    ASSERT_TRUE(r.screen.settle([&] { return r.flow.result().has_value() || (r.flow.page() && r.flow.page()->step() == SignStep::saved); }));
    const std::vector<StoredEntry> entries = r.flow.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].json->at("payload").at("ship_check"), "corrected");
    EXPECT_EQ(entries[1].kind, "muster.set");
    // The muster entry must name as signer the same uuid that the registration entry introduced.
    EXPECT_EQ(entries[1].json->at("signer").at("officer"), entries[0].json->at("payload").at("officer_uuid"));
}

} // namespace
} // namespace kelvora
