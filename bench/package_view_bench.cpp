/*
 * Two benchmarks over one generated JSON package: the first parses its text, the second walks the
 * parsed tree through a PackageView. The text is built once, from the tasks outwards, and both
 * benchmarks start from it. A dotted task number is the key that joins the three places a task
 * appears in: the book's structure, its level overrides and the server rows.
 */
#include "documents/package_view.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// A book of 4 parts x 5 functions x 5 competences x 4 groups x 5 tasks = 2,000 tasks, two
// server rows per task and a level override for every third task.
const std::string &packageText()
{
    // Built on the first call and kept for the life of the process. Both benchmarks call this
    // before their loops, so the building is never timed.
    static const std::string text = [] {
        Json parts = Json::array();
        Json rows = Json::array();
        Json levels = Json::object();
        // Runs on through all the loops without a reset, from 0 to 1999, so the choice of every
        // third task does not start again in each group.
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
                            // Part 2, function 3, competence 1, group 4, task 5 gives "2.3.1.4.5",
                            // which is unique in the book.
                            const std::string no = std::to_string(p) + "." + std::to_string(f) + "." + std::to_string(c)
                                + "." + std::to_string(g) + "." + std::to_string(t);
                            tasks.push_back({ { "no", no },
                                              { "et", "Ülesanne " + no },
                                              { "en", "Task " + no },
                                              { "level", "compulsory" } });
                            // Both rows carry the same task_no, the returned one dated a day
                            // before the passed one, so the 2,000 tasks make 4,000 rows and a
                            // lookup by task has two candidates.
                            rows.push_back({ { "task_no", no },
                                             { "status", "returned" },
                                             { "signer_name", "Peeter Kask" },
                                             { "day", "2024-05-01" },
                                             { "sign_method", "pin" } });
                            rows.push_back({ { "task_no", no },
                                             { "status", "passed" },
                                             { "signer_name", "Jaan Mets" },
                                             { "day", "2024-05-02" },
                                             { "sign_method", "pin" } });
                            // Counts 0, 3, 6 up to 1998 match, which makes 667 overrides. Each
                            // differs from the "compulsory" in the task itself, so the two sources
                            // can be told apart.
                            if (count % 3 == 0)
                                levels[no] = "recommended";
                        }
                        // The array is copied into the group, so all five tasks must be in it by
                        // now; the outer levels follow the same order.
                        groups.push_back(
                            { { "no", std::to_string(g) }, { "et", "Rühm" }, { "en", "Group" }, { "tasks", tasks } });
                    }
                    competences.push_back({ { "no", std::to_string(c) },
                                            { "et", "Pädevus" },
                                            { "en", "Competence" },
                                            { "groups", groups } });
                }
                functions.push_back(
                    { { "section", f }, { "et", "Funktsioon" }, { "en", "Function" }, { "competences", competences } });
            }
            parts.push_back({ { "title_et", "Osa" }, { "title_en", "Part" }, { "functions", functions } });
        }
        Json package;
        // An ordered_json object keeps its members in a vector, so adding another key to package
        // may invalidate this reference. Finish with deck before book_state is added.
        Json &deck = package["books"]["deck"];
        deck["label"] = "Deck";
        deck["structure"] = { { "version", "2024.2" }, { "title_en", "Deck record book" }, { "parts", parts } };
        deck["levels"] = levels;
        package["book_state"]["deck"]["tasks"] = rows;
        return package.dump();
    }();
    return text;
}

void BM_ParsePackage(benchmark::State &state)
{
    const std::string &text = packageText();
    // The parsed tree is destroyed within the iteration, so freeing it is timed too.
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParsePackage)->Unit(benchmark::kMillisecond);

// What the book screen does: a new view, then for every task of the structure its title, its
// level and its server status.
void BM_PackageViewEveryTask(benchmark::State &state)
{
    const auto package = std::make_shared<const Json>(Json::parse(packageText()));
    std::size_t tasks = 0;
    for (auto _ : state) {
        // Made anew in each iteration, so whatever a view does once is paid in every pass and not
        // spread over the whole run.
        const PackageView view(package);
        // Reset for each pass, so the counter shows the tasks of one walk and does not grow with
        // the iterations.
        tasks = 0;
        for (const Json *part : view.parts("deck"))
            for (const Json *function : json::mapItems(*part, "functions"))
                for (const Json *competence : json::mapItems(*function, "competences"))
                    for (const Json *group : json::mapItems(*competence, "groups"))
                        for (const Json *task : json::mapItems(*group, "tasks")) {
                            const std::string no = json::text(*task, "no");
                            // Titles and statuses are asked for again at every task, so one pass
                            // makes 2,000 calls of each, and any cost of the call itself weighs
                            // that much.
                            benchmark::DoNotOptimize(view.taskTitles("deck", "en").find(no));
                            benchmark::DoNotOptimize(view.taskLevel("deck", *task));
                            benchmark::DoNotOptimize(view.taskStatus("deck").find(no));
                            ++tasks;
                        }
    }
    // Should read 4 x 5 x 5 x 4 x 5 = 2000; a lower figure means the walk missed part of the
    // structure and the time is not comparable.
    state.counters["tasks"] = double(tasks);
}
BENCHMARK(BM_PackageViewEveryTask)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
