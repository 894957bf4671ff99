/*
 * Renders the pages of the evidence viewer and the summary tiles under a name for each theme and
 * language, and checks the size that comes back. Each test fills the store once, then builds its
 * widgets anew for each variant, dresses the stack and calls renderScreen. The viewer test first
 * waits for the loads of the current page, so that a photo is in the rendering and not its
 * placeholder.
 */
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/evidence_summary.h"
#include "ui/evidence/evidence_viewer.h"

#include "evidence_view_fixture.h"
#include "support/base_package.h"
#include "ui/elements.h"
#include "ui/screens.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

class EvidencePicturesTest : public test::EvidenceViewTest
{
protected:
    struct Variant
    {
        const char *name;
        const Theme *theme;
        QLocale locale;
    };

    // The name becomes the end of the rendering's name, so it must differ for each variant.
    static std::vector<Variant> variants()
    {
        return {
            { "light-et", &Theme::light(), QLocale(QLocale::Estonian, QLocale::Estonia) },
            { "light-en", &Theme::light(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
            { "dark-et", &Theme::dark(), QLocale(QLocale::Estonian, QLocale::Estonia) },
            { "dark-en", &Theme::dark(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
        };
    }

    void dress(const Variant &v)
    {
        stack->setLocale(v.locale);
        v.theme->apply(stack.get());
        stack->resize(360, 640);
        stack->show();
    }

    // Shows the item and waits until its photo, if any, has ended its first load.
    static void showItem(EvidenceViewer *viewer, int index)
    {
        viewer->setCurrentIndex(index);
        // An item without a file never gets a picture, so the wait also ends on the "ended"
        // property that the test sets. A page without an EvidenceImage is not waited for.
        for (EvidenceImage *image : viewer->currentPage()->findChildren<EvidenceImage *>())
            EXPECT_TRUE(QTest::qWaitFor([&] { return image->hasPicture() || image->property("ended").toBool(); }, 5000));
    }
};

TEST_F(EvidencePicturesTest, TheViewerInBothSchemesAndLanguages)
{
    const std::string photoId = addOwn(photo(jpeg({ 1200, 900 })), "1.1");
    const std::string videoId = addOwn(video(), "1.1");
    for (const Variant &v : variants()) {
        SCOPED_TRACE(v.name);
        dress(v);
        // The four items cover a photo that is here, a photo still awaited, a video held here and
        // a video on the web. Only the first and third have a file in the store.
        EvidenceItem shown = itemOf(photoId, "photo", "Mooring lines ready on the forecastle");
        EvidenceItem coming = itemOf("not-here-yet", "photo");
        coming.state = EvidenceState::awaitingFile;
        EvidenceItem film = itemOf(videoId, "video");
        EvidenceItem web = itemOf("web-only", "video", "Fire drill");
        web.state = EvidenceState::webVideo;
        EvidenceViewer *viewer = openEvidenceViewer(stack->top(), viewing(), { shown, coming, film, web }, 0);
        ASSERT_NE(viewer, nullptr);
        // The end of a load is kept as a property, so showItem can see it even when the signal
        // came before it began to wait. The image is also the context of the connection, which
        // ends with it.
        for (EvidenceImage *image : viewer->findChildren<EvidenceImage *>())
            QObject::connect(image, &EvidenceImage::loadEnded, image, [image] { image->setProperty("ended", true); });
        for (int index = 0; index < viewer->count(); ++index) {
            showItem(viewer, index);
            const QString name = QStringLiteral("evidence-viewer-%1-%2").arg(index + 1).arg(QString::fromUtf8(v.name));
            EXPECT_EQ(test::renderScreen(stack.get(), name), QSize(360, 640));
        }
        // Brings the first page back to the top, since the next variant opens its viewer from
        // there.
        stack->pop();
    }
}

TEST_F(EvidencePicturesTest, TheSummaryTilesInBothSchemesAndLanguages)
{
    addOwn(photo(jpeg()), "1.1");
    addOwn(photo(jpeg()), "1.1");
    addOwn(video(), "1.1");
    addOwn(video(), "1.2");
    // The evidence key must exist, even with an empty list: a book without it gives no tiles.
    Json package = test::basePackage();
    package["book_state"]["deck"]["evidence"] = Json::array();
    for (const Variant &v : variants()) {
        SCOPED_TRACE(v.name);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 16, 0, 16);
        // Task 1.3 is asked for but has no evidence, so two tiles are made: two photos and a video
        // for 1.1, one video for 1.2.
        for (EvidenceSummaryTile *tile : evidenceSummaryTiles(viewing(), test::deckBook, store.rows(), log.all(),
                                                              PackageView(package), { "1.1", "1.2", "1.3" }, false))
            layout->addWidget(tile);
        // The stretch takes the height that is left over, so the tiles stay together at the top.
        layout->addStretch();
        setPage(column);
        dress(v);
        // Must come after dress, which sets the height to 640.
        stack->resize(360, 200);
        EXPECT_EQ(test::renderScreen(stack.get(), QStringLiteral("evidence-summary-") + QString::fromUtf8(v.name)),
                  QSize(360, 200));
    }
}

} // namespace
} // namespace kelvora
