#pragma once

// The database key lives in the desktop's secret service, never in a file of ours. Reading
// tells three outcomes apart: the key, no item ("entry not found" and nothing else), and a
// failure of the service (locked, absent, access denied), which is a KeyStoreError. Only the
// second one may ever lead to a new key or to the key-lost screen.

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

// The secret service failed to read or write the key.
class KeyStoreError : public std::runtime_error
{
public:
    explicit KeyStoreError(const std::string &detail);
};

class SecureKeyStore
{
public:
    virtual ~SecureKeyStore() = default;

    // The stored key, or none when the item does not exist.
    virtual QCoro::Task<std::optional<std::string>> read() = 0;
    // Stores the key under the item name, replacing any value.
    virtual QCoro::Task<void> write(std::string key) = 0;
};

// The item "kelvora_db_key" of the service "kelvora" in the desktop's secret service, through
// QtKeychain with its plain-text fallback off. Tests pass a service name of their own.
class SecretServiceKeyStore final : public SecureKeyStore
{
public:
    static constexpr std::string_view itemName = "kelvora_db_key";
    static constexpr std::string_view defaultService = "kelvora";

    explicit SecretServiceKeyStore(QString service = QString::fromUtf8(defaultService.data(), defaultService.size()));

    QCoro::Task<std::optional<std::string>> read() override;
    QCoro::Task<void> write(std::string key) override;

private:
    QString _service;
};

} // namespace kelvora
