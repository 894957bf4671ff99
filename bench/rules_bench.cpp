/*
 * Times two folds over a synthetic log against plain parsing of the same entries. draftNo turns an
 * index into a draft by arithmetic alone, bench::storedLog chains the drafts into a log, and logOf
 * keeps one log per size, so the three benchmarks read identical data on each run. package()
 * supplies the fixed document that both folds read beside the log. The package and the drafts take
 * their ids from the same taskNo, itemId and voyageIds, which keeps the log's references pointing
 * at things the package holds.
 */
#include "protocol/entry.h"
#include "signing/book_state.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "documents/package_view.h"
#include "stored_log.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The folds that every record-book screen runs on each change of the app's state, over logs of
// 1,000 and 10,000 entries, beside the floor: parsing the same entries' JSON once. A book of
// 300 tasks and 20 familiarisation items, three voyages; the log mixes task and familiarisation
// signatures, muster settings, voyage changes and entries of other kinds, as a long sea
// practice leaves it.

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kTasks = 300;
constexpr int kItems = 20;
// The order counts: package() makes index 2 the proposed voyage and the others applied, and
// draftNo picks a voyage by index modulo the size. bookLocalState asks for "voyage-star" by name,
// so that id has to stay in the list.
const std::vector<std::string> voyageIds = { "voyage-dawn", "voyage-star", "voyage-wind" };

// Splits the index into parts of 30 tasks, both numbers counted from 1: 0 gives "1.1", 30 gives
// "2.1" and the last index, 299, gives "10.30".
std::string taskNo(int i)
{
    return std::to_string(i / 30 + 1) + "." + std::to_string(i % 30 + 1);
}

std::string itemId(int i)
{
    return "F" + std::to_string(i + 1);
}

// Built on the first call and shared by reference afterwards, so both folds and both log sizes
// work on one document.
const PackageView &package()
{
    static const PackageView view = [] {
        Json tasks = Json::array();
        Json rows = Json::array();
        for (int i = 0; i < kTasks; ++i) {
            tasks.push_back({ { "no", taskNo(i) }, { "en", "Task " + taskNo(i) } });
            // Only even indexes get a stored row, so 150 of the 300 tasks are already passed in
            // the package and the other half can get a state only from the log.
            if (i % 2 == 0)
                rows.push_back({ { "task_no", taskNo(i) }, { "status", "passed" }, { "signer_name", "Jaan Mets" },
                                 { "day", "2024-03-01" }, { "sign_method", "offline_pin" } });
        }
        Json items = Json::array();
        Json familiarisation = Json::array();
        for (int i = 0; i < kItems; ++i) {
            items.push_back({ { "id", itemId(i) }, { "en", "Item" } });
            familiarisation.push_back({ { "item_id", itemId(i) }, { "status", "signed" }, { "day", "2024-02-01" },
                                        { "signer_name", "Jaan Mets" }, { "vessel_id", 501 } });
        }
        Json voyages = Json::array();
        // v / 2 gives 0, 0, 1, so the first two voyages share ship 501, the vessel of the
        // familiarisation rows above, and the third sails on 502. The month is v + 1 behind a
        // literal zero, which stays a valid date for up to nine voyages.
        for (std::size_t v = 0; v < voyageIds.size(); ++v) {
            voyages.push_back({ { "uuid", voyageIds[v] },
                                { "status", v == 2 ? "proposed" : "applied" },
                                { "ship", { { "id", 501 + std::int64_t(v / 2) }, { "name", "Kelvora" }, { "imo", "9300001" } } },
                                { "sign_on", "2024-0" + std::to_string(v + 1) + "-01" },
                                { "book", "deck" },
                                { "practice", 1 },
                                { "officers",
                                  { { { "name", "Jaan Mets" }, { "user_id", 77 }, { "officer_uuid", "officer-mets" } } } } });
        }
        Json document = {
            { "books",
              { { "deck",
                  { { "structure", { { "version", "5" }, { "parts", Json::array() } } },
                    { "familiarisation", { { "sections", { { { "id", 1 }, { "items", items } } } }, { "muster", Json::object() } } } } } } },
            { "book_state", { { "deck", { { "tasks", rows }, { "familiarisation", familiarisation }, { "muster", Json::array() } } } } },
            { "voyages", voyages },
        };
        return PackageView(std::move(document));
    }();
    return view;
}

// The same index gives the same draft, with no random source, so results from separate runs
// compare. Index 13, for example, becomes a familiarisation.sign of F14 and F17 on "voyage-star",
// dated 2024-05-13.
EntryDraft draftNo(int i)
{
    // Three voyages against a cycle of ten kinds: the two lengths share no factor, so over 30
    // entries each kind meets each voyage.
    const std::string &voyage = voyageIds[std::size_t(i) % voyageIds.size()];
    // Months run from 1 to 9 and days from 10 to 19, so the text is a valid date for every index.
    // Dates do not rise with the index: 8 gives 2024-09-18 and 9 gives 2024-01-19.
    const std::string day = "2024-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10);
    const Json signer = { { "user", 77 }, { "method", "offline_pin" } };
    // The last digit of the index sets the mix: in ten entries three sign tasks, two save book
    // rows and the other five kinds come once each.
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
        // The three offsets differ by less than kTasks, so a draft never names a task twice, and
        // the modulo wraps at the end of the book: 290 signs "10.21", "10.28" and "1.4".
        return { "task.sign", voyage, day, signer,
                 { { "book", "deck" },
                   { "task_nos", { taskNo(i % kTasks), taskNo((i + 7) % kTasks), taskNo((i + 13) % kTasks) } },
                   { "remark", "Satisfactory" },
                   { "override_reason", "" } },
                 "5" };
    case 3:
        // Only indexes ending in 3 arrive here, so i % kItems is 3 or 13 and the log signs just
        // F4, F7, F14 and F17, over and over. The remaining items have their state from the
        // package alone.
        return { "familiarisation.sign", voyage, day, signer,
                 { { "book", "deck" }, { "item_ids", { itemId(i % kItems), itemId((i + 3) % kItems) } } }, "5" };
    case 4:
        return { "muster.set", voyage, day, signer,
                 { { "book", "deck" }, { "boat_station", "2" }, { "fire_station", "B" } }, "5" };
    case 5:
        return { "voyage.update", voyage, std::nullopt, nullptr,
                 { { "voyage_uuid", voyage }, { "fields", { { "ship_name", "Kelvora " + std::to_string(i) } } } }, "5" };
    case 6:
        return { "voyage.confirm", voyage, day, signer,
                 { { "voyage_uuid", voyage }, { "corrections", { { "sign_on", "2024-01-02" } } } }, "5" };
    case 7:
        return { "officer.register", voyage, std::nullopt, nullptr,
                 { { "officer_uuid", "officer-" + std::to_string(i) }, { "name", "Officer " + std::to_string(i) } }, "5" };
    default:
        return { "bookrow.save", voyage, day, nullptr,
                 { { "book", "deck" }, { "kind", "steering" }, { "row", "row-" + std::to_string(i) },
                   { "fields", { { "day", day }, { "hours", 2 } } } },
                 "5" };
    }
}

// Keeps each log for the life of the process, since the library may call a benchmark function
// several times while it settles the iteration count, and chaining 10,000 entries again each time
// would be slow.
const bench::StoredLog &logOf(int count)
{
    static std::map<int, bench::StoredLog> logs;
    auto found = logs.find(count);
    if (found == logs.end())
        found = logs.emplace(count, bench::storedLog(count, draftNo)).first;
    // A std::map does not move its elements on insertion, so a reference handed out for 1,000
    // entries stays good when the log of 10,000 is added.
    return found->second;
}

void parseEntriesOnce(benchmark::State &state)
{
    bench::parseEachOnce(state, logOf(int(state.range(0))));
}

// What the book screen asks: every task, every item and the muster on the active voyage.
void bookLocalState(benchmark::State &state)
{
    const bench::StoredLog &log = logOf(int(state.range(0)));
    for (auto _ : state) {
        // Constructed inside the loop, so an iteration pays for the fold over the log as well as
        // for the 321 lookups: 300 tasks, 20 items and one muster.
        const BookLocalState book(package(), log.entries, "deck");
        for (int i = 0; i < kTasks; ++i)
            benchmark::DoNotOptimize(book.task(taskNo(i)));
        for (int i = 0; i < kItems; ++i)
            benchmark::DoNotOptimize(book.item(itemId(i), "voyage-star"));
        benchmark::DoNotOptimize(book.muster("voyage-star"));
    }
    // Counts log entries, not lookups, so the rate reads as entries per second and compares
    // directly with the parsing floor.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void voyagesFold(benchmark::State &state)
{
    const bench::StoredLog &log = logOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(voyages(package(), log.entries));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each Arg reaches the function as state.range(0), the number of entries that logOf builds.
BENCHMARK(parseEntriesOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(bookLocalState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(voyagesFold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
