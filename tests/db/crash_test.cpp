/*
 * Kills a writing process again and again and checks that the database keeps each commit that was
 * announced and shows no partial transaction. The parent test makes the database and its key, then
 * starts the CrashChild test of this same program and passes path, key and round number through
 * the environment. The child prints a line after each commit; the parent counts these lines, kills
 * the child at a random moment, reopens the file and compares the rows with the announced tags.
 * The tags pile up over the rounds, so later rounds check earlier data again.
 */
#include "db/app_database.h"

#include "db/open_database.h"
#include "support/child_test.h"
#include "support/in_memory_key_store.h"
#include "support/task_result.h"
#include "support/temp_database.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace kelvora {
namespace {

using test::resultOf;

// Each transaction writes this many rows under one tag, so a torn transaction shows as a tag
// with fewer rows.
constexpr int rowsPerTransaction = 20;
// An upper limit; the loop also ends after two minutes or at the first failure.
constexpr int rounds = 30;
// An array and not a pointer, so sizeof gives its length with the closing zero: 11 here, and
// taking off 1 skips exactly the 10 characters of the mark.
constexpr char committedMark[] = "committed ";

std::map<std::string, int> rowsPerTag(AppDatabase &db)
{
    std::map<std::string, int> counts;
    sql::Statement rows = db.connection().prepare(R"(SELECT "key" FROM "meta" WHERE "key" LIKE ?;)");
    rows.bind(1, "crash:%");
    while (rows.step()) {
        const std::string key = rows.text(0);
        // Cuts off the row number after the last colon: "crash:3:17:5" counts for the tag
        // "crash:3:17".
        ++counts[key.substr(0, key.rfind(':'))];
    }
    return counts;
}

// A child writes transactions until it is killed; after every kill the database must open and
// hold every transaction the child saw committed, and no part of any other.
TEST(Crash, KilledWriterLeavesOnlyWholeTransactions)
{
    test::TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    test::InMemoryKeyStore keys;
    // Makes the file and stores the key before the first child starts, so keys.stored is set when
    // it is read below.
    resultOf(resultOf(openAppDatabase(path, keys))->close());

    std::mt19937 random(std::random_device {}());
    std::set<std::string> committed;
    QElapsedTimer elapsed;
    elapsed.start();
    int round = 0;
    for (; round < rounds && elapsed.elapsed() < 120000; ++round) {
        SCOPED_TRACE(round);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KELVORA_CRASH_DATABASE"), path);
        extra.insert(QStringLiteral("KELVORA_CRASH_KEY"), QString::fromStdString(*keys.stored));
        extra.insert(QStringLiteral("KELVORA_CRASH_ROUND"), QString::number(round));
        const auto child = test::startChildTest(QStringLiteral("CrashChild.WritesUntilKilled"), extra);
        ASSERT_TRUE(child->waitForStarted());

        const int commitsBeforeKill = std::uniform_int_distribution(1, 8)(random);
        int seen = 0;
        QString output;
        while (seen < commitsBeforeKill && child->state() == QProcess::Running) {
            // Lines already buffered must be used up first, because waitForReadyRead waits for new
            // data and would not report them.
            if (!child->canReadLine() && !child->waitForReadyRead(30000))
                break;
            while (child->canReadLine()) {
                const QString line = QString::fromUtf8(child->readLine());
                output += line;
                if (line.startsWith(QLatin1String(committedMark))) {
                    committed.insert(line.mid(int(sizeof committedMark) - 1).trimmed().toStdString());
                    ++seen;
                }
            }
        }
        // One read may bring more lines than asked for.
        ASSERT_GE(seen, commitsBeforeKill) << output.toStdString();
        // A random pause of up to 3 ms lets the kill fall at different points of a transaction.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 3000)(random)));
        ::kill(pid_t(child->processId()), SIGKILL);
        ASSERT_TRUE(child->waitForFinished(30000));
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
        // Lines printed between the last read and the kill also stand for finished commits, so
        // they have to be checked too.
        for (const QByteArray &line : child->readAll().split('\n')) {
            if (line.startsWith(committedMark))
                committed.insert(line.mid(int(sizeof committedMark) - 1).trimmed().toStdString());
        }

        auto db = resultOf(openAppDatabase(path, keys));
        const std::map<std::string, int> counts = rowsPerTag(*db);
        for (const auto &[tag, count] : counts)
            EXPECT_EQ(count, rowsPerTransaction) << "transaction " << tag;
        // Checked in this direction only: a child may be killed after a commit but before printing
        // it, so a whole transaction without a line is fine.
        for (const std::string &tag : committed)
            EXPECT_TRUE(counts.contains(tag)) << "committed transaction " << tag << " is gone";
        resultOf(db->close());
        if (HasFailure())
            break;
    }
    // On a slow machine the time limit may end the loop early; fewer than 5 rounds would prove too
    // little.
    EXPECT_GE(round, 5);
}

TEST(CrashChild, WritesUntilKilled)
{
    if (!test::runningAsChild())
        GTEST_SKIP() << "runs in its own process, started by Crash.KilledWriterLeavesOnlyWholeTransactions";
    // The parent's key store lives in the parent's memory, so the child builds its own from the
    // key it was passed.
    test::InMemoryKeyStore keys(qEnvironmentVariable("KELVORA_CRASH_KEY").toStdString());
    auto db = resultOf(openAppDatabase(qEnvironmentVariable("KELVORA_CRASH_DATABASE"), keys));
    const std::string round = qEnvironmentVariable("KELVORA_CRASH_ROUND").toStdString();
    // 20 rows of 2 KiB make about 40 KiB for each transaction, which spreads it over many pages
    // and gives the kill something to tear.
    const std::string filler(2048, 'f');
    // Killed long before the end; the bound only keeps a lost child from writing for ever.
    for (int transaction = 0; transaction < 100000; ++transaction) {
        const std::string tag = "crash:" + round + ":" + std::to_string(transaction);
        resultOf(db->keep([&](bool) {
            for (int row = 0; row < rowsPerTransaction; ++row)
                db->setMetaNested(tag + ":" + std::to_string(row), filler);
        }));
        // Must come after resultOf has returned, since the parent takes this line as proof of the
        // commit.
        std::printf("%s%s\n", committedMark, tag.c_str());
        // Output to a pipe is buffered in blocks, so without the flush the parent would wait for
        // lines still held in the child.
        std::fflush(stdout);
    }
}

} // namespace
} // namespace kelvora
