#include "support/in_memory_key_store.h"

namespace kelvora::test {

QCoro::Task<std::optional<std::string>> InMemoryKeyStore::read()
{
    ++reads;
    if (failReads)
        throw KeyStoreError("the secret service is locked");
    // QCoro 0.8 moves from an lvalue given to co_return, which would empty the member.
    std::optional<std::string> copy = stored;
    co_return copy;
}

QCoro::Task<void> InMemoryKeyStore::write(std::string key)
{
    ++writes;
    if (onWrite)
        onWrite();
    if (failWrites)
        throw KeyStoreError("the secret service is locked");
    stored = std::move(key);
    co_return;
}

} // namespace kelvora::test
