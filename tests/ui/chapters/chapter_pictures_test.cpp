/*
 * Compares pictures of the row chapters, the COLREG grid and a filled row form. Each test hands
 * expectScreenPictures a name and a callback, and the callback starts the application on the
 * harness it is given and puts a page on its stack.
 */
#include "chapter_fixture.h"

#include "support/base_package.h"
#include "support/screen_pictures.h"
#include "ui/chapters/row_form_page.h"


#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// ChapterHarness makes a screen of its own, so the page is built here on the harness passed in.
// The fixed clock keeps the pictures from changing with the day they are taken.
void showChapter(test::ScreenHarness &screen, const std::string &key)
{
    AppState &state = test::startWithPackage(screen);
    screen.app().timeline.setNow(QDateTime(QDate(2024, 6, 15), QTime(8, 0)));
    auto *page = new ChapterScreen(state, test::deckBook, key);
    screen.stack().setFirstPage(page, page_name::chapter);
    screen.settle([] { return true; });
}

TEST(ChapterPictures, EveryRowChapterAndTheGrid)
{
    for (const char *key : { "publications", "cargo", "steering", "review", "colreg" }) {
        test::expectScreenPictures(QStringLiteral("chapter-") + QString::fromLatin1(key),
                                   [key](test::ScreenHarness &screen) { showChapter(screen, key); });
    }
}

TEST(ChapterPictures, TheRowFormOfARow)
{
    test::expectScreenPictures(QStringLiteral("row-form"), [](test::ScreenHarness &screen) {
        AppState &state = test::startWithPackage(screen);
        const Json package = test::chapterPackage();
        const Json layout = package["books"]["deck"]["forms"]["rows"]["publication"];
        // Repeats row:1 of the package by hand, because the form takes its row and voyages as
        // arguments. Ship 502 matches the second voyage below.
        RowView row { .ref = "row:1",
                      .day = "2024-06-10",
                      .fields = { { "day", "2024-06-10" }, { "title", "Admiralty List of Lights" }, { "ship", 502 } },
                      .status = "draft" };
        std::vector<VoyageInfo> voyages(2);
        voyages[0] = { .uuid = "voyage-star", .shipName = "Kelvora Star", .signOn = "2024-04-01", .book = "deck",
                       .shipId = 501 };
        voyages[1] = { .uuid = "voyage-wind", .shipName = "Kelvora Wind", .signOn = "2024-05-01", .book = "deck",
                       .shipId = 502 };
        // An empty first page lies under the form, so the form is shown as a pushed page.
        screen.stack().setFirstPage(new QWidget, page_name::chapter);
        screen.stack().push(new RowFormPage(state, test::deckBook, "publication", layout, Json(), row, voyages,
                                            { .locale = screen.window().locale() }),
                            page_name::form);
    });
}

} // namespace
} // namespace kelvora
