/*
 * Sets the cost of EntryLog against bare SQL for appending and for reading. An OpenLog gives each
 * benchmark a fresh database in a temporary directory, and the raw variants use that database's
 * own connection. The append benchmarks run through timeRounds, which empties the table between
 * rounds so that a round never starts on a longer table than the one before. The read benchmarks
 * fill the log first and then read it whole in each iteration.
 */
#include "protocol/canonical_json.h"
#include "protocol/entry.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "db/sqlite.h"
#include "typical_draft.h"
#include "memory_keys.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Appending through the log (chain tail, hash, shape check, canonical text, one keep each)
// beside the same INSERT through the SQLite layer with the rows made beforehand; and reading a
// log of 10,000 entries back beside reading the same columns without decoding the JSON. Both
// sides run on the same encrypted file with the application's settings (WAL, full sync).

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using bench::typicalDraft;

// kLogSize must stay a multiple of kAppends, because fillLog adds whole batches and would
// otherwise store more than the read benchmarks count.
constexpr int kAppends = 1000;
constexpr int kLogSize = 10000;

// The seven placeholders are bound by position in insertRaw, so a change to the column order must
// be made there too.
constexpr std::string_view kInsert
    = R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at") )"
      R"(VALUES (?, ?, ?, ?, ?, ?, ?);)";
// rawReadAll reads these columns by index, from 0 for id to 11 for reasons, so their order is part
// of its code.
constexpr std::string_view kSelectAll = R"(SELECT "id", "device_uuid", "seq", "uuid", "kind", "json", "hash", )"
                                        R"("created_at", "acked", "conflict", "result", "reasons" )"
                                        R"(FROM "entries" ORDER BY "id" ASC;)";

using bench::MemoryKeys;

// The log is built on *db and so is declared after it and destroyed before it. The directory comes
// first, so its files are removed last, after the destructor has closed the database.
struct OpenLog
{
    OpenLog()
    {
        db = QCoro::waitFor(openAppDatabase(dir.filePath(QStringLiteral("kelvora.db")), keys));
        log = std::make_unique<EntryLog>(*db);
    }
    ~OpenLog() { QCoro::waitFor(db->close()); }

    void empty() { db->connection().exec(R"(DELETE FROM "entries";)"); }

    QTemporaryDir dir;
    MemoryKeys keys;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<EntryLog> log;
};

// The rows the log would write, hashed and written out before the clock starts.
struct RawRow
{
    std::string uuid;
    std::string json;
    std::string hash;
};

// Chains the rows from the genesis hash with seq counting from 1, so row i must be inserted with
// seq i + 1, as both raw benchmarks do.
std::vector<RawRow> rawRows(int count)
{
    std::vector<RawRow> rows;
    std::string previous = genesisHash();
    for (int i = 0; i < count; ++i) {
        Json entry = buildEntry({ .device = "6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b",
                                  .deviceTime = 1700000000,
                                  .draft = typicalDraft(),
                                  .prevHash = previous,
                                  .seq = i + 1,
                                  .uuid = EntryLog::randomId() });
        previous = entry.at("hash").get<std::string>();
        // By now previous holds this entry's own hash, which is stored with the row and also
        // becomes the next entry's prevHash.
        rows.push_back({ entry.at("uuid").get<std::string>(), canonicalString(entry), previous });
    }
    return rows;
}

// Opens no transaction itself; the caller decides whether one commit covers one row or the whole
// round.
void insertRaw(sql::Database &connection, const RawRow &row, std::int64_t seq)
{
    connection.prepare(kInsert)
        .bindAll(std::string_view("6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b"), seq, row.uuid, std::string_view("task.sign"),
                 row.json, row.hash, std::int64_t(1700000000))
        .run();
}

// Times one round of kAppends entries per iteration, emptying the log between rounds.
template<typename Round> void timeRounds(benchmark::State &state, OpenLog &open, Round round)
{
    // The table must be empty when a round starts: the raw rounds insert the same prepared rows
    // again, with the same seq and uuid values. The deletion is kept out of the timing.
    for (auto _ : state) {
        round();
        state.PauseTiming();
        open.empty();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}

void appendOneByOne(benchmark::State &state)
{
    OpenLog open;
    const EntryDraft draft = typicalDraft();
    timeRounds(state, open, [&] {
        // Waiting for one append before starting the next keeps the entries from being grouped.
        for (int i = 0; i < kAppends; ++i)
            benchmark::DoNotOptimize(QCoro::waitFor(open.log->append(draft)));
    });
}

void rawInsertOneByOne(benchmark::State &state)
{
    OpenLog open;
    const std::vector<RawRow> rows = rawRows(kAppends);
    sql::Database &connection = open.db->connection();
    timeRounds(state, open, [&] {
        for (int i = 0; i < kAppends; ++i) {
            // IMMEDIATE takes the write lock at the start instead of at the first insert. A
            // transaction per row means 1,000 commits in a round, the counterpart of appending one
            // by one.
            connection.exec("BEGIN IMMEDIATE;");
            insertRaw(connection, rows[std::size_t(i)], i + 1);
            connection.exec("COMMIT;");
        }
    });
}

void appendAllAtOnce(benchmark::State &state)
{
    OpenLog open;
    const std::vector<EntryDraft> drafts(kAppends, typicalDraft());
    timeRounds(state, open, [&] { benchmark::DoNotOptimize(QCoro::waitFor(open.log->appendAll(drafts))); });
}

void rawInsertAllAtOnce(benchmark::State &state)
{
    OpenLog open;
    const std::vector<RawRow> rows = rawRows(kAppends);
    sql::Database &connection = open.db->connection();
    timeRounds(state, open, [&] {
        // One commit covers all 1,000 rows, though the statement is still prepared anew for each
        // of them.
        connection.exec("BEGIN IMMEDIATE;");
        for (int i = 0; i < kAppends; ++i)
            insertRaw(connection, rows[std::size_t(i)], i + 1);
        connection.exec("COMMIT;");
    });
}

// Ten batches of 1,000 give the 10,000 entries; both read benchmarks call this before their timed
// loop.
void fillLog(OpenLog &open)
{
    const std::vector<EntryDraft> drafts(kAppends, typicalDraft());
    for (int stored = 0; stored < kLogSize; stored += kAppends)
        QCoro::waitFor(open.log->appendAll(drafts));
}

void readAll(benchmark::State &state)
{
    OpenLog open;
    fillLog(open);
    for (auto _ : state)
        benchmark::DoNotOptimize(open.log->all());
    state.SetItemsProcessed(state.iterations() * kLogSize);
}

// The strings are owned copies, so the floor includes copying the text out of SQLite but leaves
// the JSON unparsed.
struct RawEntry
{
    std::int64_t id, seq, createdAt, acked, conflict;
    std::string deviceUuid, uuid, kind, json, hash;
    std::optional<std::string> result, reasons;
};

void rawReadAll(benchmark::State &state)
{
    OpenLog open;
    fillLog(open);
    for (auto _ : state) {
        std::vector<RawEntry> entries;
        sql::Statement statement = open.db->connection().prepare(kSelectAll);
        while (statement.step()) {
            // The values follow the member order of RawEntry, integers first, which is why the
            // column indexes jump. Result and reasons are tested for NULL first, so that a missing
            // value stays distinct from an empty text.
            entries.push_back({ statement.int64(0), statement.int64(2), statement.int64(7), statement.int64(8),
                                statement.int64(9), statement.text(1), statement.text(3), statement.text(4),
                                statement.text(5), statement.text(6),
                                statement.isNull(10) ? std::nullopt : std::optional(statement.text(10)),
                                statement.isNull(11) ? std::nullopt : std::optional(statement.text(11)) });
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * kLogSize);
}

// Registered in pairs, log first and raw floor second, in the same unit so that neighbouring
// results compare directly.
BENCHMARK(appendOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(rawInsertOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(appendAllAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(rawInsertAllAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(readAll)->Unit(benchmark::kMillisecond);
BENCHMARK(rawReadAll)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
