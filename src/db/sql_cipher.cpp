/*
 * Decides once per process whether the engine is SQLCipher, by asking a throwaway database for its
 * cipher version and remembering only a success.
 */
#include "db/sql_cipher.h"

#include "db/database_errors.h"
#include "db/sqlite.h"

#include <atomic>

namespace kelvora {

namespace {

std::atomic<bool> cipherLoaded { false };

} // namespace

void loadSqlCipher()
{
    loadSqlCipher([] { return sql::Database::open(":memory:"); });
}

void loadSqlCipher(const std::function<sql::Database()> &openEngine)
{
    // Two threads may both pass this test before the flag is set; each then runs the check on its
    // own database.
    if (cipherLoaded)
        return;
    sql::Database db = openEngine();
    requireCipher(db);
    db.close();
    cipherLoaded = true;
}

void requireCipher(sql::Database &db)
{
    sql::Statement version = db.prepare("PRAGMA cipher_version;");
    if (!version.step() || version.text(0).empty())
        throw CipherMissingError();
}

} // namespace kelvora
