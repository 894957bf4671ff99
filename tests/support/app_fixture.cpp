#include "support/app_fixture.h"

#include "db/app_database.h"
#include "db/key_store.h"
#include "db/meta_keys.h"
#include "security/app_pin.h"
#include "security/local_biometrics.h"
#include "security/pin_guard.h"
#include "sync/sync_scheduler.h"
#include "support/fake_picker.h"
#include "support/task_result.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace kelvora::test {

namespace {

// Each build gets a new store object, but all of them point at the fixture's one key, so a key
// written in one run is read in the next.
class SharedKeyStore final : public SecureKeyStore
{
public:
    explicit SharedKeyStore(std::shared_ptr<std::optional<std::string>> key)
        : _key(std::move(key))
    { }
    QCoro::Task<std::optional<std::string>> read() override
    {
        // QCoro 0.8 moves from an lvalue given to co_return, which would empty the shared key.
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

// Looks up the answers at the time of each call, so a test can change them while the application
// runs. authenticate() also counts its calls, whether or not they succeed.
class AnsweringBiometrics final : public LocalBiometrics
{
public:
    explicit AnsweringBiometrics(std::shared_ptr<BiometricAnswers> answers)
        : _answers(std::move(answers))
    { }
    QCoro::Task<bool> available() override { co_return _answers->available; }
    QCoro::Task<bool> authenticate() override
    {
        ++_answers->authentications;
        co_return _answers->authenticates;
    }

private:
    std::shared_ptr<BiometricAnswers> _answers;
};

QCoro::Task<bool> connected()
{
    co_return true;
}

QCoro::Task<bool> launched(QUrl)
{
    co_return true;
}

} // namespace

AppFixture::AppFixture() = default;

AppFixture::~AppFixture()
{
    stop();
}

StartupPlatform AppFixture::platform()
{
    // Local copies are captured by value, since the factories are called after this function has
    // returned. The clock callbacks capture the fixture itself instead: changing now or monotonic
    // moves the clocks at once, and the platform must not outlive the fixture.
    const QString support = supportDir();
    const QString temp = dir.path() + QStringLiteral("/tmp");
    const QString base = QString::fromStdString(fake.baseUrl());
    return {
        .supportDirectory = [support] { return support; },
        .keyStore = [key = key] { return std::make_unique<SharedKeyStore>(key); },
        .connectivity = [] { return std::make_unique<FakeConnectivity>(); },
        .biometrics = [answers = biometrics] { return std::make_unique<AnsweringBiometrics>(answers); },
        .desktop =
            [temp] {
                return DesktopParts { .chooser = std::make_unique<FakeFileChooser>(),
                                      .connected = &connected,
                                      .launch = &launched,
                                      .folders = TempFolders(temp) };
            },
        .urls = { .production = base + QStringLiteral("/"),
                  .demo = demoBaseUrl ? QString::fromStdString(*demoBaseUrl) : base + QStringLiteral("/demo") },
        .clocks = { .epochSeconds = [this] { return now; },
                    .epochMilliseconds = [this] { return now * 1000; },
                    .localNow = timeline.clock(),
                    .monotonicMilliseconds = [this] { return monotonic; },
                    .timers = timeline.timers() },
        .beforeStep = beforeStep,
    };
}

AppState &AppFixture::start()
{
    // Calling start() twice is a restart: the old state is shut down before a new one opens the
    // same database.
    stop();
    // Kept in a variable because the state below takes its clocks from the same set that the
    // services were built with.
    StartupPlatform given = platform();
    Startup startup = resultOf(_buildApp(given));
    if (startup.root != RootKind::application)
        throw std::runtime_error("the application did not build");
    // Requests go straight to the fake on loopback, whatever proxy the machine has configured.
    startup.services->http().setProxy(QNetworkProxy::NoProxy);
    _state = std::make_unique<AppState>(std::move(startup.services), given.clocks);
    return *_state;
}

void AppFixture::stop()
{
    // Makes a second call harmless, which the destructor relies on after a test has stopped the
    // application itself.
    if (!_state)
        return;
    // The scheduler stops first, while the state and services it works with still exist. The state
    // is reset last because services() reads through it.
    resultOf(_state->scheduler().stop());
    _state->dispose();
    resultOf(_state->services().shutdown());
    _state.reset();
}

FakeConnectivity &AppFixture::online()
{
    // The cast holds because platform() supplies a FakeConnectivity as the connectivity object.
    return static_cast<FakeConnectivity &>(*services().online);
}

void AppFixture::signedIn(std::optional<std::string> pin)
{
    AppDatabase &db = *services().db;
    // The fake and the database must agree on both device and token, or the fake answers 401. The
    // uuid is therefore made first and then given to both sides.
    const std::string device = resultOf(db.ensureDeviceUuid());
    fake.signIn("token-1", device);
    resultOf(db.setMeta(std::string(meta::lang), "en"));
    resultOf(db.setMeta(std::string(meta::token), "token-1"));
    resultOf(db.setMeta(std::string(meta::registeredUuid), device));
    if (pin)
        resultOf(services().pinGuard->setPin(*pin));
}

} // namespace kelvora::test
