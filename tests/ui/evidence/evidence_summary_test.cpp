/*
 * Checks which summary tiles are made from the stored evidence and the book's package, what they
 * say and where a tap leads. The tests add files under task codes, hand the store's rows, the log
 * and a package to evidenceSummaryTiles, and then read or click the result. A task gets a tile
 * when it is asked for, has evidence, and the book carries an evidence list.
 */
#include "ui/evidence/evidence_summary.h"

#include "evidence_view_fixture.h"
#include "support/base_package.h"
#include "ui/evidence/evidence_viewer.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

class EvidenceSummaryTest : public test::EvidenceViewTest
{
protected:
    // The list is present but empty. Its presence is what turns the tiles on; the counts in these
    // tests come from the files added to the store.
    static PackageView listingEvidence()
    {
        Json package = test::basePackage();
        package["book_state"]["deck"]["evidence"] = Json::array();
        return PackageView(package);
    }

    // The tiles come without a parent and belong to the caller, who deletes them or gives them to
    // the stack.
    std::vector<EvidenceSummaryTile *> tiles(const PackageView &package, std::vector<std::string> tasks)
    {
        return evidenceSummaryTiles(viewing(), test::deckBook, store.rows(), log.all(), package, tasks, false);
    }
};

TEST_F(EvidenceSummaryTest, OneTilePerTaskWithEvidenceInTheGivenOrder)
{
    addOwn(photo(jpeg()), "1.1");
    addOwn(video(), "1.1");
    addOwn(photo(jpeg()), "1.1");
    addOwn(video(), "1.3");
    // The order asked for differs from the order of adding, and 1.2 has no evidence. So two tiles
    // come back, 1.3 before 1.1.
    const std::vector<EvidenceSummaryTile *> made = tiles(listingEvidence(), { "1.3", "1.2", "1.1" });
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->objectName(), QStringLiteral("evidenceSummary-1.3"));
    EXPECT_EQ(made[1]->objectName(), QStringLiteral("evidenceSummary-1.1"));

    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QLocale estonian(QLocale::Estonian, QLocale::Estonia);
    const struct
    {
        std::size_t tile;
        QLocale locale;
        const char *text;
    } cases[] = {
        { 0, english, "1.3 · 1 video" },
        { 1, english, "1.1 · 2 photos, 1 video" },
        { 0, estonian, "1.3 · 1 video" },
        { 1, estonian, "1.1 · 2 fotot, 1 video" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The same tile is given English first and Estonian later, so its text and accessible name
        // must follow a change of locale after it was made.
        made[c.tile]->setLocale(c.locale);
        EXPECT_EQ(made[c.tile]->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(made[c.tile]->accessibleName(), QString::fromUtf8(c.text));
    }
    for (EvidenceSummaryTile *tile : made)
        delete tile;
}

TEST_F(EvidenceSummaryTest, ABookWithoutAnEvidenceListGivesNoTiles)
{
    addOwn(photo(jpeg()), "1.1");
    // Two ways to get nothing: evidence in a book without a list, then a book with a list but no
    // tasks asked for.
    EXPECT_TRUE(tiles(PackageView(test::basePackage()), { "1.1" }).empty());
    EXPECT_TRUE(tiles(listingEvidence(), {}).empty());
}

TEST_F(EvidenceSummaryTest, ATapOpensTheViewerOverTheTasksItemsAtTheFirst)
{
    const std::string first = addOwn(photo(jpeg()), "1.1");
    addOwn(video(), "1.1");
    std::vector<EvidenceSummaryTile *> made = tiles(listingEvidence(), { "1.1" });
    ASSERT_EQ(made.size(), 1u);
    setPage(made.front());
    stack->show();
    made.front()->click();
    auto *viewer = qobject_cast<EvidenceViewer *>(stack->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->count(), 2);
    EXPECT_EQ(viewer->currentIndex(), 0);
    // The image's object name carries the uuid, which shows that the viewer starts at the item
    // added first.
    EXPECT_NE(viewer->currentPage()->findChild<QWidget *>(QStringLiteral("evidenceImage-")
                                                          + QString::fromStdString(first)),
              nullptr);
}

} // namespace
} // namespace kelvora
