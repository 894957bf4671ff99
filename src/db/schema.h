#pragma once

#include <array>
#include <string_view>

namespace kelvora {

namespace sql {
class Database;
}

inline constexpr int schemaVersion = 5;

// The tables in the order in which they are created.
const std::array<std::string_view, 8> &tableNames();

// Brings the keyed connection's schema to schemaVersion: a new file gets every table, an older
// one the upgrade steps for its version. The steps and the new version are written in one
// transaction, so a failed upgrade (a full disk) leaves the old version and runs again at the
// next open.
void migrateSchema(sql::Database &db);

} // namespace kelvora
