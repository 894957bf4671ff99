/*
 * Checks, on real directories, that printouts and temporary videos stay in a folder private to the
 * user, that symbolic links are removed or refused but never followed, and that environment
 * variables replace the built-in server addresses. Each file test gives TempFolders a temporary
 * parent of its own. Opening a printout writes the file first and then hands its URL to a
 * launcher, which is replaced here by one that records the URL and returns a preset answer.
 */
#include "app/deployment.h"
#include "app/printout_opener.h"
#include "app/temp_folders.h"

#include "support/task_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {
namespace {

using test::resultOf;

// lstat() describes a link itself rather than its target, so a link cannot pass for a private
// file. The mask drops the file type and leaves the permission bits. If the call fails, the zeroed
// struct gives 0 and the test is marked as failed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 0777;
}

// Shared between the test and the launcher, so a test can change the answer after the opener has
// been built.
struct Launches
{
    std::vector<QUrl> urls;
    bool opens = true;
};

PrintoutOpener openerOver(const TempFolders &folders, const std::shared_ptr<Launches> &launches)
{
    return PrintoutOpener::forDesktop(folders, [launches](QUrl url) -> QCoro::Task<bool> {
        launches->urls.push_back(url);
        const bool opens = launches->opens;
        // The coroutine is an inner lambda without captures that takes the answer as a parameter.
        // Parameters are copied into the coroutine's frame, while captures live in the lambda
        // object, which may be gone when the coroutine resumes.
        return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(opens);
    });
}

// The second call must remove what the first one wrote: a single file is left, and its name has
// the slash and the space of "engine/2 x" turned into underscores.
TEST(PrintoutOpener, OnlyTheLastPrintoutStaysInAPrivateFolder)
{
    const QTemporaryDir parent;
    const TempFolders folders(parent.path());
    auto launches = std::make_shared<Launches>();
    const PrintoutOpener opener = openerOver(folders, launches);

    EXPECT_TRUE(resultOf(opener.open(QStringLiteral("<p>first</p>"), QStringLiteral("Deck"), QStringLiteral("deck"))));
    EXPECT_TRUE(resultOf(opener.open(QStringLiteral("<p>ä second</p>"), QStringLiteral("Engine"),
                                     QStringLiteral("engine/2 x"))));
    const QDir folder(folders.printoutDir());
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList { QStringLiteral("record-book-engine_2_x.html") });
    const QString file = folder.filePath(QStringLiteral("record-book-engine_2_x.html"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Only the end is compared, since other text precedes the body. The "ä" shows that the file is
    // written as UTF-8.
    EXPECT_TRUE(QString::fromUtf8(written.readAll()).endsWith(QStringLiteral("\n<p>ä second</p>")));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(modeOf(folders.root()), mode_t(0700));
    ASSERT_EQ(launches->urls.size(), 2u);
    EXPECT_EQ(launches->urls.back(), QUrl::fromLocalFile(file));

    // The launcher's refusal is passed on as the result of open().
    launches->opens = false;
    EXPECT_FALSE(resultOf(opener.open(QStringLiteral("x"), {}, QStringLiteral("deck"))));
}

// Letters, digits, "_" and "-" are kept, and any other character becomes one underscore. In "../a
// b/ö" the two dots and the slash give three, so the name cannot lead out of the folder. An empty
// id still gives a usable name.
TEST(PrintoutOpener, FileNames)
{
    EXPECT_EQ(printoutFileName(QStringLiteral("deck_1-A")), QStringLiteral("record-book-deck_1-A.html"));
    EXPECT_EQ(printoutFileName(QStringLiteral("../a b/ö")), QStringLiteral("record-book-___a_b__.html"));
    EXPECT_EQ(printoutFileName(QString()), QStringLiteral("record-book-.html"));
}

TEST(PrintoutOpener, APlantedLinkIsNeverFollowed)
{
    const QTemporaryDir parent;
    const QTemporaryDir outside;
    const TempFolders folders(parent.path());
    auto launches = std::make_shared<Launches>();
    const QString victim = outside.filePath(QStringLiteral("keep.txt"));
    {
        // The block closes the file, so its content is on disk before the opener runs.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // The printout folder is a link to another directory: it is removed, not what it points to.
    ASSERT_TRUE(QFile::link(outside.path(), folders.printoutDir()));
    EXPECT_TRUE(resultOf(openerOver(folders, launches).open(QStringLiteral("x"), {}, QStringLiteral("deck"))));
    EXPECT_TRUE(QFileInfo::exists(victim));
    // The link has been replaced by a real directory, so the printout did not end up in the other
    // folder.
    EXPECT_FALSE(QFileInfo(folders.printoutDir()).isSymLink());
}

TEST(TempFolders, TheRootMustBeThisUsersOwnDirectory)
{
    const QTemporaryDir parent;
    const QTemporaryDir elsewhere;
    // Spelled out by hand, with the effective user id, so the path can be occupied before
    // TempFolders creates it.
    const QString root = parent.path() + QStringLiteral("/kelvora-") + QString::number(geteuid());

    // A link where the root should be: refused, and nothing is written through it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root));
    auto launches = std::make_shared<Launches>();
    // open() turns the refused root into a plain false and launches nothing, whereas root() itself
    // throws, as checked below.
    EXPECT_FALSE(resultOf(openerOver(TempFolders(parent.path()), launches).open(QStringLiteral("x"), {}, QStringLiteral("d"))));
    EXPECT_TRUE(launches->urls.empty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_THROW(TempFolders(parent.path()).root(), std::system_error);

    // A directory left open to others is tightened.
    ASSERT_TRUE(QFile::remove(root));
    ASSERT_TRUE(QDir().mkdir(root));
    // Set explicitly, because the mode mkdir() gives depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
    EXPECT_EQ(TempFolders(parent.path()).root(), root);
    EXPECT_EQ(modeOf(root), mode_t(0700));
}

TEST(TempFolders, CleanViewTempDeletesTheVideosButNotWhatALinkPointsTo)
{
    const QTemporaryDir parent;
    const QTemporaryDir outside;
    const TempFolders folders(parent.path());
    ASSERT_TRUE(QDir().mkpath(folders.viewDir()));
    writePrivateFile(folders.viewDir() + QStringLiteral("/a.mp4"), "video");
    const QString victim = outside.filePath(QStringLiteral("keep.mp4"));
    writePrivateFile(victim, "keep");
    // The link sits inside the folder to be deleted. A recursive delete that went through it would
    // reach keep.mp4 in the other directory.
    ASSERT_TRUE(QFile::link(outside.path(), folders.viewDir() + QStringLiteral("/linked")));
    resultOf(cleanViewTemp(folders));
    EXPECT_FALSE(QFileInfo::exists(folders.viewDir()));
    EXPECT_TRUE(QFileInfo::exists(victim));
    // Nothing to delete is no failure.
    resultOf(cleanViewTemp(folders));
}

TEST(Deployment, TheEnvironmentOverridesTheBuiltInAddresses)
{
    // The environment belongs to the whole process, so the values are saved here and put back at
    // the end for the tests that follow.
    const QByteArray savedProduction = qgetenv("KELVORA_PRODUCTION_URL");
    const QByteArray savedDemo = qgetenv("KELVORA_DEMO_URL");
    qunsetenv("KELVORA_PRODUCTION_URL");
    qunsetenv("KELVORA_DEMO_URL");
    // Read with both variables unset; this is the baseline for the fallback below.
    const BaseUrls builtIn = deploymentUrls();
    EXPECT_TRUE(builtIn.production.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(builtIn.demo.startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(builtIn.signInHost().isEmpty());

    qputenv("KELVORA_PRODUCTION_URL", "http://127.0.0.1:8123/");
    // A variable that is set but empty counts as absent, so the demo address stays the built-in
    // one.
    qputenv("KELVORA_DEMO_URL", "");
    const BaseUrls overridden = deploymentUrls();
    EXPECT_EQ(overridden.production, QStringLiteral("http://127.0.0.1:8123/"));
    EXPECT_EQ(overridden.demo, builtIn.demo);
    // The host comes from the production address, without its scheme, port or trailing slash.
    EXPECT_EQ(overridden.signInHost(), QStringLiteral("127.0.0.1"));

    qputenv("KELVORA_PRODUCTION_URL", savedProduction);
    qputenv("KELVORA_DEMO_URL", savedDemo);
    // qgetenv() returns an empty value for an unset variable too, so an empty one is unset again.
    // For deploymentUrls() the two mean the same.
    if (savedProduction.isEmpty())
        qunsetenv("KELVORA_PRODUCTION_URL");
    if (savedDemo.isEmpty())
        qunsetenv("KELVORA_DEMO_URL");
}

} // namespace
} // namespace kelvora
