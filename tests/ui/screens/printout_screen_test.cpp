/*
 * Checks the printout page against a real store: what it says with and without a stored copy, how
 * it words the copy's age, and how it hands the copy to the desktop as a file. start() builds the
 * harness and puts in an opener whose launches are recorded, store() saves a copy, and open() sets
 * the clock and shows the page, in that order. The page loads asynchronously, so tests settle
 * before reading it. One test puts in an opener of its own to hold back the answer.
 */
#include "ui/screens/printout_screen.h"

#include "db/app_database.h"
#include "store/printout_store.h"
#include "app/app_state.h"
#include "app/temp_folders.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvora {
namespace {

using test::resultOf;

// Uses lstat, so a symbolic link would be judged as itself and not by its target. The mask drops
// the file type and keeps the nine permission bits. If the call fails, the expectation fails and
// the result is 0.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 0777;
}

// What the desktop was asked to open, and its answer.
struct Launches
{
    std::vector<QUrl> urls;
    // Read at each launch, so a test may change it after start().
    bool opens = true;
};

// Takes its arguments by value so that the coroutine holds its own copies, and the shared pointer
// keeps the record alive as long as a launch needs it.
QCoro::Task<bool> launch(std::shared_ptr<Launches> launches, QUrl url)
{
    launches->urls.push_back(std::move(url));
    co_return launches->opens;
}

class PrintoutScreenTest : public ::testing::Test
{
protected:
    // May be called again within one test, once for each case. The new harness replaces the old
    // one, database included, so pages and state pointers from before the call must not be used
    // after it.
    void start(const QString &language = QStringLiteral("en"))
    {
        screen = std::make_unique<test::ScreenHarness>(test::ScreenHarness::Options { .language = language });
        state = &screen->app().start();
        screen->app().signedIn();
        // Keeps the written files inside the test's own temporary directory. That directory is
        // shared by all cases of a test, unlike the harness.
        folders = TempFolders(temp.path());
        // The services exist only after the app has started, so the opener is replaced here and
        // before any page is made.
        screen->app().services().printouts = PrintoutOpener::forDesktop(
            folders, [launches = launches](QUrl url) { return launch(launches, std::move(url)); });
    }

    // `at` is the time of the sync that brought the copy, the time the page reports. The copy is
    // stored as "en" whatever language the screen is in, and the Estonian age case still finds it.
    void store(const std::string &book, std::int64_t at, const std::string &html = "<p>Record book</p>")
    {
        resultOf(PrintoutStore(*screen->app().services().db)
                     .save({ .book = book, .lang = "en", .etag = "\"e1\"", .at = at, .html = html }, [] { return true; }));
    }

    PrintoutScreen *open(const QString &book, std::int64_t now)
    {
        // The clock is set before the page is built, because the wording of the age depends on it.
        screen->app().now = now;
        auto *page = new PrintoutScreen(*state, book, QStringLiteral("Deck record book"));
        screen->stack().setFirstPage(page, page_name::printout);
        return page;
    }

    // The page ends its loading with either the "none" text or the age, so one of the two being
    // there means that it has finished.
    bool loaded() const
    {
        return screen->find(QStringLiteral("printoutNone")) || screen->find(QStringLiteral("printoutAsOf"));
    }

    // Empty when the label is missing, so a comparison fails with a readable text and not with a
    // crash.
    QString textOf(const QString &key) const
    {
        auto *label = screen->find<PlainLabel>(key);
        return label ? label->text() : QString();
    }

    // Declared first and so destroyed last: the harness, further down, is gone before its
    // directory is removed.
    QTemporaryDir temp;
    TempFolders folders;
    std::shared_ptr<Launches> launches = std::make_shared<Launches>();
    std::unique_ptr<test::ScreenHarness> screen;
    // Null until start(), and set anew by each call of it.
    AppState *state = nullptr;
};

TEST_F(PrintoutScreenTest, NothingStoredSaysItComesWithTheNextSync)
{
    const struct
    {
        QString language;
        QString expected;
    } cases[] = {
        { QStringLiteral("en"), QStringLiteral("Not downloaded yet: it comes with the next sync when there is a connection.") },
        { QStringLiteral("et"),
          QStringLiteral("Pole veel alla laaditud: see tuleb järgmise sünkroonimisega, kui ühendus on olemas.") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        start(c.language);
        // Another book's printout is not this one's.
        store("engine", screen->app().now);
        // Only "engine" is stored while "deck" is asked for, so a lookup that ignored the book
        // would show an age here.
        open(QStringLiteral("deck"), screen->app().now);
        ASSERT_TRUE(screen->settle([&] { return loaded(); }));
        EXPECT_EQ(textOf(QStringLiteral("printoutNone")), c.expected);
        EXPECT_EQ(screen->find(QStringLiteral("printoutAsOf")), nullptr);
        EXPECT_EQ(screen->find(QStringLiteral("printoutOpen")), nullptr);
    }
}

TEST_F(PrintoutScreenTest, TheAgeIsTheTimeTodayAndTheDayBefore)
{
    const std::int64_t stored = 1714550400;
    // The expected text is built in local time, so the test holds in whatever zone it runs.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(stored);
    const struct
    {
        const char *what;
        QString language;
        // One minute after 08:00 UTC is the same local day in any zone, so only the hour and
        // minute are expected. Three days, 259200 seconds, is past it, so the date is expected
        // too, without leading zeros.
        std::int64_t now;
        QString expected;
    } cases[] = {
        { "a minute later", QStringLiteral("en"), stored + 60,
          QStringLiteral("As of the last sync: ") + at.toString(QStringLiteral("HH:mm")) },
        { "days later", QStringLiteral("et"), stored + 3 * 86400,
          QStringLiteral("Seisuga viimasel sünkroonimisel: ") + at.toString(QStringLiteral("d.M.yyyy HH:mm")) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.language);
        store("deck", stored);
        open(QStringLiteral("deck"), c.now);
        ASSERT_TRUE(screen->settle([&] { return loaded(); }));
        EXPECT_EQ(textOf(QStringLiteral("printoutAsOf")), c.expected);
        EXPECT_EQ(screen->find(QStringLiteral("printoutNone")), nullptr);
        EXPECT_NE(screen->find(QStringLiteral("printoutOpen")), nullptr);
    }
}

TEST_F(PrintoutScreenTest, OpensFromAPrivateFileThatBeginsWithTheContentPolicy)
{
    const struct
    {
        const char *what;
        std::string book;
        // In the second case each of the six characters of "../../" becomes an underscore, which
        // leaves one plain file name with nothing in it that could change the folder.
        QString fileName;
    } cases[] = {
        { "a plain key", "deck", QStringLiteral("record-book-deck.html") },
        { "a key that climbs out", "../../deck", QStringLiteral("record-book-______deck.html") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The record is shared by the cases while the harness is not, so the earlier launch is
        // dropped before the size is compared with 1.
        launches->urls.clear();
        start();
        store(c.book, screen->app().now, "<script>alert(1)</script><p>Record</p>");
        open(QString::fromStdString(c.book), screen->app().now);
        ASSERT_TRUE(screen->settle([&] { return screen->find(QStringLiteral("printoutOpen")) != nullptr; }));
        screen->click(QStringLiteral("printoutOpen"));
        // Waits for the button as well as the launch: the launch is recorded before the page has
        // dealt with its answer.
        ASSERT_TRUE(screen->settle([&] {
            return !launches->urls.empty() && screen->find<QPushButton>(QStringLiteral("printoutOpen"))->isEnabled();
        }));
        ASSERT_EQ(launches->urls.size(), 1u);
        const QString file = launches->urls.front().toLocalFile();
        EXPECT_EQ(QFileInfo(file).fileName(), c.fileName);
        // Both sides are resolved first, so a temporary directory reached through a link still
        // compares equal. This also shows that the climbing key stayed inside the folder.
        EXPECT_EQ(QFileInfo(file).canonicalPath(), QFileInfo(folders.printoutDir()).canonicalFilePath());
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_EQ(modeOf(folders.printoutDir()), mode_t(0700));
        // The file and both folders are for the owner alone, since a record book holds personal
        // training data.
        EXPECT_EQ(modeOf(folders.root()), mode_t(0700));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The policy has to come first because a policy in a meta element governs only what
        // follows it. It permits inline styles and data images and nothing else, so scripts do not
        // run.
        EXPECT_TRUE(bytes.startsWith("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                     "style-src 'unsafe-inline'; img-src data:\">"));
        // The stored page is written unchanged after the policy: the script is blocked by the
        // browser, not cut out.
        EXPECT_TRUE(bytes.endsWith("<script>alert(1)</script><p>Record</p>"));
        EXPECT_FALSE(screen->stack().messages()->isShowing());
    }
}

TEST_F(PrintoutScreenTest, ARefusedOpeningSaysSoAndTheButtonWorksAgain)
{
    start();
    launches->opens = false;
    store("deck", screen->app().now);
    open(QStringLiteral("deck"), screen->app().now);
    ASSERT_TRUE(screen->settle([&] { return screen->find(QStringLiteral("printoutOpen")) != nullptr; }));
    screen->click(QStringLiteral("printoutOpen"));
    ASSERT_TRUE(screen->settle([&] { return screen->stack().messages()->isShowing(); }));
    EXPECT_EQ(screen->stack().messages()->text(), QStringLiteral("The printout could not be opened."));
    // The button is enabled by the time the message shows, so the user can try again at once.
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("printoutOpen"))->isEnabled());
    EXPECT_TRUE(textOf(QStringLiteral("printoutAsOf")).startsWith(QStringLiteral("As of the last sync: ")));
}

TEST_F(PrintoutScreenTest, BusyWhileOpeningAndNoMessageAfterTheScreenIsLeft)
{
    start();
    // Lets the test decide when the desktop answers. Until finish() the opener is suspended and
    // the page stays busy.
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    auto asked = std::make_shared<int>(0);
    screen->app().services().printouts = PrintoutOpener([answer, asked](QString, QString, QString) -> QCoro::Task<bool> {
        ++*asked;
        // Held in a local so that it lives in the coroutine's frame; the captures belong to the
        // lambda object instead.
        QFuture<bool> future = answer->future();
        co_return co_await future;
    });
    store("deck", screen->app().now);
    // A page underneath, so that the printout page can be popped while its opening is pending.
    screen->stack().setFirstPage(new QWidget, QStringLiteral("book"));
    screen->stack().push(new PrintoutScreen(*state, QStringLiteral("deck"), QStringLiteral("Deck")), page_name::printout);
    ASSERT_TRUE(screen->settle([&] { return screen->find(QStringLiteral("printoutOpen")) != nullptr; }));
    screen->click(QStringLiteral("printoutOpen"));
    ASSERT_TRUE(screen->settle([&] { return *asked == 1; }));
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("printoutOpen"))->isEnabled());
    // A second press while busy asks nothing more.
    screen->click(QStringLiteral("printoutOpen"));
    // The page leaves before the answer comes. The answer is then a refusal, the one that would
    // show a message if the page were still there.
    screen->stack().pop();
    answer->addResult(false);
    answer->finish();
    // Nothing is expected to happen, so there is no condition to wait for; a few rounds let the
    // coroutine resume and a wrong message appear.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(*asked, 1);
    EXPECT_FALSE(screen->stack().messages()->isShowing());
}

TEST(PrintoutScreenPictures, StoredAndNotYetDownloaded)
{
    for (const bool stored : { true, false }) {
        test::expectScreenPictures(stored ? QStringLiteral("printout") : QStringLiteral("printout-none"),
                                   [stored](test::ScreenHarness &screen) {
                                       AppState &state = screen.app().start();
                                       screen.app().signedIn();
                                       // Without a saved copy the same page gives the second
                                       // picture. With one, the copy is a day old, so the picture
                                       // has the longer form of the age with its date.
                                       if (stored)
                                           resultOf(PrintoutStore(*screen.app().services().db)
                                                        .save({ .book = "deck", .lang = "en", .etag = "\"e\"",
                                                                .at = screen.app().now - 86400, .html = "<p>x</p>" },
                                                              [] { return true; }));
                                       screen.stack().setFirstPage(
                                           new PrintoutScreen(state, QStringLiteral("deck"),
                                                              QStringLiteral("Deck cadet's training record book")),
                                           page_name::printout);
                                       // The picture must not be taken while the page is still
                                       // loading, when it has neither text.
                                       screen.settle([&] {
                                           return screen.find(QStringLiteral("printoutNone"))
                                               || screen.find(QStringLiteral("printoutAsOf"));
                                       });
                                   });
    }
}

} // namespace
} // namespace kelvora
