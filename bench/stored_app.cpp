#include "stored_app.h"

#include "db/key_store.h"
#include "security/local_biometrics.h"
#include "evidence/capture_picker.h"
#include "sync/connectivity.h"

namespace kelvora::bench {

namespace {

class NoChooser final : public FileChooser
{
public:
    QCoro::Task<std::optional<QString>> chooseFile(FileChooserFilter) override { co_return std::nullopt; }
};

// Each opening gets its own store object, but all of them point at one key, so what the first
// start-up writes is what later ones read.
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
    // Shared with StoredApp::_keys; holds nothing until the first write.
    std::shared_ptr<std::optional<std::string>> _key;
};

QCoro::Task<bool> answer()
{
    co_return true;
}

// Reports success without opening the address.
QCoro::Task<bool> launch(QUrl)
{
    co_return true;
}

} // namespace

// The directory and the key slot are initialised before this body runs, so platform() can be used
// here already.
StoredApp::StoredApp(const std::function<void(Services &)> &fill)
{
    Startup startup = run(_buildApp(platform()));
    fill(*startup.services);
    run(startup.services->shutdown());
}

// The lambdas capture copies of the paths and of the shared pointer, not `this`. The directory
// itself is removed with the StoredApp, which therefore has to outlive whatever is built from the
// result.
StartupPlatform StoredApp::platform() const
{
    const QString support = _dir.path() + QStringLiteral("/data");
    const QString temp = _dir.path();
    return {
        .supportDirectory = [support] { return support; },
        .keyStore = [keys = _keys] { return std::make_unique<SharedKeys>(keys); },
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

// Repeats the "/data" directory that platform() gives as supportDirectory; the two have to change
// together.
QString StoredApp::databasePath() const
{
    return _dir.path() + QStringLiteral("/data/kelvora.db");
}

} // namespace kelvora::bench
