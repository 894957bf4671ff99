/*
 * Tests how a file is picked on the desktop, from both ends. The EvidencePicker tests run the
 * picker over a fake chooser with a scripted answer and a fixed clock, and check the path, the
 * photo or video flag and the time it reports. The FileDialog tests drive the real Qt dialog:
 * starting the task opens it, the test finds it among the visible windows and answers it, and then
 * the task's result is read.
 */
#include "evidence/capture_picker.h"
#include "ui/evidence/file_dialog_picker.h"

#include "support/fake_picker.h"
#include "support/task_result.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace kelvora {

// Declared in kelvora itself and not in the unnamed namespace below, because GoogleTest finds it
// through argument-dependent lookup on PickedMedia. It must also come before the comparisons that
// print with it.
void PrintTo(const PickedMedia &picked, std::ostream *out)
{
    *out << picked.path.toStdString() << (picked.isVideo ? " video " : " photo ")
         << picked.takenAt.toString(Qt::ISODateWithMs).toStdString();
}

namespace {

using namespace test;

const QDateTime kNow(QDate(2024, 6, 1), QTime(12, 0, 0));

class EvidencePicker : public ::testing::Test
{
protected:
    // Creates a small file whose modification time is set by hand, since that is the time the
    // picker reports as takenAt.
    QString fileChangedAt(const QString &name, const QDateTime &modified) const
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.flush(); // a write left in the buffer would change the time again at close
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }

    std::optional<PickedMedia> pick(PickSource source = PickSource::file)
    {
        return resultOf(_fake.picker.pick(source));
    }

    QTemporaryDir _dir;
    // The clock stands still at kNow, so a time that falls back to now can be compared exactly.
    FakePicker _fake { [] { return kNow; } };
};

// The capital extension must not matter for the photo flag, and the path comes back spelled as
// chosen. Comparing the whole list of requests also proves that the chooser was asked once.
TEST_F(EvidencePicker, GivesTheChosenFileWithItsTime)
{
    const QDateTime yesterday = kNow.addDays(-1);
    const QString photo = fileChangedAt("Deck.JPG", yesterday);
    _fake.chooser->answer(photo);

    const PickedMedia expected { photo, false, yesterday };
    EXPECT_EQ(pick(), expected);
    EXPECT_EQ(_fake.picker.lastPick(), expected);
    const std::vector<FileChooserFilter> asked { { "JPEG, PNG, MP4", { "jpg", "jpeg", "png", "mp4" } } };
    EXPECT_EQ(_fake.chooser->asked(), asked);
}

// A modification time is believed while it is not later than now: one second before kNow is kept,
// one second after becomes kNow. The file gone.mov is not created, so its time cannot be read and
// kNow is used there as well.
TEST_F(EvidencePicker, TakesNowForATimeInTheFutureOrNoneAtAll)
{
    struct Case
    {
        const char *name;
        QString path;
        bool isVideo;
        QDateTime takenAt;
    };
    const Case cases[] = {
        { "changed a second ago", fileChangedAt("a.mp4", kNow.addSecs(-1)), true, kNow.addSecs(-1) },
        { "changed a second ahead", fileChangedAt("b.mp4", kNow.addSecs(1)), true, kNow },
        { "changed next year", fileChangedAt("c.png", kNow.addYears(1)), false, kNow },
        { "gone before its time was read", _dir.filePath("gone.mov"), true, kNow },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _fake.chooser->answer(c.path);
        EXPECT_EQ(pick(), (PickedMedia { c.path, c.isVideo, c.takenAt }));
    }
}

TEST_F(EvidencePicker, CancellingGivesNothing)
{
    _fake.chooser->answer(std::nullopt);
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_EQ(_fake.picker.lastPick(), std::nullopt);
}

// The picked file belongs to the user, so cleanup may drop the picker's memory of it but must not
// delete it.
TEST_F(EvidencePicker, CleanupForgetsTheLastPickAndLeavesTheFile)
{
    const QString photo = fileChangedAt("keep.jpg", kNow);
    _fake.chooser->answer(photo);
    ASSERT_TRUE(pick());
    _fake.picker.cleanup();
    EXPECT_EQ(_fake.picker.lastPick(), std::nullopt);
    EXPECT_TRUE(QFile::exists(photo));
}

TEST_F(EvidencePicker, SaysTheDesktopHasNoCameraOrGallery)
{
    for (const PickSource source : { PickSource::cameraPhoto, PickSource::cameraVideo, PickSource::gallery }) {
        SCOPED_TRACE(int(source));
        EXPECT_THROW(pick(source), PickSourceNotOffered);
    }
    // The refusal has to come before a dialog opens, so the chooser must not have been asked.
    EXPECT_TRUE(_fake.chooser->asked().empty());
}

TEST(IsVideoPath, GoesByTheLowerCaseExtension)
{
    struct Case
    {
        const char *path;
        bool expected;
    };
    // The last extension decides, so clip.mp4.jpg is a photo. A dot in a folder name does not
    // count, and neither does a name that consists of the extension alone, such as .mp4.
    const Case cases[] = {
        { "/home/cadet/clip.mp4", true },
        { "clip.MOV", true },
        { "clip.m4v", true },
        { "clip.3gp", true },
        { "clip.webm", true },
        { "clip.Mkv", true },
        { "clip.mp4.jpg", false },
        { "photo.jpg", false },
        { "mp4", false },
        { "/videos.mp4/photo", false },
        { ".mp4", false },
        { "clip.", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isVideoPath(c.path), c.expected);
    }
}

// The real dialog on the offscreen platform: it is opened, not executed, so the test goes on
// while it shows and answers it as the user would.
class FileDialog : public ::testing::Test
{
protected:
    // Hidden dialogs are skipped, so one that was already answered but not yet destroyed is not
    // mistaken for the open one.
    static QFileDialog *openDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    const FileChooserFilter _filter { "JPEG, PNG, MP4", { "jpg", "jpeg", "png", "mp4" } };
    FileDialogPicker _chooser;
};

TEST_F(FileDialog, GivesTheChosenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("deck.jpg");
    // The dialog is in ExistingFile mode, so the path it is given has to exist.
    QFile(path).open(QIODevice::WriteOnly);

    // The task starts running at this call and pauses once the dialog is open, which is why the
    // dialog can be looked up on the next line.
    QCoro::Task<std::optional<QString>> choosing = _chooser.chooseFile(_filter);
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList { "JPEG, PNG, MP4 (*.jpg *.jpeg *.png *.mp4)" });
    dialog->selectFile(path);
    // The cast is needed because accept is protected in QFileDialog but public in QDialog. The
    // call is virtual, so the file dialog's own checks still run.
    static_cast<QDialog *>(dialog)->accept(); // as the dialog's own button does
    EXPECT_EQ(resultOf(std::move(choosing)), path);
}

TEST_F(FileDialog, GivesNothingWhenCancelledOrClosedAway)
{
    QCoro::Task<std::optional<QString>> cancelled = _chooser.chooseFile(_filter);
    ASSERT_NE(openDialog(), nullptr);
    openDialog()->reject();
    EXPECT_EQ(resultOf(std::move(cancelled)), std::nullopt);

    QCoro::Task<std::optional<QString>> destroyed = _chooser.chooseFile(_filter);
    ASSERT_NE(openDialog(), nullptr);
    // Destroying the dialog unanswered, as when its parent window goes away, must still finish the
    // waiting task instead of leaving it suspended.
    delete openDialog();
    EXPECT_EQ(resultOf(std::move(destroyed)), std::nullopt);
}

} // namespace
} // namespace kelvora
