#pragma once

#include "db/sqlite.h"

#include <QTemporaryDir>

#include <string>
#include <string_view>

namespace kelvora::test {

// A fixed raw SQLCipher key for test databases, in the form Database::key takes.
inline constexpr std::string_view testKey = "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";

// A database file "kelvora.db" in its own temporary directory, removed with the object.
class TempDatabase
{
public:
    TempDatabase();

    const std::string &path() const { return _path; }
    QString dir() const { return _dir.path(); }

    // A connection keyed with `key`, in write-ahead-log mode with full synchronous writes, as
    // the application opens its database. A wrong key fails here.
    sql::Database open(std::string_view key = testKey) const;

private:
    QTemporaryDir _dir;
    std::string _path;
};

} // namespace kelvora::test
