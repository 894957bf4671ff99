/*
 * Takes reference pictures of the evidence block, once with seven items in different states and
 * once on a submitted book. Both tests hand expectScreenPictures a callback that prepares the
 * harness it is given: start the application, store evidence directly in the store, refresh the
 * state, then place the block and show the window. The block is placed last, so that it is built
 * from the finished log and rows. The callbacks end by waiting for the images that are decoded
 * from files on this device.
 */
#include "ui/evidence/evidence_block.h"

#include "evidence_block_fixture.h"
#include "ui/evidence/evidence_image.h"

#include <QTest>

namespace kelvora {
namespace {

using test::resultOf;

// The inherited screen and block stay null here, since no test calls startWith. Helpers that go
// through them, such as addOwn or showBlock, would dereference null, so the callbacks use static
// helpers that take the state or the harness.
class EvidenceBlockPictures : public test::EvidenceBlockTest
{
protected:
    static std::string ownEvidence(AppState &state, const std::string &kind, const std::string &caption,
                                   QDateTime takenAt)
    {
        EvidenceInput input { kind, kind == "video" ? "video/mp4" : "image/jpeg",
                              kind == "video" ? test::mp4::movie(test::mp4::mvhd0(1000, 5000))
                                              : test::photo::encoded(test::photo::markedPicture({ 640, 480 }), "jpeg"),
                              std::move(takenAt) };
        return resultOf(state.services().evidence->addOwn(test::deckBook, "3", caption, std::move(input), "1.1"));
    }

    // The first match in log order wins. Without a match the result is an empty string, which the
    // callers would pass on as an entry's uuid.
    static std::string entryOf(AppState &state, const std::string &kind, const std::string &uuid)
    {
        for (const StoredEntry &entry : state.services().log->all()) {
            if (entry.kind == kind && (*entry.json)["payload"]["evidence_uuid"] == uuid)
                return entry.uuid;
        }
        return {};
    }
};

TEST_F(EvidenceBlockPictures, ItemsInEveryStateInBothSchemesAndLanguages)
{
    test::expectScreenPictures(
        QStringLiteral("evidence-block"),
        [](test::ScreenHarness &screen) {
            Json listedItems = Json::array({ listed("server-sent", "photo", true, true, "Bridge watch handover"),
                                             listed("server-coming", "photo", false, true),
                                             listed("server-video", "video", true, false, "Fire drill") });
            startApp(screen, packageWith(listedItems));
            AppState &state = screen.app().state();
            // Fixed times, one minute apart, keep the items independent of the clock of the run.
            const QDateTime day(QDate(2024, 5, 1), QTime(9, 0));
            ownEvidence(state, "photo", "Mooring lines ready on the forecastle, both ends", day);
            ownEvidence(state, "video", "", day.addSecs(60));
            const std::string refused = ownEvidence(state, "photo", "", day.addSecs(120));
            const std::string lost = ownEvidence(state, "photo", "Lifeboat davit", day.addSecs(180));

            // The record book refused one add; another file was given up and its removal refused.
            EvidenceStore &store = *state.services().evidence;
            // Giving up writes the "evidence.remove" entry that is looked up below, so it has to
            // come before the results are saved.
            resultOf(store.giveUp(store.rows().at(lost), "format", "3", "2024-05-02"));
            OrderedMap<EntryResultUpdate> results;
            results.set(entryOf(state, "evidence.add", refused), { "check", { { { "code", "task_signed" } } } });
            results.set(entryOf(state, "evidence.remove", lost), { "check", {} });
            resultOf(state.services().log->saveResults(std::move(results)));
            listedItems.push_back(listed(lost, "photo", false, true, "Lifeboat davit"));
            resultOf(state.services().db->savePackage(packageWith(listedItems).dump(), 0));
            resultOf(state.refresh());

            EvidenceBlock *block = placeBlock(screen);
            // Three listed items and four own ones make seven: the given-up photo is now both
            // listed and in the store, but counts once.
            ASSERT_EQ(block->evidence().items.size(), 7u);
            screen.window().show();
            for (EvidenceImage *image : block->findChildren<EvidenceImage *>()) {
                // These items have no file on this device, so waiting for their pictures would run
                // into the five-second limit.
                if (image->evidenceUuid().startsWith(QStringLiteral("server-")) || image->evidenceUuid() == QString::fromStdString(lost))
                    continue;
                EXPECT_TRUE(QTest::qWaitFor([image] { return image->hasPicture(); }, 5000))
                    << image->evidenceUuid().toStdString();
            }
        },
        1100);
}

TEST_F(EvidenceBlockPictures, OnASubmittedBook)
{
    test::expectScreenPictures(
        QStringLiteral("evidence-block-submitted"),
        [](test::ScreenHarness &screen) {
            Json package = packageWith();
            package["book_state"]["deck"]["forms_locked"] = { { "book", true } };
            startApp(screen, package);
            // The photo goes straight into the store, so the locked form does not stand in the way
            // of preparing it.
            ownEvidence(screen.app().state(), "photo", "Gangway watch", QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
            resultOf(screen.app().state().refresh());
            EvidenceBlock *block = placeBlock(screen);
            screen.window().show();
            for (EvidenceImage *image : block->findChildren<EvidenceImage *>())
                EXPECT_TRUE(QTest::qWaitFor([image] { return image->hasPicture(); }, 5000));
        },
        600);
}

} // namespace
} // namespace kelvora
