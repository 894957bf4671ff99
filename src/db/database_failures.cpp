/*
 * Examines failures held as std::exception_ptr, whose type shows only when they are rethrown and
 * caught. The wrapping errors copy the cause's text into their own what() and keep the pointer, so
 * the text can be logged while `_sqlite` still follows the causes down to the SQLite error that
 * isDiskFull judges.
 */
#include "db/database_failures.h"

namespace kelvora {

std::string errorText(const std::exception_ptr &error)
{
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The base class is initialised before the members, so errorText reads both pointers before they
// are moved from.
CouldNotRollBack::CouldNotRollBack(std::exception_ptr cause, std::exception_ptr rollbackError)
    : std::runtime_error("could not roll back after: " + errorText(cause)
                         + "; the rollback failed with: " + errorText(rollbackError))
    , _cause(std::move(cause))
    , _rollbackError(std::move(rollbackError))
{ }

WrappedDatabaseError::WrappedDatabaseError(const std::string &message, std::exception_ptr cause)
    : std::runtime_error(message + ": " + errorText(cause))
    , _cause(std::move(cause))
{ }

std::optional<sql::SqliteError> _sqlite(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const sql::SqliteError &error) {
        return error;
    } catch (const CouldNotRollBack &error) {
        // Follows what made the transaction fail, not what made the rollback fail.
        return _sqlite(error.cause());
    } catch (const WrappedDatabaseError &error) {
        return _sqlite(error.cause());
    } catch (...) {
        return std::nullopt;
    }
}

bool isDiskFull(const std::exception_ptr &failure)
{
    constexpr int sqliteFull = 13;
    constexpr int sqliteIoErrWrite = 778;
    constexpr int sqliteIoErrShmSize = 4874;
    const std::optional<sql::SqliteError> error = _sqlite(failure);
    if (!error)
        return false;
    const int code = error->extendedCode();
    // The low byte is the primary code: 269 is 256 + 13 and counts as full. 778 and 4874 both have
    // 10 there, the general I/O error, so they are compared whole; 266, a read error, does not
    // match.
    return (code & 0xff) == sqliteFull || code == sqliteIoErrWrite || code == sqliteIoErrShmSize;
}

bool isRolledBack(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CouldNotRollBack &error) {
        if (!error.rollbackError())
            return false;
        try {
            std::rethrow_exception(error.rollbackError());
        } catch (const sql::SqliteError &rollback) {
            return rollback.message().find("no transaction is active") != std::string::npos;
        } catch (...) {
            return false;
        }
    } catch (...) {
        return true;
    }
}

} // namespace kelvora
