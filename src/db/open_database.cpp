/*
 * Opens the encrypted database and returns an AppDatabase that owns the connection and the
 * reserve. The key comes first: it is read, or created and stored when there is no database yet,
 * and checked before the file is touched. Each attempt then opens, keys and migrates the file,
 * wrapping a failure with the name of its step. A full disk earns one more attempt after the
 * reserve is spent; other failures end as CipherMissingError or as DatabaseOpenError with the key
 * taken out of the text.
 */
#include "db/open_database.h"

#include "db/app_database.h"
#include "db/database_errors.h"
#include "db/database_failures.h"
#include "db/key_store.h"
#include "db/private_files.h"
#include "db/reserve.h"
#include "db/schema.h"
#include "db/sql_cipher.h"
#include "db/wiped.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/rand.h>

#include <array>
#include <optional>

namespace kelvora {

namespace {

constexpr std::size_t keyDigits = 64;

std::string replaceAll(std::string text, std::string_view key)
{
    // An empty key would be found at every position, and the loop would insert marks without end.
    if (key.empty())
        return text;
    constexpr std::string_view mark = "<key>";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + mark.size()))
        text.replace(at, key.size(), mark);
    return text;
}

template<typename Step> void inStep(const char *what, Step step)
{
    try {
        step();
    } catch (...) {
        // Keeps the original exception as the cause, which isDiskFull and isCipherMissing need to
        // find.
        throw WrappedDatabaseError(what, std::current_exception());
    }
}

// SQLCipher takes a raw key as x'<64 hex digits>' and then uses it without key derivation.
void setUp(sql::Database &db, std::string_view key)
{
    requireCipher(db);
    // Built in place: concatenating temporaries would leave copies of the key in freed memory.
    std::string rawKey;
    const Wiped wiped(rawKey);
    // The 3 stands for the x and the two quotes: 64 digits make 67 characters. With the room
    // reserved, no append moves the text and leaves a copy behind.
    rawKey.reserve(key.size() + 3);
    rawKey.append("x'").append(key).append("'");
    db.key(rawKey);
    // The first read of the file: a wrong key or a file that is no database fails here.
    db.prepare("SELECT count(*) FROM sqlite_master;").step();
    db.exec("PRAGMA journal_mode=WAL;");
    // In WAL mode, FULL syncs the log at each commit, so a committed change survives a power cut.
    db.exec("PRAGMA synchronous=FULL;");
}

sql::Database openConnection(const QString &path, std::string_view key)
{
    inStep("the data directory could not be made private", [&] { makeDatabasePrivate(path); });
    // Optional, because the connection is created inside one step's lambda and used by the later
    // ones.
    std::optional<sql::Database> db;
    inStep("the database file did not open",
           [&] { db.emplace(sql::Database::open(QFile::encodeName(path).toStdString())); });
    inStep("the connection set-up failed", [&] { setUp(*db, key); });
    inStep("the schema check failed", [&] { migrateSchema(*db); });
    db->prepare("SELECT 1;").step();
    return std::move(*db);
}

// Unwraps recursively, since a CipherMissingError thrown in setUp arrives wrapped by inStep.
bool isCipherMissing(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CipherMissingError &) {
        return true;
    } catch (const WrappedDatabaseError &error) {
        return isCipherMissing(error.cause());
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<std::unique_ptr<AppDatabase>> openAppDatabase(QString path, SecureKeyStore &keys)
{
    loadSqlCipher();
    // Must be noted before the opening below, which can create the file; a new database would
    // otherwise look like one whose key is lost.
    const bool existed = QFileInfo::exists(path);

    std::optional<std::string> stored = co_await keys.read();
    if (!stored && existed)
        throw KeyLostError();
    std::string key = stored ? std::move(*stored) : newDbKey();
    const Wiped wipedKey(key);
    // Stored before the database is created. If this fails, no file is left encrypted with a key
    // nobody has; if the program stops right after, the next start finds the key and uses it.
    if (!stored)
        co_await keys.write(key);

    EvidenceKey evidenceKey = [&] {
        try {
            return deriveEvidenceKey(key);
        } catch (const EvidenceKeyFormatError &error) {
            throw DatabaseOpenError(redactKey(error, key));
        }
    }();
    const Wiped wipedEvidenceKey(evidenceKey);
    // Any other length would key SQLCipher with something else than a raw key (an empty one
    // with a passphrase that anyone can open).
    if (key.size() != keyDigits)
        throw DatabaseOpenError("the database key is not " + std::to_string(keyDigits) + " hex digits");

    auto reserve = std::make_unique<Reserve>(path + QStringLiteral(".reserve"));
    for (bool retried = false;; retried = true) {
        // A handler cannot contain co_await, so the failure is carried out of it before the
        // reserve is stopped.
        std::exception_ptr failure;
        try {
            sql::Database connection = openConnection(path, key);
            co_return std::make_unique<AppDatabase>(std::move(connection), std::move(reserve), evidenceKey);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await reserve->stop();
        if (isCipherMissing(failure))
            throw CipherMissingError();
        // A second full disk is reported like any other failure, so there are at most two
        // attempts.
        if (retried || !isDiskFull(failure))
            throw DatabaseOpenError(redactKey(failure, key));
        reserve->spend();
    }
}

std::string newDbKey()
{
    std::array<unsigned char, 32> bytes {};
    const Wiped wiped(bytes);
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        throw std::runtime_error("the secure random source failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // The byte 0xa7 gives "a" from its high half and "7" from its low half; 32 bytes make the
        // 64 digits openAppDatabase demands.
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 0x0f]);
    }
    return key;
}

std::string redactKey(const std::exception &error, std::string_view key)
{
    return replaceAll(error.what(), key);
}

std::string redactKey(const std::exception_ptr &error, std::string_view key)
{
    // errorText includes the texts of wrapped causes, so a key quoted deep inside is replaced too.
    return replaceAll(errorText(error), key);
}

QCoro::Task<void> excludeFromBackup()
{
    co_return;
}

} // namespace kelvora
