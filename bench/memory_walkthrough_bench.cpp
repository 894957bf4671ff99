// Peak memory of the application over a record book of 10,000 entries, from start-up through
// the lock screen to the home screen, beside the floor of a bare window holding the decoded log
// and package. Each run starts from a reset peak (/proc/self/clear_refs), and reports the peak
// resident size above the size it started from, in MiB, as the counter "peak_MiB".

#include "app/app_root.h"
#include "app/app_state.h"
#include "app/build_app.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "evidence/capture_picker.h"
#include "security/local_biometrics.h"
#include "security/pin_guard.h"
#include "store/entry_log.h"
#include "support/fake_offline_api.h"
#include "support/task_result.h"
#include "sync/connectivity.h"
#include "ui/kelvora_app.h"
#include "ui/screens/app_pages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace kelvora {
namespace {

constexpr int kEntries = 10000;
const std::string kPin = "2580";

// A package of one book with a cadet; the entries are what grows.
nlohmann::ordered_json package()
{
    return { { "cadet", { { "name", "Mari Maasikas" }, { "school", "Mereakadeemia" } } },
             { "books", { { "deck", { { "version", "3" }, { "title", "Deck" } } } } },
             { "voyages", nlohmann::ordered_json::array() } };
}

template<typename T> T run(QCoro::Task<T> task)
{
    return test::resultOf(std::move(task));
}

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS").
std::int64_t statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The peak resident size starts again from the present one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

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

class Chooser final : public FileChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter) override { co_return std::nullopt; }
};

QCoro::Task<bool> yes()
{
    co_return true;
}

QCoro::Task<bool> opened(QUrl)
{
    co_return true;
}

// A signed-in book with a PIN and kEntries entries; the fake web service holds its package.
struct Book
{
    QTemporaryDir dir;
    test::FakeOfflineApi fake;
    std::shared_ptr<std::optional<std::string>> keys = std::make_shared<std::optional<std::string>>();

    StartupPlatform platform() const
    {
        const QString support = dir.path() + QStringLiteral("/data");
        const QString temp = dir.path();
        const QString base = QString::fromStdString(fake.baseUrl());
        return {
            .supportDirectory = [support] { return support; },
            .keyStore = [keys = keys] { return std::make_unique<SharedKeys>(keys); },
            .connectivity = [] { return std::make_unique<PlatformConnectivity>(); },
            .biometrics = [] { return std::make_unique<LocalBiometrics>(); },
            .desktop =
                [temp] {
                    return DesktopParts { .chooser = std::make_unique<Chooser>(),
                                          .connected = &yes,
                                          .launch = &opened,
                                          .folders = TempFolders(temp) };
                },
            .urls = { .production = base + QStringLiteral("/"), .demo = base + QStringLiteral("/demo") },
            .clocks = {},
            .beforeStep = {},
        };
    }

    QString databasePath() const { return dir.path() + QStringLiteral("/data/kelvora.db"); }

    Book()
    {
        fake.setPackage(package());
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
        const std::string device = run(services.db->ensureDeviceUuid());
        fake.signIn("token-1", device);
        run(services.db->setMeta(std::string(meta::lang), "et"));
        run(services.db->setMeta(std::string(meta::token), "token-1"));
        run(services.db->setMeta(std::string(meta::registeredUuid), device));
        run(services.db->savePackage(package().dump(), 1714550400));
        run(services.pinGuard->setPin(kPin));
        run(services.shutdown());
    }
};

const Book &book()
{
    static const Book stored;
    return stored;
}

void untilTrue(const std::function<bool()> &done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void reportPeak(benchmark::State &state, std::int64_t startKiB)
{
    state.counters["peak_MiB"] = double(statusKiB("VmHWM") - startKiB) / 1024.0;
}

// Start-up, the lock screen, the PIN, the home screen and its first sync.
void BM_PeakMemoryApplication(benchmark::State &state)
{
    const Book &stored = book();
    for (auto _ : state) {
        QCoreApplication::processEvents();
        resetPeak();
        const std::int64_t start = statusKiB("VmRSS");
        {
            AppRoot root(stored.platform());
            KelvoraApp window(root, { .home = &makeHomeScreen, .quit = {} });
            window.resize(420, 760);
            window.show();
            QCoro::Task<void> starting = root.start();
            untilTrue([&] { return window.firstPageName() == QStringLiteral("locked"); });
            run(root.state()->unlock(kPin));
            untilTrue([&] { return window.firstPageName() == QStringLiteral("home") && !root.state()->busy(); });
            run(root.state()->syncNow());
            QCoreApplication::processEvents();
            reportPeak(state, start);
            run(root.shutdown());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The floor: the decoded log and package in a bare window with one label.
void BM_PeakMemoryFloor(benchmark::State &state)
{
    const Book &stored = book();
    for (auto _ : state) {
        QCoreApplication::processEvents();
        resetPeak();
        const std::int64_t start = statusKiB("VmRSS");
        {
            SharedKeys keys(stored.keys);
            std::unique_ptr<AppDatabase> db = run(openAppDatabase(stored.databasePath(), keys));
            EntryLog log(*db);
            const std::vector<StoredEntry> entries = log.all();
            const std::optional<nlohmann::ordered_json> package = db->loadPackage();
            QMainWindow window;
            window.setCentralWidget(new QLabel(QString::number(entries.size()) + QString::number(package ? package->size() : 0)));
            window.resize(420, 760);
            window.show();
            QCoreApplication::processEvents();
            reportPeak(state, start);
            run(db->close());
        }
    }
}

BENCHMARK(BM_PeakMemoryFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeakMemoryApplication)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kelvora
