#pragma once

// The forms in which a failed transaction reaches `keep`, and how `keep` reads them: the
// SQLite error itself (sql::SqliteError), a transaction whose rollback failed too, and a
// failure that another layer wrapped with a message. Each keeps the original error.

#include "db/sqlite.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvora {

// what() of a std::exception, else a fixed text.
std::string errorText(const std::exception_ptr &error);

// A transaction failed and its rollback failed as well.
class CouldNotRollBack : public std::runtime_error
{
public:
    CouldNotRollBack(std::exception_ptr cause, std::exception_ptr rollbackError);

    const std::exception_ptr &cause() const noexcept { return _cause; }
    const std::exception_ptr &rollbackError() const noexcept { return _rollbackError; }

private:
    std::exception_ptr _cause;
    std::exception_ptr _rollbackError;
};

// A failure handed on with a message saying where it happened; what() is
// "<message>: <the cause's text>".
class WrappedDatabaseError : public std::runtime_error
{
public:
    WrappedDatabaseError(const std::string &message, std::exception_ptr cause);

    const std::exception_ptr &cause() const noexcept { return _cause; }

private:
    std::exception_ptr _cause;
};

// The SQLite error inside a failure: itself, or found through the causes of the two other
// forms; none for anything else.
std::optional<sql::SqliteError> _sqlite(const std::exception_ptr &failure);

// A full disk: the extended code of the SQLite error inside has 13 (SQLITE_FULL) in its low
// byte, or is 778 (SQLITE_IOERR_WRITE) or 4874 (SQLITE_IOERR_SHMSIZE).
bool isDiskFull(const std::exception_ptr &failure);

// Whether the failed transaction is known to be rolled back: always, unless its rollback
// failed too; then only when SQLite had already ended it ("no transaction is active").
bool isRolledBack(const std::exception_ptr &failure);

} // namespace kelvora
