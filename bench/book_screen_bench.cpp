#include "signing/book_state.h"
#include "signing/readiness.h"
#include "stored_log.h"
#include "ui/book/book_model.h"
#include "ui/book/book_screen.h"
#include "l10n/app_localizations.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kEntries = 10000;

std::string taskNo(int i)
{
    return std::to_string(i / 500 + 1) + "." + std::to_string(i / 100 % 5 + 1) + "." + std::to_string(i / 20 % 5 + 1)
        + "." + std::to_string(i / 5 % 4 + 1) + "." + std::to_string(i % 5 + 1);
}

// 4 parts x 5 functions x 5 competences x 4 groups x 5 tasks = 2,000 tasks, a server row for
// every other task, two familiarisation sections of 20 items and one voyage.
const PackageView &package()
{
    static const PackageView view = [] {
        Json parts = Json::array();
        Json rows = Json::array();
        int count = 0;
        for (int p = 1; p <= 4; ++p) {
            Json functions = Json::array();
            for (int f = 1; f <= 5; ++f) {
                Json competences = Json::array();
                for (int c = 1; c <= 5; ++c) {
                    Json groups = Json::array();
                    for (int g = 1; g <= 4; ++g) {
                        Json tasks = Json::array();
                        for (int t = 1; t <= 5; ++t, ++count) {
                            const std::string no = taskNo(count);
                            tasks.push_back({ { "no", no }, { "et", "Ülesanne " + no }, { "en", "Task " + no },
                                              { "level", "compulsory" } });
                            if (count % 2 == 0)
                                rows.push_back({ { "task_no", no }, { "status", "passed" }, { "signer_name", "Jaan Mets" },
                                                 { "day", "2024-05-02" }, { "sign_method", "pin" } });
                        }
                        groups.push_back({ { "no", std::to_string(g) }, { "en", "Group" }, { "tasks", tasks } });
                    }
                    competences.push_back({ { "no", std::to_string(c) }, { "en", "Competence" }, { "groups", groups } });
                }
                functions.push_back({ { "section", f }, { "en", "Function" }, { "competences", competences } });
            }
            parts.push_back({ { "title_en", "Part" }, { "functions", functions } });
        }
        Json sections = Json::array();
        for (int s = 1; s <= 2; ++s) {
            Json items = Json::array();
            for (int i = 1; i <= 20; ++i)
                items.push_back({ { "id", "F" + std::to_string(s * 100 + i) }, { "en", "Item" } });
            sections.push_back({ { "id", s }, { "en", "Section" }, { "items", items } });
        }
        Json package;
        package["cadet"] = { { "book", "deck" } };
        Json &deck = package["books"]["deck"];
        deck["structure"] = { { "version", "5" }, { "title_en", "Deck record book" }, { "parts", parts } };
        deck["familiarisation"] = { { "sections", sections }, { "muster", Json::object() } };
        package["book_state"]["deck"]["tasks"] = rows;
        package["voyages"] = Json::parse(R"([{"uuid": "voyage-star", "status": "applied", "ship": {"id": 501},
            "sign_on": "2024-01-01", "sign_off_planned": "2024-12-31", "book": "deck", "officers": []}])");
        return PackageView(std::move(package));
    }();
    return view;
}

EntryDraft draftNo(int i)
{
    const Json signer = { { "user", 77 }, { "method", "offline_pin" } };
    const std::string day = "2024-05-" + std::to_string(10 + i % 18);
    switch (i % 4) {
    case 0:
        return { "task.sign", "voyage-star", day, signer,
                 { { "book", "deck" }, { "task_nos", { taskNo(i % 2000) } }, { "remark", "" }, { "override_reason", "" } },
                 "5" };
    case 1:
        return { "task.done", "voyage-star", day, nullptr,
                 { { "book", "deck" }, { "task", taskNo((i * 7) % 2000) }, { "done", true } }, "5" };
    case 2:
        return { "familiarisation.sign", "voyage-star", day, signer,
                 { { "book", "deck" }, { "item_ids", { "F" + std::to_string(101 + i % 20) } } }, "5" };
    default:
        return { "bookrow.save", "voyage-star", day, nullptr,
                 { { "book", "deck" }, { "kind", "steering" }, { "row", "row-" + std::to_string(i) },
                   { "fields", { { "day", day }, { "hours", 2 } } } },
                 "5" };
    }
}

const bench::StoredLog &log()
{
    static const bench::StoredLog stored = bench::storedLog(kEntries, draftNo);
    return stored;
}

// The floor: the folds an update needs, done bare: one local state, one readiness, and both
// asked about every task.
void bookFoldsAlone(benchmark::State &state)
{
    const std::vector<StoredEntry> &entries = log().entries;
    for (auto _ : state) {
        const BookLocalState local(package(), entries, "deck");
        const TaskReadiness readiness(package(), std::nullopt, entries, {}, "deck");
        for (int i = 0; i < 2000; ++i) {
            benchmark::DoNotOptimize(local.task(taskNo(i)));
            benchmark::DoNotOptimize(readiness.of(taskNo(i)));
        }
    }
}

// The book screen's update: the derivation of the snapshot (the folds, the voyages and the lock,
// the tree), then every task row as a fully open tree shows it.
void bookScreenUpdate(benchmark::State &state)
{
    const std::vector<StoredEntry> &entries = log().entries;
    for (auto _ : state) {
        const std::shared_ptr<const BookSnapshot> snap =
            deriveBookSnapshot(package(), entries, std::nullopt, {}, std::nullopt, "2024-05-20", QStringLiteral("en"));
        for (const book::TreeNode *task : book::taskNodes(snap->tree)) {
            const std::string no = task->key.toStdString();
            benchmark::DoNotOptimize(snap->local->task(no));
            benchmark::DoNotOptimize(snap->readiness->of(no));
            benchmark::DoNotOptimize(snap->view.taskLevel("deck", *task->task));
        }
        benchmark::DoNotOptimize(book::famSections(*snap->local, snap->voyage, AppLocalizationsEn()));
    }
}

BENCHMARK(bookFoldsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(bookScreenUpdate)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
