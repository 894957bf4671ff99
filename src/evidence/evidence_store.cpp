/*
 * Keeps evidence in step across three places: a sealed file, a database row and the entry log.
 * Adding goes from digest and draft checks to the file and then to the transaction, while removing
 * commits first and deletes the file afterwards, so a failure in between leaves at most a spare
 * file for the sweep. A transaction body can run a second time with its retry flag set, so ids and
 * times are drawn before it and reused. Hashing, file writes and file reads are handed to a
 * worker; queries and deletions run on the calling thread.
 */
#include "evidence/evidence_store.h"

#include "evidence/evidence_drafts.h"
#include "evidence/evidence_store_files.h"
#include "protocol/digest.h"
#include "protocol/text.h"
#include "db/app_database.h"
#include "documents/json_read.h"
#include "db/sqlite.h"
#include "db/worker.h"

#include <QFile>

#include <algorithm>
#include <exception>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxUuidLength = 64;

// Counts removed rows too, since those stay in the table.
bool rowExists(sql::Database &db, const std::string &uuid)
{
    return db.prepare(R"(SELECT 1 FROM "evidence_files" WHERE "uuid" = ?;)").bindAll(uuid).step();
}

bool entryExists(sql::Database &db, const std::string &uuid)
{
    return db.prepare(R"(SELECT 1 FROM "entries" WHERE "uuid" = ?;)").bindAll(uuid).step();
}

enum class RowState { absent, live, removed };

// Tells a row that was never there from one marked removed; a removal treats the two differently.
RowState rowState(sql::Database &db, const std::string &uuid)
{
    sql::Statement found = db.prepare(R"(SELECT "removed" FROM "evidence_files" WHERE "uuid" = ?;)");
    found.bindAll(uuid);
    if (!found.step())
        return RowState::absent;
    return found.int64(0) != 0 ? RowState::removed : RowState::live;
}

} // namespace

std::string EvidenceStore::_digest(const QByteArray &bytes)
{
    return sha256Hex(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The database and the log are held by reference, so both must outlive the store.
EvidenceStore::EvidenceStore(AppDatabase &database, EntryLog &log, QString directory, Clock clock, IdSource newId)
    : _database(database)
    , _log(log)
    , _directory(QFile::encodeName(directory).toStdString())
    , _cipher(database.evidenceKey())
    , _clock(std::move(clock))
    , _newId(std::move(newId))
{ }

bool EvidenceStore::usable(std::string_view uuid)
{
    // The ranges are spelled out, so the locale plays no part. Dots and slashes are not among
    // them, so a name built from a usable uuid stays inside the evidence directory.
    return !uuid.empty() && uuid.size() <= kMaxUuidLength && std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::filesystem::path EvidenceStore::_file(std::string_view uuid) const
{
    // Each path to an evidence file is built here, so an unusable uuid throws before the file
    // system is touched.
    if (!usable(uuid))
        throw ArgumentError("not a usable evidence uuid: " + std::string(uuid));
    return _directory / (std::string(uuid) + ".kev");
}

// The arguments are taken by value so that they live in the coroutine's frame while the worker
// runs.
QCoro::Task<void> EvidenceStore::_writeSealed(std::string uuid, QByteArray sealed)
{
    std::filesystem::path file = _file(uuid);
    auto writing = inWorker(&evidence_files::writeReplacing, _directory, std::move(file), std::move(sealed));
    co_await std::move(writing);
}

void EvidenceStore::_delete(std::string_view uuid)
{
    evidence_files::deleteQuietly(_file(uuid));
}

QCoro::Task<std::string> EvidenceStore::addOwn(std::string book, std::string bookVersion, std::string caption,
                                               EvidenceInput input, std::string taskKey)
{
    // One uuid names the file, binds the seal and keys the row; the log entry gets an id of its
    // own further down.
    const std::string uuid = _newId();
    // The seal does not depend on the draft, so it runs beside the digest; nothing is written
    // before the draft has passed its checks.
    auto sealing = _cipher.seal(input.bytes, uuid);
    auto hashing = inWorker(&EvidenceStore::_digest, input.bytes);
    const std::string digest = co_await std::move(hashing);
    std::optional<EntryDraft> draft;
    // A refusal is kept until the seal already under way has been awaited. The language does not
    // allow co_await inside a catch handler, so the waiting has to happen after it.
    std::exception_ptr refusal;
    try {
        draft = addEvidence(book, bookVersion, input.bytes.size(), caption, input.kind, input.mime, digest,
                            input.takenAt, taskKey, uuid);
    } catch (...) {
        refusal = std::current_exception();
    }
    QByteArray sealed = co_await std::move(sealing);
    if (refusal)
        std::rethrow_exception(refusal);

    auto writing = _writeSealed(uuid, std::move(sealed));
    co_await std::move(writing);

    // Draft, entry id and row are fixed before the transaction. A second run then offers the same
    // entry id, by which the log can recognise what the first run wrote, and the row keeps its
    // creation time.
    const std::vector<EntryDraft> drafts { std::move(*draft) };
    const std::vector<std::string> entryIds { _newId() };
    EvidenceFileRow row {
        .uuid = uuid,
        .origin = "own",
        .book = book,
        .taskKey = taskKey,
        .kind = input.kind,
        .mime = input.mime,
        .bytes = input.bytes.size(),
        .sha256 = digest,
        .entryUuid = std::nullopt,
        .uploadedAt = std::nullopt,
        .refused = std::nullopt,
        .createdAt = _clock(),
    };
    const auto body = [&](bool retry) {
        const std::vector<Json> entries = _log.appendDrawn(drafts, entryIds, retry);
        // The row points at its "evidence.add" entry. The upload query joins on this link, so a
        // row without it would never be sent.
        row.entryUuid = entries.front().at("uuid").get<std::string>();
        // A retry finds the entry of a first run that did commit; its row came with it.
        if (!retry || !rowExists(_database.connection(), uuid))
            insertRow(_database.connection(), row);
    };
    std::exception_ptr failure;
    try {
        auto keeping = _database.keep(body);
        co_await std::move(keeping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _delete(uuid);
        std::rethrow_exception(failure);
    }
    co_return uuid;
}

// Shared by the three removals. The user's removal brings a draft and accepts a missing row, the
// local one brings neither draft nor code, and giving up brings both and insists on a live row.
QCoro::Task<bool> EvidenceStore::_removeHere(std::string uuid, std::optional<EntryDraft> draft,
                                             std::optional<std::string> code, bool rowNeeded)
{
    std::vector<EntryDraft> drafts;
    std::vector<std::string> entryIds;
    if (draft) {
        drafts.push_back(std::move(*draft));
        entryIds.push_back(_newId());
    }
    const auto body = [&](bool retry) {
        sql::Database &db = _database.connection();
        // A retry that finds the entry of a first run that did commit finishes that removal.
        const bool firstRunKept = retry && !entryIds.empty() && entryExists(db, entryIds.front());
        if (!firstRunKept) {
            // The row may have been removed since the caller looked at it: a removal is
            // recorded once.
            const RowState state = rowState(db, uuid);
            // Returning false here ends the body before anything is written, and the file is then
            // left alone as well.
            if (state == RowState::removed || (rowNeeded && state == RowState::absent))
                return false;
        }
        if (!drafts.empty())
            _log.appendDrawn(drafts, entryIds, retry);
        // The row is marked, not deleted, which is how a later removal knows that this one took
        // place. For a uuid without a row the update matches nothing and the entry alone records
        // the removal.
        if (code)
            db.prepare(R"(UPDATE "evidence_files" SET "removed" = 1, "refused" = ? WHERE "uuid" = ?;)")
                .bindAll(*code, uuid)
                .run();
        else
            db.prepare(R"(UPDATE "evidence_files" SET "removed" = 1 WHERE "uuid" = ?;)").bindAll(uuid).run();
        return true;
    };
    // The file goes only after the commit. Deleted earlier, it would be lost to a live row if the
    // transaction failed.
    auto keeping = _database.keep(body);
    const bool removed = co_await std::move(keeping);
    // A uuid from outside that names no file has nothing to delete; its entry is committed.
    if (removed && usable(uuid))
        _delete(uuid);
    co_return removed;
}

QCoro::Task<void> EvidenceStore::remove(std::string uuid, std::string bookVersion, std::string day)
{
    // Built first because it checks its input and still needs the uuid, which the next call moves
    // away.
    EntryDraft draft = removeEvidence(bookVersion, day, uuid);
    auto removing = _removeHere(std::move(uuid), std::move(draft), std::nullopt, false);
    co_await std::move(removing);
}

QCoro::Task<void> EvidenceStore::removeLocal(std::string uuid)
{
    auto removing = _removeHere(std::move(uuid), std::nullopt, std::nullopt, false);
    co_await std::move(removing);
}

QCoro::Task<bool> EvidenceStore::giveUp(EvidenceFileRow row, std::string code, std::string bookVersion, std::string day)
{
    // If that entry is not found either, the version stays empty; the draft accepts this, as it
    // checks only the uuid and the day.
    if (bookVersion.empty() && row.entryUuid) {
        sql::Statement entry = _database.connection().prepare(R"(SELECT "json" FROM "entries" WHERE "uuid" = ?;)");
        entry.bindAll(*row.entryUuid);
        if (entry.step())
            bookVersion = json::text(Json::parse(entry.text(0)), "book_version");
    }
    EntryDraft draft = removeEvidence(bookVersion, day, row.uuid);
    // The row passed in is a snapshot from before the transaction, so its state is looked up again
    // inside.
    auto removing = _removeHere(row.uuid, std::move(draft), std::move(code), true);
    co_return co_await std::move(removing);
}

QCoro::Task<void> EvidenceStore::markRefused(std::string uuid, std::string code)
{
    // The retry flag can be ignored, because setting the same code twice changes nothing more.
    // From here on the row counts as refused and is no longer offered for upload.
    const auto body = [&](bool) {
        _database.connection()
            .prepare(R"(UPDATE "evidence_files" SET "refused" = ? WHERE "uuid" = ?;)")
            .bindAll(code, uuid)
            .run();
    };
    auto keeping = _database.keep(body);
    co_await std::move(keeping);
}

QCoro::Task<void> EvidenceStore::markUploaded(std::string uuid)
{
    // Read once outside the body, so a second run writes the same time.
    const std::int64_t now = _clock();
    const auto body = [&](bool) {
        _database.connection()
            .prepare(R"(UPDATE "evidence_files" SET "uploaded_at" = ? WHERE "uuid" = ?;)")
            .bindAll(now, uuid)
            .run();
    };
    auto keeping = _database.keep(body);
    co_await std::move(keeping);
}

EvidenceCounts EvidenceStore::counts()
{
    sql::Statement own = _database.connection().prepare(R"(SELECT "refused" FROM "evidence_files" )"
                                                        R"(WHERE "origin" = 'own' AND "removed" = 0 )"
                                                        R"(AND "uploaded_at" IS NULL;)");
    EvidenceCounts counts;
    // Rows with no code, no code and one code give 2 waiting and 1 refused. Waiting includes rows
    // whose entry is not yet acknowledged, which the list of pending uploads leaves out.
    while (own.step())
        ++(own.isNull(0) ? counts.waiting : counts.refused);
    return counts;
}

EvidenceRows EvidenceStore::rows()
{
    sql::Statement all = _database.connection().prepare(R"(SELECT * FROM "evidence_files";)");
    EvidenceRows rows;
    while (all.step()) {
        EvidenceFileRow row = EvidenceFileRow::read(all);
        // The key is copied out first, since the row itself is moved into the map in the same
        // call.
        std::string uuid = row.uuid;
        rows.emplace(std::move(uuid), std::move(row));
    }
    return rows;
}

// Finds removed rows as well; a caller that wants a live one has to look at the mark.
std::optional<EvidenceFileRow> EvidenceStore::_row(std::string_view uuid)
{
    sql::Statement found = _database.connection().prepare(R"(SELECT * FROM "evidence_files" WHERE "uuid" = ?;)");
    found.bindAll(uuid);
    if (!found.step())
        return std::nullopt;
    return EvidenceFileRow::read(found);
}

QCoro::Task<std::optional<QByteArray>> EvidenceStore::read(std::string uuid)
{
    std::filesystem::path file = _file(uuid);
    auto reading = inWorker(&evidence_files::readWhole, std::move(file));
    std::optional<QByteArray> sealed = co_await std::move(reading);
    if (!sealed)
        co_return std::nullopt;
    // Opening takes the uuid the file is named by, the same one the seal was made with.
    auto opening = _cipher.open(std::move(*sealed), uuid);
    co_return co_await std::move(opening);
}

std::vector<EvidenceFileRow> EvidenceStore::pendingUploads()
{
    // Both tables have a "uuid" column, so each column is given its plain name for the row reader.
    // The inner join drops rows without a matching entry, and "photo" sorts before "video", which
    // puts photos first.
    sql::Statement pending = _database.connection().prepare(
        R"(SELECT "f"."uuid" AS "uuid", "f"."origin" AS "origin", "f"."book" AS "book", )"
        R"("f"."task_key" AS "task_key", "f"."kind" AS "kind", "f"."mime" AS "mime", "f"."bytes" AS "bytes", )"
        R"("f"."sha256" AS "sha256", "f"."entry_uuid" AS "entry_uuid", "f"."uploaded_at" AS "uploaded_at", )"
        R"("f"."refused" AS "refused", "f"."removed" AS "removed", "f"."seen_on_server" AS "seen_on_server", )"
        R"("f"."created_at" AS "created_at" )"
        R"(FROM "evidence_files" AS "f" INNER JOIN "entries" AS "e" ON "e"."uuid" = "f"."entry_uuid" )"
        R"(WHERE "f"."origin" = 'own' AND "f"."removed" = 0 AND "f"."uploaded_at" IS NULL )"
        R"(AND "f"."refused" IS NULL AND "e"."acked" = 1 )"
        R"(ORDER BY "f"."kind" ASC, "f"."created_at" ASC;)");
    std::vector<EvidenceFileRow> rows;
    while (pending.step())
        rows.push_back(EvidenceFileRow::read(pending));
    return rows;
}

void EvidenceStore::sweep()
{
    // The names are collected in full before any file is deleted, so a failing query deletes
    // nothing. Removed rows are left out, which lets the sweep finish a removal that stopped
    // before its file was gone.
    std::set<std::string, std::less<>> kept;
    for (const auto &[uuid, row] : rows()) {
        if (!row.removed)
            kept.insert(uuid + ".kev");
    }
    evidence_files::sweep(_directory, kept);
}

void EvidenceStore::deleteAll()
{
    // Unfinished temporary files go too. The next write makes the directory again.
    evidence_files::deleteDirectory(_directory);
}

} // namespace kelvora
