/*
 * Kills a syncing child process at fixed or random moments and checks that a later round still
 * brings the log and the service into agreement. The parent owns the fake service, the database
 * path and the key, and passes them to the child through environment variables. The child is
 * itself a test in this binary: it opens the same database, appends entries and runs one round.
 * After the kills, the parent opens the database, runs its own round and compares both sides.
 */
#include "sync/sync_runner.h"

#include "db/open_database.h"
#include "support/child_test.h"
#include "support/in_memory_key_store.h"
#include "support/temp_database.h"
#include "sync_fixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// A round in a process of its own, killed by the parent, against the parent's fake web
// service: the service outlives the client, as it does for a phone whose battery dies.
class SyncCrash : public ::testing::Test
{
protected:
    SyncCrash()
    {
        // The database is opened once here to fix the device id, then closed so that a child can
        // open the same file. startChild reads keys.stored, so this has to come first.
        auto db = resultOf(openAppDatabase(path(), keys));
        own = resultOf(db->ensureDeviceUuid());
        resultOf(db->close());
        fake.signIn("token-1", own);
        fake.setPackage({ { "books", Json::object() } });
        // Entries with seq 5, 10, 15 and so on get "check" with a reason, and the rest fall back
        // to the fake's own verdict. The final comparison thus covers more than one kind of
        // verdict.
        fake.setVerdictRule([](const Json &entry) -> std::optional<test::FakeVerdict> {
            if (entry.at("seq").get<std::int64_t>() % 5 == 0)
                return test::FakeVerdict { .result = "check", .reasons = { { { "code", "late" } } } };
            return std::nullopt;
        });
    }

    QString path() const { return QString::fromStdString(file.path()); }

    std::unique_ptr<QProcess> startChild(int append)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KELVORA_SYNC_DATABASE"), path());
        extra.insert(QStringLiteral("KELVORA_SYNC_KEY"), QString::fromStdString(*keys.stored));
        extra.insert(QStringLiteral("KELVORA_SYNC_URL"), QString::fromStdString(fake.baseUrl()));
        extra.insert(QStringLiteral("KELVORA_SYNC_APPEND"), QString::number(append));
        auto child = test::startChildTest(QStringLiteral("SyncCrashChild.AppendsAndRunsARound"), extra);
        // The process id that the tests kill is valid only once the child has started.
        EXPECT_TRUE(child->waitForStarted());
        return child;
    }

    // A round of our own after the kills; then the service holds the whole log, once each,
    // and the log every verdict.
    void expectRecovered()
    {
        auto db = resultOf(openAppDatabase(path(), keys));
        EntryLog log(*db);
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        OfflineApi api(fake.baseUrl(), manager, &test::syncToken);
        SyncRunner runner(api, log, *db, EntryLog::systemSeconds);
        EXPECT_TRUE(resultOf(runner.run(false)));
        test::expectServerHolds(fake, log, own);
        EXPECT_EQ(log.counts().unsent, 0);
        resultOf(db->close());
    }

    test::TempDatabase file;
    test::InMemoryKeyStore keys;
    test::FakeOfflineApi fake;
    std::string own;
};

TEST_F(SyncCrash, AChildKilledBetweenTheServersAnswerAndTheStoreLosesNothing)
{
    std::atomic<qint64> pid = 0;
    std::atomic<int> uploads = 0;
    // The service has taken the second batch and made its answer; the client dies before it
    // can store it.
    fake.setOnAnswered([&](const test::RecordedRequest &request, int status) {
        // Only successful uploads are counted, because the && chain stops before the increment for
        // other requests.
        if (request.route == "/entries" && status == 200 && ++uploads == 2)
            ::kill(pid_t(pid.load()), SIGKILL);
    });
    const auto child = startChild(450);
    pid = child->processId();
    ASSERT_TRUE(child->waitForFinished(60000));
    // The handler refers to locals of this test, while the fake outlives them, so it is removed
    // before the recovery round.
    fake.setOnAnswered(nullptr);
    ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << child->readAll().toStdString();
    // Two answered uploads brought the service to 400 of the 450 entries, 200 in each.
    EXPECT_EQ(fake.chain(own).lastSeq(), 400);
    {
        auto db = resultOf(openAppDatabase(path(), keys));
        EntryLog log(*db);
        // Only the first answer was stored: 450 - 200 = 250 entries still count as unsent, though
        // the service already holds 200 of those.
        EXPECT_EQ(log.counts().unsent, 250);
        resultOf(db->close());
    }
    expectRecovered();
}

TEST_F(SyncCrash, ChildrenKilledAtRandomPointsOfRoundsLoseNothing)
{
    std::mt19937 random(std::random_device {}());
    QElapsedTimer elapsed;
    elapsed.start();
    int kills = 0;
    for (int attempt = 0; attempt < 30 && elapsed.elapsed() < 120000; ++attempt) {
        SCOPED_TRACE(attempt);
        // The wait below counts requests, so those of earlier attempts must not be included.
        fake.clearRequests();
        // Zero is allowed: such a child only has what earlier kills left unsent.
        const auto child = startChild(std::uniform_int_distribution(0, 260)(random));
        const std::size_t requestsBeforeKill = std::uniform_int_distribution(0, 4)(random);
        // Waiting in 1 ms steps also lets QProcess notice a child that exits before reaching the
        // chosen number of requests.
        while (fake.requests().size() < requestsBeforeKill && child->state() == QProcess::Running)
            child->waitForFinished(1);
        // A further delay of up to 5 ms spreads the kills over points between requests as well.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 5000)(random)));
        if (child->state() == QProcess::Running) {
            ::kill(pid_t(child->processId()), SIGKILL);
            ++kills;
        }
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended.
        ASSERT_TRUE(child->state() == QProcess::NotRunning || child->waitForFinished(60000));
        // A child that got through its round before the kill must have passed its own checks.
        if (child->exitStatus() == QProcess::NormalExit) {
            ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
        }
    }
    // Children may finish before they are killed, so this makes sure that enough rounds were
    // really cut short.
    EXPECT_GE(kills, 5);
    expectRecovered();
}

TEST(SyncCrashChild, AppendsAndRunsARound)
{
    // In an ordinary run of the whole binary there is no parent to supply the environment, so the
    // test skips itself.
    if (!test::runningAsChild())
        GTEST_SKIP() << "runs in its own process, started by the SyncCrash tests";
    test::InMemoryKeyStore keys(qEnvironmentVariable("KELVORA_SYNC_KEY").toStdString());
    auto db = resultOf(openAppDatabase(qEnvironmentVariable("KELVORA_SYNC_DATABASE"), keys));
    EntryLog log(*db);
    std::vector<EntryDraft> drafts;
    const int append = qEnvironmentVariableIntValue("KELVORA_SYNC_APPEND");
    // Numbering restarts at task 1.0 in every child, so payloads repeat across attempts.
    for (int i = 0; i < append; ++i)
        drafts.push_back(test::taskDraft(i));
    // The entries are in the log before the round starts, so the round has them to upload along
    // with any left by a killed child.
    resultOf(log.appendAll(std::move(drafts)));
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    OfflineApi api(qEnvironmentVariable("KELVORA_SYNC_URL").toStdString(), manager, &test::syncToken);
    SyncRunner runner(api, log, *db, EntryLog::systemSeconds);
    EXPECT_TRUE(resultOf(runner.run(false)));
    resultOf(db->close());
}

} // namespace
} // namespace kelvora
