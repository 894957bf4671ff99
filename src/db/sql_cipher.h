#pragma once

#include <functional>

namespace kelvora {

namespace sql {
class Database;
}

// Returns when the engine is SQLCipher, else throws CipherMissingError. The check runs on a
// database in memory, once per process: after it has passed it returns at once, after a
// failure it checks again. A failure to open the database in memory passes unchanged.
void loadSqlCipher();
// The same, with the database in memory opened by `openEngine`.
void loadSqlCipher(const std::function<sql::Database()> &openEngine);

// Throws CipherMissingError unless "PRAGMA cipher_version" gives a non-empty version.
void requireCipher(sql::Database &db);

} // namespace kelvora
