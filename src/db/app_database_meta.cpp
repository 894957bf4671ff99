/*
 * Keeps the database's small single-value state: key/value texts in "meta", the one package row,
 * and the deletions that empty whole tables. Reads go straight to the connection. A write comes in
 * two forms around one private helper: the awaitable form passes it to `keep`, the Nested form
 * passes it to `keepNested` and returns when it is done. Code already inside a `keep` body uses
 * the Nested form, as wipeForRelease does for the content tables.
 */
#include "db/app_database.h"

#include "protocol/json_limits.h"

#include "db/log_not_clearable.h"
#include "db/meta_keys.h"
#include "db/rows.h"

#include <QUuid>

namespace kelvora {

namespace {

std::string newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

std::optional<std::string> AppDatabase::getMeta(std::string_view key)
{
    sql::Statement statement = _connection.prepare(R"(SELECT "key", "value" FROM "meta" WHERE "key" = ?;)");
    statement.bind(1, key);
    // No row gives nullopt, so a caller can tell an absent key from one stored with an empty text.
    if (!statement.step())
        return std::nullopt;
    return MetaRow::read(statement).value;
}

bool AppDatabase::metaFlag(std::string_view key)
{
    // An absent key compares unequal to "1" and so reads as off, as does a text such as "true".
    return getMeta(key) == "1";
}

QCoro::Task<void> AppDatabase::setMeta(std::string key, std::string value)
{
    // The lambda may capture by reference because both strings are parameters held in the
    // coroutine frame until `keep` has finished. Views here could outlive the caller's text.
    co_await keep([&](bool) { _writeMeta(key, value); });
}

QCoro::Task<void> AppDatabase::deleteMeta(std::string key)
{
    co_await keep([&](bool) { _removeMeta(key); });
}

void AppDatabase::setMetaNested(std::string_view key, std::string_view value)
{
    keepNested([&](bool) { _writeMeta(key, value); });
}

void AppDatabase::deleteMetaNested(std::string_view key)
{
    keepNested([&](bool) { _removeMeta(key); });
}

QCoro::Task<std::string> AppDatabase::ensureDeviceUuid()
{
    co_return co_await keep([this](bool) { return _ensureDeviceUuid(); });
}

std::string AppDatabase::ensureDeviceUuidNested()
{
    return keepNested([this](bool) { return _ensureDeviceUuid(); });
}

QCoro::Task<std::string> AppDatabase::renewDeviceUuid()
{
    std::string uuid = newUuid();
    // Replaces any stored uuid, unlike ensureDeviceUuid. The new one is returned only after the
    // write has succeeded.
    co_await setMeta(std::string(meta::deviceUuid), uuid);
    co_return uuid;
}

std::optional<nlohmann::ordered_json> AppDatabase::loadPackage()
{
    sql::Statement statement
        = _connection.prepare(R"(SELECT "id", "json", "received_at" FROM "package" WHERE "id" = ?;)");
    statement.bind(1, singleRowId);
    if (!statement.step())
        return std::nullopt;
    nlohmann::ordered_json document;
    try {
        // A JsonLimitError becomes the same exception type as a document that is not an object,
        // with its reason kept in the text.
        document = parseOutsideJson(PackageRow::read(statement).json);
    } catch (const JsonLimitError &error) {
        throw std::invalid_argument(std::string("the stored package is not usable: ") + error.what());
    }
    if (!document.is_object())
        throw std::invalid_argument("the stored package is not a JSON object");
    return document;
}

QCoro::Task<void> AppDatabase::savePackage(std::string json, std::int64_t receivedAt)
{
    // Stored, it would fail every later read.
    if (jsonNestingDepth(json) > kMaxJsonDepth)
        throw std::invalid_argument("the package is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // The fixed id makes each save replace the previous package.
    co_await keep([&](bool) { upsertRow(_connection, PackageRow { singleRowId, json, receivedAt }); });
}

bool AppDatabase::evidenceAllSent()
{
    // Looks for one counterexample: own evidence, not removed, without an upload time. With no
    // such row, as in an empty table, the answer is true.
    sql::Statement statement = _connection.prepare(
        R"(SELECT 1 FROM "evidence_files" WHERE "origin" = ? AND "removed" = 0 AND "uploaded_at" IS NULL LIMIT 1;)");
    statement.bind(1, "own");
    return !statement.step();
}

QCoro::Task<void> AppDatabase::clearContent()
{
    co_await keep([this](bool) { _clearContent(); });
}

void AppDatabase::clearContentNested()
{
    keepNested([this](bool) { _clearContent(); });
}

QCoro::Task<void> AppDatabase::wipeForRelease()
{
    co_await keep([this](bool) {
        // Checked in the same `keep` body as the deletions and before the first of them, so a
        // refusal deletes nothing.
        if (_entriesUnsent() || !evidenceAllSent())
            throw LogNotClearable();
        _connection.exec(R"(DELETE FROM "entries";)");
        _connection.exec(R"(DELETE FROM "package";)");
        _connection.exec(R"(DELETE FROM "local_officers";)");
        _connection.exec(R"(DELETE FROM "officer_locks";)");
        _connection.exec(R"(DELETE FROM "evidence_files";)");
        clearContentNested();
        // Only the language survives. The device uuid goes too, so the next ensureDeviceUuid
        // creates a new one.
        _connection.prepare(R"(DELETE FROM "meta" WHERE NOT ("key" = ?);)").bindAll(meta::lang).run();
    });
    _reserve->deleteFile();
    try {
        // SQLite refuses VACUUM inside a transaction, so it has to wait until `keep` is done.
        _connection.exec("VACUUM;");
    } catch (const sql::SqliteError &) {
        // Compacting only gives the freed pages back to the file system; the wipe is done.
    }
}

void AppDatabase::_writeMeta(std::string_view key, std::string_view value)
{
    upsertRow(_connection, MetaRow { std::string(key), std::string(value) });
}

void AppDatabase::_removeMeta(std::string_view key)
{
    _connection.prepare(R"(DELETE FROM "meta" WHERE "key" = ?;)").bindAll(key).run();
}

std::string AppDatabase::_ensureDeviceUuid()
{
    if (std::optional<std::string> stored = getMeta(meta::deviceUuid))
        return *stored;
    std::string uuid = newUuid();
    setMetaNested(meta::deviceUuid, uuid);
    return uuid;
}

void AppDatabase::_clearContent()
{
    _connection.exec(R"(DELETE FROM "content";)");
    _connection.exec(R"(DELETE FROM "content_pictures";)");
    // The pattern "printout:%" takes every key that starts with that prefix, so the cached
    // printouts go together with the content.
    _connection.prepare(R"(DELETE FROM "meta" WHERE "key" LIKE ?;)").bindAll(meta::printoutPattern).run();
}

bool AppDatabase::_entriesUnsent()
{
    // An acknowledged entry still counts while it is in conflict: "acked" 1 with "conflict" 1
    // gives a row, hence true.
    return _connection.prepare(R"(SELECT 1 FROM "entries" WHERE "acked" = 0 OR "conflict" <> 0 LIMIT 1;)").step();
}

} // namespace kelvora
