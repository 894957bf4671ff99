/*
 * Turns result rows into records and writes records back through prepared statements. Each read
 * wraps the row in a Columns, which finds columns by name, with or without an alias, and separates
 * required values from nullable ones. The write helpers bind by position, so the column list, the
 * placeholders and the bindAll arguments of a statement must stay in the same order. No helper
 * opens a transaction; grouping several writes is left to the caller.
 */
#include "db/rows.h"

#include "db/sqlite.h"

#include <sqlite3.h>

namespace kelvora {

namespace {

// Looks up one row's columns for the span of a single read. It keeps a reference to the statement
// and a view of the alias, so it must not outlive either.
class Columns
{
public:
    Columns(const sql::Statement &row, std::string_view alias)
        : _row(row)
        , _alias(alias)
    { }

    std::string text(std::string_view name) const { return _row.text(required(name)); }
    std::int64_t int64(std::string_view name) const { return _row.int64(required(name)); }
    bool truth(std::string_view name) const { return _row.int64(required(name)) != 0; }
    QByteArray bytes(std::string_view name) const { return _row.blob(required(name)); }

    // Goes through index instead of required, so a NULL becomes an empty optional and not an
    // error. This is for columns the schema declares NULL.
    std::optional<std::string> optionalText(std::string_view name) const
    {
        const int column = index(name);
        return _row.isNull(column) ? std::nullopt : std::optional(_row.text(column));
    }

    std::optional<std::int64_t> optionalInt64(std::string_view name) const
    {
        const int column = index(name);
        return _row.isNull(column) ? std::nullopt : std::optional(_row.int64(column));
    }

private:
    // With the alias "e" the name "id" is looked up as "e.id"; with an empty alias it is looked up
    // as plain "id".
    int index(std::string_view name) const
    {
        if (_alias.empty())
            return _row.columnIndex(name);
        std::string qualified(_alias);
        qualified += '.';
        qualified += name;
        return _row.columnIndex(qualified);
    }

    // SQLite's own column readers turn NULL into 0 or an empty value, which would look like real
    // data. Checking here stops that before the value is fetched, and the error names the column
    // without its alias.
    int required(std::string_view name) const
    {
        const int column = index(name);
        if (_row.isNull(column))
            throw sql::SqliteError(SQLITE_MISMATCH, SQLITE_MISMATCH, "NULL in NOT NULL column " + std::string(name));
        return column;
    }

    const sql::Statement &_row;
    std::string_view _alias;
};

} // namespace

MetaRow MetaRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    return { c.text("key"), c.text("value") };
}

PackageRow PackageRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    return { c.int64("id"), c.text("json"), c.int64("received_at") };
}

EntryRow EntryRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    // The values fill the struct by position, so their order must be that of the fields in the
    // header. Two swapped text columns would still compile and would put, say, the hash into json.
    return {
        c.int64("id"),    c.text("device_uuid"), c.int64("seq"),           c.text("uuid"),
        c.text("kind"),   c.text("json"),        c.text("hash"),           c.int64("created_at"),
        c.truth("acked"), c.truth("conflict"),   c.optionalText("result"), c.optionalText("reasons"),
    };
}

// Only the copy in memory gets the new hash; storing it is a separate step for the caller.
LocalOfficer LocalOfficer::copyWith(std::string newPinHash) const
{
    LocalOfficer copy = *this;
    copy.pinHash = std::move(newPinHash);
    return copy;
}

LocalOfficer LocalOfficer::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    return {
        c.text("officer_uuid"),     c.text("name"),        c.text("rank"),
        c.text("department"),       c.text("voyage"),      c.text("pin_hash"),
        c.optionalInt64("user_id"), c.int64("created_at"),
    };
}

OfficerLock OfficerLock::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    return { c.text("officer_key"), c.int64("failures"), c.optionalInt64("locked_until") };
}

ContentRow ContentRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    // The last column is read as text: acked is a string here, unlike the flag of the same name in
    // EntryRow.
    return { c.int64("id"), c.text("version"), c.bytes("json_gz"), c.text("pictures"), c.text("content_acked_seq") };
}

ContentPictureRow ContentPictureRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    return { c.text("kind"), c.int64("id"), c.text("sha256"), c.bytes("bytes") };
}

EvidenceFileRow EvidenceFileRow::read(const sql::Statement &row, std::string_view alias)
{
    const Columns c(row, alias);
    // "bytes" is an integer in this table, while the column of that name in "content_pictures" is
    // a blob; hence int64 here and bytes there.
    return {
        c.text("uuid"),
        c.text("origin"),
        c.text("book"),
        c.text("task_key"),
        c.text("kind"),
        c.text("mime"),
        c.int64("bytes"),
        c.text("sha256"),
        c.optionalText("entry_uuid"),
        c.optionalInt64("uploaded_at"),
        c.optionalText("refused"),
        c.truth("removed"),
        c.truth("seen_on_server"),
        c.int64("created_at"),
    };
}

// Leaves out "id", "acked", "conflict", "result" and "reasons", so the table's defaults fill them.
// A repeated uuid, or a repeated pair of device_uuid and seq, breaks a UNIQUE rule and the insert
// fails.
std::int64_t insertEntryRow(sql::Database &db, const NewEntryRow &row)
{
    db.prepare(R"(INSERT INTO "entries" ("device_uuid", "seq", "uuid", "kind", "json", "hash", "created_at") )"
               R"(VALUES (?, ?, ?, ?, ?, ?, ?);)")
        .bindAll(row.deviceUuid, row.seq, row.uuid, row.kind, row.json, row.hash, row.createdAt)
        .run();
    // SQLite keeps this id per connection, so it has to be read before another insert runs on the
    // same one.
    return db.lastInsertRowId();
}

void insertRow(sql::Database &db, const LocalOfficer &row)
{
    db.prepare(R"(INSERT INTO "local_officers" ("officer_uuid", "name", "rank", "department", "voyage", )"
               R"("pin_hash", "user_id", "created_at") VALUES (?, ?, ?, ?, ?, ?, ?, ?);)")
        .bindAll(row.officerUuid, row.name, row.rank, row.department, row.voyage, row.pinHash, row.userId,
                 row.createdAt)
        .run();
}

namespace {

// Both evidence writes name every column; only the conflict clause differs.
void writeEvidenceRow(sql::Database &db, std::string_view insert, const EvidenceFileRow &row)
{
    // `insert` becomes part of the SQL text and is not bound, so it must be a fixed verb such as
    // "INSERT"; the space before INTO joins the two. A new column needs a name, a placeholder and
    // an argument here: there are 14 of each.
    std::string sql(insert);
    sql += R"( INTO "evidence_files" ("uuid", "origin", "book", "task_key", "kind", "mime", "bytes", "sha256", )"
           R"("entry_uuid", "uploaded_at", "refused", "removed", "seen_on_server", "created_at") )"
           R"(VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)";
    db.prepare(sql)
        .bindAll(row.uuid, row.origin, row.book, row.taskKey, row.kind, row.mime, row.bytes, row.sha256, row.entryUuid,
                 row.uploadedAt, row.refused, row.removed, row.seenOnServer, row.createdAt)
        .run();
}

} // namespace

void insertRow(sql::Database &db, const EvidenceFileRow &row)
{
    writeEvidenceRow(db, "INSERT", row);
}

// Every upsert writes every column of a table whose only key is its primary key, so
// INSERT OR REPLACE is the update on conflict that SQLite 3.15 lacks.

void upsertRow(sql::Database &db, const EvidenceFileRow &row)
{
    // REPLACE deletes the old row and inserts a new one, so a field left at its default in `row`
    // overwrites the stored value. To change one mark, the caller has to pass the full record.
    writeEvidenceRow(db, "INSERT OR REPLACE", row);
}

void upsertRow(sql::Database &db, const MetaRow &row)
{
    db.prepare(R"(INSERT OR REPLACE INTO "meta" ("key", "value") VALUES (?, ?);)").bindAll(row.key, row.value).run();
}

void upsertRow(sql::Database &db, const PackageRow &row)
{
    // The id is taken from the record, so the table keeps to one row only as long as callers leave
    // it at singleRowId.
    db.prepare(R"(INSERT OR REPLACE INTO "package" ("id", "json", "received_at") VALUES (?, ?, ?);)")
        .bindAll(row.id, row.json, row.receivedAt)
        .run();
}

void upsertRow(sql::Database &db, const OfficerLock &row)
{
    // The count and the lock time are written together, so a caller that changes one must carry
    // the other over from the stored row.
    db.prepare(
          R"(INSERT OR REPLACE INTO "officer_locks" ("officer_key", "failures", "locked_until") VALUES (?, ?, ?);)")
        .bindAll(row.officerKey, row.failures, row.lockedUntil)
        .run();
}

void upsertRow(sql::Database &db, const ContentRow &row)
{
    db.prepare(R"(INSERT OR REPLACE INTO "content" ("id", "version", "json_gz", "pictures", "content_acked_seq") )"
               R"(VALUES (?, ?, ?, ?, ?);)")
        .bindAll(row.id, row.version, row.jsonGz, row.pictures, row.acked)
        .run();
}

void upsertRow(sql::Database &db, const ContentPictureRow &row)
{
    // The primary key is the pair of kind and id: the same id under two kinds gives two rows, and
    // only a match of both replaces a picture.
    db.prepare(R"(INSERT OR REPLACE INTO "content_pictures" ("kind", "id", "sha256", "bytes") VALUES (?, ?, ?, ?);)")
        .bindAll(row.kind, row.id, row.sha256, row.bytes)
        .run();
}

} // namespace kelvora
