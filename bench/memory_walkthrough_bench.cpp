// Peak memory of the application over a record book of 10,000 entries, from start-up through
// the lock screen to the home screen and a sync, beside the floor of a bare window holding the
// decoded log and package. Each side runs in a child process of this binary
// (--peak-memory-side), so that neither inherits the other's heap, and reports its peak
// resident size (VmHWM) at its end; the counters are both peaks in MiB and their ratio.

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
#include "memory_side.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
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

// The database key in a file of the book's folder: the child sides read what the parent wrote.
// A benchmark's throwaway key; the secret service is not what is measured.
class FileKeys final : public SecureKeyStore
{
public:
    explicit FileKeys(QString path)
        : _path(std::move(path))
    { }
    QCoro::Task<std::optional<std::string>> read() override
    {
        QFile file(_path);
        std::optional<std::string> key;
        if (file.open(QIODevice::ReadOnly))
            key = file.readAll().toStdString();
        co_return key;
    }
    QCoro::Task<void> write(std::string key) override
    {
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(key.data(), qint64(key.size()));
        co_return;
    }

private:
    QString _path;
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

QString keyPath(const QString &dir)
{
    return dir + QStringLiteral("/key");
}

QString databasePath(const QString &dir)
{
    return dir + QStringLiteral("/data/kelvora.db");
}

// The start-up of the application over the book in `dir`, the web service at `base`.
StartupPlatform platformOver(const QString &dir, const QString &base)
{
    const QString support = dir + QStringLiteral("/data");
    return {
        .supportDirectory = [support] { return support; },
        .keyStore = [dir] { return std::make_unique<FileKeys>(keyPath(dir)); },
            .connectivity = [] { return std::make_unique<PlatformConnectivity>(); },
            .biometrics = [] { return std::make_unique<LocalBiometrics>(); },
        .desktop =
            [dir] {
                return DesktopParts { .chooser = std::make_unique<Chooser>(),
                                      .connected = &yes,
                                      .launch = &opened,
                                      .folders = TempFolders(dir) };
            },
        .urls = { .production = base + QStringLiteral("/"), .demo = base + QStringLiteral("/demo") },
        .clocks = {},
        .beforeStep = {},
    };
}

// A signed-in book with a PIN and kEntries entries; the fake web service holds its package.
struct Book
{
    QTemporaryDir dir;
    test::FakeOfflineApi fake;
    std::string device;

    QString base() const { return QString::fromStdString(fake.baseUrl()); }

    Book()
    {
        fake.setPackage(package());
        Startup startup = run(_buildApp(platformOver(dir.path(), base())));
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
        device = run(services.db->ensureDeviceUuid());
        fake.signIn("token-1", device);
        run(services.db->setMeta(std::string(meta::lang), "et"));
        run(services.db->setMeta(std::string(meta::token), "token-1"));
        run(services.db->setMeta(std::string(meta::registeredUuid), device));
        run(services.db->savePackage(package().dump(), 1714550400));
        run(services.pinGuard->setPin(kPin));
        run(services.shutdown());
    }
};

void untilTrue(const std::function<bool()> &done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Start-up, the lock screen, the PIN, the home screen and a sync of the whole log.
void applicationSide(const QString &dir, const QString &base)
{
    AppRoot root(platformOver(dir, base));
    KelvoraApp window(root, { .home = &makeHomeScreen, .quit = {} });
    window.resize(420, 760);
    window.show();
    QCoro::Task<void> starting = root.start();
    untilTrue([&] { return window.firstPageName() == QStringLiteral("locked"); });
    run(root.state()->unlock(kPin));
    untilTrue([&] { return window.firstPageName() == QStringLiteral("home") && !root.state()->busy(); });
    run(root.state()->syncNow());
    QCoreApplication::processEvents();
    run(root.shutdown());
}

// The floor: the decoded log and package in a bare window with one label.
void floorSide(const QString &dir)
{
    FileKeys keys(keyPath(dir));
    std::unique_ptr<AppDatabase> db = run(openAppDatabase(databasePath(dir), keys));
    EntryLog log(*db);
    const std::vector<StoredEntry> entries = log.all();
    const std::optional<nlohmann::ordered_json> package = db->loadPackage();
    QMainWindow window;
    window.setCentralWidget(new QLabel(QString::number(entries.size()) + QString::number(package ? package->size() : 0)));
    window.resize(420, 760);
    window.show();
    QCoreApplication::processEvents();
    run(db->close());
}

// The peak of one side in its own process, in KiB; 0 when the child failed.
std::int64_t childPeakKiB(const Book &stored, const QString &side)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                { QString::fromLatin1(memory_side::flag), side, stored.dir.path(), stored.base() });
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return 0;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("VmHWM "))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// Both sides over the same book; the application's sync leaves nothing to send after it, so
// one iteration.
void BM_PeakMemoryWalkthrough(benchmark::State &state)
{
    const Book stored;
    for (auto _ : state) {
        const std::int64_t floor = childPeakKiB(stored, QStringLiteral("floor"));
        const std::int64_t application = childPeakKiB(stored, QStringLiteral("app"));
        if (floor == 0 || application == 0) {
            state.SkipWithError("a side's child process failed");
            return;
        }
        if (stored.fake.chain(stored.device).entries.size() != std::size_t(kEntries)) {
            state.SkipWithError("the application's sync did not send the whole log");
            return;
        }
        state.counters["floor_MiB"] = double(floor) / 1024.0;
        state.counters["app_MiB"] = double(application) / 1024.0;
        state.counters["ratio"] = double(application) / double(floor);
    }
}

BENCHMARK(BM_PeakMemoryWalkthrough)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int runMemorySide(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const QString side = QString::fromLocal8Bit(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    if (side == QStringLiteral("app"))
        applicationSide(dir, QString::fromLocal8Bit(argv[4]));
    else if (side == QStringLiteral("floor"))
        floorSide(dir);
    else
        return 2;
    std::printf("VmHWM %lld\n", static_cast<long long>(statusKiB("VmHWM")));
    return 0;
}

} // namespace kelvora
