/*
 * Checks a downloaded content answer, packs it into one row, and keeps the pictures it lists in a
 * table of their own. save packs in a worker and replaces the row; missing then compares the
 * listed digests with the stored ones, savePicture fills the gaps and prune drops what is no
 * longer listed. read goes the other way, from row to unpacked document. The writing methods pass
 * a body to _write, which checks the disk reserve and the caller's live test before the body
 * touches a table.
 */
#include "store/content_store.h"

#include "protocol/digest.h"
#include "protocol/json_limits.h"
#include "db/app_database.h"
#include "db/database_failures.h"
#include "store/gzip.h"
#include "store/header_text.h"
#include "documents/json_read.h"
#include "db/reserve.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "db/worker.h"

#include <array>
#include <set>
#include <string_view>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
using PictureKey = std::pair<std::string, std::int64_t>;

constexpr int kGzipLevel = 6;
constexpr const char *kNotContent = "not a content answer";
// These are member names of a task and also the stored kind of a picture, so a changed name no
// longer matches the rows already in "content_pictures".
constexpr std::array<std::string_view, 2> kPictureKinds = { "shared", "ship" };

// Pictures by (kind, id) in the order each first occurs; a later digest replaces the earlier.
class PictureList
{
public:
    void add(std::string_view kind, std::int64_t id, std::string sha256)
    {
        // The size before the push is the index the new picture is about to get. Adding shared 5
        // with digest a, ship 5 with b, then shared 5 with c leaves two pictures: shared 5 with c,
        // then ship 5 with b.
        const auto [at, added] = _index.try_emplace(PictureKey(kind, id), _pictures.size());
        if (added)
            _pictures.push_back({ std::string(kind), id, std::move(sha256) });
        else
            _pictures[at->second].sha256 = std::move(sha256);
    }

    // Writes the [kind, id, sha256] triples that _listed reads back, so the two must change
    // together. No pictures give "[]".
    std::string toJsonText() const
    {
        Json list = Json::array();
        for (const ContentPicture &picture : _pictures)
            list.push_back(Json::array({ Json(picture.kind), Json(picture.id), Json(picture.sha256) }));
        return list.dump();
    }

private:
    std::vector<ContentPicture> _pictures;
    std::map<PictureKey, std::size_t> _index;
};

// The content as the service sent it or as it was stored: text that is not JSON, nested deeper
// than any content is, or with a number no double holds, is not content.
Json parseContent(const QByteArray &text)
{
    try {
        return parseOutsideJson(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const JsonLimitError &error) {
        // Callers get one error type for a bad body, whether a limit or the shape check refused
        // it.
        throw ContentFormatError(error.what());
    }
}

std::string ackedText(const AckedSeqs &acked)
{
    Json map = Json::object();
    for (const auto &[device, seq] : acked)
        map[device] = seq;
    return map.dump();
}

// The inverse of ackedText. One unusable value rejects the whole map; no device is dropped
// quietly.
AckedSeqs ackedFromText(const std::string &text)
{
    const Json map = Json::parse(text);
    if (!map.is_object())
        throw ContentFormatError("the stored acknowledged sequences are not a JSON object");
    AckedSeqs acked;
    for (const auto &[device, value] : map.items()) {
        const std::optional<std::int64_t> seq = json::asWholeNumber(&value);
        if (!seq)
            throw ContentFormatError("a stored acknowledged sequence is not a whole number");
        acked.emplace(device, *seq);
    }
    return acked;
}

// Loads the whole row with the packed document; head() selects only two columns and so never
// touches the large one.
std::optional<ContentRow> contentRow(AppDatabase &database)
{
    sql::Statement statement = database.connection().prepare(
        R"(SELECT "id", "version", "json_gz", "pictures", "content_acked_seq" FROM "content" WHERE "id" = ?;)");
    statement.bind(1, singleRowId);
    if (!statement.step())
        return std::nullopt;
    return ContentRow::read(statement);
}

} // namespace

const char *ContentStorageFull::what() const noexcept
{
    return "ContentStorageFull";
}

ContentStore::ContentStore(AppDatabase &database)
    : _database(database)
{ }

AckedSeqs ContentStore::ackedSeqs()
{
    // A device with no acknowledged entry is absent from the map instead of standing at 0. With
    // seqs 1 to 3 acknowledged and 4 in conflict, the device's value is 3.
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT "device_uuid", MAX("seq") AS "seq" FROM "entries" WHERE "acked" = ? AND "conflict" = ? )"
        R"(GROUP BY "device_uuid";)");
    statement.bindAll(true, false);
    AckedSeqs acked;
    while (statement.step())
        acked.emplace(statement.text("device_uuid"), statement.int64("seq"));
    return acked;
}

std::optional<ContentHead> ContentStore::head()
{
    sql::Statement statement
        = _database.connection().prepare(R"(SELECT "version", "content_acked_seq" FROM "content" WHERE "id" = ?;)");
    statement.bind(1, singleRowId);
    if (!statement.step())
        return std::nullopt;
    return ContentHead { statement.text("version"), ackedFromText(statement.text("content_acked_seq")) };
}

QCoro::Task<std::optional<StoredContent>> ContentStore::read()
{
    // Head and document come from this one row, read before the task first waits, so a save that
    // lands during the unpacking cannot mix two versions.
    std::optional<ContentRow> row = contentRow(_database);
    if (!row)
        co_return std::nullopt;
    ContentHead head { std::move(row->version), ackedFromText(row->acked) };
    Json document = co_await inWorker(&ContentStore::_unpacked, std::move(row->jsonGz));
    co_return StoredContent { std::move(head), std::move(document) };
}

QCoro::Task<void> ContentStore::save(QByteArray answer, AckedSeqs acked, Live live)
{
    // Taken by reference before the first wait: the store may be gone when the task resumes, so
    // nothing after it may go through the object itself.
    AppDatabase &database = _database;
    // A refused answer throws here, before _write, and the stored row stays as it was.
    const Packed packed = co_await inWorker(&ContentStore::_pack, std::move(answer));
    const ContentRow row { singleRowId, packed.version, packed.jsonGz, packed.pictures, ackedText(acked) };
    co_await _write(
        database, false,
        [&] {
            // The row carries the fixed id, so version, document, picture list and acked map are
            // replaced together.
            upsertRow(database.connection(), row);
            return true;
        },
        std::move(live), true);
}

QCoro::Task<void> ContentStore::confirm(std::string version, AckedSeqs acked, Live live)
{
    AppDatabase &database = _database;
    const std::string text = ackedText(acked);
    // No room is asked for, so this goes on without a whole reserve, though not once the reserve
    // is spent.
    co_await _write(
        database, false,
        [&] {
            // The version in the condition keeps the map off other content: if another version was
            // stored in the meantime, no row changes and no error is raised.
            database.connection()
                .prepare(R"(UPDATE "content" SET "content_acked_seq" = ? WHERE "id" = ? AND "version" = ?;)")
                .bindAll(text, singleRowId, version)
                .run();
            return true;
        },
        std::move(live), false);
}

std::vector<ContentPicture> ContentStore::missing()
{
    // A picture stored as ship 7 with digest a is missing when the content now lists ship 7 with
    // digest b. Without stored content the list is empty, so nothing is missing.
    const auto stored = _stored(_database);
    std::vector<ContentPicture> missing;
    for (ContentPicture &picture : _listed(_database)) {
        const auto found = stored.find(PictureKey(picture.kind, picture.id));
        if (found == stored.end() || found->second != picture.sha256)
            missing.push_back(std::move(picture));
    }
    return missing;
}

QCoro::Task<bool> ContentStore::savePicture(ContentPicture picture, QByteArray bytes, Live live)
{
    AppDatabase &database = _database;
    // Checked before any write, so a broken download cannot replace bytes that are already stored.
    if (sha256Hex(std::string_view(bytes.constData(), std::size_t(bytes.size()))) != picture.sha256)
        co_return false;
    const ContentPictureRow row { picture.kind, picture.id, picture.sha256, bytes };
    co_return co_await _write(
        database, false,
        [&] {
            upsertRow(database.connection(), row);
            return true;
        },
        std::move(live), true);
}

QCoro::Task<void> ContentStore::prune()
{
    AppDatabase &database = _database;
    co_await _write(
        database, false,
        [&database] {
            // Both lists are read inside the write body, so the deletions rest on the content as
            // it stands at that moment.
            std::set<PictureKey> listed;
            for (const ContentPicture &picture : _listed(database))
                listed.emplace(picture.kind, picture.id);
            // _stored returns a finished map, so no select is still running over the table while
            // its rows are deleted. Only kind and id count here: a listed picture with an outdated
            // digest stays until savePicture replaces it.
            for (const auto &[key, sha256] : _stored(database)) {
                if (listed.count(key) == 0) {
                    database.connection()
                        .prepare(R"(DELETE FROM "content_pictures" WHERE "kind" = ? AND "id" = ?;)")
                        .bindAll(key.first, key.second)
                        .run();
                }
            }
            return true;
        },
        _always, false);
}

std::optional<QByteArray> ContentStore::picture(const std::string &kind, std::int64_t id, const std::string &sha256)
{
    // With the digest in the condition, outdated bytes under the same kind and id are not handed
    // out.
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT "bytes" FROM "content_pictures" WHERE "kind" = ? AND "id" = ? AND "sha256" = ?;)");
    statement.bindAll(kind, id, sha256);
    if (!statement.step())
        return std::nullopt;
    return statement.blob("bytes");
}

// Touches no database, as it runs in a worker. A book without a map of tasks fails the whole
// answer, while a task without material or a picture without a usable id and digest is passed
// over.
ContentStore::Packed ContentStore::_pack(const QByteArray &answer)
{
    const Json document = parseContent(answer);
    const Json *version = json::member(document, "version");
    const Json *books = json::asMap(json::member(document, "books"));
    // The type test must stand before get_ref, which throws on a value that is not a string.
    if (!version || !version->is_string() || version->get_ref<const std::string &>().empty() || !books)
        throw ContentFormatError(kNotContent);
    // The version goes back to the server in If-None-Match.
    if (!fitsHeader(version->get_ref<const std::string &>()))
        throw ContentFormatError("the content version holds a line break or NUL");
    PictureList pictures;
    for (const Json &book : *books) {
        const Json *tasks = json::asMap(json::member(book, "tasks"));
        if (!tasks)
            throw ContentFormatError(kNotContent);
        for (const Json &task : *tasks) {
            for (const std::string_view kind : kPictureKinds) {
                const Json *material = json::asMap(json::member(task, kind));
                if (!material)
                    continue;
                for (const Json *item : json::mapItems(*material, "pictures")) {
                    const std::optional<std::int64_t> id = json::asWholeNumber(json::member(*item, "id"));
                    const Json *sha256 = json::member(*item, "sha256");
                    if (id && sha256 && sha256->is_string())
                        pictures.add(kind, *id, sha256->get<std::string>());
                }
            }
        }
    }
    // Packs the received bytes, not a new dump of the parsed document, so number spelling and
    // spacing survive.
    return { version->get<std::string>(), gzip(answer, kGzipLevel), pictures.toJsonText() };
}

Json ContentStore::_unpacked(const QByteArray &jsonGz)
{
    const QByteArray text = gunzip(jsonGz);
    Json document = parseContent(text);
    if (!document.is_object())
        throw ContentFormatError("the stored content is not a JSON object");
    return document;
}

// Runs the body in a keep and gives back its result, or `value` when the caller is no longer live.
// `room` demands a whole reserve first, for writes that bring in new data. Lack of space ends in
// ContentStorageFull.
QCoro::Task<bool> ContentStore::_write(AppDatabase &database, bool value, std::function<bool()> body, Live live,
                                       bool room)
{
    Reserve &reserve = database.reserve();
    // Once the reserve is spent every content write stops here, even one that asks for no room.
    if (reserve.spent())
        throw ContentStorageFull();
    if (!live())
        co_return value;
    // A call that stops being live while the reserve is made leaves the file to ensure, which
    // gives it back only when no live caller waited for the same making. Once ensure has handed
    // a whole file to a live call, the file is the reserve and stays.
    if (room && !co_await reserve.ensure(live)) {
        // ensure gives false both for a caller that stopped and for a reserve that could not be
        // made; asking again tells the two apart.
        if (!live())
            co_return value;
        throw ContentStorageFull();
    }
    try {
        co_return co_await database.keep([&](bool retry) {
            // keep has given up the reserve on a full disk: the room that freed is not for content.
            if (retry)
                throw ContentStorageFull();
            // Both conditions are asked again inside the body, since either may have changed while
            // the task waited for its turn.
            if (!live())
                return value;
            if (room && !reserve.whole())
                throw ContentStorageFull();
            return body();
        });
    } catch (...) {
        if (!isDiskFull(std::current_exception()))
            throw;
    }
    // Reached only after a disk-full error; marking the reserve as spent makes later calls fail at
    // the first check.
    reserve.spend();
    throw ContentStorageFull();
}

std::vector<ContentPicture> ContentStore::_listed(AppDatabase &database)
{
    sql::Statement statement = database.connection().prepare(R"(SELECT "pictures" FROM "content" WHERE "id" = ?;)");
    statement.bind(1, singleRowId);
    if (!statement.step())
        return {};
    const Json list = Json::parse(statement.text("pictures"));
    if (!list.is_array())
        throw ContentFormatError("the stored picture list is not a JSON list");
    std::vector<ContentPicture> pictures;
    for (const Json &item : list) {
        // The size is tested before indexing, because reading past the end of a constant JSON list
        // is undefined. Without an id the next test stops at once, so items 0 and 2 are read only
        // from a list of three.
        const std::optional<std::int64_t> id
            = item.is_array() && item.size() == 3 ? json::asWholeNumber(&item[1]) : std::nullopt;
        if (!id || !item[0].is_string() || !item[2].is_string())
            throw ContentFormatError("a stored picture is not [kind, id, sha256]");
        pictures.push_back({ item[0].get<std::string>(), *id, item[2].get<std::string>() });
    }
    return pictures;
}

std::map<PictureKey, std::string> ContentStore::_stored(AppDatabase &database)
{
    // Leaves the bytes out, so comparing digests does not load the pictures.
    sql::Statement statement
        = database.connection().prepare(R"(SELECT "kind", "id", "sha256" FROM "content_pictures";)");
    std::map<PictureKey, std::string> stored;
    while (statement.step())
        stored.emplace(PictureKey(statement.text("kind"), statement.int64("id")), statement.text("sha256"));
    return stored;
}

} // namespace kelvora
