#pragma once

#include "db/key_store.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace kelvora::bench {

// The database key held in memory: benchmarks measure the store, not the secret service.
class MemoryKeys final : public SecureKeyStore
{
public:
    QCoro::Task<std::optional<std::string>> read() override { co_return _key; }
    QCoro::Task<void> write(std::string key) override
    {
        _key = std::move(key);
        co_return;
    }

private:
    std::optional<std::string> _key;
};

} // namespace kelvora::bench
