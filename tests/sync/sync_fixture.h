/*
 * Sets up signed-in sync tests that run the log and the runner against a fake service over
 * loopback, and checks that both sides end up equal. The constructor gets the device id from the
 * database, registers it with the fake together with the token that syncToken hands out, and only
 * then builds the client and runner. Tests append drafts to the log, run a round, then compare the
 * log with the fake's chain. The clock is a plain field read through lambdas, so a test can move
 * time by assigning it.
 */
#pragma once

#include "api/offline_api.h"
#include "protocol/canonical_json.h"
#include "protocol/entry.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "support/fake_offline_api.h"
#include "support/task_result.h"
#include "support/test_app_database.h"
#include "sync/sync_runner.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

using namespace std::chrono_literals;

inline QCoro::Task<std::optional<std::string>> syncToken()
{
    co_return "token-1";
}

// taskDraft(7) names task "1.7"; a filler adds a note that makes the entry larger.
inline EntryDraft taskDraft(int task, std::string filler = {})
{
    nlohmann::ordered_json payload = { { "book", "deck" }, { "task", "1." + std::to_string(task) } };
    if (!filler.empty())
        payload["note"] = std::move(filler);
    return { .kind = "task.done", .day = "2024-05-01", .payload = std::move(payload), .bookVersion = "3" };
}

// The server holds each of the device's logged entries once, in chain order, as the very
// bytes that were hashed, and the log holds each of the server's verdicts.
inline void expectServerHolds(const FakeOfflineApi &fake, EntryLog &log, const std::string &device)
{
    const FakeChain chain = fake.chain(device);
    std::vector<StoredEntry> local;
    for (StoredEntry &entry : log.all()) {
        if (entry.deviceUuid == device)
            local.push_back(std::move(entry));
    }
    // This must stop the check on a mismatch, because the loop indexes the chain by the local
    // position.
    ASSERT_EQ(chain.entries.size(), local.size());
    // Each hash covers the one before it, starting from genesisHash(), so a missing, swapped or
    // altered entry fails here even if its neighbours match.
    std::string previous = genesisHash();
    for (std::size_t i = 0; i < local.size(); ++i) {
        SCOPED_TRACE(local[i].uuid);
        EXPECT_EQ(canonicalString(chain.entries[i]), canonicalString(*local[i].json));
        EXPECT_EQ(entryHash(previous, chain.entries[i]), local[i].hash);
        previous = local[i].hash;
        EXPECT_TRUE(local[i].acked);
        EXPECT_FALSE(local[i].conflict);
        const auto verdict = chain.verdicts.find(local[i].uuid);
        ASSERT_NE(verdict, chain.verdicts.end());
        EXPECT_EQ(local[i].result, verdict->second.result);
        EXPECT_EQ(nlohmann::ordered_json(local[i].reasons), verdict->second.reasons);
    }
}

// A real database file, the log and the runner against the fake web service on loopback,
// signed in on this device's id.
class SyncTest : public ::testing::Test
{
protected:
    SyncTest()
    {
        manager.setProxy(QNetworkProxy::NoProxy);
        own = resultOf(db->ensureDeviceUuid());
        fake.signIn("token-1", own);
        fake.setPackage({ { "books", nlohmann::ordered_json::object() } });
        useTimeLimit(10s);
    }

    // Content work is stopped and then waited for while the members it may use still exist.
    ~SyncTest() override
    {
        runner->content().stop();
        resultOf(runner->content().idle());
    }

    // A new client and runner whose requests give up after `limit`.
    void useTimeLimit(std::chrono::milliseconds limit)
    {
        // The old runner goes first, since it was built on a reference to the client replaced on
        // the next line.
        runner.reset();
        api = std::make_unique<OfflineApi>(fake.baseUrl(), manager, &syncToken, limit, limit);
        runner = std::make_unique<SyncRunner>(*api, log, *db, [this] { return now; });
    }

    std::vector<nlohmann::ordered_json> append(int count, const std::string &filler = {})
    {
        std::vector<EntryDraft> drafts;
        // The counter carries on between calls: append(2) then append(1) gives tasks 1.1, 1.2 and
        // 1.3.
        for (int i = 0; i < count; ++i)
            drafts.push_back(taskDraft(++tasks, filler));
        return resultOf(log.appendAll(std::move(drafts)));
    }

    std::optional<SyncSummary> round(bool content = false) { return resultOf(runner->run(content)); }

    // How many entries each upload carried, in order.
    std::vector<std::size_t> uploadSizes() const
    {
        std::vector<std::size_t> sizes;
        for (const RecordedRequest &request : fake.requestsTo("POST", "/entries"))
            sizes.push_back(nlohmann::ordered_json::parse(request.body).at("entries").size());
        return sizes;
    }

    void expectServerHoldsLog(const std::string &device) { expectServerHolds(fake, log, device); }

    // Members are destroyed in reverse order, so the runner goes before the client, log, database
    // and fake it works with.
    FakeOfflineApi fake;
    TestAppDatabase db;
    std::int64_t now = 1714550400;
    EntryLog log { *db, [this] { return now; } };
    QNetworkAccessManager manager;
    std::unique_ptr<OfflineApi> api;
    std::unique_ptr<SyncRunner> runner;
    std::string own;
    int tasks = 0;
};

} // namespace kelvora::test
