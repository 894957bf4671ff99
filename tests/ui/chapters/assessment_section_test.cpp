/*
 * Drives the assessment section through its real widgets, inside a harness that runs the
 * application with its database, log and PIN dialog. The fixture saves a package with two kinds of
 * form, puts the section on a page and feeds it through reload(), which has to be called again
 * whenever a test wants the section to see new data. A kelvora form is saved by the section
 * itself, so those tests read the log afterwards. An officer's form goes through the frame's
 * sign(), which is recorded here instead of carried out. The last test checks the rules without
 * any screen.
 */
#include "ui/chapters/assessment_section.h"

#include "app/app_state.h"
#include "ui/chapters/assessment_rules.h"
#include "ui/chapters/ratings_form.h"
#include "support/base_package.h"
#include "support/held_pool.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// Criterion numbers come once as a number and once as text ("2"); both end up in the same kind of
// button name, as in "-1-4" and "-2-5". Some texts exist in English only, which is the language
// reload() asks for.
const Json kTexts = {
    { "scale", { 5, 4, 3, 2, 1 } },
    { "kelvora", { { "title", { { "en", "My assessment" }, { "et", "Minu hinnang" } } },
                   { "notes", { { "en", "My notes" }, { "et", "Minu märkmed" } } },
                   { "criteria", { { { "no", 1 }, { "en", "Watchkeeping" } }, { { "no", "2" }, { "en", "Safety" } } } } } },
    { "officer", { { "title", { { "en", "Officer's assessment" } } },
                   { "notes", { { "en", "Officer's notes" } } },
                   { "criteria", { { { "no", 1 }, { "en", "Watchkeeping" } } } } } },
};

// The chapter screen's operations over the real application: sign() keeps the request, so a
// test can run its builder or its onSaved.
class TestFrame : public ChapterFrame
{
public:
    // The application state is held by reference and the screen by plain pointer, so both must
    // outlive the frame.
    TestFrame(AppState &app, QWidget *screen)
        : _app(app)
        , _screen(screen)
    { }

    AppState &app() const override { return _app; }
    const std::string &book() const override { return _book; }
    const std::string &chapterKey() const override { return _key; }
    QWidget *screen() override { return _screen; }
    QString title(const PackageView &, QStringView) const override { return QStringLiteral("9 Assessments"); }
    std::string version() const override { return "5"; }
    // Has to match the day that reload() gives to ChapterState, or the frame and the chapter would
    // disagree about which day it is.
    std::string today() const override { return "2024-06-01"; }
    DayRange voyageRange(const VoyageInfo &voyage, bool) const override { return { voyage.signOn, today() }; }
    // Nothing is asked or written here. A test that wants the state after a successful save must
    // run the stored callback itself.
    void sign(SignRequest request, std::function<void()> onSaved) override
    {
        requests.push_back(std::move(request));
        saved.push_back(std::move(onSaved));
    }
    void openPage(PageBuilder) override { }
    // Does nothing, so a refresh that the section asks for has no effect; tests call reload() at
    // the point where they want one.
    void refreshSoon() override { }

    // Filled in step with `saved`: the callback at an index belongs to the request at the same
    // index.
    std::vector<SignRequest> requests;
    std::vector<std::function<void()>> saved;

private:
    AppState &_app;
    QWidget *_screen;
    std::string _book = test::deckBook;
    std::string _key = "assessments";
};

// Holds one application and one section per test. `screen` is declared before `frame` and is
// therefore destroyed after it, which matters because the frame refers to the state that the
// screen's application owns.
class AssessmentSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = std::make_unique<test::ScreenHarness>(test::ScreenHarness::Options {});
        state = &screen->app().start();
        // This is the PIN that the signing tests type as the right one; "9999" is their wrong one.
        screen->app().signedIn("1234");
        Json package = test::packageWithShips();
        package["books"]["deck"]["forms"]["assessments"] = kTexts;
        // The package must be stored before the state is refreshed, and the state refreshed before
        // reload(), which dereferences state->package() without a check.
        resultOf(screen->app().services().db->savePackage(package.dump(), screen->app().now));
        resultOf(state->refresh());
        page = new QWidget;
        auto *column = new QVBoxLayout(page);
        frame = std::make_unique<TestFrame>(*state, page);
        section = new AssessmentSection(*frame, page);
        column->addWidget(section);
        screen->stack().setFirstPage(page, QStringLiteral("chapter"));
        reload();
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so pages above the first are closed
        // while the frame still exists.
        screen->stack().popUntilFirst();
    }

    // Reads the log and the package afresh and hands them to the section, as after a change of
    // data. It doesn't refresh the application state; a test that needs that calls
    // state->refresh() first. The content language is fixed to "en", while the interface texts
    // follow the page.
    void reload()
    {
        const PackageView view(*state->package());
        const std::vector<StoredEntry> entries = screen->app().services().log->all();
        const ChapterState chapter(view, entries, test::deckBook, "2024-06-01");
        const AppLocalizations &l10n = AppLocalizations::of(page);
        const Json empty = Json::object();
        section->refresh({ view, empty, entries, chapter, l10n, QStringLiteral("en") });
        // A widget added to a shown layout is shown from the event loop.
        QCoreApplication::processEvents();
    }

    // Kelvora entries of every voyage, in log order. Officer signatures have another kind and are
    // left out.
    std::vector<StoredEntry> assessments()
    {
        std::vector<StoredEntry> found;
        for (const StoredEntry &entry : screen->app().services().log->all())
            if (entry.kind == "assessment.kelvora")
                found.push_back(entry);
        return found;
    }

    QString message() { return screen->stack().messages()->text(); }

    // Grades both criteria of the form, 4 for the first and 5 for the second, and fills in the
    // group, so that signing gets as far as the PIN dialog. Button names are built as "rate-", the
    // voyage, the criterion and the grade.
    void gradeAll(const QString &voyage)
    {
        screen->click(QStringLiteral("rate-") + voyage + QStringLiteral("-1-4"));
        screen->click(QStringLiteral("rate-") + voyage + QStringLiteral("-2-5"));
        screen->type(QStringLiteral("kelvoraGroup-") + voyage, QStringLiteral("MA-21"));
    }

    std::unique_ptr<test::ScreenHarness> screen;
    AppState *state = nullptr;
    QWidget *page = nullptr;
    std::unique_ptr<TestFrame> frame;
    AssessmentSection *section = nullptr;
    const QString star = QString::fromStdString(test::starVoyage);
};

TEST_F(AssessmentSectionTest, UnsavedEditsSurviveARefreshAndASavedDraftReloads)
{
    ASSERT_NE(screen->find(QStringLiteral("kelvora-") + star), nullptr);
    screen->click(QStringLiteral("rate-") + star + QStringLiteral("-1-3"));
    screen->type(QStringLiteral("kelvoraNotes-") + star, QStringLiteral("Night watches"));
    // The edits must outlive two kinds of refresh: one with unchanged data and one after the
    // application state was read again.
    reload();
    resultOf(state->refresh());
    reload();
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("rate-") + star + QStringLiteral("-1-3"))->isChecked());
    EXPECT_EQ(screen->find<LimitedTextEdit>(QStringLiteral("kelvoraNotes-") + star)->text(), QStringLiteral("Night watches"));

    screen->click(QStringLiteral("kelvoraSave-") + star);
    // Saving finishes through the event loop, so the log is not read before the flag has dropped.
    // No dialog is answered on the way: a draft asks for no PIN and may leave criterion 2
    // ungraded.
    ASSERT_TRUE(screen->settle([&] { return !section->saving(); }));
    EXPECT_EQ(message(), QStringLiteral("Saved"));
    const std::vector<StoredEntry> saved = assessments();
    ASSERT_EQ(saved.size(), 1u);
    // The criterion becomes a text key and the grade a whole number; the ungraded criterion has no
    // key at all.
    EXPECT_EQ((*saved[0].json)["payload"]["ratings"], Json({ { "1", 3 } }));
    EXPECT_EQ((*saved[0].json)["payload"]["notes"], "Night watches");
}

TEST_F(AssessmentSectionTest, WrongPinAndCancelWriteNothing)
{
    gradeAll(star);
    screen->click(QStringLiteral("kelvoraSign-") + star);
    ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty(); }));
    // Cancelling ends the saving state with neither an entry nor a message.
    screen->answerDialog(QStringLiteral("appPinCancel"));
    ASSERT_TRUE(screen->settle([&] { return !section->saving(); }));
    EXPECT_TRUE(assessments().empty());
    EXPECT_TRUE(message().isEmpty());

    // A wrong PIN ends the attempt, so each round presses Sign again. The count of tries carries
    // over from one dialog to the next.
    for (const QString &expected : { QStringLiteral("Wrong PIN. 4 tries left."), QStringLiteral("Wrong PIN. 3 tries left.") }) {
        screen->click(QStringLiteral("kelvoraSign-") + star);
        ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty(); }));
        screen->type(QStringLiteral("appPin"), QStringLiteral("9999"));
        screen->answerDialog(QStringLiteral("appPinSign"));
        ASSERT_TRUE(screen->settle([&] { return !section->saving(); }));
        EXPECT_EQ(message(), expected);
    }
    EXPECT_TRUE(assessments().empty());
}

TEST_F(AssessmentSectionTest, AnEmptyPinIsAskedAgainAndTheRightOneSigns)
{
    gradeAll(star);
    screen->click(QStringLiteral("kelvoraSign-") + star);
    ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty(); }));
    screen->answerDialog(QStringLiteral("appPinSign"));
    // An empty PIN brings the dialog up again within the same attempt: the section is still
    // saving, and Sign is not pressed a second time.
    ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty(); }));
    EXPECT_TRUE(section->saving());
    screen->type(QStringLiteral("appPin"), QStringLiteral("1234"));
    screen->answerDialog(QStringLiteral("appPinSign"));
    ASSERT_TRUE(screen->settle([&] { return !section->saving(); }));
    const std::vector<StoredEntry> saved = assessments();
    ASSERT_EQ(saved.size(), 1u);
    // Tells a signed entry from a draft, as both are stored under the same kind.
    EXPECT_EQ((*saved[0].json)["payload"]["sign"], true);
}

TEST_F(AssessmentSectionTest, OneSavingFlagCoversEveryVoyage)
{
    gradeAll(star);
    screen->click(QStringLiteral("kelvoraSign-") + star);
    ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty(); }));
    // The search covers the whole section, so the buttons of other voyages are included. The
    // prefix "kelvoraS" matches both the Save and the Sign buttons; "rate-" does not match the
    // officer's grades, whose names start with "orate-".
    for (QPushButton *button : section->findChildren<QPushButton *>()) {
        if (button->objectName().startsWith(QStringLiteral("kelvoraS")) || button->objectName().startsWith(QStringLiteral("rate-"))) {
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_FALSE(button->isEnabled());
        }
    }
    // Closing the dialog must also give the buttons back, or the section would stay locked after a
    // cancel.
    screen->answerDialog(QStringLiteral("appPinCancel"));
    ASSERT_TRUE(screen->settle([&] { return !section->saving(); }));
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("kelvoraSave-") + star)->isEnabled());
}

TEST_F(AssessmentSectionTest, AnotherVoyagesOfficerFormKeepsItsGrades)
{
    // Voyage ids are taken from the card names: "officer-" has 8 characters, so mid(8) leaves the
    // id. The name check is needed because labels are QFrames too.
    std::vector<QString> uuids;
    for (QFrame *card : section->findChildren<QFrame *>())
        if (card->objectName().startsWith(QStringLiteral("officer-")))
            uuids.push_back(card->objectName().mid(8));
    ASSERT_GE(uuids.size(), 2u);
    screen->click(QStringLiteral("orate-") + uuids[0] + QStringLiteral("-1-4"));
    screen->click(QStringLiteral("orate-") + uuids[1] + QStringLiteral("-1-2"));
    screen->click(QStringLiteral("officerSign-") + uuids[0]);
    ASSERT_EQ(frame->requests.size(), 1u);
    EXPECT_EQ(frame->requests[0].kind, "assessment.sign");
    // Plays the part of a successful save. It clears the grades of the signed voyage, and the
    // reload must leave those typed for the other one alone.
    frame->saved[0]();
    reload();
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("orate-") + uuids[0] + QStringLiteral("-1-4"))->isChecked());
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("orate-") + uuids[1] + QStringLiteral("-1-2"))->isChecked());
}

TEST_F(AssessmentSectionTest, AnOfficerFormWithoutGradesShowsItsError)
{
    screen->click(QStringLiteral("officerSign-") + star);
    EXPECT_TRUE(frame->requests.empty());
    QWidget *card = screen->find(QStringLiteral("officer-") + star);
    bool shown = false;
    // The label may exist while hidden, so its text alone proves nothing. Visibility is asked
    // relative to the card, which leaves out whether the page around it is shown.
    for (const PlainLabel *label : card->findChildren<PlainLabel *>())
        shown = shown || (label->isVisibleTo(card) && label->text() == QStringLiteral("Grade every criterion."));
    EXPECT_TRUE(shown);
}

TEST(AssessmentRules, RefusalsThatNoTryMendsAreNamed)
{
    const AppLocalizationsEn en;
    const std::vector<RatingChoice> criteria = { { "1", "Watchkeeping" } };
    using Map = std::map<QString, QString>;
    // The last argument makes the rules stricter. A form without criteria and a grade for the
    // unknown criterion "9" are refused with it and accepted without it, while the grade 7 is
    // refused even without it.
    EXPECT_EQ(kelvoraRefusal(en, {}, {}, false), std::nullopt);
    EXPECT_NE(kelvoraRefusal(en, {}, {}, true), std::nullopt);
    EXPECT_NE(kelvoraRefusal(en, criteria, Map { { "1", "7" } }, false), std::nullopt);
    EXPECT_NE(kelvoraRefusal(en, criteria, Map { { "1", "3" }, { "9", "3" } }, true), std::nullopt);
    EXPECT_EQ(kelvoraRefusal(en, criteria, Map { { "1", "3" }, { "9", "3" } }, false), std::nullopt);
    EXPECT_EQ(wrongAppPin(en, 3), QStringLiteral("Wrong PIN. 3 tries left."));
    EXPECT_EQ(wrongAppPin(en, 1), QStringLiteral("Wrong PIN. 1 try left."));
    EXPECT_EQ(wrongAppPin(AppLocalizationsEt(), 1), QStringLiteral("Vale PIN. Jäänud 1 katse."));
    // Without a scale in the texts there are five grades. In a given scale, entries that are not
    // whole numbers are dropped and the rest keep their order.
    EXPECT_EQ(assessmentScale(Json::object()).size(), 5u);
    EXPECT_EQ(assessmentScale({ { "scale", { 3, "x", 2.5, 1 } } }),
              (std::vector<RatingChoice> { { "3", "3" }, { "1", "1" } }));
}

} // namespace
} // namespace kelvora
