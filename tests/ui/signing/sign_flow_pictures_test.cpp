/*
 * Brings the signing flow, the day picker and the specimen pad into one chosen state per test and
 * hands that state to the picture helpers. Most tests give expectScreenPictures a picture name and
 * a callback that receives a harness; the callback makes a run with runOn, opens a request and
 * walks the flow to the wanted step. The runs stay in the list behind runs() until TearDown
 * empties it, so they outlive the callback that made them. The day picker and the pad need no run
 * and put a bare page on the stack themselves.
 */
#include "sign_flow_support.h"

#include "ui/date_picker.h"
#include "ui/elements.h"
#include "ui/signing/specimen_pad.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace kelvora {
namespace {

// Each picture keeps its run alive for the window's life: the harness owns the window.
std::vector<std::unique_ptr<test::SignFlowRun>> &runs()
{
    // A function-local static, so the list outlives each callback and both runOn and the fixture's
    // TearDown reach the same one.
    static std::vector<std::unique_ptr<test::SignFlowRun>> kept;
    return kept;
}

// The reference is to the object behind the unique_ptr, so it stays valid when a later push_back
// moves the pointers; it ends when runs() is cleared.
test::SignFlowRun &runOn(test::ScreenHarness &screen, const nlohmann::ordered_json &package = test::signingPackage())
{
    runs().push_back(std::make_unique<test::SignFlowRun>(screen, package));
    return *runs().back();
}

// The muster request with more of the summary filled in: a warning, a remark field and a reason
// question. The draft builder stays the muster one, which does not matter here because its one
// user stops at the summary.
SignRequest taskLikeRequest()
{
    SignRequest request = test::musterRequest();
    request.title = QStringLiteral("Tasks 1.1, 1.2");
    request.lines = { QStringLiteral("1.1 Prepare a passage plan"), QStringLiteral("1.2 Keep a lookout") };
    request.warnings = { QStringLiteral("Already signed – will be kept as also signed") };
    request.remarkAllowed = true;
    auto answers = std::make_shared<test::ReasonAnswers>();
    // One answer is enough: past the end the last one repeats, so each asking gets true.
    answers->answers = { true };
    request.needsReason = test::askWith(answers);
    return request;
}

class SignFlowPictures : public testing::Test
{
protected:
    // A kept run refers to the harness of its own callback, so it must not be carried over into
    // the next test.
    void TearDown() override { runs().clear(); }
};

TEST_F(SignFlowPictures, TheDayStep)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-day"), [](test::ScreenHarness &screen) {
        runOn(screen).open(test::musterRequest());
    });
}

TEST_F(SignFlowPictures, TheDayStepWithAProblem)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-day-outside"), [](test::ScreenHarness &screen) {
        SignRequest request = test::musterRequest();
        // The default day lies eight days before the first day, so the flow opens on a day outside
        // its range.
        request.firstDay = "2024-05-10";
        request.defaultDay = "2024-05-02";
        runOn(screen).open(request);
    });
}

TEST_F(SignFlowPictures, TheSummaryWithReasonRemarkAndWarning)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-summary"), [](test::ScreenHarness &screen) {
        test::SignFlowRun &flow = runOn(screen);
        flow.open(taskLikeRequest());
        screen.click(QStringLiteral("dayContinue"));
        screen.click(QStringLiteral("summaryContinue"));
        // The reason question is answered by a coroutine, so the message may come after the click
        // has returned; the picture waits for it.
        screen.settle([&] { return screen.find(QStringLiteral("reasonMissing")) != nullptr; });
    });
}

TEST_F(SignFlowPictures, TheOfficerList)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-officers"), [](test::ScreenHarness &screen) {
        test::SignFlowRun &flow = runOn(screen);
        SignRequest request = test::musterRequest();
        // The argument is ignored, so the same refusal is given for each officer asked about.
        request.officerRefusal = [](const std::string &) -> std::optional<QString> {
            return QStringLiteral("An officer cannot sign their own feedback.");
        };
        flow.open(request);
        flow.toOfficers();
        // toOfficers() waits for the registerOfficer control only; the row of user 77 has to be
        // waited for separately before it can be clicked.
        screen.settle([&] { return screen.find(QStringLiteral("officer-user:77")) != nullptr; });
        screen.click(QStringLiteral("officer-user:77"));
    });
}

TEST_F(SignFlowPictures, TheOfficerListOfAVoyageWithoutOfficers)
{
    // Built outside the callback and captured by reference, since runOn only reads it. The
    // officers key stays in the package with an empty array, so the voyage has a list with nobody
    // in it.
    nlohmann::ordered_json package = test::signingPackage();
    package["voyages"][0]["officers"] = nlohmann::ordered_json::array();
    test::expectScreenPictures(QStringLiteral("sign-flow-no-officers"), [&](test::ScreenHarness &screen) {
        runOn(screen, package).open(test::musterRequest());
        // The run opened on the line before is the last one in the list.
        runs().back()->toOfficers();
    });
}

TEST_F(SignFlowPictures, ThePinStepAfterAWrongPin)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-pin"), [](test::ScreenHarness &screen) {
        test::SignFlowRun &flow = runOn(screen);
        flow.open(test::musterRequest());
        flow.toPin();
        // Differs from the PIN behind the stored verifier, so the check fails and the PIN step
        // stays. sign() returns once the page is no longer busy, so the next typing does not run
        // into the check.
        flow.sign(QStringLiteral("111111"));
        // Four digits typed and not sent, so the picture has a half-filled field together with the
        // outcome of the wrong try.
        screen.type(QStringLiteral("officerPin"), QStringLiteral("2468"));
    });
}

TEST_F(SignFlowPictures, ThePinStepLocked)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-pin-locked"), [](test::ScreenHarness &screen) {
        test::SignFlowRun &flow = runOn(screen);
        flow.open(test::musterRequest());
        flow.toPin();
        // Each sign() waits for its own check to end, so the five wrong tries come strictly one
        // after the other.
        for (int i = 0; i < 5; ++i)
            flow.sign(QStringLiteral("111111"));
    });
}

TEST_F(SignFlowPictures, TheSavedStep)
{
    test::expectScreenPictures(QStringLiteral("sign-flow-saved"), [](test::ScreenHarness &screen) {
        test::SignFlowRun &flow = runOn(screen);
        flow.open(test::musterRequest());
        flow.toPin();
        flow.sign(QString::fromLatin1(test::officerPin));
    });
}

TEST_F(SignFlowPictures, TheLoadError)
{
    nlohmann::ordered_json broken = test::signingPackage();
    // Changed before the run is made, because the SignFlowRun constructor is what saves the
    // package in the database.
    test::addVoyageSigningOnLater(broken);
    test::expectScreenPictures(QStringLiteral("sign-flow-load-error"), [&](test::ScreenHarness &screen) {
        runOn(screen, broken).open(test::musterRequest());
    });
}

TEST_F(SignFlowPictures, TheDayPicker)
{
    // The picker is a dialog over the window: its own picture, with the window's look.
    for (const test::PictureVariant &variant : test::pictureVariants()) {
        SCOPED_TRACE(variant.name().toStdString());
        test::ScreenHarness screen(test::ScreenHarness::Options::of(variant, 800));
        auto *page = new QWidget;
        screen.stack().setFirstPage(page, QStringLiteral("first"));
        screen.window().show();
        // Kept in a variable while the dialog is open, so that the picking is still there to
        // finish when the dialog is confirmed below.
        QCoro::Task<std::optional<QDate>> picking = pickDate(page, QDate(2024, 4, 1), QDate(2024, 5, 6), QDate(2024, 4, 20),
                                                             QStringLiteral("Sign-on day"));
        // An assertion that ends the test, since back() on an empty list is undefined.
        ASSERT_TRUE(screen.settle([&] { return !screen.openDialogs().empty(); }));
        QDialog *dialog = screen.openDialogs().back();
        test::renderPicture(dialog, QStringLiteral("date-picker/") + variant.name());
        // No problems join to an empty string; otherwise the failure prints them one per line.
        EXPECT_EQ(test::pictureProblems(dialog).join(u'\n').toStdString(), "");
        screen.answerDialog(QStringLiteral("dialogConfirm"));
        // The dialog has to be gone before the harness is destroyed at the end of this turn of the
        // loop.
        ASSERT_TRUE(screen.settle([&] { return screen.openDialogs().empty(); }));
    }
}

TEST_F(SignFlowPictures, ThePadWithASignature)
{
    test::expectScreenPictures(QStringLiteral("specimen-pad"), [](test::ScreenHarness &screen) {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        auto *controller = new SpecimenController(page);
        auto *pad = new SpecimenPad(controller, specimenPadHeight, page);
        pad->setObjectName(QStringLiteral("specimen-pad"));
        auto *clear = new QPushButton(clearSpecimenLabel.in(screen.l10n()), page);
        clear->setFlat(true);
        column->addWidget(pad);
        column->addWidget(clear, 0, Qt::AlignLeft);
        column->addStretch();
        screen.stack().setFirstPage(page, QStringLiteral("pad"));
        screen.window().show();
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(30, 140));
        // Draws 23 points, 10 px apart, along a sine wave of height 60 around y 140. At x 80 the
        // sine of 50 / 30 is about 0.995, int(59.7) is 59, and y becomes 81.
        for (int x = 30; x <= 250; x += 10) {
            const int y = 140 - int(60 * std::sin((x - 30) / 30.0));
            // A drag names no changed button but reports the left one as held. The event is built
            // by hand because QTest::mouseMove has no argument for held buttons.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), pad->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            // Delivered at once and not queued, so the points arrive in order and before the
            // release.
            QCoreApplication::sendEvent(pad, &move);
        }
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(250, 120));
        // A press and release without a move between them leaves a dot next to the wave.
        QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(270, 150));
    });
}

} // namespace
} // namespace kelvora
