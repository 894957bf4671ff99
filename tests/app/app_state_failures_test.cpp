/*
 * Checks how the application copes when reading its stored data fails, at startup and in a
 * background refresh. At startup the root turns to the error screen, holds no state and closes the
 * database, so that a retry can build everything again. Later, a failed refresh leaves one logged
 * warning, while the phase and the package in memory stay as they were. The outcomes are awaited
 * with settleUntil, as they arrive while the event loop runs.
 */
#include "db/app_database.h"
#include "app/app_root.h"
#include "app/app_state.h"
#include "app/lifecycle.h"
#include "support/base_package.h"
#include "support/task_result.h"
#include "ui/screens/lock_screen.h"
#include "ui/screens/root_fixture.h"
#include "ui/screens/startup_error_screen.h"

#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

// The warnings of one logging category while it lives.
class CaughtWarnings
{
public:
    // Category and lines are set before the handler is installed, as messages can arrive from that
    // moment on. The lines are shared and emptied here, so two objects must not live at the same
    // time.
    explicit CaughtWarnings(const char *category)
    {
        _category = category;
        _lines.clear();
        _previous = qInstallMessageHandler(&CaughtWarnings::handle);
    }
    ~CaughtWarnings() { qInstallMessageHandler(_previous); }

    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }

private:
    // Qt may call this from any thread, hence the lock around the list. The category pointer is
    // tested first because comparing a std::string with a null pointer is undefined. Messages that
    // do not match are dropped, not passed to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && context.category && _category == context.category) {
            const std::lock_guard<std::mutex> lock(_mutex);
            _lines.push_back(text.toStdString());
        }
    }

    // Static, because Qt takes a plain function pointer as its handler and passes it no object.
    static inline std::string _category;
    static inline std::vector<std::string> _lines;
    static inline std::mutex _mutex;
    QtMessageHandler _previous = nullptr;
};

// SQLite in WAL mode keeps these two side files while a connection is open and removes them when
// the last one closes cleanly, so their absence stands for a closed database.
bool databaseClosed(const test::AppFixture &app)
{
    return !QFileInfo::exists(app.databasePath() + QStringLiteral("-wal"))
        && !QFileInfo::exists(app.databasePath() + QStringLiteral("-shm"));
}

// Needs a stopped application: it starts one, saves the text and stops it again. Broken JSON can
// be stored this way, because it is the later read that fails.
void storePackage(test::AppFixture &app, const std::string &text)
{
    app.start();
    resultOf(app.services().db->savePackage(text, app.now));
    app.stop();
}

TEST(AppRootInit, AStoredPackageThatCannotBeReadGivesTheErrorRootWhoseRetryStartsAnew)
{
    const struct
    {
        const char *name;
        std::string stored;
        // Both cases expect the same type name: valid JSON of the wrong shape and text that ends
        // too early.
        const char *type;
    } cases[] = {
        { "not an object", "[1, 2]", "invalid_argument" },
        { "cut off", R"({"books": {"deck": )", "invalid_argument" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::RootFixture root;
        root.app.start();
        root.app.signedIn("2580");
        root.app.stop();
        storePackage(root.app, c.stored);

        // The build succeeds; the state's init then fails on the first read of the package.
        root.start();
        ASSERT_TRUE(test::settleUntil([&] { return root.root->kind() == RootKind::startupError; }));
        EXPECT_EQ(root.root->state(), nullptr);
        EXPECT_EQ(root.root->errorType(), QString::fromLatin1(c.type));
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("startupError"); }));
        EXPECT_NE(qobject_cast<StartupErrorScreen *>(root.top()), nullptr);
        // The failed state's services are shut down: a retry never meets a second connection.
        ASSERT_TRUE(test::settleUntil([&] { return databaseClosed(root.app); }));

        // Mended underneath (as a later download would), the retry builds everything anew.
        storePackage(root.app, test::basePackage().dump());
        auto *retry = test::visible<QPushButton>(root.top());
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(test::settleUntil([&] { return root.window->firstPageName() == QStringLiteral("locked"); }));
        EXPECT_EQ(root.root->kind(), RootKind::application);
        ASSERT_NE(root.root->state(), nullptr);
        EXPECT_EQ(root.state().phase(), Phase::locked);
        EXPECT_TRUE(root.state().package().has_value());
        EXPECT_NE(qobject_cast<LockScreen *>(root.top()), nullptr);
    }
}

// Brings the state to the home screen with a package loaded, as both tests look at what survives a
// failure.
class BackgroundRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.start();
        app.signedIn("2580");
        app.fake.setPackage(test::basePackage());
        resultOf(app.state().init());
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(app.state().unlock("2580"))));
        ASSERT_TRUE(app.state().package().has_value());
    }

    test::AppFixture app;
};

TEST_F(BackgroundRefresh, AFailureOnResumeIsCaughtAndTheStateStaysUsable)
{
    // A copy, taken before the stored text becomes an array, which is valid JSON but no package.
    const nlohmann::ordered_json shown = *app.state().package();
    resultOf(app.services().db->savePackage("[]", app.now));
    {
        // The inner scope puts the previous message handler back before the next sync.
        CaughtWarnings warnings("kelvora.state");
        app.state().didChangeAppLifecycleState(Lifecycle::resumed);
        ASSERT_TRUE(test::settleUntil([&] { return !warnings.lines().empty(); }));
        EXPECT_EQ(warnings.lines(), std::vector<std::string> { "a background refresh failed" });
    }
    // What the screens show stays, and so does the phase.
    EXPECT_EQ(app.state().phase(), Phase::home);
    ASSERT_TRUE(app.state().package().has_value());
    EXPECT_EQ(*app.state().package(), shown);

    // The next round replaces the package and the state reads it again.
    resultOf(app.state().syncNow());
    EXPECT_EQ(app.state().phase(), Phase::home);
    EXPECT_FALSE(app.state().busy());
    ASSERT_TRUE(app.state().package().has_value());
    EXPECT_TRUE(app.state().package()->is_object());
}

TEST_F(BackgroundRefresh, AFailureAfterARoundOnAClosedDatabaseIsCaught)
{
    // The round ends, then the database goes away under the refreshes it starts.
    resultOf(app.state().syncNow());
    // Phase and package can still be checked after this, as the state holds them in memory.
    resultOf(app.services().db->close());
    CaughtWarnings warnings("kelvora.state");
    app.state().didChangeAppLifecycleState(Lifecycle::resumed);
    ASSERT_TRUE(test::settleUntil([&] { return !warnings.lines().empty(); }));
    EXPECT_EQ(warnings.lines(), std::vector<std::string> { "a background refresh failed" });
    EXPECT_EQ(app.state().phase(), Phase::home);
    EXPECT_TRUE(app.state().package().has_value());
}

} // namespace
} // namespace kelvora
