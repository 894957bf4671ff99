/*
 * Wraps SQLite's C interface so that handles are released by their owners and failing result codes
 * become SqliteError. A Database is opened, keyed before anything reads an encrypted file, and
 * then prepares Statements. A Statement is bound, stepped and read row by row, and reset before it
 * is bound for another round. It keeps a plain pointer to its connection, from which fail() takes
 * the error text.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

namespace kelvora::sql {

namespace {

// An empty std::string_view or QByteArray may have no data pointer; SQLite binds that as NULL.
const char emptyValue = 0;

[[noreturn]] void fail(sqlite3 *db, int rc)
{
    // Without a connection, as when SQLite could not allocate one, rc alone has to describe the
    // error.
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The low byte of an extended code is its primary code: 778 & 0xff gives 10, SQLITE_IOERR.
    throw SqliteError(rc & 0xff, extended, std::move(message));
}

} // namespace

SqliteError::SqliteError(int code, int extendedCode, std::string message)
    : std::runtime_error("SqliteError(" + std::to_string(extendedCode) + "): " + message)
    , _code(code)
    , _extendedCode(extendedCode)
    , _message(std::move(message))
{ }

void Statement::Finalize::operator()(sqlite3_stmt *statement) const noexcept
{
    // The return code only repeats the failure of the last step, which step() has already thrown.
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3 *db, sqlite3_stmt *statement)
    : _db(db)
    , _statement(statement)
{ }

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        fail(_db, rc);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(_statement.get(), index, value));
    return *this;
}

Statement &Statement::bind(int index, std::string_view text)
{
    const char *data = text.empty() ? &emptyValue : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may be
    // gone by the time of step().
    check(sqlite3_bind_text64(_statement.get(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &blob)
{
    const char *data = blob.isEmpty() ? &emptyValue : blob.constData();
    check(sqlite3_bind_blob64(_statement.get(), index, data, sqlite3_uint64(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, std::nullptr_t)
{
    check(sqlite3_bind_null(_statement.get(), index));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(_statement.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own code, read before a reset could replace the connection's message.
    fail(_db, rc);
}

void Statement::run()
{
    while (step()) { }
}

void Statement::reset()
{
    // The reset returns the last step's error again, so its result is ignored. Bindings survive a
    // reset; without the clearing, a parameter left unbound in the next round would keep its old
    // value instead of being NULL.
    sqlite3_reset(_statement.get());
    sqlite3_clear_bindings(_statement.get());
}

int Statement::columnCount() const
{
    return sqlite3_column_count(_statement.get());
}

int Statement::columnIndex(std::string_view name) const
{
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // The comparison is case-sensitive, and the first of two columns with the same name wins.
        if (name == sqlite3_column_name(_statement.get(), i))
            return i;
    }
    throw SqliteError(SQLITE_RANGE, SQLITE_RANGE, "no result column named " + std::string(name));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(_statement.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const
{
    return sqlite3_column_int64(_statement.get(), column);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its size, because the fetch may convert the value and change its
    // byte count. NULL reads as an empty string; isNull() tells the two apart.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement.get(), column));
    const int size = sqlite3_column_bytes(_statement.get(), column);
    return data ? std::string(data, std::size_t(size)) : std::string();
}

QByteArray Statement::blob(int column) const
{
    // SQLite gives a null pointer for a blob of zero length too, so it reads like NULL.
    const void *data = sqlite3_column_blob(_statement.get(), column);
    const int size = sqlite3_column_bytes(_statement.get(), column);
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

void Database::Close::operator()(sqlite3 *db) const noexcept
{
    // This form of close waits for unfinalized statements, so a Statement may be destroyed after
    // its Database.
    sqlite3_close_v2(db);
}

Database::Database(sqlite3 *db)
    : _db(db)
{ }

Database Database::open(const std::string &path, Mode mode)
{
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. Owning it before the check means
    // it is closed when fail() throws, after its message has been read.
    Database db(raw);
    if (rc != SQLITE_OK)
        fail(raw, rc);
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

void Database::key(std::string_view keyText)
{
    // SQLCipher does not test the key here: a wrong one shows only when the database is first
    // read.
    const int rc = sqlite3_key(_db.get(), keyText.data(), int(keyText.size()));
    if (rc != SQLITE_OK)
        fail(_db.get(), rc);
}

Statement Database::prepare(std::string_view sql)
{
    sqlite3_stmt *raw = nullptr;
    // Only the first statement in the text is compiled; anything after it is ignored, as no tail
    // pointer is passed.
    const int rc = sqlite3_prepare_v2(_db.get(), sql.data(), int(sql.size()), &raw, nullptr);
    Statement statement(_db.get(), raw);
    if (rc != SQLITE_OK)
        fail(_db.get(), rc);
    return statement;
}

void Database::exec(std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(_db.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(_db.get(), rc);
}

std::int64_t Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_db.get());
}

int Database::changes() const
{
    return sqlite3_changes(_db.get());
}

bool Database::inTransaction() const
{
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK. Some errors, such as a full disk, can
    // roll back on their own and turn it on again.
    return sqlite3_get_autocommit(_db.get()) == 0;
}

void Database::close()
{
    _db.reset();
}

} // namespace kelvora::sql
