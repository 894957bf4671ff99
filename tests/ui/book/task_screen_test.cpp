/*
 * Drives the task page by its object names over a real database and entry log, and checks what the
 * page shows as well as what was stored. Each test builds its own fixture and saves its content
 * before opening the page, so that the page starts from it. After a click, settle waits until a
 * condition holds, while settled just runs a fixed number of event rounds, which suits checks that
 * nothing has happened. The helpers at the top make picture data and the content entries that
 * refer to it by hash.
 */
#include "ui/book/task_screen.h"

#include "task_screen_fixture.h"

#include "db/sqlite.h"
#include "ui/book/task_tiles.h"
#include "ui/elements.h"
#include "ui/markup.h"
#include "ui/ready_badge.h"

#include <QLabel>
#include <QTextDocument>
#include <QtEndian>

#include <zlib.h>

namespace kelvora {
namespace {

using test::Json;
using test::TaskPageFixture;

// A PNG header that claims a picture of width × height pixels, and no data behind it.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The chunk starts with its type because the PNG checksum covers type and data but not the
    // length, which is put in front afterwards.
    QByteArray chunk("IHDR");
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    chunk.append(size, 8);
    // The length is passed explicitly because the zero bytes would otherwise end the string early.
    chunk.append("\x08\x02\x00\x00\x00", 5);
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()))), crc);
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    // The data length is 13: four bytes of width, four of height and the five appended above. The
    // whole result is 8 + 4 + 17 + 4 = 33 bytes.
    bytes.append("\x00\x00\x00\x0d", 4);
    bytes.append(chunk);
    bytes.append(crc, 4);
    return bytes;
}

// The hash is computed the same way as in the fixture's savePicture, so storing the same bytes
// under the same id supplies the picture this entry asks for.
Json pictureOf(std::int64_t id, const QByteArray &bytes, const std::string &caption = {})
{
    return { { "id", id }, { "sha256", test::sha256Of(bytes) }, { "caption_en", caption } };
}

TEST(TaskScreen, WithoutContentTheDoneMarkAndTheEvidenceStillShow)
{
    // No content is saved, so the title has to come from the package. The evidence slot is checked
    // for being there, not for being visible.
    TaskPageFixture fixture;
    fixture.open();
    EXPECT_EQ(fixture.textOf(QStringLiteral("taskAppTitle")), QStringLiteral("Task 1.1"));
    EXPECT_EQ(fixture.textOf(QStringLiteral("taskTitle")), QStringLiteral("Prepare a passage plan"));
    EXPECT_TRUE(fixture.shown(QStringLiteral("taskNoContent")));
    EXPECT_FALSE(fixture.shown(QStringLiteral("instructionsHeading")));
    EXPECT_TRUE(fixture.shown(QStringLiteral("markDone")));
    EXPECT_NE(fixture.screen.find(QStringLiteral("evidenceSlot")), nullptr);
}

TEST(TaskScreen, MarkupOfTheContentShowsAsTextNeverAsAnImage)
{
    TaskPageFixture fixture;
    fixture.saveContent({ { "1.1",
                            { { "shared",
                                { { "task_type", "both" },
                                  { "instructions_en", "<img src=\"file:///etc/passwd\"> **Bold** <a href=x>y</a>" } } } } } });
    TaskScreen *page = fixture.open();
    EXPECT_EQ(fixture.screen.find<TaskTypeChip>(QStringLiteral("taskType"))->text(),
              QStringLiteral("Practical + knowledge"));
    EXPECT_TRUE(fixture.shown(QStringLiteral("taskPractice")));
    EXPECT_FALSE(fixture.shown(QStringLiteral("noInstructions")));
    auto *markup = page->findChild<MarkupView *>(QStringLiteral("shared-text"));
    ASSERT_NE(markup, nullptr);
    QString shown;
    // The labels hold rich text, so two things are checked: the raw text has no image or link tag,
    // and the text as a reader would see it still has the characters. Parsing with QTextDocument
    // turns escapes such as &lt; back into the sign they stand for.
    for (QLabel *label : markup->findChildren<QLabel *>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("<img"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("<a "))) << label->text().toStdString();
        QTextDocument document;
        document.setHtml(label->text());
        shown += document.toPlainText();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("<img src=\"file:///etc/passwd\">"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<a href=x>y</a>"))) << shown.toStdString();
}

TEST(TaskScreen, MarkingDoneAndTakingTheMarkBackAppendTwoEntriesAndTheLaterWins)
{
    TaskPageFixture fixture;
    TaskScreen *page = fixture.open();
    fixture.click(QStringLiteral("markDone"));
    ASSERT_TRUE(fixture.screen.settle([&] { return fixture.shown(QStringLiteral("unmarkDone")); }));
    EXPECT_FALSE(fixture.shown(QStringLiteral("markDone")));
    auto *badge = page->findChild<ReadyBadge *>(QStringLiteral("doneBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->ready().readiness, Readiness::markedDone);

    fixture.click(QStringLiteral("unmarkDone"));
    ASSERT_TRUE(fixture.screen.settle([&] { return fixture.shown(QStringLiteral("markDone")); }));
    // The badge is looked up again, since the page may have replaced the earlier one when it
    // reloaded.
    badge = page->findChild<ReadyBadge *>(QStringLiteral("doneBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->ready().readiness, Readiness::notDone);

    // Taking the mark back does not delete or change the first entry. The log holds done true and
    // then done false, and the badge above followed the later one.
    const std::vector<Json> marks = fixture.entriesOfKind("task.done");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]["payload"]["done"], true);
    EXPECT_EQ(marks[1]["payload"]["done"], false);
    EXPECT_EQ(marks[1]["payload"]["task_no"], "1.1");
    EXPECT_EQ(marks[1]["payload"]["book"], "deck");
    EXPECT_TRUE(marks[1]["payload"]["day"].is_string());
    EXPECT_EQ(marks[1]["book_version"], "5");
}

TEST(TaskScreen, TheDoneSectionShowsOnlyWhenItsConditionsHold)
{
    // The second case has both a done mark for 1.1 and a test that is malformed, and the section
    // must still stay hidden: having a test at all is what counts. The third uses the plain
    // package, without the done_marks key, whereas an empty object as in the first case is enough
    // to show the section.
    const struct
    {
        const char *what;
        Json package;
        Json task;
        bool shown;
    } cases[] = {
        { "open, no test, done marks known", test::packageWithDoneMarks(), Json::object(), true },
        { "a test, even with done marks", test::packageWithDoneMarks({ { "1.1", "2024-05-01" } }),
          { { "test", { { "set", "malformed" } } } }, false },
        { "no done marks in the book state", test::basePackage(), Json::object(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TaskPageFixture fixture({}, c.package);
        fixture.saveContent({ { "1.1", c.task } });
        fixture.open();
        EXPECT_EQ(fixture.shown(QStringLiteral("doneHeading")), c.shown);
    }
}

TEST(TaskScreen, AFailedDoneMarkSaysNotSavedAndWritesNothing)
{
    TaskPageFixture fixture;
    fixture.open();
    // The trigger makes every insert into the log's table fail. Being temporary it belongs to this
    // connection and is not written to the database file, so it has to be created on the
    // connection the application itself uses.
    fixture.state.services().db->connection().exec(
        R"(CREATE TEMP TRIGGER "refuse_entries" BEFORE INSERT ON main."entries" BEGIN SELECT RAISE(ABORT, 'refused'); END;)");
    fixture.click(QStringLiteral("markDone"));
    ASSERT_TRUE(fixture.screen.settle([&] { return fixture.shown(QStringLiteral("doneError")); }));
    EXPECT_EQ(fixture.textOf(QStringLiteral("doneError")), QStringLiteral("Not saved – try again"));
    EXPECT_TRUE(fixture.entriesOfKind("task.done").empty());
    EXPECT_TRUE(fixture.shown(QStringLiteral("markDone")));
}

TEST(TaskScreen, WhileTheAppNeedsAnUpdateNothingIsMarkedOrStarted)
{
    // The required version is far above the running one. Task 1.1 has no content and so offers the
    // done mark, while 1.2 has a valid test of one question, so both ways of making an entry are
    // tried.
    Json package = test::packageWithDoneMarks();
    package["min_app_version"] = "99.0.0";
    TaskPageFixture fixture({}, package);
    fixture.saveContent({ { "1.2", { { "test", test::Json::parse(R"({"set":"s","questions":[{"id":1,"src":"s",
        "options":[{},{}],"correct":0}],"pass_mark":1,"total":1})") } } } });
    fixture.open();
    fixture.click(QStringLiteral("markDone"));
    // There is no change to wait for, so the pending events are run before checking that nothing
    // was written.
    fixture.settled();
    EXPECT_TRUE(fixture.entriesOfKind("task.done").empty());
    EXPECT_EQ(fixture.screen.stack().messages()->text(),
              QStringLiteral("Update the app. Sending works, new entries need the new version."));
    fixture.screen.stack().pop();
    fixture.open("1.2");
    fixture.click(QStringLiteral("startTest"));
    fixture.settled();
    EXPECT_EQ(fixture.testPagesMade, 0);
}

// The page closes while the mark is being saved (here: when a full disk makes the write give up
// the reserve and run again); the mark is stored and the application still refreshes.
TEST(TaskScreen, TheRefreshAfterMarkingRunsWhenThePageHasClosed)
{
    TaskPageFixture fixture;
    // A long task number makes the entry need new pages of the file.
    TaskScreen *page = fixture.open(std::string(64 * 1024, '7'));
    // Becomes null once the page is destroyed, which makes it possible to ask about the page
    // without touching it.
    const QPointer<TaskScreen> watched(page);
    AppDatabase &db = *fixture.state.services().db;
    bool closedWhileSaving = false;
    // Runs in the middle of the save. It lifts the page limit so that the repeated write can
    // succeed, and closes the task page so that the save finishes without it.
    db.reserve().setOnSpent([&] {
        db.connection().exec("PRAGMA max_page_count = 1000000;");
        fixture.screen.stack().popUntilFirst();
        closedWhileSaving = true;
    });
    // Limiting the file to its present number of pages imitates a full disk: SQLite refuses to
    // grow it further. This comes after the page has opened and the callback is set, so that the
    // click is what meets the limit.
    sql::Statement pages = db.connection().prepare("PRAGMA page_count;");
    pages.step();
    db.connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    const EntryCounts before = fixture.state.counts();

    fixture.click(QStringLiteral("markDone"));
    // Both conditions matter: the page is gone, and the unsent count has risen from 0 to 1, which
    // shows that the state was refreshed without the page.
    ASSERT_TRUE(fixture.screen.settle([&] { return watched.isNull() && fixture.state.counts().unsent == 1; }));
    EXPECT_TRUE(closedWhileSaving);
    EXPECT_EQ(before.unsent, 0);
    EXPECT_EQ(fixture.entriesOfKind("task.done").size(), 1u);
}

TEST(TaskScreen, PicturesShowWhenStoredAndNothingWhenTheyCannotBeShown)
{
    // The window is much narrower than the 2000 pixel picture, so that one has to be scaled down.
    test::ScreenHarness::Options narrow;
    narrow.size = { 360, 800 };
    TaskPageFixture fixture(narrow);
    const QByteArray wide = test::pngOf({ 2000, 1000 });
    const QByteArray later = test::pngOf({ 300, 200 }, Qt::darkGreen);
    // Decoded at four bytes a pixel, a picture of this claimed size would take 40 GB, yet the data
    // is just a header.
    const QByteArray enormous = pngClaiming(100000, 100000);
    const QByteArray noPicture("this is no picture at all");
    fixture.saveContent({ { "1.1",
                            { { "shared",
                                { { "pictures",
                                    Json::array({ pictureOf(1, wide, "Wide"), pictureOf(2, later, "Later"),
                                                  pictureOf(3, enormous, "Enormous"),
                                                  pictureOf(4, noPicture, "Broken") }) } } } } } });
    fixture.savePicture("shared", 1, wide);
    fixture.savePicture("shared", 3, enormous);
    fixture.savePicture("shared", 4, noPicture);
    TaskScreen *page = fixture.open();
    // Widgets are numbered from 0 and picture ids from 1, so picture(1) is the one with id 2. Each
    // call searches the page afresh and therefore also finds widgets made by a later reload.
    const auto picture = [&](int i) {
        return page->findChild<TaskPicture *>(QStringLiteral("shared-picture-%1").arg(i));
    };
    ASSERT_NE(picture(0), nullptr);
    ASSERT_NE(picture(3), nullptr);

    // Decoded no wider than it shows, in physical pixels.
    ASSERT_FALSE(picture(0)->image().isNull());
    // The widget's width is in logical pixels. At a ratio of 2, for example, a widget 300 wide
    // allows an image of up to 600.
    EXPECT_LE(picture(0)->image().width(), int(std::ceil(picture(0)->width() * picture(0)->devicePixelRatioF())));
    EXPECT_TRUE(picture(0)->caption()->isVisible());

    EXPECT_TRUE(picture(1)->showsPlaceholder());
    EXPECT_TRUE(picture(1)->caption()->isVisible());
    // These two have their bytes, so a placeholder would promise a picture that is not coming.
    // They take no height and hide their captions.
    for (int broken : { 2, 3 }) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(picture(broken)->hasBytes());
        EXPECT_TRUE(picture(broken)->image().isNull());
        EXPECT_FALSE(picture(broken)->showsPlaceholder());
        EXPECT_FALSE(picture(broken)->caption()->isVisible());
        EXPECT_LE(picture(broken)->height(), 0);
    }

    // A sync that brings the missing picture replaces the placeholder on the open page.
    fixture.savePicture("shared", 2, later);
    fixture.settled();
    EXPECT_FALSE(picture(1)->showsPlaceholder());
    EXPECT_EQ(picture(1)->image().size(), QSize(300, 200));
}

TEST(TaskScreen, LinkTilesOpenTheirAddressThroughTheDesktop)
{
    TaskPageFixture fixture;
    // Only the ship's part is given, so the page must also say that instructions are missing. The
    // link has no title, which makes its address serve as one.
    fixture.saveContent({ { "1.1",
                            { { "ship",
                                { { "vessel_name", "Nord" },
                                  { "note_en", "Ask the bosun." },
                                  { "links", Json::array({ { { "url", "https://chart.example/a" } } }) } } } } } });
    TaskScreen *page = fixture.open();
    EXPECT_EQ(fixture.textOf(QStringLiteral("shipHeading")), QStringLiteral("On Nord"));
    EXPECT_TRUE(fixture.shown(QStringLiteral("noInstructions")));
    auto *tile = page->findChild<MaterialLinkTile *>(QStringLiteral("ship-link-0"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->title()->text(), QStringLiteral("https://chart.example/a"));
    EXPECT_EQ(tile->subtitle()->text(), QStringLiteral("needs internet"));
    fixture.click(QStringLiteral("ship-link-0"));
    // The address is checked after waiting for the desktop to record a launch, as front() needs a
    // non-empty list.
    ASSERT_TRUE(fixture.screen.settle([&] { return !fixture.desktop->launched.empty(); }));
    EXPECT_EQ(fixture.desktop->launched.front(), QUrl(QStringLiteral("https://chart.example/a")));
}

TEST(TaskScreen, StartingTheTestPushesTheTestPageAndItsClosingRereadsTheLog)
{
    TaskPageFixture fixture;
    fixture.saveContent({ { "1.1", { { "test", test::Json::parse(R"({"set":"s","questions":[{"id":1,"src":"s",
        "options":[{},{}],"correct":0}],"pass_mark":1,"total":1})") } } } });
    TaskScreen *page = fixture.open();
    EXPECT_FALSE(fixture.shown(QStringLiteral("doneHeading")));
    EXPECT_EQ(fixture.textOf(QStringLiteral("testCounts")), QStringLiteral("1 question, 1 right to pass."));
    fixture.click(QStringLiteral("startTest"));
    ASSERT_EQ(fixture.testPagesMade, 1);
    EXPECT_EQ(fixture.screen.stack().topName(), page_name::test);

    // An attempt stored while the test page shows appears once it closes.
    EntryDraft draft { .kind = "test.submit", .day = "2024-05-01",
                       .payload = { { "book", "deck" }, { "task_no", "1.1" }, { "set", "s" }, { "answers", Json::array() } },
                       .bookVersion = "5" };
    // The entry goes straight into the log with no refresh of the state, so the attempt can appear
    // only if closing the test page makes the task page read the log again.
    const Json stored = test::resultOf(fixture.state.services().log->append(std::move(draft)));
    fixture.screen.stack().pop();
    ASSERT_TRUE(fixture.screen.settle([&] { return fixture.shown(QStringLiteral("attemptsHeading")); }));
    // The same page object is on top again, so it was updated in place rather than opened anew.
    EXPECT_EQ(fixture.screen.stack().top(), page);
    const QString key = QStringLiteral("attempt-") + QString::fromStdString(stored["uuid"].get<std::string>());
    EXPECT_TRUE(fixture.shown(key));
}

TEST(TaskScreen, AMalformedTestSetOffersNoStart)
{
    TaskPageFixture fixture;
    // The questions are a string instead of a list, so there is nothing to start. The task still
    // counts as having a test, and the done mark does not step in for it.
    fixture.saveContent({ { "1.1", { { "test", { { "set", "s" }, { "questions", "many" } } } } } });
    fixture.open();
    EXPECT_FALSE(fixture.shown(QStringLiteral("startTest")));
    EXPECT_FALSE(fixture.shown(QStringLiteral("doneHeading")));
}

} // namespace
} // namespace kelvora
