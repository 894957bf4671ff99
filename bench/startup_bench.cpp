// Start-up to the first page over a record book of 10,000 entries, beside the floor of the same
// work done bare: open the database, read the log once and show an empty window.

#include "db/app_database.h"
#include "db/key_store.h"
#include "db/meta_keys.h"
#include "db/open_database.h"
#include "security/local_biometrics.h"
#include "store/entry_log.h"
#include "app/app_root.h"
#include "app/app_state.h"
#include "app/build_app.h"
#include "evidence/capture_picker.h"
#include "sync/connectivity.h"
#include "ui/kelvora_app.h"
#include "support/task_result.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QWidget>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

namespace kelvora {
namespace {

constexpr int kEntries = 10000;

template<typename T> T run(QCoro::Task<T> task)
{
    return test::resultOf(std::move(task));
}

class NoChooser final : public FileChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter) override { co_return std::nullopt; }
};

// The key in memory, kept across every opening of the benchmark's file.
class SharedKeys final : public SecureKeyStore
{
public:
    explicit SharedKeys(std::shared_ptr<std::optional<std::string>> key)
        : _key(std::move(key))
    { }
    QCoro::Task<std::optional<std::string>> read() override
    {
        // QCoro 0.8 moves from an lvalue given to co_return.
        std::optional<std::string> copy = *_key;
        co_return copy;
    }
    QCoro::Task<void> write(std::string key) override
    {
        *_key = std::move(key);
        co_return;
    }

private:
    std::shared_ptr<std::optional<std::string>> _key;
};

QCoro::Task<bool> answer()
{
    co_return true;
}

QCoro::Task<bool> launch(QUrl)
{
    co_return true;
}

// A signed-in record book with a PIN and kEntries entries in a temporary directory.
struct StoredBook
{
    QTemporaryDir dir;
    std::shared_ptr<std::optional<std::string>> keys = std::make_shared<std::optional<std::string>>();

    StartupPlatform platform() const
    {
        const QString support = dir.path() + QStringLiteral("/data");
        const QString temp = dir.path();
        return {
            .supportDirectory = [support] { return support; },
            .keyStore = [keys = keys] { return std::make_unique<SharedKeys>(keys); },
            .connectivity = [] { return std::make_unique<PlatformConnectivity>(); },
            .biometrics = [] { return std::make_unique<LocalBiometrics>(); },
            .desktop =
                [temp] {
                    return DesktopParts { .chooser = std::make_unique<NoChooser>(),
                                          .connected = &answer,
                                          .launch = &launch,
                                          .folders = TempFolders(temp) };
                },
            .urls = { .production = QStringLiteral("https://praktika.example.ee"),
                      .demo = QStringLiteral("https://demo.praktika.example.ee") },
            .clocks = {},
            .beforeStep = {},
        };
    }

    QString databasePath() const { return dir.path() + QStringLiteral("/data/kelvora.db"); }

    StoredBook()
    {
        Startup startup = run(_buildApp(platform()));
        Services &services = *startup.services;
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
        run(services.shutdown());
    }
};

const StoredBook &storedBook()
{
    static const StoredBook book;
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
    const StoredBook &book = storedBook();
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
    const StoredBook &book = storedBook();
    for (auto _ : state) {
        SharedKeys keys(book.keys);
        std::unique_ptr<AppDatabase> db = run(openAppDatabase(book.databasePath(), keys));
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
