/*
 * Drives the evidence viewer on a page stack: moving between items, showing a photo that arrives
 * late and handing a decrypted video to the desktop. Most tests open the viewer with open; those
 * about playing then call play, which waits until the opener's list grows or a message shows.
 * Opener, message and stack are shared by all rounds of a test, so the loops over failures dismiss
 * the message and pop the page before going on. Several tests then look at the disk for modes,
 * links and files that must not appear.
 */
#include "ui/evidence/evidence_viewer.h"

#include "evidence_view_fixture.h"
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/play_evidence_video.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kelvora {
namespace {

namespace fs = std::filesystem;

class EvidenceViewerTest : public test::EvidenceViewTest
{
protected:
    // Gives null for an empty list. The index may lie outside the list; the viewer brings it into
    // range.
    EvidenceViewer *open(std::vector<EvidenceItem> items, int index)
    {
        stack->show();
        return openEvidenceViewer(stack->top(), viewing(), std::move(items), index);
    }

    // lstat looks at the link itself, so a link standing in for a file or folder is not reported
    // with the mode of its target. The mask drops the bits for the file type and keeps the
    // permissions.
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    }

    QString message() const { return stack->messages()->text(); }

    // Presses Play and waits until the desktop was asked or the failure shows.
    void play()
    {
        auto *button = find<QPushButton>(QStringLiteral("evidencePlay"));
        ASSERT_NE(button, nullptr);
        // Counted before the click, so that a second play in the same test does not take the first
        // opening for its own. The message has to be empty at this point as well, or the wait
        // below ends at once.
        const std::size_t before = opener->opened.size();
        button->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return opener->opened.size() > before || !message().isEmpty(); }, 5000));
    }

    QString viewDir() const { return TempFolders(tempParent()).viewDir(); }
};

TEST_F(EvidenceViewerTest, OpensAtTheGivenItemAndMovesSideways)
{
    const std::string first = addOwn(photo(jpeg()));
    const std::string second = addOwn(photo(jpeg()));
    const std::string third = addOwn(photo(jpeg()));
    // The index counts from zero and the label from one: index 2 of three items reads "3 / 3",
    // with nothing further to move to.
    EvidenceViewer *viewer = open({ itemOf(first, "photo"), itemOf(second, "photo"), itemOf(third, "photo", "Bow") }, 2);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(stack->top(), viewer);
    EXPECT_EQ(viewer->currentIndex(), 2);
    const QString third_key = QStringLiteral("evidenceImage-") + QString::fromStdString(third);
    EXPECT_NE(viewer->currentPage()->findChild<EvidenceImage *>(third_key), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("evidencePosition"))->text(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("evidenceNext"))->isEnabled());

    // One step by button and one by key lead from 2 over 1 to 0, so both ways of moving are
    // covered.
    find<QToolButton>(QStringLiteral("evidencePrevious"))->click();
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_NE(viewer->currentPage()->findChild<EvidenceImage *>(QStringLiteral("evidenceImage-")
                                                               + QString::fromStdString(first)),
              nullptr);
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("evidencePrevious"))->isEnabled());
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->currentIndex(), 1);

    find<QToolButton>(QStringLiteral("evidenceBack"))->click();
    EXPECT_NE(stack->top(), viewer);
}

TEST_F(EvidenceViewerTest, TheStartIsBroughtIntoRangeAndNoItemsOpenNothing)
{
    const std::vector<EvidenceItem> items { itemOf("a", "photo"), itemOf("b", "video") };
    // With two items, 7 becomes the last index 1 and -3 becomes 0. The depth is taken after both
    // viewers are open, so it shows whether the empty list added a page.
    EXPECT_EQ(open(items, 7)->currentIndex(), 1);
    EXPECT_EQ(open(items, -3)->currentIndex(), 0);
    const int depth = stack->depth();
    EXPECT_EQ(open({}, 0), nullptr);
    EXPECT_EQ(stack->depth(), depth);
}

TEST_F(EvidenceViewerTest, APhotoThatArrivesShowsAtTheNextNotification)
{
    // The uuid the store draws next: the file is not here yet.
    const std::string coming = uuidNumber(drawn + 1);
    EvidenceViewer *viewer = open({ itemOf(coming, "photo") }, 0);
    auto *image = find<EvidenceImage>(QStringLiteral("evidenceImage-") + QString::fromStdString(coming));
    ASSERT_NE(image, nullptr);
    QSignalSpy ended(image, &EvidenceImage::loadEnded);
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(5000));
    EXPECT_FALSE(image->hasPicture());
    EXPECT_EQ(qobject_cast<QLabel *>(image->placeholder())->text(), QStringLiteral("Picture not downloaded yet"));
    EXPECT_TRUE(image->placeholder()->isVisibleTo(image));

    // Holds the test to its forecast: if the store drew another uuid, the photo would lie under a
    // name the open viewer does not ask for.
    ASSERT_EQ(addOwn(photo(jpeg({ 640, 480 }))), coming);
    // Forgets the signal of the first load, which would otherwise satisfy the wait below before
    // the new load is done.
    ended.clear();
    viewer->refresh();
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(5000));
    EXPECT_TRUE(image->hasPicture());
    EXPECT_FALSE(image->placeholder()->isVisibleTo(image));

    // With the picture held, a notification reads nothing again.
    ended.clear();
    viewer->refresh();
    // A load started by mistake would need a moment to report its end, so the spy is read only
    // after a short pause.
    QTest::qWait(20);
    EXPECT_TRUE(ended.isEmpty());
}

TEST_F(EvidenceViewerTest, AVideoWithoutAFileHereIsOpenedOnTheWeb)
{
    const std::string held = addOwn(video("video bytes"));
    // Play is offered only when the item has its file and its state is not webVideo. The last two
    // cases each break one of these conditions while the store does hold the video.
    const struct
    {
        const char *name;
        std::string uuid;
        bool hasFile;
        EvidenceState state;
        bool playable;
    } cases[] = {
        { "own video", held, true, EvidenceState::waiting, true },
        { "listed, not held", "listed-1", false, EvidenceState::webVideo, false },
        { "own, file gone", held, false, EvidenceState::sent, false },
        { "held but on the web", held, true, EvidenceState::webVideo, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EvidenceItem item = itemOf(c.uuid, "video");
        // itemOf has asked the store for the file. The case overrides that answer, so what the
        // item says decides, not what lies on the disk.
        item.hasFile = c.hasFile;
        item.state = c.state;
        EvidenceViewer *viewer = open({ item }, 0);
        EXPECT_EQ(viewer->findChild<QPushButton *>(QStringLiteral("evidencePlay")) != nullptr, c.playable);
        auto *web = viewer->findChild<QLabel *>(QStringLiteral("evidenceWebVideo"));
        EXPECT_EQ(web != nullptr, !c.playable);
        if (web) {
            EXPECT_EQ(web->text(), QStringLiteral("Video – open on the web"));
        }
        stack->pop();
    }
}

TEST_F(EvidenceViewerTest, PlayWritesAPrivateCopyAndHandsItsAddressToTheDesktop)
{
    const QByteArray plain("the plain video bytes");
    const std::string uuid = addOwn(video(plain));
    open({ itemOf(uuid, "video") }, 0);
    play();
    ASSERT_EQ(opener->opened.size(), 1u);
    // The copy is named after the uuid, so the same video leads to the same path each time it is
    // played.
    const QString path = viewDir() + QLatin1Char('/') + QString::fromStdString(uuid) + QStringLiteral(".mp4");
    EXPECT_EQ(opener->opened.front(), QUrl::fromLocalFile(path));
    // Only the user may read the copy, and both folders above it are closed to others too.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(viewDir()), 0700u);
    EXPECT_EQ(modeOf(TempFolders(tempParent()).root()), 0700u);
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), plain);
    EXPECT_TRUE(message().isEmpty());

    // Playing again replaces the same copy.
    play();
    EXPECT_EQ(opener->opened.size(), 2u);
    // The desktop was asked twice, yet one file is left and no temporary one beside it.
    EXPECT_EQ(QDir(viewDir()).entryList(QDir::Files), QStringList { QString::fromStdString(uuid) + ".mp4" });
}

TEST_F(EvidenceViewerTest, EveryFailureToPlaySaysSo)
{
    // The first two cases break the stored file and leave the desktop willing. The last leaves the
    // file whole and lets the opener answer false, so the failure comes after the copy was made.
    const struct
    {
        const char *name;
        bool damage;
        bool remove;
        bool opens;
    } cases[] = {
        { "damaged file", true, false, true },
        { "no file", false, true, true },
        { "the desktop refuses", false, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = addOwn(video("video bytes"));
        // Opened while the file is still whole, so the item says it has one and Play is there. The
        // harm done afterwards shows only when the button is pressed.
        EvidenceViewer *viewer = open({ itemOf(uuid, "video") }, 0);
        if (c.damage)
            writeFile(fileOf(uuid), "not a sealed file at all, only words");
        if (c.remove)
            fs::remove(fileOf(uuid));
        opener->opens = c.opens;
        play();
        EXPECT_EQ(message(), QStringLiteral("Could not open the video."));
        // A message left standing would end the wait in the next round's play before anything had
        // happened.
        stack->messages()->dismiss();
        stack->pop();
        (void)viewer;
    }
}

TEST_F(EvidenceViewerTest, TheFailureIsSaidInEstonian)
{
    stack->setLocale(QLocale(QLocale::Estonian, QLocale::Estonia));
    const std::string uuid = addOwn(video("video bytes"));
    open({ itemOf(uuid, "video") }, 0);
    fs::remove(fileOf(uuid));
    play();
    EXPECT_EQ(message(), QStringLiteral("Videot ei õnnestunud avada."));
}

TEST_F(EvidenceViewerTest, APlantedLinkInPlaceOfAFolderIsRefusedAndItsTargetUntouched)
{
    const TempFolders folders(tempParent());
    // The path is put together by hand because the link must stand there before the viewer makes
    // its own folder. The name ends in the effective user id.
    const QString rootPath = tempParent() + QStringLiteral("/kelvora-") + QString::number(::geteuid());
    const struct
    {
        const char *name;
        QString link;
    } cases[] = {
        { "the private directory", rootPath },
        { "the folder of videos", rootPath + QStringLiteral("/kelvora_evidence_view") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left. remove_all removes a link itself and does not follow
        // it, so the first round's link goes and the folder it names stays.
        fs::remove_all(QFile::encodeName(rootPath).toStdString());
        if (c.link != rootPath) {
            // In the second case the outer directory is a real one with mode 0700, so the inner
            // link is the only thing that can cause the refusal.
            ASSERT_EQ(::mkdir(QFile::encodeName(rootPath).constData(), 0700), 0);
        }
        const QString victim = home.path() + QStringLiteral("/victim");
        QDir().mkpath(victim);
        ::chmod(QFile::encodeName(victim).constData(), 0755);
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(c.link).constData()), 0);

        const std::string uuid = addOwn(video("video bytes"));
        open({ itemOf(uuid, "video") }, 0);
        play();
        EXPECT_EQ(message(), QStringLiteral("Could not open the video."));
        EXPECT_TRUE(opener->opened.empty());
        // Hidden is included so that a file whose name begins with a dot would be noticed too.
        EXPECT_TRUE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // The folder was given 0755, not the 0700 of the private folders, so a change of mode made
        // through the link would show here.
        EXPECT_EQ(modeOf(victim), 0755u);
        // The link is still there and still names the same folder: it was neither followed nor
        // replaced by a real one.
        EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), victim);
        stack->messages()->dismiss();
        stack->pop();
    }
}

TEST_F(EvidenceViewerTest, AnUnusableUuidNamesNoCopy)
{
    const QString escaped = home.path() + QStringLiteral("/escaped.mp4");
    // A uuid that climbs out of the folder, one with a separator in it, and an empty one: none can
    // serve as a plain file name.
    for (const std::string &uuid : { std::string("../../escaped"), std::string("a/b"), std::string() }) {
        SCOPED_TRACE(uuid);
        EXPECT_THROW(test::resultOf(decryptForPlaying(viewing(), uuid)), std::invalid_argument);
    }
    EXPECT_FALSE(QFile::exists(escaped));
    // Not even the folder for the copies exists, so the uuid is turned down before anything is
    // made on the disk.
    EXPECT_FALSE(QFile::exists(viewDir()));
}

} // namespace
} // namespace kelvora
