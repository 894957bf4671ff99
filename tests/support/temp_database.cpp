/*
 * Names a database file in a fresh temporary directory and opens keyed connections to it.
 */
#include "support/temp_database.h"

#include <stdexcept>

namespace kelvora::test {

TempDatabase::TempDatabase()
{
    if (!_dir.isValid())
        throw std::runtime_error("cannot make a temporary directory");
    _path = (_dir.path() + QStringLiteral("/kelvora.db")).toStdString();
}

sql::Database TempDatabase::open(std::string_view key) const
{
    sql::Database db = sql::Database::open(_path);
    db.key(key);
    db.exec("PRAGMA journal_mode=WAL;");
    db.exec("PRAGMA synchronous=FULL;");
    return db;
}

} // namespace kelvora::test
