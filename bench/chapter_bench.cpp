/*
 * Times how long the chapter screens' state takes to build and query as the log grows. package()
 * supplies the server's side of the book and draftNo() the device's entries; logOf() turns those
 * drafts into a stored log once per size and marks some of them pending. Both benchmarks take the
 * same cached log, one only parsing its JSON and the other folding it with the package into a
 * ChapterState and asking for its views. The helpers that make days, months, items and assignments
 * are shared by package, log and queries, so that their keys meet.
 */
#include "protocol/entry.h"
#include "signing/chapter_state.h"
#include "store/entry_log.h"
#include "documents/package_view.h"
#include "stored_log.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Every view of every chapter of one book, as the chapter screens ask for them on each change
// of the app's state, over logs of 1,000 and 10,000 entries, beside the floor: parsing the same
// entries' JSON once. A book with 300 cadet rows, 20 reviews, 40 COLREG items, a steering
// certificate, three voyages with their sea service and assessments, four assignments with
// feedback and a year of monthly confirmations; the log mixes every chapter entry with task
// signatures and officer registrations, as a long sea practice leaves it.

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kRows = 300;
constexpr int kColregItems = 40;
constexpr int kAssignments = 4;
const std::vector<std::string> voyageIds = { "voyage-dawn", "voyage-star", "voyage-wind" };
const std::vector<std::string> rowKinds = { "publication", "cargo", "steering" };
const std::vector<std::string> departments = { "deck", "engine" };

std::string twoDigits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Days stop at 28 so that the date exists in any month, and months run from 01 to 09. For example,
// 30 gives 2024-04-03, since 30 % 9 + 1 is 4 and 30 % 28 + 1 is 3.
std::string dayNo(int i)
{
    return "2024-" + twoDigits(i % 9 + 1) + "-" + twoDigits(i % 28 + 1);
}

std::string monthNo(int i)
{
    return "2024-" + twoDigits(i % 12 + 1);
}

// Wraps any index onto rule-1 to rule-40, so 47 gives rule-8.
std::string itemKey(int i)
{
    return "rule-" + std::to_string(i % kColregItems + 1);
}

std::string assignmentId(int i)
{
    return "assignment:" + std::to_string(i % kAssignments + 1);
}

// Built on the first call and kept for the whole process, so the benchmarks at both log sizes read
// the same package.
const PackageView &package()
{
    static const PackageView view = [] {
        Json rows = Json::array();
        // Kind and status both turn on i % 3, so the 100 publication rows are signed and the 200
        // cargo and steering rows are drafts.
        for (int i = 0; i < kRows; ++i) {
            rows.push_back({ { "ref", "row:" + std::to_string(i) },
                             { "kind", rowKinds[std::size_t(i) % rowKinds.size()] },
                             { "day", dayNo(i) },
                             { "status", i % 3 == 0 ? "signed" : "draft" },
                             { "signer_name", "Jaan Mets" },
                             { "sign_method", "pin" },
                             { "vessel_id", 501 },
                             { "data", { { "day", dayNo(i) }, { "hours", 4 }, { "note", "Harbour approach" } } } });
        }
        for (int i = 0; i < 20; ++i)
            rows.push_back({ { "ref", "review:" + std::to_string(i) },
                             { "kind", "review" },
                             { "day", dayNo(i) },
                             { "status", "signed" },
                             { "vessel_id", 501 },
                             { "data", { { "comment", "Good watch" } } } });
        // The step of 2 signs only the odd-numbered rules (rule-1, rule-3 up to rule-39), which
        // leaves the other twenty without a signature from the server.
        for (int i = 0; i < kColregItems; i += 2)
            rows.push_back({ { "ref", "colreg:" + std::to_string(i) },
                             { "kind", "colreg" },
                             { "day", dayNo(i) },
                             { "status", "signed" },
                             { "data", { { "item", itemKey(i) } } } });
        rows.push_back({ { "ref", "cert:1" },
                         { "kind", "steering_cert" },
                         { "day", "2024-03-01" },
                         { "status", "signed" },
                         { "data", { { "hours", { { "compass_day", 10 }, { "sight", 4 } } } } } });

        Json voyages = Json::array();
        Json service = Json::array();
        Json assessments = Json::array();
        for (std::size_t v = 0; v < voyageIds.size(); ++v) {
            // The period id, 11 to 13, is what ties a voyage to its sea service and assessment
            // below, which carry no voyage uuid.
            const std::int64_t period = 11 + std::int64_t(v);
            // The integer division puts the first two voyages on ship 501 and the third on 502.
            // The sign-on months are 01, 04 and 07; the fixed "2024-0" prefix only works while v *
            // 3 + 1 is a single digit, so a fourth voyage would need another way to write the
            // month.
            voyages.push_back(
                { { "uuid", voyageIds[v] },
                  { "status", "applied" },
                  { "ship", { { "id", 501 + std::int64_t(v / 2) }, { "name", "Kelvora" }, { "imo", "9300001" } } },
                  { "sign_on", "2024-0" + std::to_string(v * 3 + 1) + "-01" },
                  { "book", "deck" },
                  { "practice", 1 },
                  { "period_id", period },
                  { "officers",
                    { { { "name", "Jaan Mets" }, { "user_id", 77 }, { "officer_uuid", "officer-mets" } } } } });
            service.push_back({ { "period_id", period },
                                { "fields", { { "position", "cadet" } } },
                                { "calculated", { { "imo", "9300001" }, { "months", "2" }, { "days", "3" } } } });
            assessments.push_back({ { "period_id", period }, { "form", "officer" }, { "status", "signed" } });
        }
        Json assignments = Json::array();
        Json feedback = Json::array();
        for (int i = 0; i < kAssignments; ++i) {
            assignments.push_back({ { "id", assignmentId(i) }, { "start", "2024-01-01" }, { "end", "2024-09-30" } });
            feedback.push_back({ { "assignment", assignmentId(i) }, { "rater_name", "Jaan Mets" }, { "version", 1 } });
        }
        Json monthly = Json::array();
        for (int i = 0; i < 12; ++i)
            monthly.push_back({ { "vessel_id", 501 },
                                { "month", monthNo(i) },
                                { "department", "deck" },
                                { "version", 1 },
                                { "signer_name", "Jaan Mets" } });
        // The structure has no parts because this benchmark asks for chapters only; their data
        // sits under book_state, keyed by the same "deck" that the ChapterState is built with.
        Json document = {
            { "books", { { "deck", { { "structure", { { "version", "5" }, { "parts", Json::array() } } } } } } },
            { "book_state",
              { { "deck",
                  { { "rows", rows },
                    { "service", service },
                    { "assessments", assessments },
                    { "assignments", assignments },
                    { "feedback", feedback },
                    { "monthly", monthly } } } } },
            { "voyages", voyages },
        };
        return PackageView(std::move(document));
    }();
    return view;
}

// Builds the draft from i alone, so a log of a given size has the same drafts in every run. The
// remainder of i / 16 picks the kind, with three of sixteen drafts saving a row, and i / 16 serves
// as a round number where a value must vary within one kind.
EntryDraft draftNo(int i)
{
    // Since 16 and 3 share no factor, a given kind moves through all three voyages in 48 entries:
    // numbers 3, 19 and 35 take the first, second and third.
    const std::string &voyage = voyageIds[std::size_t(i) % voyageIds.size()];
    const std::string day = dayNo(i);
    const Json signer = { { "user", 77 }, { "method", "offline_pin" } };
    // Multiples of 4 address a row that the package already holds, and other numbers a row known
    // only to the device: 304 gives row:4, 305 gives device-row-305.
    const std::string row = i % 4 == 0 ? "row:" + std::to_string(i % kRows) : "device-row-" + std::to_string(i);
    switch (i % 16) {
    case 0:
    case 1:
    case 2:
        // The row kind follows the round, so the three saves of one round share it: 0 to 2 are
        // publications, 16 to 18 cargo.
        return { "bookrow.save",
                 std::nullopt,
                 day,
                 nullptr,
                 { { "book", "deck" },
                   { "kind", rowKinds[std::size_t(i / 16) % rowKinds.size()] },
                   { "row", row },
                   { "fields", { { "day", day }, { "hours", 2 }, { "note", "Pilotage" } } } },
                 "5" };
    case 3:
        return { "bookrow.confirm", voyage, day, signer, { { "book", "deck" }, { "row", row } }, "5" };
    case 4:
        return { "bookrow.delete", std::nullopt, day, nullptr, { { "book", "deck" }, { "row", row } }, "5" };
    case 5:
        return { "bookrow.review", voyage, day, signer, { { "comment", "Keeps a good lookout" } }, "5" };
    case 6:
        // Here i is even, so the first item is an odd-numbered rule that the package has signed,
        // and the offset of 7 lands on an even-numbered one that it has not: 6 gives rule-7 and
        // rule-14.
        return { "bookrow.colreg", voyage, day, signer, { { "items", { itemKey(i), itemKey(i + 7) } } }, "5" };
    case 7:
        return { "bookrow.cert",
                 voyage,
                 day,
                 signer,
                 { { "hours", { { "compass_day", 12 }, { "compass_night", 3 }, { "sight", 5 }, { "port", 1 } } } },
                 "5" };
    case 8:
        return { "service.save",
                 voyage,
                 day,
                 nullptr,
                 { { "fields", { { "position", "cadet" }, { "power", "7200" } } } },
                 "5" };
    case 9:
        return { "service.confirm",
                 voyage,
                 day,
                 signer,
                 { { "fields", { { "position", "cadet" }, { "power", "7200" } } } },
                 "5" };
    case 10:
        // The sign flag alternates between rounds: true for 10, false for 26, true again for 42.
        return { "assessment.kelvora",
                 voyage,
                 day,
                 nullptr,
                 { { "ratings", { { "c1", 4 }, { "c2", 5 } } },
                   { "notes", "Learned a lot" },
                   { "study_group", "N21" },
                   { "sign", i % 32 == 10 } },
                 "5" };
    case 11:
        return { "assessment.sign",
                 voyage,
                 day,
                 signer,
                 { { "ratings", { { "c1", 4 }, { "c2", 5 } } }, { "notes", "" } },
                 "5" };
    case 12:
        return { "feedback.sign",
                 voyage,
                 day,
                 signer,
                 { { "assignment", assignmentId(i) },
                   { "ratings", { { "c1", "meets" } } },
                   { "comments", Json::object() },
                   { "other", "" },
                   { "reason", "" },
                   { "base", 1 } },
                 "5" };
    case 13:
        // Here i is always odd, so i % 2 would name one department only; the round number
        // alternates them instead. Number 13 gives deck and 2024-02, number 29 engine and 2024-06.
        return { "monthly.confirm",
                 voyage,
                 day,
                 signer,
                 { { "month", monthNo(i) },
                   { "department", departments[std::size_t(i / 16) % 2] },
                   { "note", "" },
                   { "reason", "" },
                   { "base", 0 } },
                 "5" };
    case 14:
        // A registration has neither day nor signer, and its officer id contains i, so no two
        // entries register the same officer.
        return { "officer.register",
                 voyage,
                 std::nullopt,
                 nullptr,
                 { { "officer_uuid", "officer-" + std::to_string(i) }, { "name", "Officer " + std::to_string(i) } },
                 "5" };
    default:
        return { "task.sign",
                 voyage,
                 day,
                 signer,
                 { { "book", "deck" }, { "task_nos", { "1.1", "1.2" } }, { "remark", "" }, { "override_reason", "" } },
                 "5" };
    }
}

// Every seventh entry waits for the server's check.
const bench::StoredLog &logOf(int count)
{
    // A map keeps its elements in place when others are added, so a reference returned for 1,000
    // entries stays valid after the log of 10,000 is inserted.
    static std::map<int, bench::StoredLog> logs;
    auto found = logs.find(count);
    if (found == logs.end()) {
        bench::StoredLog log = bench::storedLog(count, draftNo);
        // A step of 7 shares no factor with the 16 kinds, so the pending mark reaches all of them
        // instead of settling on a few. It starts at index 0, which makes 143 pending entries in a
        // log of 1,000.
        for (std::size_t i = 0; i < log.entries.size(); i += 7)
            log.entries[i].result = "pending";
        found = logs.emplace(count, std::move(log)).first;
    }
    return found->second;
}

void parseChapterEntriesOnce(benchmark::State &state)
{
    bench::parseEachOnce(state, logOf(int(state.range(0))));
}

// One build of the state and every view that the chapter screens draw from it.
void wholeChapterState(benchmark::State &state)
{
    // Fetched before the loop, so that making and hashing the log stays out of the timing.
    const bench::StoredLog &log = logOf(int(state.range(0)));
    for (auto _ : state) {
        // A new state in each iteration makes the fold over the whole log part of the measured
        // time, and nothing computed for an earlier iteration can be reused.
        const ChapterState chapters(package(), log.entries, "deck", "2024-09-15");
        for (const char *kind : { "publication", "cargo", "steering", "review" })
            benchmark::DoNotOptimize(chapters.rows(kind));
        for (int i = 0; i < kColregItems; ++i) {
            benchmark::DoNotOptimize(chapters.colregItem(itemKey(i)));
            benchmark::DoNotOptimize(chapters.colregWaiting(itemKey(i)));
        }
        benchmark::DoNotOptimize(chapters.cert());
        for (const std::string &voyage : voyageIds) {
            const ServiceView service = chapters.service(voyage);
            benchmark::DoNotOptimize(service.fieldsOn("2024-09-15"));
            benchmark::DoNotOptimize(chapters.assessment(voyage));
        }
        for (int i = 0; i < kAssignments; ++i)
            benchmark::DoNotOptimize(chapters.feedback(assignmentId(i)));
        // Twelve months for two departments make 24 queries, all for one voyage.
        for (int i = 0; i < 12; ++i) {
            for (const std::string &department : departments)
                benchmark::DoNotOptimize(chapters.monthly(department, monthNo(i), "voyage-star"));
        }
    }
    // Items are log entries, not views, so the rates at 1,000 and 10,000 show whether the cost per
    // entry stays level as the log grows.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both benchmarks need the same sizes, since a result is read against the floor of its own size.
BENCHMARK(parseChapterEntriesOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeChapterState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
