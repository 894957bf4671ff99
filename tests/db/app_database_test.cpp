/*
 * Exercises openAppDatabase from a first start through reopening, lost or malformed keys, a
 * failing key store and a full disk, and checks both the error and what is left on disk. Nearly
 * all tests go through open(), which waits for the coroutine, and openFailure(), which turns the
 * expected exception into text. An InMemoryKeyStore supplies the key, the failure switches and the
 * write counter. Tests of a refused open compare a digest or a directory listing from before the
 * call with one from after it. The cipher check is state of the whole process and the disk-full
 * tests need their own mount, so these use child processes and a fixture.
 */
#include "db/app_database.h"

#include "db/database_errors.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "db/schema.h"
#include "db/sql_cipher.h"
#include "support/child_test.h"
#include "support/in_memory_key_store.h"
#include "support/task_result.h"
#include "support/temp_database.h"
#include "support/test_app_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using test::InMemoryKeyStore;
using test::TempDatabase;

// Has the form of a real key, 64 hex digits, so it passes the format check and serves wherever a
// key must already be stored.
const std::string otherKey(64, 'e');

// Waits for the coroutine to end; a failure inside it comes out here as an exception, which
// openFailure relies on.
std::unique_ptr<AppDatabase> open(const QString &path, SecureKeyStore &keys)
{
    return test::resultOf(openAppDatabase(path, keys));
}

// Waits for the close to finish before the object is destroyed, so that a digest or a new open
// that follows meets no live connection. Leaves db null, so it must not be called twice on the
// same pointer.
void close(std::unique_ptr<AppDatabase> &db)
{
    test::resultOf(db->close());
    db.reset();
}

// What openAppDatabase threw, as text, with its type checked.
template<typename Error> std::string openFailure(const QString &path, SecureKeyStore &keys)
{
    // The handler for Error must stand before the one for std::exception, which would otherwise
    // catch the expected type as well.
    try {
        open(path, keys);
    } catch (const Error &error) {
        return error.what();
    } catch (const std::exception &error) {
        // A wrong type is recorded here and not rethrown, so the test goes on and its later checks
        // of the files still run.
        ADD_FAILURE() << "another error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the open succeeded";
    return {};
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    // This check matters to the callers: a file that cannot be opened reads as empty, and two such
    // digests would compare equal.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

std::set<std::string> tablesIn(AppDatabase &db)
{
    std::set<std::string> names;
    // sqlite_master also lists tables that SQLite makes for itself under the sqlite_ prefix; they
    // are left out because the result is compared with the schema's own list.
    sql::Statement statement
        = db.connection().prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';");
    while (statement.step())
        names.insert(statement.text(0));
    return names;
}

// A database made with `key`, holding one setting, closed again.
void makeDatabase(const QString &path, const std::string &key)
{
    InMemoryKeyStore keys(key);
    auto db = open(path, keys);
    test::resultOf(db->setMeta("lang", "et"));
    close(db);
}

TEST(OpenAppDatabase, FirstStartStoresANewKeyBeforeTheFileIsMade)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/support/kelvora.db");
    InMemoryKeyStore keys;
    // Starts as true so that the test fails if the hook never runs.
    bool fileAtWrite = true;
    // Looks at the disk at the moment the key is stored. Neither the file nor its directory may
    // exist yet: if the process died between the two steps in the other order, the next start
    // would find a database without a key, which is a KeyLostError.
    keys.onWrite = [&] { fileAtWrite = QFileInfo::exists(path) || QFileInfo::exists(dir.path() + "/support"); };

    auto db = open(path, keys);

    EXPECT_FALSE(fileAtWrite);
    EXPECT_EQ(keys.writes, 1);
    ASSERT_TRUE(keys.stored);
    EXPECT_TRUE(std::regex_match(*keys.stored, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(QFileInfo::exists(path));
    const auto &names = tableNames();
    EXPECT_EQ(tablesIn(*db), std::set<std::string>(names.begin(), names.end()));
    // The evidence key is computed from the stored key, so the same database key gives the same
    // evidence key again.
    EXPECT_EQ(db->evidenceKey(), deriveEvidenceKey(*keys.stored));
    EXPECT_EQ(db->reserve().file(), path + ".reserve");
    // 16 * 1024 * 1024 bytes. This is the size the reserve is meant to have; opening does not make
    // the file, as the last check shows.
    EXPECT_EQ(db->reserve().size(), 16777216);
    EXPECT_FALSE(db->reserve().spent());
    EXPECT_FALSE(QFileInfo::exists(path + ".reserve"));
    close(db);
}

TEST(OpenAppDatabase, ConnectionIsInWriteAheadLogModeWithFullSync)
{
    test::TestAppDatabase db;
    sql::Statement mode = db->connection().prepare("PRAGMA journal_mode;");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
    sql::Statement sync = db->connection().prepare("PRAGMA synchronous;");
    ASSERT_TRUE(sync.step());
    // 2 is FULL. In write-ahead log mode it syncs the log at each commit, where NORMAL (1) could
    // lose the latest commits in a power cut.
    EXPECT_EQ(sync.int64(0), 2);
}

TEST(OpenAppDatabase, StoredKeyWithoutAFileMakesTheDatabaseWithThatKey)
{
    TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    // A key without a file is what a first start leaves behind when it stops after storing the
    // key, so the next open has to carry on with that key and not replace it.
    InMemoryKeyStore keys(otherKey);

    auto db = open(path, keys);
    test::resultOf(db->setMeta("lang", "en"));
    close(db);

    EXPECT_EQ(keys.writes, 0);
    EXPECT_EQ(keys.stored, otherKey);
    // The file is keyed with exactly that key: opened directly as SQLCipher, it reads.
    sql::Database raw = file.open("x'" + otherKey + "'");
    sql::Statement lang = raw.prepare(R"(SELECT "value" FROM "meta" WHERE "key" = 'lang';)");
    ASSERT_TRUE(lang.step());
    EXPECT_EQ(lang.text(0), "en");
}

TEST(OpenAppDatabase, ReopeningKeepsTheData)
{
    test::TestAppDatabase db;
    test::resultOf(db->setMeta("lang", "et"));
    db.reopen();
    EXPECT_EQ(db->getMeta("lang"), "et");
    // One write for two opens: the first open made the key and the reopen read it back.
    EXPECT_EQ(db.keys.writes, 1);
}

TEST(OpenAppDatabase, FileWithoutKeyIsKeyLostAndStaysUntouched)
{
    TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    makeDatabase(path, otherKey);
    // Taken after makeDatabase has closed its connection, so later differences can only come from
    // the failed open.
    const QStringList before = QDir(file.dir()).entryList(QDir::Files);
    const QByteArray digest = fileDigest(path);

    InMemoryKeyStore keys;
    EXPECT_EQ(openFailure<KeyLostError>(path, keys), "KeyLostError: the database exists but its key is gone");

    // Storing a fresh key here would hide the loss: the next open would find a key that does not
    // fit the file and report a wrong key.
    EXPECT_EQ(keys.writes, 0);
    EXPECT_FALSE(keys.stored);
    EXPECT_EQ(fileDigest(path), digest);
    EXPECT_EQ(QDir(file.dir()).entryList(QDir::Files), before);
}

// Only a key of exactly 64 hex digits is a key: anything else, used as SQLCipher's passphrase,
// would encrypt the file under a guessable one (the empty key most of all).
TEST(OpenAppDatabase, StoredKeyThatIsNot64HexDigitsIsAnOpenErrorAndChangesNothing)
{
    // The two texts separate the two checks: the key must first decode as hex, and only then is
    // its length judged.
    const std::string notHex = "DatabaseOpenError: the database key is not hex";
    const std::string wrongLength = "DatabaseOpenError: the database key is not 64 hex digits";
    struct Case
    {
        std::string key;
        std::string text;
    };
    // 63 digits do not make whole bytes, so that case counts as not hex. "g0" and "-1" bring the
    // length to exactly 64, so only the digit check can refuse them; "-1" would get past a number
    // parser that accepts a sign. 32 and 66 digits are good hex of 16 and 33 bytes, so they fail
    // on length.
    for (const Case &c : { Case { std::string(63, 'a'), notHex }, Case { std::string(62, 'a') + "g0", notHex },
                           Case { std::string(62, '0') + "-1", notHex }, Case { "", wrongLength },
                           Case { std::string(32, 'a'), wrongLength }, Case { std::string(66, 'a'), wrongLength } }) {
        // The refusal has to come before a file is made in the one case and before the existing
        // file is written in the other.
        for (const bool fileExists : { false, true }) {
            SCOPED_TRACE(c.key + (fileExists ? ", with a file" : ", first start"));
            TempDatabase file;
            const QString path = QString::fromStdString(file.path());
            if (fileExists)
                makeDatabase(path, otherKey);
            const QStringList before = QDir(file.dir()).entryList(QDir::Files);
            const QByteArray digest = fileExists ? fileDigest(path) : QByteArray();
            InMemoryKeyStore keys(c.key);

            EXPECT_EQ(openFailure<DatabaseOpenError>(path, keys), c.text);
            EXPECT_EQ(QDir(file.dir()).entryList(QDir::Files), before);
            if (fileExists) {
                EXPECT_EQ(fileDigest(path), digest);
            }
            // A malformed key is reported and left in the store; it is not replaced by a new one.
            EXPECT_EQ(keys.writes, 0);
        }
    }
}

// The mask drops the file type and keeps the permission bits together with set-user-ID,
// set-group-ID and sticky. The struct starts zeroed, so a failed stat gives mode 0, which matches
// no mode expected below.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class Umask
{
public:
    // umask() sets the new mask and returns the former one, so one call both saves and sets. The
    // mask belongs to the process, not to a thread.
    explicit Umask(mode_t mask)
        : _old(::umask(mask))
    { }
    ~Umask() { ::umask(_old); }

private:
    mode_t _old;
};

// The record book is the user's alone: the directory, the file, and the log and shared-memory
// files that SQLite makes later, also under the usual umask 022 and after an earlier build
// left them readable by all.
TEST(OpenAppDatabase, DirectoryAndFilesAreTheUsersAlone)
{
    // This mask takes away only write access for group and others: a file made with 0666 becomes
    // 0644 and a directory made with 0777 becomes 0755. The stricter modes expected below
    // therefore cannot come from the mask.
    const Umask umask(022);
    for (const bool leftWide : { false, true }) {
        SCOPED_TRACE(leftWide ? "left readable by all" : "first start");
        QTemporaryDir parent;
        const QString dir = parent.path() + QStringLiteral("/data");
        const QString path = dir + QStringLiteral("/kelvora.db");
        if (leftWide) {
            makeDatabase(path, otherKey);
            for (const QString &name : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
                // SQLite normally removes the -wal and -shm files when the last connection closes,
                // so after makeDatabase they may be absent.
                if (QFileInfo::exists(name)) {
                    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0644), 0);
                }
            }
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        }
        InMemoryKeyStore keys(otherKey);
        auto db = open(path, keys);
        // A write makes sure that the log and the shared-memory file exist. The modes are read
        // while the connection is open, because closing may remove both files.
        test::resultOf(db->setMeta("theme", "dark"));

        EXPECT_EQ(modeOf(dir), mode_t(0700));
        for (const QString &name : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(modeOf(name), mode_t(0600));
        }
        close(db);
    }
}

TEST(OpenAppDatabase, WrongKeyIsAnOpenErrorThatHoldsNoKey)
{
    TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    makeDatabase(path, otherKey);
    const QByteArray digest = fileDigest(path);
    // A well-formed key that merely does not fit the file, so it passes the format check and fails
    // only when the file is read.
    const std::string wrongKey = newDbKey();
    InMemoryKeyStore keys(wrongKey);

    const std::string text = openFailure<DatabaseOpenError>(path, keys);

    EXPECT_TRUE(text.starts_with("DatabaseOpenError: ")) << text;
    // With a wrong key the first page does not decrypt to a database header, so SQLite reports the
    // same error as for a file of another kind.
    EXPECT_NE(text.find("not a database"), std::string::npos) << text;
    // Both the key that was tried and the key that fits the file must be absent from the text.
    EXPECT_EQ(text.find(wrongKey), std::string::npos);
    EXPECT_EQ(text.find(otherKey), std::string::npos);
    EXPECT_EQ(fileDigest(path), digest);
}

TEST(OpenAppDatabase, FileThatIsNoDatabaseIsAnOpenError)
{
    TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the open. The file must have content, since SQLite takes an empty file for a new
    // database.
    std::ofstream(file.path()) << std::string(4096, 'x');
    InMemoryKeyStore keys(otherKey);
    EXPECT_TRUE(openFailure<DatabaseOpenError>(path, keys).starts_with("DatabaseOpenError: "));
}

TEST(OpenAppDatabase, FailingSecretServiceIsItsOwnErrorNotAKeyLoss)
{
    struct Case
    {
        const char *name;
        bool fileExists;
        bool failReads;
        bool failWrites;
    };
    for (const Case &c :
         { Case { "locked, with a file", true, true, false }, Case { "locked, first start", false, true, false },
           Case { "write refused, first start", false, false, true } }) {
        SCOPED_TRACE(c.name);
        TempDatabase file;
        const QString path = QString::fromStdString(file.path());
        if (c.fileExists)
            makeDatabase(path, otherKey);
        const QStringList before = QDir(file.dir()).entryList(QDir::Files);
        // The store holds no key in any of these cases. With a file present, a failed read taken
        // for an absent key would therefore come out as KeyLostError.
        InMemoryKeyStore keys;
        keys.failReads = c.failReads;
        keys.failWrites = c.failWrites;

        EXPECT_TRUE(openFailure<KeyStoreError>(path, keys).starts_with("KeyStoreError: "));
        EXPECT_FALSE(keys.stored);
        // When the key cannot be stored, no database may be made, as nothing could open it later.
        EXPECT_EQ(QDir(file.dir()).entryList(QDir::Files), before);
    }
}

TEST(OpenAppDatabase, CloseStopsTheReserveAndClosesTheConnection)
{
    TempDatabase file;
    InMemoryKeyStore keys;
    auto db = open(QString::fromStdString(file.path()), keys);
    const std::int64_t generation = db->reserve().generation();
    // Calls close() directly, because the helper would also destroy the object that the next two
    // checks look at.
    test::resultOf(db->close());
    EXPECT_FALSE(db->connection().isOpen());
    EXPECT_GT(db->reserve().generation(), generation);
}

TEST(RedactKey, ReplacesEveryOccurrenceOfTheKey)
{
    const std::string key = newDbKey();
    struct Case
    {
        std::string text;
        std::string key;
        std::string redacted;
    };
    // An empty key must leave the text alone, since it would match at every position. "aaaa" with
    // the key "aa" is replaced from left to right without overlap, at positions 0 and 2, which
    // gives two marks.
    for (const Case &c : {
             Case { "PRAGMA key = \"x'" + key + "'\" failed near " + key, key,
                    "PRAGMA key = \"x'<key>'\" failed near <key>" },
             Case { "file is not a database", key, "file is not a database" },
             Case { "abc", "", "abc" },
             Case { "aaaa", "aa", "<key><key>" },
         }) {
        EXPECT_EQ(redactKey(std::runtime_error(c.text), c.key), c.redacted);
        // The overload for an exception_ptr must find the same message as the one for the
        // exception itself.
        EXPECT_EQ(redactKey(std::make_exception_ptr(std::runtime_error(c.text)), c.key), c.redacted);
    }
}

TEST(NewDbKey, Gives64LowerCaseHexDigitsThatDiffer)
{
    const std::string first = newDbKey();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{64}")));
    // 64 hex digits are 256 bits, so two equal random keys are not to be expected; equality would
    // mean a fixed value.
    EXPECT_NE(newDbKey(), first);
}

// The cipher check is process-wide, so these run in fresh processes of their own.
// On an SQLite without the codec the open says so, before the key store is asked and before
// anything is made on disk.
TEST(CipherMissing, IsReportedBeforeTheKeyStoreIsAsked)
{
    TempDatabase file;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The macro must expand to a string literal, because QStringLiteral accepts nothing else. It
    // names a separate program, which gets the database path as its only argument.
    child.start(QStringLiteral(KELVORA_CIPHER_MISSING_CHILD), { QString::fromStdString(file.path()) });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());

    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Compares the whole merged output, so a stray warning on either channel fails the test too.
    // The zero counts show that the key store was neither read nor written.
    EXPECT_EQ(output.toStdString(), "CipherMissingError: SQLCipher is not available\nreads 0 writes 0\n");
    EXPECT_TRUE(QDir(file.dir()).isEmpty());
}

TEST(CipherCheck, RunsOncePerProcess)
{
    // The names passed below must match the CipherChild tests, which skip themselves in an
    // ordinary run and do their work only when started from here.
    QString output;
    EXPECT_TRUE(test::runChildTest(QStringLiteral("CipherChild.OpenChecksTheCipherOnce"), &output))
        << output.toStdString();
    EXPECT_TRUE(test::runChildTest(QStringLiteral("CipherChild.FailedCheckRunsAgain"), &output))
        << output.toStdString();
}

TEST(CipherChild, OpenChecksTheCipherOnce)
{
    if (!test::runningAsChild())
        GTEST_SKIP() << "runs in its own process, started by CipherCheck.RunsOncePerProcess";
    int checks = 0;
    // Hands loadSqlCipher a working in-memory database and counts how often it is asked for one.
    const auto counting = [&] {
        ++checks;
        return sql::Database::open(":memory:");
    };
    for (int i = 0; i < 2; ++i) {
        TempDatabase file;
        InMemoryKeyStore keys;
        auto db = open(QString::fromStdString(file.path()), keys);
        close(db);
    }
    // The opens above do not go through the counter. It stays at 0 because they have already
    // completed the check, so this call has no need of its opener.
    loadSqlCipher(counting);
    EXPECT_EQ(checks, 0);
}

TEST(CipherChild, FailedCheckRunsAgain)
{
    if (!test::runningAsChild())
        GTEST_SKIP() << "runs in its own process, started by CipherCheck.RunsOncePerProcess";
    int checks = 0;
    const auto counting = [&] {
        ++checks;
        return sql::Database::open(":memory:");
    };
    // 14 is SQLITE_CANTOPEN. The return type has to be written out, as a lambda that only throws
    // would be deduced to return void.
    const auto failing = []() -> sql::Database { throw sql::SqliteError(14, 14, "unable to open database file"); };

    // A failed check must not be remembered as done. The next call runs the check, which makes the
    // count 1, and the one after it finds the check done.
    EXPECT_THROW(loadSqlCipher(failing), sql::SqliteError);
    loadSqlCipher(counting);
    loadSqlCipher(counting);
    EXPECT_EQ(checks, 1);
}

// A small file system of its own, so that the disk really fills up. Mounting needs root; the
// tests skip without it.
class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // 1 MiB is far less than the full reserve, so fill() reaches the limit quickly. A skip
        // here passes over the test body, but TearDown still runs.
        if (::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted = true;
    }

    void TearDown() override
    {
        // Runs before the member dir is destroyed and removes the directory, which could not be
        // done while it is a mount point. MNT_DETACH lets the unmount succeed even if a failed
        // test left a file open.
        if (mounted)
            ::umount2(dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }

    // Writes the file until the file system has no room left.
    void fill(const QString &name)
    {
        std::ofstream out((dir.path() + "/" + name).toStdString(), std::ios::binary);
        const std::string chunk(4096, 'r');
        // Flushing each 4 KiB chunk brings the error up at the write that meets the limit;
        // otherwise data could sit in the stream's buffer and the loop would notice late.
        while (out.write(chunk.data(), std::streamsize(chunk.size())) && out.flush()) { }
    }

    QString path() const { return dir.path() + QStringLiteral("/kelvora.db"); }

    QTemporaryDir dir;
    bool mounted = false;
};

TEST_F(FullDisk, OpenGivesUpTheReserveAndSucceedsOnTheSecondAttempt)
{
    // The room is taken by a file with the reserve's own name, so giving up the reserve frees
    // enough for the second attempt.
    fill(QStringLiteral("kelvora.db.reserve"));
    InMemoryKeyStore keys(otherKey);

    auto db = open(path(), keys);

    EXPECT_TRUE(db->reserve().spent());
    EXPECT_FALSE(QFileInfo::exists(path() + ".reserve"));
    test::resultOf(db->setMeta("lang", "et"));
    EXPECT_EQ(db->getMeta("lang"), "et");
    close(db);
}

TEST_F(FullDisk, FullOnBothAttemptsIsAnOpenError)
{
    // The room is taken by a file that is not the reserve, so giving up the reserve frees nothing
    // and the second attempt fails like the first.
    fill(QStringLiteral("other"));
    InMemoryKeyStore keys(otherKey);

    const std::string text = openFailure<DatabaseOpenError>(path(), keys);

    EXPECT_TRUE(text.starts_with("DatabaseOpenError: ")) << text;
    // SQLite may report lack of room as a full database or as an I/O error, depending on which
    // write meets it.
    EXPECT_TRUE(text.find("full") != std::string::npos || text.find("I/O") != std::string::npos) << text;
    EXPECT_EQ(text.find(otherKey), std::string::npos);
}

} // namespace
} // namespace kelvora
