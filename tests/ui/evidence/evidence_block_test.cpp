/*
 * Drives the evidence block as a user would, with clicks, typed captions and answered dialogs,
 * over a running application. An adding passes from the button through the notice, the file
 * chooser and the caption dialog to the store; the state then notifies and the block is fed again
 * from the log and the rows. The tests check both ends: what the block shows, and which entries,
 * rows and files exist. These steps run through the event loop, so the tests wait with settle
 * before they look. In a test startWith comes first, because it replaces the harness and clears
 * the block pointer that showBlock sets.
 */
#include "ui/evidence/evidence_block.h"

#include "evidence_block_fixture.h"
#include "ui/day.h"
#include "ui/evidence/evidence_viewer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace kelvora {
namespace {

using test::resultOf;

class EvidenceBlockFlows : public test::EvidenceBlockTest
{
protected:
    // Picks the file and waits for the caption dialog.
    void pickUntilCaption(const QString &path)
    {
        // The answer has to be ready before the click, which leads to the chooser. The notice must
        // be confirmed beforehand with noticeSeen(), or its dialog opens in place of the caption's
        // and the wait below fails.
        chooser->answer(path);
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on
        // without a caption dialog.
        ASSERT_TRUE(screen->click(QStringLiteral("evidenceAdd")));
        ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceCaption")); }));
        // The block stays in preparation for as long as the caption dialog is open, and the
        // disabled button keeps a second adding from starting meanwhile.
        EXPECT_TRUE(block->preparing());
        EXPECT_FALSE(addButton()->isEnabled());
    }

    // This also holds before an adding has begun, so a wait for a result usually needs a second
    // condition, such as the number of items or of chooser calls.
    bool idle() { return !block->preparing() && screen->openDialogs().empty(); }
};

TEST_F(EvidenceBlockFlows, WithoutAnEvidenceListForTheBookNothingShows)
{
    // The plain base package has no evidence list for the book, which differs from the empty list
    // of packageWith(): an empty list shows the block with its add button, a missing one hides it.
    startWith(test::basePackage());
    showBlock();
    EXPECT_FALSE(block->evidence().enabled);
    EXPECT_EQ(screen->find(QStringLiteral("evidenceBlock")), nullptr);
    // The hidden block must not claim height in the page's column either.
    EXPECT_EQ(block->sizeHint().height(), 0);
}

TEST_F(EvidenceBlockFlows, TheNoticeIsShownOnceConfirmedAndAgainAfterACancel)
{
    const struct
    {
        const char *name;
        QString answer; // empty: Esc
        std::optional<std::string> stored;
        std::size_t chooserAsked;
    } cases[] = {
        { "confirmed", QStringLiteral("evidenceNoticeOk"), "1", 1 },
        { "cancelled with Esc", QString(), std::nullopt, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(packageWith());
        showBlock();
        ASSERT_TRUE(screen->click(QStringLiteral("evidenceAdd")));
        ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceNoticeOk")); }));
        if (c.answer.isEmpty())
            QTest::keyClick(screen->openDialogs().back(), Qt::Key_Escape);
        else
            screen->answerDialog(c.answer);
        // A confirmed notice leads on to the chooser, so one call is expected; after Esc the
        // chooser must not have been asked, so the count stays 0.
        ASSERT_TRUE(screen->settle([&] { return idle() && chooser->asked().size() == c.chooserAsked; }));
        // The adding ends once the dialog's end reaches it through the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(services().db->getMeta(meta::evidenceNotice), c.stored);

        // The chooser is cancelled: the next adding asks the notice again only when it was not confirmed.
        ASSERT_TRUE(screen->click(QStringLiteral("evidenceAdd")));
        // Either outcome ends the wait. After a confirmation the chooser is asked a second time, 1
        // + 1 = 2; after Esc the count is still 0 and the notice opens instead.
        ASSERT_TRUE(screen->settle([&] { return !screen->openDialogs().empty() || chooser->asked().size() == 2; }));
        EXPECT_EQ(dialogWith(QStringLiteral("evidenceNoticeOk")), !c.stored.has_value());
        // In the Esc case the second notice is still open and would keep idle() false.
        screen->stack().closeDialogs();
        ASSERT_TRUE(screen->settle([&] { return idle(); }));
    }
}

// Follows one adding to its end. The caption is stored trimmed, so "  Mooring lines  " becomes
// "Mooring lines" in both the entry and the tile, while an empty caption stays empty in the entry
// and the tile shows "Video" instead.
TEST_F(EvidenceBlockFlows, APickedPhotoOrVideoIsStoredWithItsCaptionAndShows)
{
    const struct
    {
        const char *name;
        bool video;
        QString caption;
        std::string title;
    } cases[] = {
        { "a photo", false, QStringLiteral("  Mooring lines  "), "Mooring lines" },
        { "a video without caption", true, QString(), "Video" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(packageWith());
        noticeSeen();
        showBlock();
        pickUntilCaption(c.video ? mp4File() : jpegFile());
        screen->type(QStringLiteral("evidenceCaption"), c.caption);
        screen->answerDialog(QStringLiteral("evidenceSave"));
        // The item reaches the block by way of the log and the state's notification, so this wait
        // covers the save and the refresh after it.
        ASSERT_TRUE(screen->settle([&] { return idle() && block->evidence().items.size() == 1; }));

        const std::vector<StoredEntry> added = entriesOfKind("evidence.add");
        ASSERT_EQ(added.size(), 1u);
        const Json &payload = (*added[0].json)["payload"];
        EXPECT_EQ(payload["kind"], c.video ? "video" : "photo");
        EXPECT_EQ(payload["caption"], c.caption.trimmed().toStdString());
        const std::string uuid = payload["evidence_uuid"];
        // Comparing the whole set also shows that no second file is left beside the stored one,
        // which is named after the uuid in the entry.
        EXPECT_EQ(evidenceFiles(), std::set<std::string> { uuid + ".kev" });
        ASSERT_NE(block->tile(uuid), nullptr);
        EXPECT_EQ(block->tile(uuid)->text().toStdString(), c.title);
        EXPECT_TRUE(addButton()->isEnabled());
        EXPECT_EQ(message(), QString());
    }
}

// The text set below has 199 + 2 = 201 code points but 199 + 4 = 203 UTF-16 units. The limit drops
// the last ship and leaves 200 code points in 201 units. A limit of 200 units would instead cut
// the first ship in half and leave a lone surrogate.
TEST_F(EvidenceBlockFlows, TheCaptionKeepsAtMostTwoHundredCodePointsAndCountsThem)
{
    startWith(packageWith());
    noticeSeen();
    showBlock();
    pickUntilCaption(jpegFile());
    auto *field = screen->find<QPlainTextEdit>(QStringLiteral("evidenceCaption"));
    ASSERT_NE(field, nullptr);
    // Each "🚢" is one code point and two UTF-16 units.
    field->setPlainText(QString(199, u'a') + QStringLiteral("🚢🚢"));
    EXPECT_EQ(field->toPlainText(), QString(199, u'a') + QStringLiteral("🚢"));
    EXPECT_EQ(screen->find<QLabel>(QStringLiteral("evidenceCaptionCount"))->text(), QStringLiteral("200/200"));
    screen->answerDialog(QStringLiteral("evidenceSave"));
    ASSERT_TRUE(screen->settle([&] { return idle(); }));
    ASSERT_EQ(entriesOfKind("evidence.add").size(), 1u);
    // The stored caption is compared too, so that saving does not shorten the text again by
    // another way of counting.
    EXPECT_EQ((*entriesOfKind("evidence.add")[0].json)["payload"]["caption"],
              (QString(199, u'a') + QStringLiteral("🚢")).toStdString());
}

TEST_F(EvidenceBlockFlows, CancellingTheChooserOrTheCaptionLeavesNoFileEntryOrRow)
{
    for (const bool atCaption : { false, true }) {
        SCOPED_TRACE(atCaption ? "the caption" : "the chooser");
        startWith(packageWith());
        noticeSeen();
        showBlock();
        if (atCaption) {
            pickUntilCaption(jpegFile());
            screen->answerDialog(QStringLiteral("dialogCancel"));
        } else {
            // No value stands for a chooser closed without a file.
            chooser->answer(std::nullopt);
            screen->click(QStringLiteral("evidenceAdd"));
        }
        // idle() alone could hold before the chooser was asked; the count shows that the adding
        // really got that far and then ended.
        ASSERT_TRUE(screen->settle([&] { return idle() && chooser->asked().size() == 1; }));
        EXPECT_TRUE(entriesOfKind("evidence.add").empty());
        EXPECT_TRUE(store().rows().empty());
        EXPECT_TRUE(evidenceFiles().empty());
        // The picker must also let go of the picked file, not just leave the store empty.
        EXPECT_FALSE(services().picker->lastPick().has_value());
        EXPECT_TRUE(addButton()->isEnabled());
        EXPECT_FALSE(screen->find(QStringLiteral("evidencePreparing")));
    }
}

// All cases use the same name, picked.jpg, so the refusal has to come from the bytes and not from
// the extension. The movie has 1000 units per second and a duration of 40000, which is 40 seconds
// against the limit of 30. The cut JPEG still starts like a picture, so looking at its first bytes
// is not enough to refuse it.
TEST_F(EvidenceBlockFlows, AFileTheRecordBookDoesNotTakeSaysWhyAndStoresNothing)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "named like a picture, neither JPEG, PNG nor MP4", QByteArray("GIF89a not a picture at all"),
          QStringLiteral("Only JPEG or PNG photos and MP4 videos can be added.") },
        { "a 40-second video", test::mp4::movie(test::mp4::mvhd0(1000, 40000)),
          QStringLiteral("The video is longer than 30 seconds.") },
        { "a JPEG that ends after its header", test::photo::encoded(test::photo::markedPicture({ 64, 64 }), "jpeg").left(40),
          QStringLiteral("Only JPEG or PNG photos and MP4 videos can be added.") },
        { "an empty file", QByteArray(), QStringLiteral("Only JPEG or PNG photos and MP4 videos can be added.") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(packageWith());
        noticeSeen();
        showBlock();
        chooser->answer(writeFile(QStringLiteral("picked.jpg"), c.bytes));
        screen->click(QStringLiteral("evidenceAdd"));
        // The harness is new in each case, so a message can only come from this adding and not
        // from the one before.
        ASSERT_TRUE(screen->settle([&] { return !message().isEmpty(); }));
        EXPECT_EQ(message(), c.text);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(screen->openDialogs().empty());
        EXPECT_TRUE(store().rows().empty());
        EXPECT_TRUE(entriesOfKind("evidence.add").empty());
    }
}

// The evidence is already stored when the refresh fails, so the failure must not appear as a
// failed adding.
TEST_F(EvidenceBlockFlows, AFailingRefreshAfterASaveShowsNoError)
{
    startWith(packageWith());
    noticeSeen();
    showBlock();
    pickUntilCaption(jpegFile());
    // A stored package that cannot be read makes the refresh after the save throw.
    resultOf(services().db->savePackage("[]", 0));
    // Shows that the refresh really fails with this package; otherwise the test would pass without
    // having tried the case.
    EXPECT_THROW(resultOf(state().refresh()), std::invalid_argument);
    screen->answerDialog(QStringLiteral("evidenceSave"));
    // Waits on the store's rows and not on the block's items, because the block is fed when the
    // state notifies, and a failed refresh cannot be relied on for that.
    ASSERT_TRUE(screen->settle([&] { return idle() && !store().rows().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(entriesOfKind("evidence.add").size(), 1u);
    EXPECT_EQ(message(), QString());
}

// The caption dialog can outlast the block that opened it. In one case the dialogs are closed and
// the block remains, so it must become usable again; in the other the block is destroyed first and
// the dialog is answered afterwards, which must not reach the destroyed block or store the photo.
TEST_F(EvidenceBlockFlows, ALockOrTheClosedPageDuringTheCaptionClearsPreparingAndStoresNothing)
{
    const struct
    {
        const char *name;
        bool pageGoes;
    } cases[] = { { "the dialogs closed by the lock", false }, { "the page replaced", true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(packageWith());
        noticeSeen();
        showBlock();
        pickUntilCaption(jpegFile());
        // The page's replacement destroys the block and leaves the plain block pointer dangling.
        // The QPointer turns null instead, so it can be both waited on and tested.
        const QPointer<EvidenceBlock> shown(block);
        state().lockNow();
        if (c.pageGoes) {
            // The root shows the lock page in place of the page; the dialog is still open.
            screen->stack().setFirstPage(new QWidget, page_name::lock);
            // The old page is deleted through the event loop. Without this wait, Save could be
            // pressed while the block still exists, and the case would not be tested.
            ASSERT_TRUE(screen->settle([&] { return shown.isNull(); }));
            screen->type(QStringLiteral("evidenceCaption"), QStringLiteral("typed before the lock"));
            screen->answerDialog(QStringLiteral("evidenceSave"));
        } else {
            screen->stack().closeDialogs();
        }
        ASSERT_TRUE(screen->settle([&] { return screen->openDialogs().empty(); }));
        QCoreApplication::processEvents();
        // addButton() goes through the plain block pointer, so it may be used only where the page
        // was kept.
        if (!c.pageGoes) {
            ASSERT_FALSE(shown.isNull());
            ASSERT_TRUE(screen->settle([&] { return !shown->preparing(); }));
            EXPECT_TRUE(addButton()->isEnabled());
        }
        EXPECT_FALSE(services().picker->lastPick().has_value());
        EXPECT_TRUE(store().rows().empty());
        EXPECT_TRUE(evidenceFiles().empty());
        EXPECT_TRUE(entriesOfKind("evidence.add").empty());
    }
}

// Photos and videos count together: four photos leave the button enabled, and the video as the
// fifth item disables it. The items are stored through addOwn, which needs neither the notice nor
// the chooser.
TEST_F(EvidenceBlockFlows, FiveItemsDisableAddingUntilOneIsRemoved)
{
    startWith(packageWith());
    showBlock();
    for (int i = 0; i < 4; ++i)
        addOwn("photo");
    EXPECT_TRUE(addButton()->isEnabled());
    EXPECT_EQ(screen->find(QStringLiteral("evidenceFull")), nullptr);
    const std::string fifth = addOwn("video");
    ASSERT_EQ(block->evidence().items.size(), 5u);
    EXPECT_FALSE(addButton()->isEnabled());
    ASSERT_NE(screen->find(QStringLiteral("evidenceFull")), nullptr);
    EXPECT_EQ(screen->find<QLabel>(QStringLiteral("evidenceFull"))->text(),
              QStringLiteral("At most 5 photos or videos per task."));

    block->tile(fifth)->removeButton()->click();
    ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceRemoveYes")); }));
    screen->answerDialog(QStringLiteral("evidenceRemoveYes"));
    // Counts the block's items and not the store's rows, since a removed item keeps its row,
    // marked as removed.
    ASSERT_TRUE(screen->settle([&] { return block->evidence().items.size() == 4; }));
    EXPECT_TRUE(addButton()->isEnabled());
    EXPECT_EQ(screen->find(QStringLiteral("evidenceFull")), nullptr);
}

// A waiting add is followed by one removal entry. An add that was refused never reached the record
// book, so there is nothing to take back there and no entry is written. In both cases the row is
// marked as removed and the file is deleted.
TEST_F(EvidenceBlockFlows, RemovingWritesAnEntryOfTodayExceptForAnAddTheRecordBookRefused)
{
    const struct
    {
        const char *name;
        bool refused;
        std::size_t removals;
    } cases[] = { { "an item waiting to be sent", false, 1 }, { "an item whose add was refused", true, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(packageWith());
        showBlock();
        const std::string uuid = addOwn("photo");
        if (c.refused)
            refuseAdd(uuid, "task_signed");
        ASSERT_EQ(block->evidence().items.size(), 1u);
        // The refusal has to show in the block before the removal, or the second case would run
        // like the first.
        EXPECT_EQ(block->evidence().items[0].notWritten, c.refused);
        block->tile(uuid)->removeButton()->click();
        ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceRemoveYes")); }));
        screen->answerDialog(QStringLiteral("evidenceRemoveYes"));
        ASSERT_TRUE(screen->settle([&] { return block->evidence().items.empty(); }));

        const std::vector<StoredEntry> removals = entriesOfKind("evidence.remove");
        ASSERT_EQ(removals.size(), c.removals);
        if (!removals.empty()) {
            // The application's day, not the computer's.
            EXPECT_EQ((*removals[0].json)["ship_date"], ymd(screen->app().timeline.now()));
        }
        EXPECT_TRUE(store().rows().at(uuid).removed);
        EXPECT_TRUE(evidenceFiles().empty());
        EXPECT_EQ(message(), QString());
    }
}

TEST_F(EvidenceBlockFlows, CancellingTheRemovalKeepsTheItem)
{
    startWith(packageWith());
    showBlock();
    const std::string uuid = addOwn("photo");
    block->tile(uuid)->removeButton()->click();
    ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceRemoveYes")); }));
    screen->answerDialog(QStringLiteral("dialogCancel"));
    ASSERT_TRUE(screen->settle([&] { return screen->openDialogs().empty(); }));
    // Gives a removal started by mistake the chance to run; without it the checks below could pass
    // too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(entriesOfKind("evidence.remove").empty());
    EXPECT_FALSE(store().rows().at(uuid).removed);
    // After a cancel the item must be removable again, unlike after a confirmation, which leaves
    // the button disabled.
    EXPECT_TRUE(block->tile(uuid)->removeButton()->isEnabled());
}

// The first part confirms two dialogs for the same item, the second looks at a tile that outlives
// its removal. Both guard against a second "evidence.remove" entry, which the store itself does
// not prevent here.
TEST_F(EvidenceBlockFlows, ADoubleConfirmationRemovesOnce)
{
    // Listed by the record book, its file not on this device: the store writes an entry for
    // every removal it is asked for.
    startWith(packageWith(Json::array({ listed("server-photo-1", "photo", false) })));
    showBlock();
    ASSERT_EQ(block->evidence().items.size(), 1u);
    ASSERT_TRUE(block->evidence().items[0].removable);
    QToolButton *remove = block->tile("server-photo-1")->removeButton();
    remove->click();
    // The first click returns while its dialog is still open, so the second click opens another
    // one over it.
    remove->click();
    ASSERT_TRUE(screen->settle([&] { return screen->openDialogs().size() == 2; }));
    screen->answerDialog(QStringLiteral("evidenceRemoveYes"));
    // The first removal may already have run by now, while the second dialog still waits for its
    // answer.
    ASSERT_TRUE(screen->settle([&] { return screen->openDialogs().size() == 1; }));
    screen->answerDialog(QStringLiteral("evidenceRemoveYes"));
    ASSERT_TRUE(screen->settle([&] { return screen->openDialogs().empty() && block->evidence().items.empty(); }));
    // Lets the second confirmation finish, so that a second entry would be in the log when it is
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(entriesOfKind("evidence.remove").size(), 1u);

    // Nor does a press on a tile that lingers until the log is read again.
    startWith(packageWith(Json::array({ listed("server-photo-2", "photo", false) })));
    showBlock();
    // Cuts the connection made in placeBlock, so the block keeps its old items and the tile stays
    // after the removal.
    QObject::disconnect(&state(), &AppState::changed, block, nullptr);
    block->tile("server-photo-2")->removeButton()->click();
    ASSERT_TRUE(screen->settle([&] { return dialogWith(QStringLiteral("evidenceRemoveYes")); }));
    screen->answerDialog(QStringLiteral("evidenceRemoveYes"));
    // The log is watched here because the block, no longer fed, would not drop the item.
    ASSERT_TRUE(screen->settle([&] { return entriesOfKind("evidence.remove").size() == 1; }));
    QCoreApplication::processEvents();
    ASSERT_NE(block->tile("server-photo-2"), nullptr);
    EXPECT_FALSE(block->tile("server-photo-2")->removeButton()->isEnabled());
}

// The notice is deliberately left unconfirmed: as no dialog opens and the chooser is not asked,
// the test shows that the version is checked before either of them.
TEST_F(EvidenceBlockFlows, WhileAnUpdateIsRequiredNothingIsAdded)
{
    // The required version has to be in the package before startWith, because the state takes it
    // from there while it starts.
    Json package = packageWith();
    package["min_app_version"] = "99.0.0";
    startWith(package);
    ASSERT_TRUE(state().updateRequired());
    showBlock();
    screen->click(QStringLiteral("evidenceAdd"));
    ASSERT_TRUE(screen->settle([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("Update the app. Sending works, new entries need the new version."));
    EXPECT_TRUE(screen->openDialogs().empty());
    EXPECT_TRUE(chooser->asked().empty());
}

TEST_F(EvidenceBlockFlows, ATileOpensTheViewerAtItsItem)
{
    startWith(packageWith());
    showBlock();
    addOwn("photo", "first");
    const std::string second = addOwn("video", "second");
    ASSERT_EQ(block->evidence().items.size(), 2u);
    QTest::mouseClick(block->tile(second), Qt::LeftButton);
    // The viewer is a second page on top of the one that holds the block, not a dialog.
    ASSERT_EQ(screen->stack().depth(), 2);
    auto *viewer = qobject_cast<EvidenceViewer *>(screen->stack().top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->count(), 2);
    // Indexes start at 0, so the second item stored is at 1. Opening the second tile tells this
    // apart from a viewer that simply starts at its first item.
    EXPECT_EQ(viewer->currentIndex(), 1);
}

} // namespace
} // namespace kelvora
