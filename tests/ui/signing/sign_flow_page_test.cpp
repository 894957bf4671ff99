/*
 * Drives the signing page through its steps of day, summary, officer, PIN and saved, and checks
 * what the page shows and which entries reach the log. A ScreenHarness supplies the app and the
 * page stack, and a SignFlowRun built on it opens the page with a muster request that the tests
 * adapt through its callbacks. Checks and saves run asynchronously, so a test acts, waits with
 * settle for a visible state, and then asserts. Several tests close or leave the page in the
 * middle of such work to pin down what is still written.
 */
#include "sign_flow_support.h"

#include "db/app_database.h"
#include "protocol/entry.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/signing/officer_pick.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// A missing label gives an empty text, so a test that expects an empty text accepts an absent
// label as well as a blank one.
QString textOf(test::ScreenHarness &screen, const QString &key)
{
    const auto *label = screen.find<QLabel>(key);
    return label ? label->text() : QString();
}

// The officer guard's clock is the fixture's epoch seconds: a lock-out ends 900 s after it.
QString lockEndTime(test::AppFixture &app)
{
    return clockTime(QDateTime::fromSecsSinceEpoch(app.now + 900));
}

// Follows the whole path once, from the opened page to the stored entry and the page's result.
TEST(SignFlow, ARightPinAppendsOneChainedEntryWithTheOfficerAsSigner)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    int refreshes = 0;
    // Connected before the page opens, so the count covers the whole flow.
    QObject::connect(&flow.app(), &AppState::changed, [&] { ++refreshes; });
    flow.open(test::musterRequest());
    EXPECT_EQ(textOf(screen, QStringLiteral("dayText")), QStringLiteral("2024-05-06"));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageLine")), QStringLiteral("Kelvora Star, 2024-04-01 – 2024-09-30"));
    flow.toPin();
    EXPECT_EQ(textOf(screen, QStringLiteral("pinHeading")), QStringLiteral("PIN – Jaan Mets"));
    flow.sign(QString::fromLatin1(test::officerPin));

    ASSERT_EQ(flow.page()->step(), SignStep::saved);
    const std::vector<StoredEntry> entries = flow.entries();
    ASSERT_EQ(entries.size(), 1u);
    const Json &entry = *entries[0].json;
    EXPECT_EQ(entries[0].kind, "muster.set");
    EXPECT_EQ(entry["signer"]["user"], 77);
    EXPECT_EQ(entry["signer"]["method"], "offline_pin");
    EXPECT_EQ(entry["voyage"], "voyage-star");
    EXPECT_EQ(entry["ship_date"], "2024-05-06");
    // The log was empty, so this entry links to the genesis hash. Its own hash is then recomputed
    // from that value and the stored JSON, which proves the chain and not just the presence of a
    // hash.
    EXPECT_EQ(entry["prev_hash"], genesisHash());
    EXPECT_EQ(entries[0].hash, entryHash(genesisHash(), entry));
    // At least one refresh is required; how many signals a save sends is left open.
    EXPECT_GE(refreshes, 1);

    // "Done" closes with true; nothing more is written.
    ASSERT_TRUE(screen.click(QStringLiteral("done")));
    ASSERT_TRUE(screen.settle([&] { return flow.result().has_value(); }));
    EXPECT_EQ(flow.result(), true);
    EXPECT_EQ(flow.entries().size(), 1u);
}

// Five wrong PINs in a row lock the officer: the first four leave 4, 3, 2 and 1 tries, and the
// fifth shows the end of the lock instead of a count.
TEST(SignFlow, WrongPinsCountDownThenLockTheOfficer)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    flow.open(test::musterRequest());
    flow.toPin();
    const struct
    {
        const char *error;
    } tries[] = { { "Wrong PIN, 4 tries left" }, { "Wrong PIN, 3 tries left" }, { "Wrong PIN, 2 tries left" },
                  { "Wrong PIN, 1 try left" } };
    for (const auto &t : tries) {
        SCOPED_TRACE(t.error);
        flow.sign(QStringLiteral("111111"));
        EXPECT_EQ(textOf(screen, QStringLiteral("pinError")), QString::fromUtf8(t.error));
        // Emptied after every check.
        EXPECT_EQ(screen.find<QLineEdit>(QStringLiteral("officerPin"))->text(), QString());
    }
    flow.sign(QStringLiteral("111111"));
    const QString locked = QStringLiteral("Locked until ") + lockEndTime(screen.app());
    EXPECT_EQ(textOf(screen, QStringLiteral("pinError")), locked);
    // A lock takes away both ways to sign: the field is disabled and the button is gone.
    EXPECT_FALSE(screen.find<QLineEdit>(QStringLiteral("officerPin"))->isEnabled());
    EXPECT_EQ(screen.find(QStringLiteral("signButton")), nullptr);
    // Enter in the disabled field signs nothing, not even with the right PIN typed in before.
    screen.find<QLineEdit>(QStringLiteral("officerPin"))->setText(QString::fromLatin1(test::officerPin));
    screen.press(QStringLiteral("officerPin"), Qt::Key_Return);
    // Not being busy shows that no check was even started, so the right PIN was never compared.
    EXPECT_FALSE(flow.page()->busy());

    screen.stack().back();
    ASSERT_TRUE(screen.settle([&] { return flow.page()->step() == SignStep::officer; }));
    // The officer list is filled asynchronously after going back, so the wait is for a disabled
    // tile and not just for the step to change.
    ASSERT_TRUE(screen.settle([&] {
        auto *tile = screen.find<OfficerTileButton>(QStringLiteral("officer-user:77"));
        return tile && !tile->isEnabled();
    }));
    auto *tile = screen.find<OfficerTileButton>(QStringLiteral("officer-user:77"));
    // The tile repeats the same lock end as the PIN step, so the lock belongs to the officer and
    // outlives the step.
    EXPECT_EQ(tile->tile().lines, QStringList({ QStringLiteral("Chief Officer"), locked }));
    EXPECT_TRUE(flow.entries().empty());
}

// Whether a reason is needed can change while the flow is under way, so the page asks again after
// the PIN and must not save on an outdated answer.
TEST(SignFlow, AReasonRequiredOnlyAfterThePinSendsBackToTheSummaryWithoutAppending)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    auto answers = std::make_shared<test::ReasonAnswers>();
    // The first two questions come before the officer list and are answered no. The third comes
    // after the PIN check and is answered yes.
    answers->answers = { false, false, true };
    SignRequest request = test::musterRequest();
    request.needsReason = test::askWith(answers);
    flow.open(request);
    // While the answer is no, the page offers no reason field.
    EXPECT_EQ(screen.find(QStringLiteral("reason")), nullptr);
    flow.toPin();
    flow.sign(QString::fromLatin1(test::officerPin));

    // The PIN was right, yet the flow lands on the summary and not on saved, because the reason
    // can be entered there.
    EXPECT_EQ(flow.page()->step(), SignStep::summary);
    EXPECT_EQ(textOf(screen, QStringLiteral("reasonMissing")), QStringLiteral("Enter the reason."));
    EXPECT_NE(screen.find(QStringLiteral("reason")), nullptr);
    EXPECT_TRUE(flow.entries().empty());

    // With the reason given, the same officer signs, and the entry carries it.
    screen.type(QStringLiteral("reason"), QStringLiteral("  Checked on the bridge  "));
    ASSERT_TRUE(screen.click(QStringLiteral("summaryContinue")));
    // The second pass starts at the summary, so the officer is picked by hand here; the day step
    // is not repeated.
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("officer-user:77")) != nullptr; }));
    ASSERT_TRUE(screen.click(QStringLiteral("officer-user:77")));
    flow.sign(QString::fromLatin1(test::officerPin));
    EXPECT_EQ(flow.page()->step(), SignStep::saved);
    EXPECT_EQ(flow.entries().size(), 1u);
}

TEST(SignFlow, AFailedSaveAppendsNothingAndTheOfficerMayTryAgain)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    // Shared, so that the test can switch the refusal off after the request with its builder has
    // been handed to the page.
    auto refuse = std::make_shared<bool>(true);
    SignRequest request = test::musterRequest();
    // The original builder is copied out before it is replaced; calling request.buildDraft from
    // inside the new one would call itself.
    const SignRequest::BuildDraft build = request.buildDraft;
    request.buildDraft = [refuse, build](const std::string &day, const std::string &voyage, const Json &signer,
                                         const std::string &reason, const std::string &remark) {
        // An empty station is refused by the builder.
        return *refuse ? setMuster(test::deckBook, "", "", voyage, day, signer, "5")
                       : build(day, voyage, signer, reason, remark);
    };
    flow.open(request);
    flow.toPin();
    flow.sign(QString::fromLatin1(test::officerPin));
    // A failed save keeps the officer and the PIN step, but the field is emptied, so the PIN must
    // be typed again. The message speaks of saving and not of a wrong PIN.
    EXPECT_EQ(flow.page()->step(), SignStep::pin);
    EXPECT_EQ(textOf(screen, QStringLiteral("pinError")), QStringLiteral("Not saved – try again"));
    EXPECT_EQ(screen.find<QLineEdit>(QStringLiteral("officerPin"))->text(), QString());
    EXPECT_TRUE(flow.entries().empty());

    *refuse = false;
    flow.sign(QString::fromLatin1(test::officerPin));
    EXPECT_EQ(flow.page()->step(), SignStep::saved);
    EXPECT_EQ(flow.entries().size(), 1u);
}

// Closing before the PIN check has finished cancels the signature: the result is false and nothing
// is stored.
TEST(SignFlow, ClosingThePageDuringTheCheckWritesNothingAndIsClean)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    flow.open(test::musterRequest());
    flow.toPin();
    screen.type(QStringLiteral("officerPin"), QString::fromLatin1(test::officerPin));
    screen.click(QStringLiteral("signButton"));
    // Confirms that the check is running; otherwise the pop below would test an idle page.
    ASSERT_TRUE(flow.page()->busy());
    screen.stack().pop();
    ASSERT_TRUE(screen.settle([&] { return flow.result().has_value(); }));
    // The check may still occupy a pool thread after the page is gone, so the test waits for the
    // pool to be idle before it looks at the log.
    ASSERT_TRUE(screen.settle([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    int rounds = 0;
    // The condition turns true at its 21st evaluation. The rounds before that give a late
    // continuation the chance to run, so an entry written after the close would be noticed.
    screen.settle([&] { return ++rounds > 20; });
    EXPECT_EQ(flow.result(), false);
    EXPECT_TRUE(flow.entries().empty());
}

// The counterpart of closing during the check: once the PIN has been accepted, the save goes on
// without the page. The result is false all the same, so a false result does not prove that
// nothing was written.
TEST(SignFlow, ClosingThePageDuringTheSaveStillAppendsAndRefreshes)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    auto answers = std::make_shared<test::ReasonAnswers>();
    // Holding an answer suspends the flow at that question. The second one is asked before the
    // officer list and the third after the PIN check.
    answers->holdAt = 2;
    SignRequest request = test::musterRequest();
    request.needsReason = test::askWith(answers);
    request.remarkAllowed = true;
    flow.open(request);
    ASSERT_TRUE(screen.click(QStringLiteral("dayContinue")));
    ASSERT_TRUE(screen.click(QStringLiteral("summaryContinue")));
    // The summary's own question is answered at once once released.
    answers->release(false);
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("officer-user:77")) != nullptr; }));
    // Must be set before the PIN is sent, so that the flow stops between the accepted PIN and the
    // save.
    answers->holdAt = 3;
    screen.click(QStringLiteral("officer-user:77"));
    int refreshes = 0;
    // Connected late, so that changes from the earlier steps are not counted as the refresh after
    // the save.
    QObject::connect(&flow.app(), &AppState::changed, [&] { ++refreshes; });
    screen.type(QStringLiteral("officerPin"), QString::fromLatin1(test::officerPin));
    screen.click(QStringLiteral("signButton"));
    // Reaching the third question means that the PIN passed and the entry is not stored yet, which
    // is the moment the page has to close.
    ASSERT_TRUE(screen.settle([&] { return answers->asked == 3; }));
    screen.stack().pop();
    ASSERT_TRUE(screen.settle([&] { return flow.result().has_value(); }));
    // The page has already reported its result here, so the append and the refresh that follow
    // happen without it.
    answers->release(false);
    ASSERT_TRUE(screen.settle([&] { return refreshes > 0; }));
    EXPECT_EQ(flow.entries().size(), 1u);
    EXPECT_EQ(flow.result(), false);
}

// Covers three rules for going back: one step at a time, no effect while a check runs, and closing
// from the day step.
TEST(SignFlow, BackGoesOneStepBackClosesFromTheFirstAndWaitsWhileBusy)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    flow.open(test::musterRequest());
    flow.toPin();
    const struct
    {
        SignStep expected;
    } steps[] = { { SignStep::officer }, { SignStep::summary }, { SignStep::day } };
    for (const auto &s : steps) {
        screen.stack().back();
        ASSERT_TRUE(screen.settle([&] { return flow.page()->step() == s.expected; }));
    }
    flow.toPin();
    screen.type(QStringLiteral("officerPin"), QStringLiteral("111111"));
    screen.click(QStringLiteral("signButton"));
    ASSERT_TRUE(flow.page()->busy());
    // Escape during the check must not leave the PIN step, neither at once nor when the check ends
    // and the page is free again.
    screen.press(QStringLiteral("officerPin"), Qt::Key_Escape);
    EXPECT_EQ(flow.page()->step(), SignStep::pin);
    ASSERT_TRUE(screen.settle([&] { return !flow.page()->busy(); }));
    EXPECT_EQ(flow.page()->step(), SignStep::pin);

    // Three steps back lead from PIN over officer and summary to day, and no waiting is needed
    // between them.
    for (int i = 0; i < 3; ++i)
        screen.stack().back();
    ASSERT_EQ(flow.page()->step(), SignStep::day);
    screen.click(QStringLiteral("back"));
    ASSERT_TRUE(screen.settle([&] { return flow.result().has_value(); }));
    EXPECT_EQ(flow.result(), false);
    // Only the page below remains on the stack.
    EXPECT_EQ(screen.stack().depth(), 1);
}

TEST(SignFlow, AnUnreadablePackageShowsTheLoadErrorAndTryAgainReadsAgain)
{
    test::ScreenHarness screen;
    Json broken = test::signingPackage();
    test::addVoyageSigningOnLater(broken);
    // The voyage added to the package makes it unreadable for the page, so the flow starts with
    // the load error and has no way to continue.
    test::SignFlowRun flow(screen, broken);
    flow.open(test::musterRequest());
    EXPECT_EQ(textOf(screen, QStringLiteral("loadError")), QStringLiteral("The data cannot be read right now. Try again."));
    EXPECT_EQ(screen.find(QStringLiteral("dayContinue")), nullptr);

    // Replaces the stored package while the page is open. The retry can succeed only if it reads
    // the database again and does not reuse the first result.
    test::resultOf(screen.app().services().db->savePackage(test::signingPackage().dump(), screen.app().now));
    ASSERT_TRUE(screen.click(QStringLiteral("retryLoad")));
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("dayContinue")) != nullptr; }));
}

// Today is 2024-05-06 in the fixture. An empty problem text stands for no complaint, and the
// continue button is there exactly in the cases without one.
TEST(SignFlow, TheDayStepByRequest)
{
    const struct
    {
        const char *what;
        std::function<void(SignRequest &)> change;
        QString day;
        bool changeDay;
        QString problem;
        bool canContinue;
    } cases[] = {
        { "today", {}, QStringLiteral("2024-05-06"), true, {}, true },
        { "a last day before today", [](SignRequest &r) { r.lastDay = "2024-05-01"; }, QStringLiteral("2024-05-01"),
          true, {}, true },
        { "a fixed day in the future", [](SignRequest &r) { r.fixedDay = "2024-05-07"; }, QStringLiteral("2024-05-07"),
          false, QStringLiteral("A future day cannot be chosen."), false },
        { "a day outside the range",
          [](SignRequest &r) {
              r.firstDay = "2024-05-10";
              r.defaultDay = "2024-05-02";
          },
          QStringLiteral("2024-05-02"), true, QStringLiteral("The day must be inside the voyage (2024-05-10 – 2024-05-06)."),
          false },
        { "a voyage not on the device",
          [](SignRequest &r) {
              r.voyageUuid = "voyage-gone";
              r.fixedDay = "2024-05-01";
          },
          QStringLiteral("2024-05-01"), false, QStringLiteral("This voyage is not on this device."), false },
        { "before the voyage", [](SignRequest &r) { r.defaultDay = "2024-03-01"; }, QStringLiteral("2024-03-01"), true,
          QStringLiteral("No confirmed voyage on this day."), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Screen and flow are built anew for each case, so no day or stored state carries over.
        test::ScreenHarness screen;
        test::SignFlowRun flow(screen);
        SignRequest request = test::musterRequest();
        if (c.change)
            c.change(request);
        flow.open(request);
        EXPECT_EQ(textOf(screen, QStringLiteral("dayText")), c.day);
        EXPECT_EQ(screen.find(QStringLiteral("changeDay")) != nullptr, c.changeDay);
        EXPECT_EQ(textOf(screen, QStringLiteral("dayProblem")), c.problem);
        EXPECT_EQ(screen.find(QStringLiteral("dayContinue")) != nullptr, c.canContinue);
    }
}

TEST(SignFlow, TheFamiliarisationGateNamesItsProblem)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    SignRequest request = test::musterRequest();
    // The same package lets a muster request through, so it is the request's kind that brings up
    // the familiarisation gate.
    request.kind = "bookrow.review";
    flow.open(request);
    EXPECT_TRUE(textOf(screen, QStringLiteral("famFirst")).startsWith(QStringLiteral("Complete the familiarisation")));
    EXPECT_EQ(screen.find(QStringLiteral("dayContinue")), nullptr);
}

TEST(SignFlow, ThePickerIsOfferedTheAllowedRangeAndAPickedDayIsEvaluated)
{
    const struct
    {
        const char *what;
        std::function<void(SignRequest &)> change;
        QDate first;
        QDate last;
        QDate initial;
    } cases[] = {
        { "no range", {}, QDate(2000, 1, 1), QDate(2024, 5, 6), QDate(2024, 5, 6) },
        { "a range inside",
          [](SignRequest &r) {
              r.firstDay = "2024-04-10";
              r.lastDay = "2024-04-20";
          },
          QDate(2024, 4, 10), QDate(2024, 4, 20), QDate(2024, 4, 20) },
        { "a first day after the last", [](SignRequest &r) { r.firstDay = "2024-06-01"; }, QDate(2024, 5, 6),
          QDate(2024, 5, 6), QDate(2024, 5, 6) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScreenHarness screen;
        test::SignFlowRun flow(screen);
        SignRequest request = test::musterRequest();
        if (c.change)
            c.change(request);
        struct Asked
        {
            QDate first, last, initial;
        };
        // Shared between the test and the picker, and empty until the picker is called, which is
        // what the wait below looks for.
        auto asked = std::make_shared<std::optional<Asked>>();
        SignFlowParts parts;
        parts.datePicker = [asked](QWidget *, QDate first, QDate last, QDate initial,
                                   QString) -> QCoro::Task<std::optional<QDate>> {
            *asked = Asked { first, last, initial };
            // The inner coroutine captures nothing, so it does not depend on its lambda object,
            // which is gone once the return statement ends.
            return []() -> QCoro::Task<std::optional<QDate>> { co_return QDate(2024, 3, 15); }();
        };
        flow.open(request, parts);
        ASSERT_TRUE(screen.click(QStringLiteral("changeDay")));
        ASSERT_TRUE(screen.settle([&] { return asked->has_value(); }));
        EXPECT_EQ((*asked)->first, c.first);
        EXPECT_EQ((*asked)->last, c.last);
        EXPECT_EQ((*asked)->initial, c.initial);
        // The picked day is evaluated: before the voyage there is none.
        ASSERT_TRUE(screen.settle([&] { return flow.page()->day() == "2024-03-15"; }));
        EXPECT_EQ(flow.page()->voyage(), std::nullopt);
    }
}

TEST(SignFlow, ADayThatDoesNotParseOpensNoPicker)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    SignRequest request = test::musterRequest();
    // February has no 30th day. The change button is still there and can be clicked, but without a
    // valid date the picker must not be called.
    request.defaultDay = "2024-02-30";
    bool asked = false;
    SignFlowParts parts;
    parts.datePicker = [&asked](QWidget *, QDate, QDate, QDate, QString) -> QCoro::Task<std::optional<QDate>> {
        asked = true;
        return []() -> QCoro::Task<std::optional<QDate>> { co_return std::nullopt; }();
    };
    flow.open(request, parts);
    ASSERT_TRUE(screen.click(QStringLiteral("changeDay")));
    EXPECT_FALSE(asked);
}

TEST(SignFlow, ARefusedOfficerStaysOnTheListWithTheRefusal)
{
    test::ScreenHarness screen;
    test::SignFlowRun flow(screen);
    SignRequest request = test::musterRequest();
    // The refusal goes by the officer's name, and its text is what the page shows.
    request.officerRefusal = [](const std::string &name) -> std::optional<QString> {
        if (name == "Jaan Mets")
            return QStringLiteral("You gave this feedback yourself.");
        return std::nullopt;
    };
    flow.open(request);
    flow.toOfficers();
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("officer-user:77")) != nullptr; }));
    screen.click(QStringLiteral("officer-user:77"));
    // The tile can be tapped, but the flow does not move on to the PIN, so another officer can be
    // chosen.
    EXPECT_EQ(flow.page()->step(), SignStep::officer);
    EXPECT_EQ(textOf(screen, QStringLiteral("officerRefusal")), QStringLiteral("You gave this feedback yourself."));
    // Peeter Kask has neither an account nor a verifier: his tile cannot be tapped.
    EXPECT_FALSE(screen.find(QStringLiteral("officer-officer:officer-kask"))->isEnabled());
}

// A registration may already have confirmed the voyage. The flow then ends as saved; otherwise the
// new officer still has to sign with the PIN.
TEST(SignFlow, ARegistrationThatConfirmedTheVoyageEndsSavedAndAnotherLeadsToThePin)
{
    const struct
    {
        const char *what;
        bool alreadyConfirmed;
        SignStep expected;
    } cases[] = {
        { "confirmed by the registration", true, SignStep::saved },
        { "registered only", false, SignStep::pin },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScreenHarness screen;
        // The registered officer stands in the package with a verifier, as a local officer would.
        test::SignFlowRun flow(screen);
        SignFlowParts parts;
        // Null until the registration page is created, and null again if the stack deletes it, so
        // the waits below never compare a dangling pointer.
        QPointer<QWidget> registration;
        // A plain widget takes the place of the registration page; what matters is that it
        // receives the voyage and the day chosen in the flow.
        parts.registerOfficer = [&](AppState &, const VoyageInfo &voyage, const std::string &day, const SignRequest &,
                                    const PackageView &) {
            EXPECT_EQ(voyage.uuid, test::starVoyage);
            EXPECT_EQ(day, "2024-05-06");
            registration = new QWidget;
            return registration.data();
        };
        flow.open(test::musterRequest(), parts);
        flow.toOfficers();
        ASSERT_TRUE(screen.click(QStringLiteral("registerOfficer")));
        ASSERT_TRUE(screen.settle([&] { return registration && screen.stack().top() == registration; }));
        // Closes the registration with its result. The key tells the flow which officer was
        // registered, and the flag decides between saved and PIN.
        screen.stack().finish(registration.data(), RegistrationResult { test::metsKey, c.alreadyConfirmed });
        ASSERT_TRUE(screen.settle([&] { return flow.page() && flow.page()->step() == c.expected; }));
        // Holds for the saved case too: the flow ends there without adding an entry of its own.
        EXPECT_TRUE(flow.entries().empty());
    }
}

} // namespace
} // namespace kelvora
