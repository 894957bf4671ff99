#pragma once

// The one way into SQLite for the whole project: a connection, prepared statements with
// bound values, typed column reads and an error that keeps SQLite's codes. Values are always
// bound; no SQL text is ever built from them.

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvora::sql {

class SqliteError : public std::runtime_error
{
public:
    SqliteError(int code, int extendedCode, std::string message);

    // The primary result code (SQLITE_FULL is 13), the extended code (SQLITE_IOERR_WRITE is
    // 778) and SQLite's own message.
    int code() const noexcept { return _code; }
    int extendedCode() const noexcept { return _extendedCode; }
    const std::string &message() const noexcept { return _message; }

private:
    int _code;
    int _extendedCode;
    std::string _message;
};

class Statement
{
public:
    Statement(Statement &&) noexcept = default;
    Statement &operator=(Statement &&) noexcept = default;

    // Parameters are numbered from 1, as in SQLite.
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement &bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    Statement &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
    Statement &bind(int index, const QByteArray &blob);
    Statement &bind(int index, std::nullptr_t);
    template<typename T> Statement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds the values to parameters 1, 2, 3 … in order.
    template<typename... Values> Statement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Runs one step: true when a row is ready to read, false when the statement is done.
    bool step();
    // Steps to the end, for statements that give no rows.
    void run();
    void reset();

    int columnCount() const;
    // The index of the result column with this name; throws when there is none.
    int columnIndex(std::string_view name) const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    QByteArray blob(int column) const;

    bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
    std::int64_t int64(std::string_view name) const { return int64(columnIndex(name)); }
    std::string text(std::string_view name) const { return text(columnIndex(name)); }
    QByteArray blob(std::string_view name) const { return blob(columnIndex(name)); }

private:
    friend class Database;
    struct Finalize
    {
        void operator()(sqlite3_stmt *statement) const noexcept;
    };
    Statement(sqlite3 *db, sqlite3_stmt *statement);
    void check(int rc) const;

    sqlite3 *_db;
    std::unique_ptr<sqlite3_stmt, Finalize> _statement;
};

class Database
{
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    // Opens (or creates) the file; ":memory:" gives a database in memory. Extended result
    // codes are on.
    static Database open(const std::string &path, Mode mode = Mode::ReadWriteCreate);

    Database(Database &&) noexcept = default;
    Database &operator=(Database &&) noexcept = default;

    // Keys the connection with SQLCipher. The key text is passed as it is ("x'…'" for a raw
    // key) and never kept.
    void key(std::string_view keyText);

    Statement prepare(std::string_view sql);
    // Runs statements without parameters (schema, pragmas, transaction control).
    void exec(std::string_view sql);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    bool isOpen() const { return bool(_db); }
    void close();

private:
    struct Close
    {
        void operator()(sqlite3 *db) const noexcept;
    };
    explicit Database(sqlite3 *db);

    std::unique_ptr<sqlite3, Close> _db;
};

} // namespace kelvora::sql
