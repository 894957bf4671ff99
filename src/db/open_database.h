#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace kelvora {

class AppDatabase;
class SecureKeyStore;

// Opens the encrypted database file at `path` with the key from `keys`, making and storing a
// key first when neither the key nor the file exists. Throws KeyLostError when the file exists
// but the key is gone (and changes nothing), CipherMissingError without SQLCipher, and
// DatabaseOpenError (whose text never holds the key) for a malformed key or a file that does
// not open; errors of the secret service pass on as they are. A full disk on the first
// attempt gives up the disk reserve and tries once more.
QCoro::Task<std::unique_ptr<AppDatabase>> openAppDatabase(QString path, SecureKeyStore &keys);

// A new database key: 64 lower-case hex digits from the system's secure random source.
std::string newDbKey();

// The error's text with every occurrence of the key replaced by "<key>".
std::string redactKey(const std::exception &error, std::string_view key);
std::string redactKey(const std::exception_ptr &error, std::string_view key);

// Keeps the database out of backups where the platform has such a mark; Linux has none.
QCoro::Task<void> excludeFromBackup();

} // namespace kelvora
