#include "db/app_database.h"
#include "signing/book_state.h"
#include "signing/readiness.h"
#include "app/app_state.h"
#include "sync/sync_scheduler.h"
#include "stored_app.h"
#include "stored_log.h"
#include "ui/book/book_model.h"
#include "ui/book/book_screen.h"
#include "ui/expandable_tile.h"
#include "ui/page_stack.h"
#include "ui/theme.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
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
const Json &packageJson()
{
    static const Json json = [] {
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
        return package;
    }();
    return json;
}

const PackageView &package()
{
    static const PackageView view(packageJson());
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

// The same package and log kept as the application keeps them, for the screen itself.
const bench::StoredApp &storedApp()
{
    static const bench::StoredApp app([](Services &services) {
        for (int at = 0; at < kEntries; at += 1000) {
            std::vector<EntryDraft> drafts;
            for (int i = at; i < at + 1000; ++i)
                drafts.push_back(draftNo(i));
            bench::run(services.log->appendAll(std::move(drafts)));
        }
        bench::run(services.db->savePackage(packageJson().dump(), 1714550400));
    });
    return app;
}

void processUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// The real application state over the stored book and the book screen on a page stack in a
// shown window, with its tree open as a cadet opens it: one part, one of its functions and one
// of its competences (20 task rows), or, for `everything`, every node of the tree (2,000 rows).
class BookOnScreen
{
public:
    explicit BookOnScreen(bool everything)
    {
        Startup startup = bench::run(_buildApp(storedApp().platform()));
        const QDateTime today(QDate(2024, 5, 20), QTime(8, 0));
        _app = std::make_unique<AppState>(std::move(startup.services),
                                          AppClocks { .localNow = [today] { return today; } });
        bench::run(_app->refresh());
        auto *column = new QVBoxLayout(&_window);
        column->setContentsMargins(0, 0, 0, 0);
        _stack = new PageStack(&_window);
        column->addWidget(_stack);
        _window.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
        Theme::light().apply(&_window);
        _window.resize(1000, 800);
        _window.show();
        _screen = new BookScreen(*_app, {});
        _stack->setFirstPage(_screen, page_name::book);
        processUntil([this] { return logShown(); });
        if (everything)
            openAll();
        else
            for (const char *key : { "part-0", "part-0-0", "part-0-0-0" })
                tile(QString::fromLatin1(key))->setExpanded(true);
        QCoreApplication::processEvents();
    }

    ~BookOnScreen()
    {
        _window.close();
        delete _stack;
        bench::run(_app->scheduler().stop());
        _app->dispose();
        bench::run(_app->services().shutdown());
    }

    BookScreen &screen() const { return *_screen; }
    AppState &app() const { return *_app; }

    // One new entry for a task of the open competence, installed the way a sync's notification
    // installs it: the state refreshes, the screen's watch reads the log again and updates.
    void appendAndReload()
    {
        const std::shared_ptr<const BookSnapshot> before = _screen->snapshot();
        bench::run(_app->services().log->append(
            { .kind = "task.done", .voyage = "voyage-star", .day = "2024-05-20",
              .payload = { { "book", "deck" }, { "task", taskNo(_appended++ % 20) }, { "done", _appended % 2 == 0 } },
              .bookVersion = "5" }));
        bench::run(_app->refresh());
        processUntil([&] { return _screen->snapshot() != before; });
    }

private:
    // The watch's first reading has reached the screen: the stored signatures show.
    bool logShown() const
    {
        const std::shared_ptr<const BookSnapshot> &snap = _screen->snapshot();
        return snap && snap->local && snap->local->task(taskNo(0)).localState.has_value();
    }

    ExpandableTile *tile(const QString &key) const
    {
        for (ExpandableTile *each : _screen->findChildren<ExpandableTile *>())
            if (each->header()->objectName() == key)
                return each;
        return nullptr;
    }

    void openAll()
    {
        for (bool opened = true; opened;) {
            opened = false;
            for (ExpandableTile *each : _screen->findChildren<ExpandableTile *>())
                if (!each->isExpanded() && each->header()->objectName().startsWith(QLatin1String("part-"))) {
                    each->setExpanded(true);
                    opened = true;
                }
        }
    }

    QWidget _window;
    std::unique_ptr<AppState> _app;
    PageStack *_stack = nullptr;
    BookScreen *_screen = nullptr;
    int _appended = 0;
};

// The real screen's update after a new entry came in: refresh() re-derives the snapshot from the
// log its watch read last and brings every shown widget up to it. The entry is appended and the
// log read again outside the timing; refresh() then runs on the log with it.
void bookScreenRefresh(benchmark::State &state)
{
    BookOnScreen shown(state.range(0) == 1);
    for (auto _ : state) {
        state.PauseTiming();
        shown.appendAndReload();
        state.ResumeTiming();
        shown.screen().refresh();
    }
}

// The floor beside it: the same folds over the log as the application stores it.
void bookFoldsOverStoredLog(benchmark::State &state)
{
    BookOnScreen shown(false);
    const std::vector<StoredEntry> entries = shown.app().services().log->all();
    const PackageView view(packageJson());
    for (auto _ : state) {
        const BookLocalState local(view, entries, "deck");
        const TaskReadiness readiness(view, shown.app().content(), entries, {}, "deck");
        for (int i = 0; i < 2000; ++i) {
            benchmark::DoNotOptimize(local.task(taskNo(i)));
            benchmark::DoNotOptimize(readiness.of(taskNo(i)));
        }
    }
}

BENCHMARK(bookFoldsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(bookScreenUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(bookFoldsOverStoredLog)->Unit(benchmark::kMillisecond);
BENCHMARK(bookScreenRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
