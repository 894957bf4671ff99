/*
 * Exercises the wrapper around SQLite that the database code builds on: binding and reading
 * values, finding columns by name, running a statement again, error codes and transaction state.
 * The tests use small tables of their own, or none, so they do not depend on the schema. Where the
 * stored form of a value matters, storedFor lets SQLite itself report it.
 */
#include "db/sqlite.h"

#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <limits>

namespace kelvora::sql {
namespace {

class SqliteTest : public ::testing::Test
{
protected:
    test::TempDatabase file;
    Database db = file.open();
};

// What SQLite stored for a value bound to ?1: its storage class and, for text and blobs, its
// length in bytes.
struct Stored
{
    std::string type;
    // -1 when the value was stored as NULL, which tells it apart from an empty text or blob with
    // length 0.
    std::int64_t length;
};

// ?1 occurs twice and is bound once. The cast to BLOB makes length count bytes: for text it would
// count characters and stop at the first zero byte.
template<typename T> Stored storedFor(Database &db, const T &value)
{
    Statement statement = db.prepare("SELECT typeof(?1) AS type, length(CAST(?1 AS BLOB)) AS length;");
    statement.bind(1, value);
    EXPECT_TRUE(statement.step());
    return { statement.text("type"), statement.isNull("length") ? -1 : statement.int64("length") };
}

TEST_F(SqliteTest, EmptyTextAndEmptyBlobAreValuesNotNull)
{
    // A default string_view has a null data pointer, and SQLite binds a null pointer as NULL. The
    // empty text must still arrive as text.
    EXPECT_EQ(storedFor(db, std::string_view()).type, "text");
    EXPECT_EQ(storedFor(db, std::string()).type, "text");
    EXPECT_EQ(storedFor(db, "").type, "text");
    EXPECT_EQ(storedFor(db, QByteArray()).type, "blob");
    EXPECT_EQ(storedFor(db, QByteArray("")).type, "blob");
    EXPECT_EQ(storedFor(db, nullptr).type, "null");
    EXPECT_EQ(storedFor(db, std::optional<std::string>()).type, "null");
    // The optional holds a value, which happens to be empty, so it is a blob. The optional without
    // a value above is NULL.
    EXPECT_EQ(storedFor(db, std::optional<QByteArray>(QByteArray())).type, "blob");
}

TEST_F(SqliteTest, BoundValuesReadBackUnchanged)
{
    db.exec("CREATE TABLE t (i INTEGER, s TEXT, b BLOB);");
    // Ten bytes: two for the first letter in UTF-8, three for "ige", the zero byte and four for
    // "rida". The length is given because a C string would end at the zero byte.
    const std::string text("\xc3\xb5ige\0rida", 10);
    const QByteArray bytes("\x00\xff\x01", 3);
    for (const std::int64_t number :
         { std::numeric_limits<std::int64_t>::min(), std::int64_t(-1), std::numeric_limits<std::int64_t>::max() }) {
        // Clears the row of the previous round, so that the second step below finds nothing more.
        db.prepare("DELETE FROM t;").run();
        db.prepare("INSERT INTO t (i, s, b) VALUES (?, ?, ?);").bindAll(number, text, bytes).run();
        Statement read = db.prepare("SELECT i, s, b FROM t;");
        ASSERT_TRUE(read.step());
        EXPECT_EQ(read.int64("i"), number);
        EXPECT_EQ(read.text("s"), text);
        EXPECT_EQ(read.blob("b"), bytes);
        EXPECT_FALSE(read.step());
    }
    // All bytes are counted, those after the zero byte included. Without the cast in storedFor,
    // SQLite would report 4, the characters before it.
    EXPECT_EQ(storedFor(db, text).length, 10);

    Statement flags = db.prepare("SELECT ? AS yes, ? AS no, ? AS small, ? AS some, ? AS none;");
    flags.bindAll(true, false, 7, std::optional<std::int64_t>(42), std::optional<std::int64_t>());
    ASSERT_TRUE(flags.step());
    EXPECT_EQ(flags.int64("yes"), 1);
    EXPECT_EQ(flags.int64("no"), 0);
    EXPECT_EQ(flags.int64("small"), 7);
    EXPECT_EQ(flags.int64("some"), 42);
    EXPECT_TRUE(flags.isNull("none"));
}

TEST_F(SqliteTest, ColumnsAreFoundByTheirResultName)
{
    db.exec("CREATE TABLE t (\"key\" TEXT, value TEXT);");
    db.prepare("INSERT INTO t VALUES ('k', 'v');").run();
    // The dot in "t.value" is part of the alias and not a table prefix. Lookup uses the result
    // name, so the same column can be read as "value" and as "t.value". Indexes count from 0,
    // which makes the third column 2.
    Statement statement = db.prepare("SELECT \"key\", value, value AS \"t.value\" FROM t;");
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnCount(), 3);
    EXPECT_EQ(statement.columnIndex("t.value"), 2);
    EXPECT_EQ(statement.text("key"), "k");
    EXPECT_EQ(statement.text("t.value"), "v");
    EXPECT_THROW(statement.text("missing"), SqliteError);
}

TEST_F(SqliteTest, ResetRunsTheStatementAgainWithNewValues)
{
    db.exec("CREATE TABLE t (v INTEGER);");
    Statement insert = db.prepare("INSERT INTO t VALUES (?);");
    for (int value : { 1, 2, 3 }) {
        insert.bind(1, value).run();
        EXPECT_EQ(db.changes(), 1);
        // Row ids in a new table start at 1 and go up by one, so they match the inserted values 1,
        // 2 and 3.
        EXPECT_EQ(db.lastInsertRowId(), value);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this must
        // come before the next round.
        insert.reset();
    }
    Statement sum = db.prepare("SELECT sum(v) FROM t;");
    ASSERT_TRUE(sum.step());
    EXPECT_EQ(sum.int64(0), 6);
}

TEST_F(SqliteTest, ErrorsCarryTheExtendedCode)
{
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, u TEXT UNIQUE, n TEXT NOT NULL, c INTEGER CHECK (c IN (0, 1)));");
    db.prepare("INSERT INTO t VALUES (1, 'a', 'x', 0);").run();

    struct Case
    {
        const char *sql;
        int code;
        int extendedCode;
    };
    // Each row breaks one constraint and is valid otherwise. The second, for instance, has the
    // free id 2 and collides on 'a' alone.
    const Case cases[] = {
        { "INSERT INTO t VALUES (1, 'b', 'x', 0);", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_PRIMARYKEY },
        { "INSERT INTO t VALUES (2, 'a', 'x', 0);", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_UNIQUE },
        { "INSERT INTO t VALUES (2, 'b', NULL, 0);", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_NOTNULL },
        { "INSERT INTO t VALUES (2, 'b', 'x', 2);", SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_CHECK },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            db.prepare(c.sql).run();
            ADD_FAILURE() << "no error";
        } catch (const SqliteError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.extendedCode(), c.extendedCode);
            // The text of what() has to contain SQLite's own message, whatever else it adds.
            EXPECT_NE(std::string(error.what()).find(error.message()), std::string::npos);
        }
    }

    try {
        // A syntax error shows up while preparing, so no run is needed.
        db.prepare("SELEC 1;");
        ADD_FAILURE() << "no error";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_ERROR);
        EXPECT_NE(error.message().find("syntax error"), std::string::npos);
    }
    Statement statement = db.prepare("SELECT ?;");
    try {
        // The statement has one parameter, and parameters count from 1, so 2 is out of range.
        statement.bind(2, 1);
        ADD_FAILURE() << "no error";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_RANGE);
    }
}

TEST_F(SqliteTest, TransactionStateFollowsBeginAndEnd)
{
    EXPECT_FALSE(db.inTransaction());
    db.exec("BEGIN IMMEDIATE;");
    EXPECT_TRUE(db.inTransaction());
    db.exec("CREATE TABLE t (v INTEGER);");
    db.exec("ROLLBACK;");
    EXPECT_FALSE(db.inTransaction());
    // SQLite rolls back CREATE TABLE like any other change. The table is gone, and preparing a
    // statement on it fails.
    EXPECT_THROW(db.prepare("SELECT * FROM t;"), SqliteError);
}

TEST(SqliteOpen, MissingFileWithoutCreateFails)
{
    // Supplies a path only. Its open is not called, so there is no database at that path, and
    // ReadWrite does not create one.
    test::TempDatabase file;
    try {
        Database::open(file.path(), Database::Mode::ReadWrite);
        ADD_FAILURE() << "no error";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    }
}

} // namespace
} // namespace kelvora::sql
