/*
 * Drives the voyages page by its buttons, from a click on a card to the entry that gets signed.
 * Confirming leads through the voyage form and the date picker to a SignRequest; signing off goes
 * from the picker straight to the request. Most tests replace the picker and the signing flow by
 * functions that record what they are given, through objects shared with the test. The journey at
 * the end keeps the real signing flow and follows one voyage through the log from proposal to
 * sign-off. The harness has to be created before ScreenRun, which starts the app in it and keeps a
 * reference to it.
 */
#include "ui/screens/voyages_screen.h"

#include "db/app_database.h"
#include "protocol/entry.h"
#include "security/officer_guard.h"
#include "app/app_state.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/screens/voyage_form.h"
#include "ui/signing/sign_flow_support.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// What the page passed to the picker, kept so that a test can check the range and the title
// offered to the user.
struct PickerCall
{
    QDate first;
    QDate last;
    QDate initial;
    QString help;
};

// The date picker as the user answers it: the day given, else the day it opens on; none
// cancels.
struct Picks
{
    // Filled in the order of the calls, cancelled ones included. An empty list proves that the
    // page did not ask for a day.
    std::vector<PickerCall> calls;
    std::optional<QDate> answer;
    // Wins over answer: with both set the picker still returns no day.
    bool cancel = false;
};

// A coroutine that finishes without waiting, so the page can await it like a real dialog. The day
// is a parameter by value and thus lives in the coroutine itself.
QCoro::Task<std::optional<QDate>> answerPick(std::optional<QDate> day)
{
    co_return day;
}

// The lambda holds its own share of picks. The test can change the answer between two clicks, and
// the record stays valid for as long as the page keeps the picker.
DatePicker pickerOf(std::shared_ptr<Picks> picks)
{
    return [picks](QWidget *, QDate first, QDate last, QDate initial, QString help) {
        picks->calls.push_back({ first, last, initial, help });
        // The answer is returned as it stands and is not held to the range, so a test has to
        // choose a day that fits. Without an answer the opening day comes back, as if the user had
        // accepted it.
        return answerPick(picks->cancel ? std::nullopt : std::optional(picks->answer.value_or(initial)));
    };
}

struct Requests
{
    std::vector<SignRequest> seen;
};

// The result of a flow that was left without signing. Nothing is written to the log, so tests with
// this flow look at the request and not at entries.
QCoro::Task<bool> leaveFlow()
{
    co_return false;
}

// Keeps the request whole, including its draft function. A test can then call draft with a day of
// its own and see the entry that signing would build.
OpenSignFlow recordingFlow(std::shared_ptr<Requests> requests)
{
    return [requests](QWidget *, SignRequest request) {
        requests->seen.push_back(std::move(request));
        return leaveFlow();
    };
}

// A missing label and an empty one both give an empty text. A comparison with a real text fails in
// either case without reading a null pointer.
QString textOf(test::ScreenHarness &screen, const QString &key)
{
    const auto *label = screen.find<QLabel>(key);
    return label ? label->text() : QString();
}

// Brings the app to the voyages page with the given package. The order matters: start and sign in,
// save the package, refresh the state from it, and then build the page on that state.
class ScreenRun
{
public:
    ScreenRun(test::ScreenHarness &screen, const Json &package, VoyagesScreenParts parts)
        : _screen(screen)
    {
        AppState &state = screen.app().start();
        screen.app().signedIn();
        resultOf(screen.app().services().db->savePackage(package.dump(), screen.app().now));
        resultOf(state.refresh());
        page = new VoyagesScreen(state, std::move(parts));
        screen.stack().setFirstPage(page, page_name::voyages);
        // The cards are waited for here, so a test can look up buttons by key as its first step.
        settleCards();
    }

    void settleCards()
    {
        _screen.settle([&] {
            auto *cards = _screen.find<KeyedList>(QStringLiteral("voyages"));
            return cards && cards->count() > 0;
        });
    }
    // Reads the log anew on each call, so it can be used inside a settle condition to wait for the
    // next entry.
    std::vector<StoredEntry> entries() { return _screen.app().services().log->all(); }

    // Kept to tell whether the stack is back on this page after a form or a flow has closed.
    VoyagesScreen *page = nullptr;

private:
    test::ScreenHarness &_screen;
};

// The signing package with its first voyage set back to proposed, which brings out the edit and
// confirm buttons in place of sign-off.
Json proposedStar()
{
    Json package = test::signingPackage();
    package["voyages"][0]["status"] = "proposed";
    return package;
}

// Follows a confirmation through its three stations and checks what each hands on: the form gives
// the corrections, the picker the day, and the request carries both into the draft.
TEST(VoyagesScreen, ConfirmChecksTheVoyagePicksADayAndBuildsTheRequest)
{
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, proposedStar(), { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageState-voyage-star")),
              QStringLiteral("proposed – needs an officer's confirmation"));
    ASSERT_TRUE(screen.find(QStringLiteral("editVoyage-voyage-star")));
    ASSERT_TRUE(screen.click(QStringLiteral("confirmVoyage-voyage-star")));
    // The form opens on a later turn of the event loop, so the test waits for it to be on top
    // before it uses any field.
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    EXPECT_EQ(qobject_cast<VoyageFormPage *>(screen.stack().top())->mode(), VoyageFormMode::check);
    // The officer moves the planned sign-off to before today: the picker ends there.
    screen.find<QLineEdit>(QStringLiteral("signOffPlanned"))->clear();
    screen.type(QStringLiteral("signOffPlanned"), QStringLiteral("2024-05-03"));
    // One day before the end of the range, so the picked day can be told apart from the opening
    // day in the checks below.
    picks->answer = QDate(2024, 5, 2);
    ASSERT_TRUE(screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(screen.settle([&] { return !requests->seen.empty(); }));

    ASSERT_EQ(picks->calls.size(), 1u);
    // The range runs from the sign-on to the corrected sign-off of 2024-05-03, since that is
    // earlier than today, 2024-05-06. The picker opens on the last day of the range.
    EXPECT_EQ(picks->calls[0].first, QDate(2024, 4, 1));
    EXPECT_EQ(picks->calls[0].last, QDate(2024, 5, 3));
    EXPECT_EQ(picks->calls[0].initial, QDate(2024, 5, 3));
    EXPECT_EQ(picks->calls[0].help, QStringLiteral("Day of the confirmation"));
    const SignRequest &request = requests->seen[0];
    EXPECT_EQ(request.kind, "voyage.confirm");
    EXPECT_EQ(request.book, "deck");
    EXPECT_EQ(request.title, QStringLiteral("Confirm the voyage"));
    EXPECT_EQ(request.fixedDay, "2024-05-02");
    EXPECT_EQ(request.voyageUuid, "voyage-star");
    EXPECT_FALSE(request.remarkAllowed);
    EXPECT_TRUE(request.warnings.isEmpty());
    EXPECT_TRUE(request.lines.contains(QStringLiteral("Planned sign-off: 2024-05-03")));
    // The form was saved whole, yet only the field that differs from the stored voyage counts as a
    // correction.
    ASSERT_EQ(request.corrections.size(), 1u);
    EXPECT_EQ(*request.corrections.find("sign_off_planned"), "2024-05-03");
    // Called as the signing flow would call it, with the day, the voyage, the signer and the
    // signer's name. The corrections are already held by the request and show up in the payload.
    const EntryDraft draft = request.draft("2024-05-02", "voyage-star", { { "user", 77 }, { "method", "offline_pin" } },
                                           "Jaan Mets", "", "");
    EXPECT_EQ(draft.kind, "voyage.confirm");
    EXPECT_EQ(draft.day, "2024-05-02");
    EXPECT_EQ(draft.payload["voyage_uuid"], "voyage-star");
    EXPECT_EQ(draft.payload["corrections"], (Json { { "sign_off_planned", "2024-05-03" } }));
    EXPECT_EQ(draft.bookVersion, "5");
}

// The confirmation can be ended at two points. Going back from the form must not reach the picker,
// and a picker without a day must not reach the signing flow.
TEST(VoyagesScreen, LeavingTheCheckOrCancellingThePickerEndsTheConfirmation)
{
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, proposedStar(), { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    ASSERT_TRUE(screen.click(QStringLiteral("confirmVoyage-voyage-star")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    // Leaves the form without a result, as the back button would.
    screen.stack().pop();
    ASSERT_TRUE(screen.settle([&] { return screen.stack().top() == run.page; }));
    EXPECT_TRUE(picks->calls.empty());

    picks->cancel = true;
    ASSERT_TRUE(screen.click(QStringLiteral("confirmVoyage-voyage-star")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    ASSERT_TRUE(screen.click(QStringLiteral("saveVoyage")));
    // Waiting for the picker's call first makes sure that the confirmation got as far as the
    // cancelled answer before the requests are looked at.
    ASSERT_TRUE(screen.settle([&] { return !picks->calls.empty(); }));
    EXPECT_TRUE(requests->seen.empty());
    EXPECT_TRUE(run.entries().empty());
}

// With a sign-on of 2024-05-07 and today 2024-05-06 the first day lies after the last, so there is
// no day to choose. The page skips the picker and passes today as the fixed day.
TEST(VoyagesScreen, AVoyageStartingTomorrowOffersNoPickerAndAsksForToday)
{
    Json package = proposedStar();
    package["voyages"][0]["sign_on"] = "2024-05-07";
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, package, { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    ASSERT_TRUE(screen.click(QStringLiteral("confirmVoyage-voyage-star")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    ASSERT_TRUE(screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(screen.settle([&] { return !requests->seen.empty(); }));
    EXPECT_TRUE(picks->calls.empty());
    EXPECT_EQ(requests->seen[0].fixedDay, "2024-05-06");
}

// Two days are in play here: the day the officer left the ship and the day of the entry. The
// request holds the first from the moment of picking, while the second is given when the draft is
// built.
TEST(VoyagesScreen, SignOffPutsThePickedDayAsTheActualSignOffAndTheFlowsDayOnTheEntry)
{
    Json package = test::signingPackage();
    package["voyages"][0]["sign_on"] = "2024-04-01";
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, package, { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    // The voyage of this package is past its confirmation, so sign-off is the one button of the
    // three that its card has.
    EXPECT_FALSE(screen.find(QStringLiteral("editVoyage-voyage-star")));
    EXPECT_FALSE(screen.find(QStringLiteral("confirmVoyage-voyage-star")));
    picks->answer = QDate(2024, 5, 3);
    ASSERT_TRUE(screen.click(QStringLiteral("signOffVoyage-voyage-star")));
    ASSERT_TRUE(screen.settle([&] { return !requests->seen.empty(); }));
    ASSERT_EQ(picks->calls.size(), 1u);
    // No form comes before this picker, so there are no corrections: the range is the stored
    // sign-on to today, and it opens on today.
    EXPECT_EQ(picks->calls[0].first, QDate(2024, 4, 1));
    EXPECT_EQ(picks->calls[0].last, QDate(2024, 5, 6));
    EXPECT_EQ(picks->calls[0].initial, QDate(2024, 5, 6));
    EXPECT_EQ(picks->calls[0].help, QStringLiteral("Actual sign-off day"));
    const SignRequest &request = requests->seen[0];
    EXPECT_EQ(request.kind, "voyage.signoff");
    EXPECT_EQ(request.fixedDay, "2024-05-03");
    EXPECT_EQ(request.lines, QStringList { QStringLiteral("Actual sign-off: 2024-05-03") });
    EXPECT_TRUE(request.corrections.empty());
    // Two different days: the entry's day comes from the flow, the sign-off from the picker.
    const EntryDraft draft = request.draft("2024-05-05", "voyage-star", { { "user", 77 }, { "method", "offline_pin" } },
                                           "Jaan Mets", "", "");
    EXPECT_EQ(draft.kind, "voyage.signoff");
    // The draft was given 2024-05-05 and keeps it as its day, while the payload keeps the
    // 2024-05-03 that was picked before.
    EXPECT_EQ(draft.day, "2024-05-05");
    EXPECT_EQ(draft.payload["sign_off_actual"], "2024-05-03");
}

// "2024-4-1" lacks the leading zeros of a day in the form yyyy-MM-dd, so no first day can be read
// from it. The page then goes on with today instead of stopping.
TEST(VoyagesScreen, ADayThePackageWroteBadlyOffersNoPicker)
{
    Json package = test::signingPackage();
    package["voyages"][0]["sign_on"] = "2024-4-1";
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, package, { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    ASSERT_TRUE(screen.click(QStringLiteral("signOffVoyage-voyage-star")));
    ASSERT_TRUE(screen.settle([&] { return !requests->seen.empty(); }));
    EXPECT_TRUE(picks->calls.empty());
    EXPECT_EQ(requests->seen[0].fixedDay, "2024-05-06");
}

// The package asks for a newer app than this one. The buttons stay on the page, but a click brings
// a message and leaves the stack as it was.
TEST(VoyagesScreen, WhileAnUpdateIsRequiredNoActionDoesAnything)
{
    Json package = proposedStar();
    package["min_app_version"] = "99.0.0";
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    auto requests = std::make_shared<Requests>();
    ScreenRun run(screen, package, { .openSignFlow = recordingFlow(requests), .datePicker = pickerOf(picks) });
    // The card is still built with its confirm button, so the clicks below meet a real button and
    // a refusal, not a missing one.
    ASSERT_TRUE(run.page->findChild<QWidget *>(QStringLiteral("confirmVoyage-voyage-star")));
    for (const char *key : { "newVoyage", "editVoyage-voyage-star", "confirmVoyage-voyage-star" }) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(screen.click(QString::fromLatin1(key)));
        EXPECT_EQ(screen.stack().top(), run.page);
        EXPECT_TRUE(screen.stack().messages()->isShowing());
    }
    EXPECT_TRUE(requests->seen.empty());
}

// Walks the real signing flow from the day to the saved step with the test PIN. The order of
// clicks is that of the flow's pages. A failed ASSERT leaves this helper but not the test that
// called it, so the callers check the stack and the number of entries afterwards.
void signThroughFlow(test::ScreenHarness &screen, const QString &officerKey)
{
    // Looks at the top page anew each time and is null while another page is there, so the
    // conditions below test it before they use it.
    const auto flow = [&] { return qobject_cast<SignFlowPage *>(screen.stack().top()); };
    ASSERT_TRUE(screen.settle([&] { return flow() && !flow()->loading(); }));
    ASSERT_TRUE(screen.click(QStringLiteral("dayContinue")));
    ASSERT_TRUE(screen.click(QStringLiteral("summaryContinue")));
    // The officers appear after the summary with some delay. The key is joined from two parts:
    // "officer-" and "officer:officer-lee" make "officer-officer:officer-lee".
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("officer-") + officerKey) != nullptr; }));
    ASSERT_TRUE(screen.click(QStringLiteral("officer-") + officerKey));
    ASSERT_TRUE(screen.type(QStringLiteral("officerPin"), QString::fromLatin1(test::officerPin)));
    ASSERT_TRUE(screen.click(QStringLiteral("signButton")));
    ASSERT_TRUE(screen.settle([&] { return flow() && flow()->step() == SignStep::saved; }));
    // Closes the flow, which lets the voyages page come back to the top.
    ASSERT_TRUE(screen.click(QStringLiteral("done")));
}

// One voyage passes through its whole life on this device. Each stage waits for a new entry in the
// log and then for the card to change, because the card follows the log after a refresh.
TEST(VoyagesScreenJourney, ProposedThenConfirmedWithAnOfficerPinThenSignedOff)
{
    test::ScreenHarness screen;
    auto picks = std::make_shared<Picks>();
    VoyagesScreenParts parts { .datePicker = pickerOf(picks) };
    // The flow below needs the state, but the app is started inside ScreenRun, which already takes
    // the parts. The lambda holds this pointer by reference, so it can be filled in afterwards, as
    // long as that is before the first signing.
    AppState *state = nullptr;
    // The real signing flow.
    parts.openSignFlow = [&state](QWidget *context, SignRequest request) {
        return openSignFlow(*state, context, std::move(request));
    };
    ScreenRun run(screen, test::signingPackage(), parts);
    state = &screen.app().state();

    ASSERT_TRUE(screen.click(QStringLiteral("newVoyage")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    const std::pair<const char *, const char *> typed[] = {
        { "shipName", "Nordic Tern" }, { "imo", "9074729" }, { "companyName", "Tern Shipping" },
        { "signOn", "2024-04-20" }, { "signOffPlanned", "2024-08-31" },
    };
    for (const auto &[key, text] : typed)
        ASSERT_TRUE(screen.type(QString::fromLatin1(key), QString::fromLatin1(text)));
    ASSERT_TRUE(screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().top() == run.page && run.entries().size() == 1; }));
    // The uuid is made when the form is saved, so the test reads it from the entry. The keys of
    // the card, its labels and its buttons are built from it.
    const std::string uuid = run.entries()[0].json->at("payload").at("voyage_uuid").get<std::string>();
    const QString key = QString::fromStdString(uuid);
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("confirmVoyage-") + key); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageState-") + key),
              QStringLiteral("proposed – needs an officer's confirmation"));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageLocal-") + key), QStringLiteral("on this device – waiting"));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().messages()->isShowing(); }));
    EXPECT_EQ(screen.stack().messages()->text(), QStringLiteral("Saved"));

    // An officer of the ship registered on this device for the new voyage.
    LocalOfficer officer;
    officer.officerUuid = "officer-lee";
    officer.name = "Ann Lee";
    officer.rank = "Second Officer";
    // Ties the officer to the new voyage; a card lists officers registered for its own voyage and
    // no others.
    officer.voyage = uuid;
    resultOf(screen.app().services().officerGuard->addLocalOfficerWith(officer, test::officerPin,
                                                                        [](bool) { return true; }));
    // The officer was added past the page, directly in the guard, so the state has to be refreshed
    // before the card can show the name.
    resultOf(state->refresh());
    const QString registered = QStringLiteral("Ann Lee, Second Officer – registered on this device");
    ASSERT_TRUE(screen.settle([&] {
        // The officer lines are found by their text among the labels of the card, so the test does
        // not depend on their position.
        for (const QLabel *line : screen.find(QStringLiteral("voyage-") + key)->findChildren<QLabel *>()) {
            if (line->text() == registered)
                return true;
        }
        return false;
    }));

    ASSERT_TRUE(screen.click(QStringLiteral("confirmVoyage-") + key));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<VoyageFormPage *>(screen.stack().top()); }));
    // Saved without changes and with no answer set for the picker, so the confirmation takes the
    // opening day. The planned sign-off of 2024-08-31 lies ahead, so that day is today,
    // 2024-05-06, as checked in the log at the end.
    ASSERT_TRUE(screen.click(QStringLiteral("saveVoyage")));
    signThroughFlow(screen, QStringLiteral("officer:officer-lee"));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().top() == run.page && run.entries().size() == 2; }));
    ASSERT_TRUE(screen.settle([&] { return screen.find(QStringLiteral("signOffVoyage-") + key); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageState-") + key), QStringLiteral("confirmed on board"));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageLocal-") + key), QStringLiteral("on this device – waiting"));
    // A confirmed voyage can no longer be edited, even though its entries have not left the
    // device.
    EXPECT_FALSE(screen.find(QStringLiteral("editVoyage-") + key));

    // Inside the range from the sign-on on 2024-04-20 to today, and different from today so that
    // it can be recognised in the last entry.
    picks->answer = QDate(2024, 5, 4);
    ASSERT_TRUE(screen.click(QStringLiteral("signOffVoyage-") + key));
    signThroughFlow(screen, QStringLiteral("officer:officer-lee"));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().top() == run.page && run.entries().size() == 3; }));
    // With an actual sign-off no action is left, so the button goes. The label stays at waiting,
    // since none of the three entries has been acknowledged.
    ASSERT_TRUE(screen.settle([&] { return !screen.find(QStringLiteral("signOffVoyage-") + key); }));
    EXPECT_EQ(textOf(screen, QStringLiteral("voyageLocal-") + key), QStringLiteral("on this device – waiting"));

    const std::vector<StoredEntry> log = run.entries();
    const std::vector<std::string> kinds = { log[0].kind, log[1].kind, log[2].kind };
    EXPECT_EQ(kinds, (std::vector<std::string> { "voyage.propose", "voyage.confirm", "voyage.signoff" }));
    // Walks the hash chain. The first entry has to name the genesis hash as its predecessor and
    // each later one the hash of the entry before it. The hash is computed again from the previous
    // hash and the entry's content, so a changed, missing or reordered entry would break the
    // comparison from that point on.
    std::string previous = genesisHash();
    for (const StoredEntry &entry : log) {
        EXPECT_EQ(entry.json->at("prev_hash"), previous);
        EXPECT_EQ(entry.hash, entryHash(previous, *entry.json));
        previous = entry.hash;
    }
    EXPECT_EQ(log[1].json->at("signer").at("officer"), "officer-lee");
    EXPECT_EQ(log[1].json->at("signer").at("method"), "offline_pin");
    EXPECT_EQ(log[1].json->at("ship_date"), "2024-05-06");
    EXPECT_EQ(log[2].json->at("payload").at("sign_off_actual"), "2024-05-04");
    // The real flow takes the fixed day of the request as the day of the entry, so both days are
    // 2024-05-04 here. They differ in the earlier sign-off test because the draft was called there
    // with a day of its own.
    EXPECT_EQ(log[2].json->at("ship_date"), "2024-05-04");
}

} // namespace
} // namespace kelvora
