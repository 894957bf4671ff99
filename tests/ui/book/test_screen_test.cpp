/*
 * Drives the test page with clicks, keys and dialogs, then checks both what it shows and what it
 * stores. A run usually opens a set with a seeded draw, picks tiles by question index and shown
 * position, submits, waits until the page is no longer busy and reads the result, the logged
 * entries and the marks. Tiles are keyed q<i>-o<j> on the form and q<i>-r<j> on the result, so a
 * lookup also tells which of the two is showing. Later tests disturb this path with a leave
 * question, a refused write, a lock, a page closed during the save and badly formed questions.
 */
#include "ui/book/test_screen_fixture.h"

#include "db/sqlite.h"
#include "ui/elements.h"

#include <QDialog>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace kelvora {
namespace {

using test::Json;
using test::TestPageFixture;

QString textOf(test::ScreenHarness &screen, const QString &key)
{
    auto *label = screen.find<QLabel>(key);
    return label ? label->text() : QStringLiteral("<none>");
}

// Covers a set smaller than the limit of ten and one above it: 4 questions are all drawn, 30 give
// 10.
TEST(TestScreen, DrawsAtMostTenQuestionsOnceWithEveryOptionAsARadioTile)
{
    const struct
    {
        int questions;
        std::size_t drawn;
        const char *formLine;
    } cases[] = {
        { 4, 4, "4 questions, 1 right to pass." },
        { 30, 10, "10 questions, 1 right to pass." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.questions);
        TestPageFixture fixture;
        TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(c.questions)));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(fixture.screen.stack().topName(), page_name::test);
        ASSERT_EQ(page->drawn().size(), c.drawn);
        EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testFormLine")), QString::fromUtf8(c.formLine));
        EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testTitle")), QStringLiteral("Test · task 1.1"));
        // Collects the distinct ids. If a question were drawn twice, the set would end up smaller
        // than the number drawn.
        std::set<std::int64_t> ids;
        for (std::size_t i = 0; i < page->drawn().size(); ++i) {
            const DrawnQuestion &drawn = page->drawn()[i];
            ids.insert(drawn.question.id);
            // The number is the place on the page, the id comes from the set: a question with id 7
            // drawn first reads "1. Question 7".
            EXPECT_EQ(textOf(fixture.screen, QStringLiteral("q%1").arg(i)),
                      QStringLiteral("%1. Question %2").arg(i + 1).arg(drawn.question.id));
            for (std::size_t j = 0; j < drawn.order.size(); ++j) {
                QAbstractButton *tile = fixture.tile(i, j);
                ASSERT_NE(tile, nullptr) << i << "-" << j;
                // `order` maps a shown position to the option's index in the set. With order {2,
                // 0, 1} the tile at position 0 reads "Option 2".
                EXPECT_EQ(tile->text(), QStringLiteral("Option %1").arg(drawn.order[j]));
                EXPECT_FALSE(tile->isChecked());
            }
            // One position past the end must have no tile, so the page shows no more options than
            // were drawn. The check after the loop does the same for questions.
            EXPECT_EQ(fixture.tile(i, drawn.order.size()), nullptr);
        }
        EXPECT_EQ(ids.size(), c.drawn);
        EXPECT_EQ(fixture.tile(c.drawn, 0), nullptr);
        EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testUnanswered")),
                  QStringLiteral("Not answered: %1 (counts as wrong)").arg(c.drawn));
        // The keyboard starts on the first option of the first question.
        EXPECT_EQ(fixture.screen.window().focusWidget(), fixture.tile(0, 0));

        // A refresh of the application and a change of language draw nothing again.
        const std::vector<DrawnQuestion> drawing = page->drawn();
        // Gives one answer first, so that its survival can be checked along with the drawing.
        fixture.choose(page, 0, 1);
        // Lets events queued by the click run before the refresh starts.
        QTest::qWait(0);
        test::resultOf(fixture.state.refresh());
        fixture.screen.setLanguage(QStringLiteral("et"));
        EXPECT_EQ(page->drawn(), drawing);
        EXPECT_TRUE(fixture.tile(0, 1)->isChecked());
        // The language changes the wording but not the place: the first tile still shows option
        // order[0], now as "Valik".
        EXPECT_EQ(fixture.tile(0, 0)->text(), QStringLiteral("Valik %1").arg(drawing[0].order[0]));
        // One answer was given, so 10 drawn questions leave 9 unanswered and 4 leave 3.
        EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testUnanswered")),
                  QStringLiteral("Vastamata: %1 (loetakse valeks)").arg(c.drawn - 1));
    }
}

// Uses positions up to 2, which exist for each question because testSetMap gives three or four
// options.
TEST(TestScreen, AnAnswerIsTheShownPositionAndCanBeChangedButNotCleared)
{
    TestPageFixture fixture;
    TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(4)));
    fixture.choose(page, 0, 0);
    fixture.choose(page, 0, 2);
    EXPECT_FALSE(fixture.tile(0, 0)->isChecked());
    // A second press on the chosen tile keeps it.
    fixture.choose(page, 0, 2);
    EXPECT_TRUE(fixture.tile(0, 2)->isChecked());
    // Answers are kept per question; changing question 0 leaves its neighbour unanswered.
    EXPECT_EQ(page->chosen()[1], std::nullopt);
}

TEST(TestScreen, AllUnansweredGivesNoneRightAndNothingChosen)
{
    TestPageFixture fixture;
    TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(4, 2)));
    // `submitted` waits for the page to stop being busy, which a failed save reaches as well. That
    // is why the result is checked separately.
    ASSERT_TRUE(fixture.submitted(page));

    ASSERT_EQ(page->result(), (TestMark { 0, 4, false }));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testTitle")), QStringLiteral("Test result"));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testSaved")), QStringLiteral("Saved"));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testVerdict")), QStringLiteral("Not passed"));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testScore")), QStringLiteral("0 / 4 · 2 right to pass"));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(textOf(fixture.screen, QStringLiteral("q%1-verdict").arg(i)), QStringLiteral("Not answered"));
        // The right option is stored as an index in the set, while tiles go by shown position, so
        // it is first looked up in the drawn order.
        const std::int64_t right = TestPageFixture::rightPosition(page->drawn()[i]);
        for (std::size_t j = 0; j < page->drawn()[i].order.size(); ++j) {
            auto *tile = fixture.screen.find<AnswerTile>(QStringLiteral("q%1-r%2").arg(i).arg(j));
            ASSERT_NE(tile, nullptr);
            // With nothing chosen, the right tile carries its note and the others carry none.
            EXPECT_EQ(tile->notes(), std::int64_t(j) == right ? QStringList { QStringLiteral("Right answer") }
                                                              : QStringList {});
        }
    }
    // The form has gone: no tile to change an answer.
    EXPECT_EQ(fixture.tile(0, 0), nullptr);
    EXPECT_EQ(fixture.screen.find(QStringLiteral("submitTest")), nullptr);

    const std::vector<Json> attempts = fixture.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    const Json &payload = attempts[0].at("payload");
    EXPECT_EQ(payload.at("book"), "deck");
    EXPECT_EQ(payload.at("task_no"), "1.1");
    EXPECT_EQ(payload.at("set"), "set-4");
    ASSERT_EQ(payload.at("answers").size(), 4u);
    // An unanswered question stays in the list with a null choice, so the four answers still match
    // the four questions drawn.
    for (const Json &answer : payload.at("answers"))
        EXPECT_TRUE(answer.at("chosen").is_null());
    // The version is stored as text, not as a number.
    EXPECT_EQ(attempts[0].at("book_version"), "5");
    // The mark is filed under the uuid of the entry it belongs to, which is how an attempt and its
    // score are brought together again.
    EXPECT_EQ(fixture.marks(), (std::map<std::string, TestMark> {
                                   { attempts[0].at("uuid").get<std::string>(), TestMark { 0, 4, false } } }));
    // The refresh after the save has read the new entry.
    EXPECT_EQ(fixture.state.counts().unsent, 1);
}

TEST(TestScreen, MarksTheShownPositionsAndShowsEachAnswerBesideTheRightOne)
{
    TestPageFixture fixture;
    TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(4, 1)), 7);
    const std::vector<DrawnQuestion> drawn = page->drawn();
    const std::int64_t right0 = TestPageFixture::rightPosition(drawn[0]);
    const std::int64_t right1 = TestPageFixture::rightPosition(drawn[1]);
    // The next position, wrapping at the end: with three options and the right one at 2 this gives
    // 0. It differs from the right one as long as there are at least two options.
    const std::int64_t wrong1 = (right1 + 1) % std::int64_t(drawn[1].order.size());
    fixture.choose(page, 0, right0);
    fixture.choose(page, 1, wrong1);
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testUnanswered")),
              QStringLiteral("Not answered: 2 (counts as wrong)"));
    ASSERT_TRUE(fixture.submitted(page));

    // One right answer meets the pass mark of 1, although another is wrong and two are missing.
    ASSERT_EQ(page->result(), (TestMark { 1, 4, true }));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testVerdict")), QStringLiteral("Passed"));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("q0-verdict")), QStringLiteral("Right"));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("q1-verdict")), QStringLiteral("Wrong"));
    // Gives a stand-out text for a missing tile, which differs from the empty list of a tile
    // without notes.
    const auto notes = [&](std::size_t i, std::int64_t j) {
        auto *tile = fixture.screen.find<AnswerTile>(QStringLiteral("q%1-r%2").arg(i).arg(j));
        return tile ? tile->notes() : QStringList { QStringLiteral("<none>") };
    };
    // A right choice puts both notes on one tile; a wrong one spreads them over two.
    EXPECT_EQ(notes(0, right0), (QStringList { QStringLiteral("Your answer"), QStringLiteral("Right answer") }));
    EXPECT_EQ(notes(1, wrong1), QStringList { QStringLiteral("Your answer") });
    EXPECT_EQ(notes(1, right1), QStringList { QStringLiteral("Right answer") });

    const std::vector<Json> attempts = fixture.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    const Json &answers = attempts[0].at("payload").at("answers");
    // The entry keeps the shown position, not the option's index, so it can be read only together
    // with `order`. With order {2, 0, 1} and option 0 right, the stored choice is 1, and order[1]
    // leads back to 0.
    EXPECT_EQ(answers[0].at("chosen"), right0);
    EXPECT_EQ(answers[0].at("order"), Json(drawn[0].order));
    EXPECT_EQ(answers[0].at("id"), drawn[0].question.id);
    EXPECT_EQ(answers[1].at("chosen"), wrong1);
    EXPECT_TRUE(answers[2].at("chosen").is_null());

    // After the result the back closes at once, with nothing asked.
    fixture.screen.click(QStringLiteral("testBack"));
    EXPECT_TRUE(fixture.screen.openDialogs().empty());
    EXPECT_TRUE(fixture.screen.settle([&] { return fixture.closed(); }));
    // Closing the result page writes no second entry.
    EXPECT_EQ(fixture.attempts().size(), 1u);
}

TEST(TestScreen, LeavingBeforeSubmittingAsksAndOnlyLeaveClosesWithoutAnEntry)
{
    // The three ways back that must all end in the same question: the page's button, the Escape
    // key and the page stack.
    enum class Back { button, escape, stack };
    const struct
    {
        const char *what;
        Back back;
        QString answer;
        bool closes;
    } cases[] = {
        { "button, stay", Back::button, QStringLiteral("dialogCancel"), false },
        { "button, leave", Back::button, QStringLiteral("dialogConfirm"), true },
        { "escape, stay", Back::escape, QStringLiteral("dialogCancel"), false },
        { "system back, leave", Back::stack, QStringLiteral("dialogConfirm"), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestPageFixture fixture;
        TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(4)));
        fixture.choose(page, 2, 1);
        switch (c.back) {
        case Back::button:
            fixture.screen.click(QStringLiteral("testBack"));
            break;
        case Back::escape:
            // The key goes to the tile chosen last, so Escape has to work while the focus is
            // inside the form.
            QTest::keyClick(fixture.tile(2, 1), Qt::Key_Escape);
            break;
        case Back::stack:
            fixture.screen.stack().back();
            break;
        }
        ASSERT_EQ(fixture.screen.openDialogs().size(), 1u);
        EXPECT_EQ(fixture.screen.openDialogs()[0]->windowTitle(), QStringLiteral("Leave the test?"));
        // A second back while the question is open asks nothing more.
        fixture.screen.stack().back();
        EXPECT_EQ(fixture.screen.openDialogs().size(), 1u);
        fixture.screen.answerDialog(c.answer);
        // The answer is handled through the event loop, so the dialog's end is waited for before
        // the page is looked at.
        ASSERT_TRUE(fixture.screen.settle([&] { return fixture.screen.openDialogs().empty(); }));
        if (c.closes) {
            EXPECT_TRUE(fixture.screen.settle([&] { return fixture.closed(); }));
        } else {
            EXPECT_EQ(fixture.screen.stack().top(), page);
            EXPECT_EQ(page->chosen()[2], 1);
            EXPECT_TRUE(fixture.tile(2, 1)->isChecked());
        }
        // Holds for both answers: neither staying nor leaving stores an attempt or a mark.
        EXPECT_TRUE(fixture.attempts().empty());
        EXPECT_TRUE(fixture.marks().empty());
    }
}

TEST(TestScreen, AFailedSaveKeepsTheAnswersAndTheRetryWritesOneEntry)
{
    TestPageFixture fixture;
    TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(4)));
    fixture.choose(page, 0, 1);
    fixture.choose(page, 3, 0);
    const ChosenAnswers chosen = page->chosen();
    sql::Database &connection = fixture.state.services().db->connection();
    // Makes SQLite refuse the row of the mark, and nothing else, so the save fails partway. A
    // temporary trigger belongs to its connection, so it has to be created on the one the
    // application writes with.
    connection.exec(R"(CREATE TEMP TRIGGER "refuse_marks" BEFORE INSERT ON main."meta"
                       WHEN NEW."key" LIKE 'test_mark:%' BEGIN SELECT RAISE(ABORT, 'refused'); END;)");
    ASSERT_TRUE(fixture.submitted(page));

    // Without a result the page stays on the form, where the answers can be changed and sent
    // again.
    EXPECT_EQ(page->result(), std::nullopt);
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testError")), QStringLiteral("Not saved – try again"));
    EXPECT_EQ(page->chosen(), chosen);
    EXPECT_TRUE(fixture.tile(0, 1)->isChecked());
    EXPECT_TRUE(fixture.tile(3, 0)->isChecked());
    EXPECT_TRUE(fixture.tile(0, 0)->isEnabled());
    // The entry must be gone together with the refused mark. An entry left behind would become a
    // second attempt after the retry.
    EXPECT_TRUE(fixture.attempts().empty());
    EXPECT_TRUE(fixture.marks().empty());
    EXPECT_EQ(fixture.screen.stack().top(), page);

    // The answers can still change before the retry.
    fixture.choose(page, 3, 2);
    connection.exec(R"(DROP TRIGGER "refuse_marks";)");
    ASSERT_TRUE(fixture.submitted(page));
    ASSERT_TRUE(page->result().has_value());
    EXPECT_EQ(fixture.screen.find(QStringLiteral("testError")), nullptr);
    const std::vector<Json> attempts = fixture.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    // The retry sends the answers as they are now: 2, not the 0 of the first try.
    EXPECT_EQ(attempts[0].at("payload").at("answers")[3].at("chosen"), 2);
    EXPECT_EQ(fixture.marks().size(), 1u);
}

// The lock closes the pages above a page named "test" and covers it; unlocking uncovers it.
TEST(TestScreen, ALockKeepsThePageTheDrawingAndTheAnswers)
{
    TestPageFixture fixture;
    // Twelve questions give a drawing of ten, so the indexes 1 and 4 used here exist.
    TestScreen *page = fixture.open(test::parsedSet(test::testSetMap(12)));
    fixture.choose(page, 1, 2);
    fixture.choose(page, 4, 0);
    const std::vector<DrawnQuestion> drawing = page->drawn();
    const ChosenAnswers chosen = page->chosen();
    // A leave question open when the lock comes ends as "stay".
    fixture.screen.click(QStringLiteral("testBack"));
    ASSERT_EQ(fixture.screen.openDialogs().size(), 1u);

    // Plays the window's part by hand: dialogs are closed first, then the lock page is pushed over
    // the test, then the state is locked. The refresh that follows runs while the test is covered
    // and must not draw again.
    fixture.screen.stack().closeDialogs();
    auto *lock = new QWidget;
    fixture.screen.stack().push(lock, page_name::lock);
    fixture.state.lockNow();
    test::resultOf(fixture.state.refresh());
    ASSERT_TRUE(fixture.screen.settle([&] { return fixture.screen.openDialogs().empty(); }));
    fixture.screen.stack().pop();

    EXPECT_EQ(fixture.screen.stack().top(), page);
    EXPECT_EQ(fixture.screen.stack().topName(), page_name::test);
    EXPECT_EQ(page->drawn(), drawing);
    EXPECT_EQ(page->chosen(), chosen);
    EXPECT_TRUE(fixture.tile(1, 2)->isChecked());
    EXPECT_TRUE(fixture.tile(4, 0)->isChecked());
    // The uncovered page must still work, not just look the same: it submits and stores one
    // attempt.
    ASSERT_TRUE(fixture.submitted(page));
    EXPECT_EQ(textOf(fixture.screen, QStringLiteral("testError")), QStringLiteral("<none>"));
    EXPECT_TRUE(page->result().has_value()) << fixture.screen.find(QStringLiteral("submitTest")) << " " << page->isVisible() << fixture.screen.stack().depth();
    EXPECT_EQ(fixture.attempts().size(), 1u);
}

// The page closes while the save is under way (here: when a full disk makes the write give up
// the reserve and run again); the attempt is stored and the application still refreshes.
TEST(TestScreen, TheRefreshAfterASaveRunsWhenThePageHasClosed)
{
    TestPageFixture fixture;
    // A long question source makes the entry need new pages of the file.
    Json map = test::testSetMap(4);
    // Four sources of 64 KiB add up to more than 256 KiB. The id at the end keeps them different
    // from each other.
    for (Json &question : map["questions"])
        question["src"] = std::string(64 * 1024, 's') + question["id"].dump();
    TestScreen *page = fixture.open(test::parsedSet(map));
    // Turns null when the page is deleted, so its end can be observed without touching a dangling
    // pointer.
    const QPointer<TestScreen> watched(page);
    AppDatabase &db = *fixture.state.services().db;
    bool closedWhileSaving = false;
    // Runs in the middle of the save. It lifts the page limit so that the second write can
    // succeed, and closes the test page at that very moment.
    db.reserve().setOnSpent([&] {
        db.connection().exec("PRAGMA max_page_count = 1000000;");
        fixture.screen.stack().popUntilFirst();
        closedWhileSaving = true;
    });
    sql::Statement pages = db.connection().prepare("PRAGMA page_count;");
    pages.step();
    // Sets the limit to the present size, so the file cannot grow: at 120 pages, a write that
    // needs page 121 fails as on a full disk. The callback has to be in place before this.
    db.connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    const EntryCounts before = fixture.state.counts();

    // Clicks directly instead of calling `submitted`, which would go on asking the page whether it
    // is busy after the page has been deleted.
    fixture.click(QStringLiteral("submitTest"));
    ASSERT_TRUE(fixture.screen.settle([&] { return watched.isNull() && fixture.state.counts().unsent == 1; }));
    // Proves that the save really took the detour through the reserve; without this the test could
    // pass on an ordinary save.
    EXPECT_TRUE(closedWhileSaving);
    EXPECT_EQ(before.unsent, 0);
    EXPECT_EQ(fixture.attempts().size(), 1u);
    EXPECT_EQ(fixture.marks().size(), 1u);
    EXPECT_TRUE(fixture.closed());
}

// A set as no parser checked it: a question without options, texts far longer than a line
// with no place to break, markup, texts that are numbers or deep lists.
TestSet hostileSet()
{
    // Filled in directly, without TestSet::parse, so shapes that a parser might refuse still reach
    // the page.
    TestSet set { .set = "hostile", .passMark = 1 };
    const auto add = [&](std::int64_t id, Json raw, std::vector<Json> options) {
        set.questions.push_back({ .id = id, .src = "shared", .raw = std::move(raw), .options = std::move(options) });
    };
    // Wraps an empty list 500 times, giving a value that recursive code has to descend through
    // level by level.
    Json deep = Json::array();
    for (int i = 0; i < 500; ++i)
        deep = Json::array({ deep });
    add(1, { { "question_en", "No options at all" } }, {});
    add(2, { { "question_en", std::string(200000, 'W') } },
        { { { "en", std::string(50000, 'x') } }, { { "en", "short" } } });
    add(3, { { "question_en", "<img src=\"file:///etc/passwd\"> <b>bold</b>" } },
        { { { "en", "<img src=x onerror=alert(1)>" } }, { { "en", "<a href=\"https://example.org\">link</a>" } } });
    // Neither language has a text for the question: one is the deep list, the other a number. The
    // options add a number, a list in place of a map, and a null.
    add(4, { { "question_en", deep }, { "question_et", 12 } },
        { { { "en", 5 }, { "et", deep } }, Json::array({ "not a map" }), { { "en", nullptr } } });
    return set;
}

TEST(TestScreen, AHostileSetShowsAsPlainTextAndCanBeSubmitted)
{
    // A phone's width, where long words without a break would be the first to widen the page.
    TestPageFixture fixture({ .size = QSize(360, 800) });
    TestScreen *page = fixture.open(hostileSet());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->drawn().size(), 4u);
    // A QLabel left on its default format would render text that looks like HTML, so each label
    // must be set to plain text explicitly.
    for (QLabel *label : page->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
    for (std::size_t i = 0; i < 4; ++i) {
        const DrawnQuestion &drawn = page->drawn()[i];
        for (std::size_t j = 0; j < drawn.order.size(); ++j)
            ASSERT_NE(fixture.tile(i, j), nullptr);
        // The questions are shuffled, so the interesting ones are recognised by id and not by
        // place.
        if (drawn.question.id == 3) {
            EXPECT_EQ(textOf(fixture.screen, QStringLiteral("q%1").arg(i)),
                      QStringLiteral("%1. <img src=\"file:///etc/passwd\"> <b>bold</b>").arg(i + 1));
            // The two options are shuffled as well. Joining both texts finds the markup whichever
            // tile holds it.
            const QString first = fixture.tile(i, 0)->text() + fixture.tile(i, 1)->text();
            EXPECT_TRUE(first.contains(QStringLiteral("<img src=x onerror=alert(1)>")));
        }
        if (drawn.question.id == 1) {
            EXPECT_EQ(fixture.tile(i, 0), nullptr);
        }
    }
    // Nothing is pushed beside the window, however long a word.
    QCoreApplication::processEvents();
    EXPECT_LE(page->findChild<QScrollArea *>()->widget()->width(), 360);

    for (std::size_t i = 0; i < 4; ++i) {
        // The question without options has no tile to click. It stays unanswered but still counts,
        // so the total below is 4.
        if (!page->drawn()[i].order.empty())
            fixture.choose(page, i, 0);
    }
    ASSERT_TRUE(fixture.submitted(page));
    ASSERT_TRUE(page->result().has_value());
    EXPECT_EQ(page->result()->total, 4);
    EXPECT_EQ(fixture.attempts().size(), 1u);
}

} // namespace
} // namespace kelvora
