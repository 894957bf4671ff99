/*
 * Starts the application on a test fixture and checks which root the start ends on: the
 * application, the startup error or the lost key. Faults come in two ways: a hook that runs before
 * a build step throws, or a part of the platform is replaced by one that fails. The remaining
 * tests check the names given to error types and the server address chosen from a stored flag.
 */
#include "app/app_root.h"
#include "app/app_state.h"
#include "app/build_app.h"
#include "app/startup_error_type.h"

#include "db/app_database.h"
#include "db/database_errors.h"
#include "db/key_store.h"
#include "db/meta_keys.h"
#include "db/open_database.h"
#include "api/offline_api.h"
#include "sync/sync_error.h"
#include "support/app_fixture.h"
#include "support/keyring.h"
#include "support/task_result.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace kelvora {
namespace {

using test::AppFixture;
using test::resultOf;

// A class of its own, so the type text "StepFailure" can come from this exception alone. It sits
// in an unnamed namespace, yet the expected text is the bare class name.
class StepFailure : public std::runtime_error
{
public:
    StepFailure()
        : std::runtime_error("the step failed")
    { }
};

// The database file has no connection open: the last connection to close in write-ahead-log
// mode removes both side files.
bool databaseClosed(const AppFixture &app)
{
    return !QFileInfo::exists(app.databasePath() + QStringLiteral("-wal"))
        && !QFileInfo::exists(app.databasePath() + QStringLiteral("-shm"));
}

TEST(Startup, StepsRunInOrder)
{
    AppFixture app;
    std::vector<BuildStep> seen;
    app.beforeStep = [&](BuildStep step) { seen.push_back(step); };
    const Startup startup = resultOf(_buildApp(app.platform()));
    ASSERT_EQ(startup.root, RootKind::application);
    // services is the last step and the steps count up from 0, so its value plus one is their
    // number and seen[i] must be step i.
    ASSERT_EQ(seen.size(), std::size_t(BuildStep::services) + 1);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], BuildStep(i));
    resultOf(startup.services->shutdown());
}

TEST(Startup, AFailureAtAnyStepGivesTheErrorRootWhoseRetryBuildsAnew)
{
    for (int failing = 0; failing <= int(BuildStep::services); ++failing) {
        SCOPED_TRACE(failing);
        AppFixture app;
        bool fail = true;
        int builds = 0;
        app.beforeStep = [&](BuildStep step) {
            // supportDirectory is the first step, so counting it counts builds, even one that
            // fails right there, since the count comes before the throw. The start, the failed
            // retry and the good retry make 3.
            if (step == BuildStep::supportDirectory)
                ++builds;
            if (fail && int(step) == failing)
                throw StepFailure();
        };
        AppRoot root(app.platform());
        resultOf(root.start());
        ASSERT_TRUE(root.started());
        EXPECT_EQ(root.kind(), RootKind::startupError);
        EXPECT_EQ(root.errorType(), QStringLiteral("StepFailure"));
        EXPECT_EQ(root.state(), nullptr);
        // A step after openDatabase fails with the file already opened, so the failed build must
        // have closed it again.
        if (failing > int(BuildStep::openDatabase)) {
            EXPECT_TRUE(databaseClosed(app));
        }

        // A retry that fails again keeps the first type text and the button.
        resultOf(root.retry());
        EXPECT_EQ(root.kind(), RootKind::startupError);
        EXPECT_FALSE(root.busy());

        fail = false;
        resultOf(root.retry());
        EXPECT_EQ(builds, 3);
        ASSERT_EQ(root.kind(), RootKind::application);
        ASSERT_NE(root.state(), nullptr);
        resultOf(root.shutdown());
        EXPECT_TRUE(databaseClosed(app));
    }
}

TEST(Startup, ALostKeyGivesTheKeyLostRootWithoutRetry)
{
    AppFixture app;
    app.start();
    app.stop();
    // The database file stays while its key goes. With neither of them the start would make a new
    // key, as the next test shows.
    app.key->reset();
    int builds = 0;
    app.beforeStep = [&](BuildStep step) { builds += step == BuildStep::supportDirectory; };
    AppRoot root(app.platform());
    resultOf(root.start());
    EXPECT_EQ(root.kind(), RootKind::keyLost);
    EXPECT_EQ(root.state(), nullptr);
    // The retry must not build here: the count stays at 1 and no new key is stored, since a new
    // key could not open the old file.
    resultOf(root.retry());
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(app.key->has_value());
}

TEST(Startup, NoKeyAndNoFileMakesANewKeyAndStarts)
{
    AppFixture app;
    ASSERT_FALSE(app.key->has_value());
    AppState &state = app.start();
    EXPECT_TRUE(app.key->has_value());
    EXPECT_TRUE(QFileInfo::exists(app.databasePath()));
    EXPECT_EQ(state.phase(), Phase::loading);
}

TEST(Startup, FailuresOfTheRealPartsAreNamed)
{
    struct Case
    {
        const char *name;
        // Puts one fault in place, either in the fixture's files and key or in the platform that
        // is then handed to buildApp().
        std::function<void(AppFixture &, StartupPlatform &)> arrange;
        const char *type;
    };
    const Case cases[] = {
        { "no data directory", [](AppFixture &, StartupPlatform &p) { p.supportDirectory = [] { return QString(); }; },
          "NoSupportDirectoryError" },
        { "the database file is a directory",
          [](AppFixture &a, StartupPlatform &) {
              *a.key = newDbKey();
              QDir().mkpath(a.databasePath());
          },
          "DatabaseOpenError" },
        { "the database file is no database",
          [](AppFixture &a, StartupPlatform &) {
              *a.key = newDbKey();
              // A file without a key would end on the lost key root, so the key is set before the
              // file is written.
              QDir().mkpath(a.supportDir());
              QFile file(a.databasePath());
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
              file.write(QByteArray(4096, 'x'));
          },
          "DatabaseOpenError" },
        { "the secret service fails",
          [](AppFixture &, StartupPlatform &p) {
              p.keyStore = [] {
                  struct Failing final : SecureKeyStore
                  {
                      QCoro::Task<std::optional<std::string>> read() override
                      {
                          throw KeyStoreError("no secret service available");
                          // Not reached after the throw, but this co_return makes the function a
                          // coroutine, so the exception travels in the task and not out of the
                          // call itself.
                          co_return std::nullopt;
                      }
                      QCoro::Task<void> write(std::string) override { co_return; }
                  };
                  return std::unique_ptr<SecureKeyStore>(std::make_unique<Failing>());
              };
          },
          "PlatformServiceError" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture app;
        StartupPlatform platform = app.platform();
        c.arrange(app, platform);
        const Startup startup = resultOf(buildApp(platform));
        EXPECT_EQ(startup.root, RootKind::startupError);
        EXPECT_EQ(startup.errorType, QString::fromLatin1(c.type));
    }
}

TEST(Startup, ErrorTypeNames)
{
    const struct
    {
        // An exception_ptr lets one table hold unrelated types, even a plain int.
        std::exception_ptr error;
        const char *type;
    } cases[] = {
        { std::make_exception_ptr(DatabaseOpenError("no")), "DatabaseOpenError" },
        { std::make_exception_ptr(CipherMissingError()), "CipherMissingError" },
        { std::make_exception_ptr(KeyStoreError("the keyring is locked")), "PlatformServiceError" },
        { std::make_exception_ptr(NoSupportDirectoryError()), "NoSupportDirectoryError" },
        { std::make_exception_ptr(std::filesystem::filesystem_error(
              "no room", std::make_error_code(std::errc::no_space_on_device))),
          "FileSystemError" },
        { std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), "FileSystemError" },
        { std::make_exception_ptr(std::runtime_error("x")), "runtime_error" },
        { std::make_exception_ptr(SyncError("entry_too_large", "u")), "SyncError" },
        { std::make_exception_ptr(42), "int" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(startupErrorType(c.error), QString::fromLatin1(c.type));
}

TEST(Startup, TheStoredDemoFlagChoosesTheAddress)
{
    // Just "1" turns the demo on: "yes" is stored but leaves the plain address, and the empty
    // entry stores nothing.
    for (const char *flag : { "1", "yes", "" }) {
        SCOPED_TRACE(flag);
        AppFixture app;
        app.start();
        if (*flag)
            resultOf(app.services().db->setMeta(std::string(meta::demo), flag));
        // The flag was written through running services, so it takes a second start for the
        // address to follow it.
        app.start();
        const std::string base = app.fake.baseUrl();
        const std::string expected = std::string(flag) == "1" ? base + "/demo" : base;
        EXPECT_EQ(app.services().api->baseUrl(), expected);
        EXPECT_EQ(app.services().baseUrl, expected);
    }
}

// The keyring is locked: the key cannot be read, which is not the same as a key that is gone.
TEST(SecretServiceStartup, ALockedKeyringIsNeverTheKeyLostRoot)
{
    AppFixture app;
    // The process id keeps this run's keyring entry apart from that of another run at the same
    // time.
    const QString service = QStringLiteral("kelvora-startup-test-%1").arg(QCoreApplication::applicationPid());
    StartupPlatform platform = app.platform();
    platform.keyStore = [service] { return std::make_unique<SecretServiceKeyStore>(service); };
    {
        // This start puts a key into the keyring and is shut down before the lock, so the later
        // failure concerns a key that exists but cannot be read.
        Startup first = resultOf(buildApp(platform));
        ASSERT_EQ(first.root, RootKind::application) << first.errorType.toStdString();
        resultOf(first.services->shutdown());
    }
    test::LockedKeyring locked;
    ASSERT_TRUE(locked.locked()) << locked.error().toStdString();
    const Startup startup = resultOf(buildApp(platform));
    EXPECT_EQ(startup.root, RootKind::startupError);
    EXPECT_EQ(startup.errorType, QStringLiteral("PlatformServiceError"));

    // After the unlock the same service and file must start again, which shows that the failed
    // start replaced nothing.
    ASSERT_TRUE(locked.unlock());
    Startup again = resultOf(buildApp(platform));
    EXPECT_EQ(again.root, RootKind::application);
    // A failed expectation does not end the test, so services may still be null here.
    if (again.services)
        resultOf(again.services->shutdown());
}

} // namespace
} // namespace kelvora
