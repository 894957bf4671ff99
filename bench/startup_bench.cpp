// Start-up to the first page over a record book of 10,000 entries, beside the floor of the same
// work done bare: open the database, read the log once and show an empty window.

#include "db/app_database.h"
#include "db/key_store.h"
#include "db/meta_keys.h"
#include "db/open_database.h"
#include "store/entry_log.h"
#include "app/app_root.h"
#include "app/app_state.h"
#include "ui/kelvora_app.h"
#include "stored_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

namespace kelvora {
namespace {

constexpr int kEntries = 10000;

using bench::run;

// A signed-in record book with a PIN and kEntries entries.
void fillBook(Services &services)
{
    for (int batch = 0; batch < kEntries / 1000; ++batch) {
        std::vector<EntryDraft> drafts;
        for (int i = 0; i < 1000; ++i) {
            drafts.push_back({ .kind = "task.done",
                               .day = "2024-05-01",
                               .payload = { { "book", "deck" }, { "task", "1." + std::to_string(batch * 1000 + i) } },
                               .bookVersion = "3" });
        }
        run(services.log->appendAll(std::move(drafts)));
    }
    run(services.db->setMeta(std::string(meta::lang), "en"));
    run(services.db->setMeta(std::string(meta::token), "token-1"));
    run(services.db->setMeta(std::string(meta::appPinHash), "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g"));
}

const bench::StoredApp &storedBook()
{
    static const bench::StoredApp book(&fillBook);
    return book;
}

// Runs the event loop until the window shows a page other than the waiting one.
void awaitFirstPage(const KelvoraApp &view)
{
    QEventLoop loop;
    while (view.firstPageName() == QStringLiteral("waiting"))
        loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void BM_StartupToFirstPage(benchmark::State &state)
{
    const bench::StoredApp &book = storedBook();
    for (auto _ : state) {
        auto root = std::make_unique<AppRoot>(book.platform());
        KelvoraApp window(*root, { .home = [](AppState &) { return new QWidget; }, .quit = {} });
        window.show();
        QCoro::Task<void> starting = root->start();
        awaitFirstPage(window);
        if (!root->state() || root->state()->phase() != Phase::locked)
            state.SkipWithError("the first page is not the lock");
        state.PauseTiming();
        run(root->shutdown());
        window.close();
        state.ResumeTiming();
    }
}

void BM_StartupFloor(benchmark::State &state)
{
    const bench::StoredApp &book = storedBook();
    for (auto _ : state) {
        const std::unique_ptr<SecureKeyStore> keys = book.platform().keyStore();
        std::unique_ptr<AppDatabase> db = run(openAppDatabase(book.databasePath(), *keys));
        EntryLog log(*db);
        benchmark::DoNotOptimize(log.all());
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Kelvora"));
        window.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        run(db->close());
        window.close();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StartupFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstPage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
