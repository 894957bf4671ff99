#pragma once

// The whole application without a window: start-up over a real SQLCipher file in a temporary
// directory, the key in memory (it outlives each build, as the secret service does), the fake
// web service on loopback as both base addresses, the test's own clocks and timers, and a
// connection the test reports.
//
//   AppFixture app;
//   AppState &state = app.start();     // built as the window builds it; init not yet run
//   resultOf(state.init());

#include "app/app_state.h"
#include "app/build_app.h"
#include "support/fake_connectivity.h"
#include "support/fake_offline_api.h"
#include "support/fake_timeline.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvora::test {

// Biometrics as a device with a sensor would answer.
struct BiometricAnswers
{
    bool available = false;
    bool authenticates = false;
    int authentications = 0;
};

class AppFixture
{
public:
    AppFixture();
    ~AppFixture();
    AppFixture(const AppFixture &) = delete;
    AppFixture &operator=(const AppFixture &) = delete;

    // What start-up is given; beforeStep may be set on it.
    StartupPlatform platform();
    // Builds the services and the state over them, with the fixture's clocks.
    AppState &start();
    // Disposes the state and shuts its services down, as the window does at exit.
    void stop();
    AppState &state() { return *_state; }
    Services &services() { return _state->services(); }
    FakeConnectivity &online();

    // The database path and its support directory.
    QString supportDir() const { return dir.path() + QStringLiteral("/data"); }
    QString databasePath() const { return supportDir() + QStringLiteral("/kelvora.db"); }

    // Signs this device in on the fake and stores the token, the language and (when given)
    // an app PIN, as an earlier sign-in left them.
    void signedIn(std::optional<std::string> pin = std::nullopt);

    QTemporaryDir dir;
    FakeOfflineApi fake;
    std::shared_ptr<std::optional<std::string>> key = std::make_shared<std::optional<std::string>>();
    std::shared_ptr<BiometricAnswers> biometrics = std::make_shared<BiometricAnswers>();
    std::int64_t now = 1714550400;
    std::int64_t monotonic = 1000;
    FakeTimeline timeline;
    std::function<void(BuildStep)> beforeStep;
    // The demonstration address; none: a path of the fake that it does not serve.
    std::optional<std::string> demoBaseUrl;

private:
    std::unique_ptr<AppState> _state;
};

} // namespace kelvora::test
