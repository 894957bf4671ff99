#pragma once

// A record book kept in a temporary directory as the application stores it: the real start-up
// builds its services over the encrypted file, and the key stays in memory across every opening.

#include "app/build_app.h"
#include "app/services.h"
#include "support/task_result.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvora::bench {

template<typename T> T run(QCoro::Task<T> task)
{
    return test::resultOf(std::move(task));
}

class StoredApp
{
public:
    // Builds the services once, lets `fill` store what the benchmark needs, and shuts them down.
    explicit StoredApp(const std::function<void(Services &)> &fill);

    StartupPlatform platform() const;
    QString databasePath() const;

private:
    QTemporaryDir _dir;
    std::shared_ptr<std::optional<std::string>> _keys = std::make_shared<std::optional<std::string>>();
};

} // namespace kelvora::bench
