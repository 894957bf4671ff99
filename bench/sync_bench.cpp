/*
 * Measures sending one stored log to a local fake service in two ways: through SyncRunner and
 * through direct upload calls. Setup opens a real database, appends the entries once and keeps a
 * copy of their JSON for the direct way. Before each iteration fresh() replaces the service and
 * clears the sending marks, with the clock paused. Both benchmarks then check that all entries
 * arrived, so a partial round cannot pass as a fast one.
 */
#include "api/offline_api.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "db/sqlite.h"
#include "support/fake_offline_api.h"
#include "sync/sync_runner.h"
#include "typical_draft.h"
#include "memory_keys.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A whole sync round of 10,000 typical entries (device state, fast acknowledgement, 50 batches
// measured and stored one transaction each, the package, the summary) beside the bare upload of
// the same 50 batches through OfflineApi::upload. Each iteration starts from a fresh loopback
// fake that holds nothing, so both sides make the service take the whole chain.

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kEntries = 10000;
// Used by the bare upload only: 10,000 / 200 gives its 50 batches. It has to match the batches the
// runner sends for the comparison to hold.
constexpr std::size_t kBatch = 200;

using bench::MemoryKeys;

// The same text that fresh() signs in at the fake; the two have to agree.
QCoro::Task<std::optional<std::string>> token()
{
    co_return "bench-token";
}

// Members are destroyed in reverse order, so the runner goes before the log, database and API it
// was given, and the temporary directory goes last, after the database inside it.
struct Setup
{
    // Each step needs the one before: the log works on the open database, and the entries can be
    // copied only after appendAll has stored them. The API has no working base URL yet, so fresh()
    // must run before anything is sent.
    Setup()
    {
        // Keeps a proxy configured on the machine out of the loopback traffic.
        manager.setProxy(QNetworkProxy::NoProxy);
        db = QCoro::waitFor(openAppDatabase(dir.filePath(QStringLiteral("kelvora.db")), keys));
        log = std::make_unique<EntryLog>(*db);
        own = QCoro::waitFor(db->ensureDeviceUuid());
        std::vector<EntryDraft> drafts(kEntries, bench::typicalDraft());
        QCoro::waitFor(log->appendAll(std::move(drafts)));
        for (const StoredEntry &entry : log->all())
            entries.push_back(*entry.json);
        runner = std::make_unique<SyncRunner>(api, *log, *db, EntryLog::systemSeconds);
    }

    // Stops the runner's content work before the database closes, while both objects still exist.
    ~Setup()
    {
        runner->content().stop();
        QCoro::waitFor(db->close());
    }

    // A service that holds nothing, and a log that has sent nothing.
    void fresh()
    {
        fake = std::make_unique<test::FakeOfflineApi>();
        fake->signIn("bench-token", own);
        api.setBaseUrl(fake->baseUrl());
        // Has no WHERE clause, so every entry counts as unsent again. Without it, the second
        // iteration would find the entries of the first already acknowledged and send nothing.
        db->connection().exec(
            R"(UPDATE "entries" SET "acked" = 0, "conflict" = 0, "result" = NULL, "reasons" = NULL;)");
    }

    QTemporaryDir dir;
    MemoryKeys keys;
    QNetworkAccessManager manager;
    std::unique_ptr<test::FakeOfflineApi> fake;
    // Takes `manager` by name, so it has to be declared after it.
    OfflineApi api { "http://127.0.0.1:9", manager, &token };
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<EntryLog> log;
    std::unique_ptr<SyncRunner> runner;
    std::string own;
    std::vector<Json> entries;
};

void syncRoundOf10000Entries(benchmark::State &state)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.fresh();
        state.ResumeTiming();
        const std::optional<SyncSummary> summary = QCoro::waitFor(setup.runner->run(false));
        // An empty summary counts as a failure, as does any number sent other than 10,000.
        if (!summary || summary->sent != kEntries)
            state.SkipWithError("the round did not send every entry");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void bareUploadOfTheSameBatches(benchmark::State &state)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.fresh();
        state.ResumeTiming();
        std::size_t acked = 0;
        for (std::size_t start = 0; start < setup.entries.size(); start += kBatch) {
            // The last batch ends at the size of the list, so a count that is no multiple of
            // kBatch would still be sent whole.
            const std::size_t end = std::min(start + kBatch, setup.entries.size());
            std::vector<Json> batch(setup.entries.begin() + std::ptrdiff_t(start),
                                    setup.entries.begin() + std::ptrdiff_t(end));
            // The batch is a copy because upload consumes it and the next iteration needs the
            // entries again. The last argument is true for the final batch only, here the one from
            // 9,800 to 10,000.
            acked
                += QCoro::waitFor(setup.api.upload(std::move(batch), false, end == setup.entries.size())).acked.size();
        }
        if (acked != std::size_t(kEntries))
            state.SkipWithError("the fake did not acknowledge every entry");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// A fixed count of five, instead of letting the library search for one, keeps the number of long
// rounds and untimed resets small.
BENCHMARK(syncRoundOf10000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bareUploadOfTheSameBatches)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kelvora
