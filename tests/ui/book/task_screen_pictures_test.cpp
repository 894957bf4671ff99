/*
 * Builds one richly filled task in a real application state and has the opened page compared as
 * pictures, once with a knowledge test and once without. The data goes in from the outside
 * inwards: the package, the content that refers to it, the picture bytes, the test attempts and
 * the photo evidence. A single refresh then follows all these writes, and the page is created
 * after it, so it opens on the complete data. The withTest flag decides which half of the page
 * appears, the test with its attempts or the done mark.
 */
#include "ui/book/task_screen.h"

#include "task_screen_fixture.h"

#include "evidence/evidence_store.h"
#include "evidence/photo_builder.h"
#include "support/screen_pictures.h"

namespace kelvora {
namespace {

using test::Json;

// The whole material of one task: instructions with markup, a picture stored and one not yet,
// a video and an untitled link, the ship's note, a test with two attempts, an open COLREG
// practice, and evidence of the cadet's own.
void taskWithEverything(test::ScreenHarness &screen, bool withTest)
{
    AppState &state = screen.app().start();
    screen.app().signedIn();
    test::resultOf(state.init());
    // The evidence list of the package is emptied, so the photo added further down is the one
    // piece of evidence. The task also gets an Estonian title here, to go with the Estonian texts
    // of the content.
    Json package = test::packageWithDoneMarks();
    package["book_state"]["deck"]["evidence"] = Json::array();
    package["books"]["deck"]["structure"]["parts"][0]["functions"][0]["competences"][0]["groups"][0]["tasks"][0]["et"]
        = "Koosta teekonnaplaan";
    test::resultOf(state.services().db->savePackage(package.dump(), screen.app().now));
    // The hash of these bytes appears twice, in the content and in the savePicture call, and the
    // two must agree. Picture 2 names a made-up hash and gets no bytes, so the page has one
    // picture to draw and one still to wait for.
    const QByteArray chart = test::pngOf({ 1200, 700 });
    Json task = {
        { "shared",
          { { "task_type", withTest ? "both" : "practical" },
            { "instructions_en", "## Before departure\nCheck the **charts** and the notices.\n- Route\n- Tides\n<img src=x>" },
            { "instructions_et", "## Enne väljumist\nKontrolli **kaarte** ja teadaandeid.\n- Teekond\n- Tõusud\n<img src=x>" },
            { "pictures",
              Json::array({ { { "id", 1 }, { "sha256", test::sha256Of(chart) }, { "caption_en", "Chart of the approach" },
                              { "caption_et", "Sissesõidu kaart" } },
                            { { "id", 2 }, { "sha256", std::string(64, 'b') } } }) },
            { "videos",
              Json::array({ { { "title_en", "Passage planning" }, { "title_et", "Teekonna planeerimine" },
                              { "url", "https://video.example/plan" } } }) },
            { "links", Json::array({ { { "url", "https://charts.example/notices/2024" } } }) } } },
        { "ship", { { "vessel_name", "Nord Star" }, { "note_en", "Ask the second officer for the folio." },
                    { "note_et", "Küsi kaardikausta teiselt tüürimehelt." } } },
    };
    // With a test the set holds twelve questions against a total of 10 and a pass mark of 8, so
    // the three numbers can be told apart on the page. Without one the "test" key is absent
    // altogether, which leaves room for the done mark.
    if (withTest) {
        task["shared"]["colreg"] = { { "open", true }, { "title", "Rules 4–19" } };
        Json questions = Json::array();
        for (int i = 0; i < 12; ++i)
            questions.push_back({ { "id", i }, { "src", "s" }, { "options", Json::array({ Json::object(), Json::object() }) },
                                  { "correct", 0 } });
        task["test"] = { { "set", "plan" }, { "questions", questions }, { "pass_mark", 8 }, { "total", 10 } };
    }
    const Json document = { { "version", "c1" }, { "books", { { "deck", { { "tasks", { { "1.1", task } } } } } } } };
    ContentStore store(*state.services().db);
    test::resultOf(store.save(QByteArray::fromStdString(document.dump()), {}));
    test::resultOf(store.savePicture({ "shared", 1, test::sha256Of(chart) }, chart));
    if (withTest) {
        // Book, task number and set repeat those of the content above, which ties both attempts to
        // this test. Their answers are empty.
        for (const char *day : { "2024-05-01", "2024-05-03" }) {
            EntryDraft draft { .kind = "test.submit", .day = day,
                               .payload = { { "book", "deck" }, { "task_no", "1.1" }, { "set", "plan" }, { "answers", Json::array() } },
                               .bookVersion = "5" };
            test::resultOf(state.services().log->append(std::move(draft)));
        }
    }
    // The time is fixed rather than read from the clock, so it is the same on every run.
    EvidenceInput input { "photo", "image/jpeg",
                          test::photo::encoded(test::photo::markedPicture({ 640, 480 }), "jpeg"),
                          QDateTime(QDate(2024, 5, 1), QTime(9, 0)) };
    test::resultOf(state.services().evidence->addOwn(test::deckBook, "5", "Chart corrections", std::move(input), "1.1"));
    test::resultOf(state.refresh());

    auto *book = new QWidget;
    screen.stack().setFirstPage(book, page_name::book);
    screen.stack().push(new TaskScreen(state, test::deckBook, "1.1"), page_name::task);
    screen.window().show();
    // One round may post events that need another, and processEvents does not wait for them, hence
    // the repetition.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}

TEST(TaskScreenPictures, ATaskWithMaterialATestAndEvidence)
{
    test::expectScreenPictures(QStringLiteral("task-screen"),
                               [](test::ScreenHarness &screen) { taskWithEverything(screen, true); }, 2400);
}

TEST(TaskScreenPictures, ATaskToMarkDone)
{
    test::expectScreenPictures(QStringLiteral("task-screen-done"),
                               [](test::ScreenHarness &screen) { taskWithEverything(screen, false); }, 2000);
}

} // namespace
} // namespace kelvora
