/*
 * Checks what opening a printout leaves on disk without starting a browser: the launch function is
 * replaced by one that records the URL and reports success. Each case has its own temporary parent
 * folder, opens one page and reads the recorded URL back as a local path. One test then compares
 * the file's bytes with the policy line and the page, the other looks through the folders for
 * stray files.
 */
#include "app/printout_opener.h"
#include "app/temp_folders.h"

#include "support/task_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

const QByteArray kPolicyLine = QByteArrayLiteral(
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data:\">");

// Takes the pointer and the URL by value: the coroutine frame keeps its own copies, so neither can
// dangle while the task lives.
QCoro::Task<bool> opened(std::shared_ptr<std::vector<QUrl>> launched, QUrl url)
{
    launched->push_back(std::move(url));
    co_return true;
}

PrintoutOpener recordingOpener(const TempFolders &folders, const std::shared_ptr<std::vector<QUrl>> &launched)
{
    return PrintoutOpener::forDesktop(folders, [launched](QUrl url) { return opened(launched, std::move(url)); });
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing printout fails the startsWith
    // check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The downloaded page may carry scripts, a refresh to elsewhere or a policy of its own: the
// file begins with ours whatever the page holds, and the page follows unchanged.
TEST(PrintoutOpener, TheFileBeginsWithTheContentPolicyBeforeAnythingOfThePage)
{
    const QString pages[] = {
        QStringLiteral("<!DOCTYPE html><html><head><script>fetch('https://x')</script></head><body>ä</body></html>"),
        QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=https://elsewhere\">"),
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src *\">"),
        QString(),
    };
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QTemporaryDir parent;
        const TempFolders folders(parent.path());
        auto launched = std::make_shared<std::vector<QUrl>>();
        ASSERT_TRUE(resultOf(recordingOpener(folders, launched).open(page, QStringLiteral("Deck"), QStringLiteral("deck"))));
        ASSERT_EQ(launched->size(), 1u);
        const QByteArray written = contentsOf(launched->front().toLocalFile());
        EXPECT_TRUE(written.startsWith(kPolicyLine + '\n')) << written.left(200).toStdString();
        // The + 1 skips the newline after the policy line. For the empty page mid() starts at the
        // very end and gives an empty array, which matches.
        EXPECT_EQ(written.mid(kPolicyLine.size() + 1), page.toUtf8());
    }
}

// Whatever the book key holds, the one file is written inside the printout folder.
TEST(PrintoutOpener, ABookKeyWithPathPartsStaysInsideTheFolder)
{
    const QString keys[] = { QStringLiteral("../outside"), QStringLiteral("../../etc/passwd"), QStringLiteral("/abs"),
                             QStringLiteral(".."), QStringLiteral("a/../../b") };
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        const QTemporaryDir parent;
        const TempFolders folders(parent.path());
        auto launched = std::make_shared<std::vector<QUrl>>();
        ASSERT_TRUE(resultOf(recordingOpener(folders, launched).open(QStringLiteral("<p>x</p>"), {}, key)));
        ASSERT_EQ(launched->size(), 1u);
        const QFileInfo file(launched->front().toLocalFile());
        // canonicalPath() resolves links and ".." parts, so a path that merely begins with the
        // folder's name does not pass.
        EXPECT_EQ(file.canonicalPath(), QFileInfo(folders.printoutDir()).canonicalFilePath());
        EXPECT_EQ(QDir(folders.printoutDir()).entryList(QDir::Files | QDir::Hidden), QStringList { file.fileName() });
        // The parent may show the root folder and nothing beside it, which is where a key such as
        // "../outside" could have written.
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList { QFileInfo(folders.root()).fileName() });
    }
}

} // namespace
} // namespace kelvora
