#pragma once

#include <QString>

namespace kelvora {

// The database holds the whole record book: its directory is made 0700 and the file 0600
// before SQLite opens it, so that the write-ahead log and the shared-memory file, which SQLite
// creates later with the database file's mode, are 0600 too. A directory or files left wider
// by an earlier build are tightened. Throws std::system_error when that fails.
void makeDatabasePrivate(const QString &databasePath);

} // namespace kelvora
