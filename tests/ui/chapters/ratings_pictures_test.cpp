/*
 * Draws the assessments section, the feedback section and the feedback form page for picture
 * checks. For a section, showSection signs in, saves the sample package, refreshes the app state
 * and then refreshes the section once by hand, with a PictureFrame in place of the real chapter
 * around it. The form page skips all that, as it takes its texts directly. The frames sit in a
 * list shared by the file, so that they outlast the call that builds the screen.
 */
#include "ui/chapters/assessment_section.h"
#include "ui/chapters/feedback_form_page.h"
#include "ui/chapters/feedback_section.h"

#include "app/app_state.h"
#include "support/base_package.h"
#include "support/entry_builder.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// The officer's form has one criterion and the cadet's two, so the picture covers two forms of
// different length.
const Json kTexts = {
    { "kelvora", { { "title", { { "en", "Cadet's self-assessment" }, { "et", "Kadeti enesehinnang" } } },
                   { "notes", { { "en", "Notes" }, { "et", "Märkused" } } },
                   { "criteria", { { { "no", 1 }, { "en", "Watchkeeping" }, { "et", "Vahiteenistus" } },
                                   { { "no", 2 }, { "en", "Safety on board" }, { "et", "Ohutus pardal" } } } } } },
    { "officer", { { "title", { { "en", "Officer's assessment" }, { "et", "Ohvitseri hinnang" } } },
                   { "notes", { { "en", "Officer's notes" }, { "et", "Ohvitseri märkused" } } },
                   { "criteria", { { { "no", 1 }, { "en", "Watchkeeping" }, { "et", "Vahiteenistus" } } } } } },
};

const Json kFeedbackForm = {
    { "criteria", { { { "key", "a" }, { "en", "Reliability and punctuality" }, { "et", "Usaldusväärsus ja täpsus" } },
                    { { "key", "b" }, { "en", "Teamwork" }, { "et", "Meeskonnatöö" } } } },
    { "other", { { "en", "Other remarks" }, { "et", "Muud märkused" } } },
};

// Answers a section's questions with fixed values and ignores its requests: signing, opening a
// page and asking for a redraw do nothing. A still picture needs no more.
class PictureFrame : public ChapterFrame
{
public:
    PictureFrame(AppState &app, QWidget *screen, std::string key)
        : _app(app)
        , _screen(screen)
        , _key(std::move(key))
    { }

    AppState &app() const override { return _app; }
    const std::string &book() const override { return _book; }
    const std::string &chapterKey() const override { return _key; }
    QWidget *screen() override { return _screen; }
    QString title(const PackageView &, QStringView) const override { return QStringLiteral("9 Feedback"); }
    std::string version() const override { return "5"; }
    std::string today() const override { return "2024-06-01"; }
    // The range runs to the fixed today even for a voyage that has ended, and the flag is ignored.
    DayRange voyageRange(const VoyageInfo &voyage, bool) const override { return { voyage.signOn, today() }; }
    void sign(SignRequest, std::function<void()>) override { }
    void openPage(PageBuilder) override { }
    void refreshSoon() override { }

private:
    AppState &_app;
    QWidget *_screen;
    // Kept as a member because book() returns a reference, which must stay valid after the call.
    std::string _book = test::deckBook;
    std::string _key;
};

// Sections are built with a reference to their frame. Holding each frame by unique_ptr keeps its
// address the same when the vector grows.
std::vector<std::unique_ptr<PictureFrame>> frames;

// Seen from 2024-06-01, the first assignment is over and has feedback, while the second is still
// running and has none, so the feedback picture shows both cases.
Json picturePackage()
{
    Json package = test::packageWithShips();
    package["books"]["deck"]["forms"]["assessments"] = kTexts;
    package["feedback_form"] = kFeedbackForm;
    package["book_state"]["deck"]["assignments"] = {
        { { "id", "assignment:1" }, { "start", "2024-01-05" }, { "end", "2024-03-10" } },
        { { "id", "assignment:2" }, { "start", "2024-03-11" }, { "end", "2024-06-30" } },
    };
    package["book_state"]["deck"]["feedback"] = {
        { { "assignment", "assignment:1" }, { "rater_name", "Jaan Mets" }, { "version", 1 } },
    };
    return package;
}

template<typename Section> void showSection(test::ScreenHarness &screen, const std::string &key)
{
    AppState &state = screen.app().start();
    screen.app().signedIn("1234");
    // The order matters: refresh reads the package just saved, and state.package() is dereferenced
    // further down.
    resultOf(screen.app().services().db->savePackage(picturePackage().dump(), screen.app().now));
    resultOf(state.refresh());
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *body = new FormBody(page);
    column->addWidget(body);
    frames.push_back(std::make_unique<PictureFrame>(state, page, key));
    auto *section = new Section(*frames.back());
    body->addWidget(section);
    screen.stack().setFirstPage(page, QStringLiteral("chapter"));
    // The view, the entries and the chapter state are built for this single refresh, with the same
    // date that PictureFrame gives as today.
    const PackageView view(*state.package());
    const std::vector<StoredEntry> entries = screen.app().services().log->all();
    const ChapterState chapter(view, entries, test::deckBook, "2024-06-01");
    const Json empty = Json::object();
    section->refresh({ view, empty, entries, chapter, screen.l10n(),
                       screen.l10n().isEstonian() ? QStringLiteral("et") : QStringLiteral("en") });
    // Lets the pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
}

TEST(RatingsPictures, AssessmentsFeedbackAndTheFeedbackPage)
{
    test::expectScreenPictures(QStringLiteral("assessments"),
                               [](test::ScreenHarness &screen) { showSection<AssessmentSection>(screen, "assessments"); },
                               1400);
    test::expectScreenPictures(QStringLiteral("feedback"),
                               [](test::ScreenHarness &screen) { showSection<FeedbackSection>(screen, "feedback"); });
    test::expectScreenPictures(QStringLiteral("feedback-form"), [](test::ScreenHarness &screen) {
        screen.stack().setFirstPage(new FeedbackFormPage(kFeedbackForm, QStringLiteral("9 Feedback"),
                                                         { QStringLiteral("Jaan Mets") }),
                                    page_name::form);
    }, 1000);
    // Cleared only after the last picture; doing it inside showSection would take a frame away
    // while its section is still on screen.
    frames.clear();
}

} // namespace
} // namespace kelvora
