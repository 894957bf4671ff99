#pragma once

#include "db/key_store.h"

#include <functional>
#include <optional>
#include <string>

namespace kelvora::test {

// A key store in memory. Reads and writes complete at once; either can be told to fail with
// KeyStoreError, as a locked or absent secret service does.
class InMemoryKeyStore final : public SecureKeyStore
{
public:
    InMemoryKeyStore() = default;
    explicit InMemoryKeyStore(std::string key)
        : stored(std::move(key))
    { }

    QCoro::Task<std::optional<std::string>> read() override;
    QCoro::Task<void> write(std::string key) override;

    std::optional<std::string> stored;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    // Runs at the start of every write, before the key is taken.
    std::function<void()> onWrite;
};

} // namespace kelvora::test
