/*
 * Tests the chapter screen over the real application state, from its title and introduction to the
 * rows, the review, the row form and the COLREG checklist. A test opens a chapter by its key,
 * presses widgets found by object name and waits with settle() where the result comes later.
 * Signing ends in the recorder, so those tests check the request and what the page does with the
 * flow's answer. The row form writes entries itself, and its tests read them from the log. Days
 * decide much of this: they choose the voyage, and the voyage limits the range offered for
 * signing.
 */
#include "chapter_fixture.h"

#include "support/base_package.h"
#include "ui/chapters/chapter_title.h"
#include "ui/chapters/grid_form.h"
#include "ui/chapters/row_form_page.h"
#include "ui/chapters/rows_section.h"
#include "ui/elements.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::ChapterHarness;

// A missing widget counts as not shown. isVisibleTo asks whether the widget would show if the
// window did, so the answer does not depend on the window being on screen.
bool shows(test::ScreenHarness &screen, const QString &key)
{
    QWidget *widget = screen.find(key);
    return widget && widget->isVisibleTo(&screen.window());
}

// Returns copies in log order, so the result stays valid when the argument was a temporary, as
// with chapter.entries().
std::vector<StoredEntry> ofKind(const std::vector<StoredEntry> &entries, std::string_view kind)
{
    std::vector<StoredEntry> found;
    for (const StoredEntry &entry : entries) {
        if (entry.kind == kind)
            found.push_back(entry);
    }
    return found;
}

// Collects the texts of labels that can be seen inside root, for labels a test does not know by
// object name. Hidden and empty ones are left out, so a text that is built but not shown counts as
// absent.
QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    for (PlainLabel *label : root->findChildren<PlainLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// The cases cover a number given as 7 and as "8", which make the same kind of title, and an
// Estonian COLREG chapter that has no Estonian introduction and falls back to the English one. An
// unknown key gives an empty title.
TEST(ChapterScreen, TitleAndIntroductionFollowTheChapterEntry)
{
    struct Case
    {
        const char *key;
        QString language;
        QString title;
        QStringList intro;
    };
    const std::vector<Case> cases {
        { "publications", QStringLiteral("en"), QStringLiteral("7 Publications on board"),
          { QStringLiteral("List the nautical publications you used."),
            QStringLiteral("Ask an officer to confirm each row.") } },
        { "cargo", QStringLiteral("en"), QStringLiteral("8 Cargo operations"), {} },
        { "colreg", QStringLiteral("et"), QStringLiteral("10 COLREG"),
          { QStringLiteral("Tick the rules you know; an officer signs them.") } },
        { "unknown", QStringLiteral("en"), QString(), {} },
    };
    for (const Case &c : cases) {
        // The language is fixed when the harness starts, so each case needs its own.
        ChapterHarness chapter({ .language = c.language });
        ChapterScreen *screen = chapter.open(c.key);
        auto *bar = screen->findChild<ElidedLine *>(QStringLiteral("chapterTitleBar"));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->fullText(), c.title) << c.key;
        const QStringList texts = visibleTexts(screen);
        for (const QString &paragraph : c.intro)
            EXPECT_TRUE(texts.contains(paragraph)) << c.key << " " << paragraph.toStdString();
        // Neither odd introduction may leak through: the cargo text that is not a list is dropped
        // whole, and the number 3 is dropped from between two paragraphs that stay.
        EXPECT_FALSE(texts.contains(QStringLiteral("a single text is not shown")));
        EXPECT_FALSE(texts.contains(QStringLiteral("3")));
    }
}

TEST(ChapterScreen, AKeyWithoutASectionAndASteeringChapterWithoutItsLogShowNoRows)
{
    ChapterHarness chapter;
    chapter.open("unknown");
    EXPECT_TRUE(shows(chapter.screen(), QStringLiteral("noRows")));

    // Index 3 is the steering chapter in the package's list. Reordering that list would switch off
    // the log of another chapter.
    Json package = test::chapterPackage();
    package["books"]["deck"]["forms"]["chapters"][3]["log"] = false;
    ChapterHarness noLog({}, package);
    ChapterScreen *screen = noLog.open("steering");
    EXPECT_FALSE(shows(noLog.screen(), QStringLiteral("rowAdd")));
    // This differs from an unknown key: a steering chapter without its log shows neither the add
    // button nor the text about missing rows.
    EXPECT_FALSE(visibleTexts(screen).contains(QStringLiteral("No rows.")));
}

TEST(ChapterScreen, ASectionWhosePackageDataBreaksShowsTheFallbackAndTheOthersStillShow)
{
    // The layout becomes a list where a map is expected, which breaks the first of the two
    // sections below. The second reads the "review" layout, which is left whole.
    Json package = test::chapterPackage();
    package["books"]["deck"]["forms"]["rows"]["publication"] = Json::array({ "not", "a", "map" });
    // Both sections are registered under one key, so they share a page. The screens get a pointer
    // to this object, so it is declared outside the loop and outlives them.
    ChapterSections sections;
    sections.add("publications", [](ChapterFrame &frame) { return new RowsSection(frame, "publication"); });
    sections.add("publications", [](ChapterFrame &frame) { return new RowsSection(frame, "review"); });
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("et") }) {
        ChapterHarness chapter({ .language = language }, package);
        // The page is built by hand because ChapterHarness::open() has no way to pass sections.
        auto *screen = new ChapterScreen(chapter.state(), test::deckBook, "publications",
                                         { .openSignFlow = chapter.flow.opener(), .sections = &sections });
        chapter.screen().stack().setFirstPage(screen, page_name::chapter);
        const QStringList texts = visibleTexts(screen);
        EXPECT_TRUE(texts.contains(language == QStringLiteral("en")
                                       ? QStringLiteral("This part of the record book cannot be shown.")
                                       : QStringLiteral("Seda praktikapäeviku osa ei saa näidata.")));
        // The signed review row and its button prove that the second section was still built after
        // the first one failed.
        EXPECT_TRUE(texts.contains(QStringLiteral("Keeps a tidy log.")));
        EXPECT_TRUE(shows(chapter.screen(), QStringLiteral("reviewSign")));
        EXPECT_TRUE(texts.contains(QStringLiteral("7 Publications on board"))
                    || texts.contains(QStringLiteral("7 Väljaanded pardal")));
    }
}

TEST(RowsChapter, ConfirmingARowTakesTheVoyageOfItsDayAndThatVoyagesRange)
{
    ChapterHarness chapter;
    chapter.open("publications");
    test::ScreenHarness &screen = chapter.screen();

    // 2024-06-10 lies in both voyages: the later sign-on, which ended on 2024-06-12.
    ASSERT_TRUE(screen.click(QStringLiteral("row-confirm-row:1")));
    screen.settle([&] { return chapter.flow.requests.size() == 1; });
    ASSERT_EQ(chapter.flow.requests.size(), 1u);
    // This refers into the recorder's vector, which may move its elements when the next request is
    // added. It must not be read after the second press.
    const SignRequest &first = chapter.flow.requests[0];
    EXPECT_EQ(first.kind, "bookrow.confirm");
    EXPECT_EQ(first.book, "deck");
    EXPECT_EQ(first.title, QStringLiteral("7 Publications on board"));
    EXPECT_EQ(first.voyageUuid, std::optional<std::string>("voyage-wind"));
    EXPECT_EQ(first.firstDay, std::optional<std::string>("2024-06-10"));
    // The range starts at the row's day and ends at the earlier of the voyage's end and today:
    // 2024-06-12 comes before 2024-06-15. For the second row, today is the limit.
    EXPECT_EQ(first.lastDay, std::optional<std::string>("2024-06-12"));
    // The row's day comes first, then a line for each filled column with its label. Ship 502 is
    // turned into its name, and the officer column, which has no value yet, gives no line.
    EXPECT_EQ(first.lines, (QStringList { QStringLiteral("2024-06-10"), QStringLiteral("Date: 2024-06-10"),
                                          QStringLiteral("Publication: Admiralty List of Lights"),
                                          QStringLiteral("Ship: Kelvora Wind") }));
    EXPECT_TRUE(first.warnings.isEmpty());
    screen.settle([&] { return !chapter.flow.running; });

    // A signed row before the second voyage: the first voyage, up to today, with a warning.
    ASSERT_TRUE(screen.click(QStringLiteral("row-confirm-row:2")));
    screen.settle([&] { return chapter.flow.requests.size() == 2; });
    ASSERT_EQ(chapter.flow.requests.size(), 2u);
    const SignRequest &second = chapter.flow.requests[1];
    EXPECT_EQ(second.voyageUuid, std::optional<std::string>(test::starVoyage));
    EXPECT_EQ(second.firstDay, std::optional<std::string>("2024-04-20"));
    EXPECT_EQ(second.lastDay, std::optional<std::string>("2024-06-15"));
    EXPECT_EQ(second.warnings, QStringList { QStringLiteral("Already signed – will be kept as also signed") });
}

// Row 3 is dated 2023-01-01, before both voyages. Its confirm button can still be pressed, and the
// refusal comes as a message on the stack, without a signing flow.
TEST(RowsChapter, ARowOnADayOfNoVoyageOpensNothingAndSaysSo)
{
    ChapterHarness chapter;
    chapter.open("publications");
    ASSERT_TRUE(chapter.screen().click(QStringLiteral("row-confirm-row:3")));
    EXPECT_TRUE(chapter.flow.requests.empty());
    EXPECT_EQ(chapter.screen().stack().messages()->text(), QStringLiteral("This day is in no voyage of this record book."));
}

TEST(RowsChapter, ReviewRefusesAnEmptyCommentAndClearsItOnlyAfterASave)
{
    ChapterHarness chapter;
    chapter.open("review");
    test::ScreenHarness &screen = chapter.screen();
    EXPECT_FALSE(shows(screen, QStringLiteral("rowAdd")));
    auto *comment = screen.find<QPlainTextEdit>(QStringLiteral("reviewComment"));
    ASSERT_NE(comment, nullptr);

    // Blanks and line breaks alone count as an empty comment.
    comment->setPlainText(QStringLiteral("  \n "));
    ASSERT_TRUE(screen.click(QStringLiteral("reviewSign")));
    EXPECT_TRUE(chapter.flow.requests.empty());
    auto *error = screen.find<ErrorText>(QStringLiteral("reviewCommentError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Write the comment first."));
    EXPECT_TRUE(error->isVisibleTo(&screen.window()));

    comment->setPlainText(QStringLiteral(" Good watch-keeping. "));
    // The flow will report that nothing was saved, so the officer's text has to survive for
    // another try.
    chapter.flow.saved = false;
    ASSERT_TRUE(screen.click(QStringLiteral("reviewSign")));
    screen.settle([&] { return chapter.flow.requests.size() == 1; });
    ASSERT_EQ(chapter.flow.requests.size(), 1u);
    EXPECT_EQ(chapter.flow.requests[0].kind, "bookrow.review");
    // The request carries the trimmed text, while the field, checked below, keeps its blanks as
    // typed.
    EXPECT_EQ(chapter.flow.requests[0].lines, QStringList { QStringLiteral("Good watch-keeping.") });
    EXPECT_FALSE(error->isVisibleTo(&screen.window()));
    screen.settle([&] { return !chapter.screen().find(QStringLiteral("reviewComment")) || true; });
    EXPECT_EQ(comment->toPlainText(), QStringLiteral(" Good watch-keeping. "));

    chapter.flow.saved = true;
    ASSERT_TRUE(screen.click(QStringLiteral("reviewSign")));
    screen.settle([&] { return comment->toPlainText().isEmpty(); });
    EXPECT_EQ(chapter.flow.requests.size(), 2u);
    EXPECT_TRUE(comment->toPlainText().isEmpty());

    // Text set in one go is cut as well: of 1200 characters, the first 1000 stay.
    comment->setPlainText(QString(1200, QLatin1Char('x')));
    EXPECT_EQ(comment->toPlainText().size(), 1000);
}

TEST(RowForm, SaveAndDeleteWriteTheirEntriesUnderTheVoyageOfTheDay)
{
    ChapterHarness chapter;
    chapter.open("publications");
    test::ScreenHarness &screen = chapter.screen();
    ASSERT_TRUE(screen.click(QStringLiteral("rowAdd")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<RowFormPage *>(screen.stack().top()); }));

    auto *ship = screen.find<QComboBox>(QStringLiteral("field-ship"));
    ASSERT_NE(ship, nullptr);
    // No ship is chosen until a day is given.
    EXPECT_EQ(ship->currentIndex(), -1);
    // 2024-06-11 lies in both voyages, and the later sign-on wins, so the ship fills itself in
    // from the second voyage.
    screen.type(QStringLiteral("field-day"), QStringLiteral("2024-06-11"));
    EXPECT_EQ(ship->currentText(), QStringLiteral("Kelvora Wind"));
    screen.type(QStringLiteral("field-title"), QStringLiteral("Notices to Mariners"));
    ASSERT_TRUE(screen.click(QStringLiteral("save")));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().messages()->text() == QStringLiteral("Saved"); }));
    EXPECT_EQ(screen.stack().depth(), 1);
    const std::vector<StoredEntry> saves = ofKind(chapter.entries(), "bookrow.save");
    ASSERT_EQ(saves.size(), 1u);
    // The entry is filed under the voyage of the typed day, and its payload holds the ship's id
    // 502, not the name shown in the list.
    EXPECT_EQ((*saves[0].json)["voyage"], "voyage-wind");
    const Json &payload = (*saves[0].json)["payload"];
    EXPECT_EQ(payload["kind"], "publication");
    EXPECT_EQ(payload["fields"]["ship"], 502);
    EXPECT_EQ(payload["fields"]["title"], "Notices to Mariners");

    // The package's draft row opens; "Cancel" writes nothing, "Delete" writes the deletion.
    ASSERT_TRUE(screen.click(QStringLiteral("row-row:1")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<RowFormPage *>(screen.stack().top()); }));
    EXPECT_EQ(screen.find<QLineEdit>(QStringLiteral("field-title"))->text(), QStringLiteral("Admiralty List of Lights"));
    ASSERT_TRUE(screen.click(QStringLiteral("delete")));
    ASSERT_TRUE(screen.settle([&] { return !screen.openDialogs().empty(); }));
    ASSERT_TRUE(screen.answerDialog(QStringLiteral("dialogCancel")));
    screen.settle([&] { return screen.openDialogs().empty(); });
    // The one entry is the save from above, so cancelling wrote nothing, and depth 2 means the
    // form is still open.
    EXPECT_EQ(chapter.entries().size(), 1u);
    EXPECT_EQ(screen.stack().depth(), 2);
    ASSERT_TRUE(screen.click(QStringLiteral("delete")));
    ASSERT_TRUE(screen.settle([&] { return !screen.openDialogs().empty(); }));
    ASSERT_TRUE(screen.answerDialog(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(screen.settle([&] { return screen.stack().depth() == 1; }));
    // The deletion is an entry of its own, added to the log after the save. It names the package
    // row by its ref and goes to the voyage of that row's day, 2024-06-10.
    const std::vector<StoredEntry> deletes = ofKind(chapter.entries(), "bookrow.delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ((*deletes[0].json)["voyage"], "voyage-wind");
    EXPECT_EQ((*deletes[0].json)["payload"]["row"], "row:1");
}

TEST(RowForm, ADayInNoVoyageIsRefusedUnderItsFieldAndNothingIsWritten)
{
    ChapterHarness chapter;
    chapter.open("publications");
    test::ScreenHarness &screen = chapter.screen();
    ASSERT_TRUE(screen.click(QStringLiteral("rowAdd")));
    ASSERT_TRUE(screen.settle([&] { return qobject_cast<RowFormPage *>(screen.stack().top()); }));
    screen.type(QStringLiteral("field-day"), QStringLiteral("2023-03-01"));
    screen.type(QStringLiteral("field-title"), QStringLiteral("Sailing directions"));
    // With a day outside both voyages no ship is filled in, so one is picked by hand. That leaves
    // the day as the reason for the refusal.
    screen.find<QComboBox>(QStringLiteral("field-ship"))->setCurrentIndex(0);
    ASSERT_TRUE(screen.click(QStringLiteral("save")));
    auto *error = screen.find<ErrorText>(QStringLiteral("field-day-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("This day is in no voyage of this record book."));
    // The form stays open after a refusal, so the typed values are not lost.
    EXPECT_EQ(screen.stack().depth(), 2);
    EXPECT_TRUE(chapter.entries().empty());
}

TEST(ColregChapter, TickedItemsMakeTheRequestsLinesAndWarnings)
{
    ChapterHarness chapter;
    ChapterScreen *page = chapter.open("colreg");
    test::ScreenHarness &screen = chapter.screen();
    // An item whose key is a number gets no tile, and the repeated "r1" in the second group does
    // not get a second one.
    EXPECT_EQ(screen.find(QStringLiteral("colreg-6")), nullptr);
    EXPECT_EQ(page->findChildren<ColregTile *>(QStringLiteral("colreg-r1")).size(), 1);

    // Ticked in reverse on purpose: the request's lines and the draft's items must still come in
    // layout order, r1 before r2.
    ASSERT_TRUE(screen.click(QStringLiteral("colreg-r2")));
    ASSERT_TRUE(screen.click(QStringLiteral("colreg-r1")));
    EXPECT_EQ(screen.find<QPushButton>(QStringLiteral("colregSign"))->text(),
              QStringLiteral("Sign the ticked items (2) (officer)"));
    ASSERT_TRUE(screen.click(QStringLiteral("colregSign")));
    screen.settle([&] { return chapter.flow.requests.size() == 1; });
    ASSERT_EQ(chapter.flow.requests.size(), 1u);
    const SignRequest &request = chapter.flow.requests[0];
    EXPECT_EQ(request.kind, "bookrow.colreg");
    EXPECT_EQ(request.title, QStringLiteral("10 COLREG"));
    EXPECT_EQ(request.lines, (QStringList { QStringLiteral("Rule 1 Application"), QStringLiteral("Rule 2 Responsibility") }));
    // Row 5 of the package has r2 signed already, so that item is named in a warning but stays in
    // the request.
    EXPECT_EQ(request.warnings,
              QStringList { QStringLiteral("Rule 2 Responsibility already signed – will be kept as also signed") });
    // Ticked items have no day to choose a voyage by, so the request leaves it open. The day and
    // the voyage are handed over when the draft is built.
    EXPECT_FALSE(request.voyageUuid.has_value());
    const EntryDraft draft = request.buildDraft("2024-06-11", "voyage-wind", Json::parse(R"({"officer":"officer-mets","method":"offline_pin"})"), "", "");
    EXPECT_EQ(draft.payload["items"], Json::array({ "r1", "r2" }));

    // After a saved flow the page clears its ticks, which the button's count shows.
    ASSERT_TRUE(screen.settle([&] { return screen.find<QPushButton>(QStringLiteral("colregSign"))->text()
                                           == QStringLiteral("Sign the ticked items (0) (officer)"); }));
    EXPECT_FALSE(screen.find<ColregTile>(QStringLiteral("colreg-r1"))->check()->isChecked());
}

TEST(ColregChapter, NothingTickedShowsItsErrorUntilAnItemIsTicked)
{
    ChapterHarness chapter;
    chapter.open("colreg");
    test::ScreenHarness &screen = chapter.screen();
    ASSERT_TRUE(screen.click(QStringLiteral("colregSign")));
    EXPECT_TRUE(chapter.flow.requests.empty());
    auto *error = screen.find<ErrorText>(QStringLiteral("colregError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Tick the items to sign."));
    EXPECT_TRUE(error->isVisibleTo(&screen.window()));
    // r7 has no label in the package but can still be ticked, and the tick alone removes the
    // error, without another press of the sign button.
    ASSERT_TRUE(screen.click(QStringLiteral("colreg-r7")));
    EXPECT_FALSE(error->isVisibleTo(&screen.window()));
}

TEST(ColregChapter, ASecondPressWhileTheFlowRunsSignsOnce)
{
    ChapterHarness chapter;
    ChapterScreen *page = chapter.open("colreg");
    test::ScreenHarness &screen = chapter.screen();
    // Set before the press, because the flow reads it when it starts.
    chapter.flow.hold = true;
    ASSERT_TRUE(screen.click(QStringLiteral("colreg-r5")));
    ASSERT_TRUE(screen.click(QStringLiteral("colregSign")));
    // The button still takes the press while the first flow waits at the gate. The page has to
    // ignore it, or a second request would be recorded.
    ASSERT_TRUE(screen.click(QStringLiteral("colregSign")));
    EXPECT_EQ(chapter.flow.requests.size(), 1u);
    EXPECT_TRUE(page->signing());
    chapter.flow.release();
    ASSERT_TRUE(screen.settle([&] { return !page->signing(); }));
    // Counted again after the release, in case the second press had been kept and started late.
    EXPECT_EQ(chapter.flow.requests.size(), 1u);
}

TEST(ColregChapter, APageClosedWhileTheFlowRunsIsLeftAlone)
{
    ChapterHarness chapter;
    // QPointer turns null when the page is destroyed, so the test can watch for that without
    // touching a dead object.
    QPointer<ChapterScreen> page = chapter.open("colreg");
    test::ScreenHarness &screen = chapter.screen();
    chapter.flow.hold = true;
    ASSERT_TRUE(screen.click(QStringLiteral("colreg-r5")));
    ASSERT_TRUE(screen.click(QStringLiteral("colregSign")));
    // The flow must already be waiting here, or the page would not be closed in the middle of it.
    ASSERT_EQ(chapter.flow.running, 1);
    screen.stack().setFirstPage(new QWidget, page_name::book);
    // The page has to be gone before the release; otherwise the flow would end while its page
    // still exists, which is the ordinary case.
    ASSERT_TRUE(screen.settle([&] { return page.isNull(); }));
    chapter.flow.release();
    // The count falls to 0 once the flow has resumed, so its answer arrives after the page was
    // destroyed and must not reach it.
    ASSERT_TRUE(screen.settle([&] { return chapter.flow.running == 0; }));
    EXPECT_EQ(chapter.flow.requests.size(), 1u);
}

} // namespace
} // namespace kelvora
