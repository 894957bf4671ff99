#pragma once

// One record per table, with the columns in table order, read from a result row by column
// name. The write helpers cover the inserts the stores share; other statements are written
// where they are used, through sql::Statement.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

namespace sql {
class Database;
class Statement;
} // namespace sql

// "package" and "content" hold at most one row, always under this id.
inline constexpr std::int64_t singleRowId = 1;

// Every read takes the result columns by name. With an alias, a column is looked up as
// alias + "." + name, so a statement that joins tables names its columns that way:
// SELECT "e"."id" AS "e.id", …. A NULL in a column that is NOT NULL in the schema throws
// sql::SqliteError with SQLITE_MISMATCH.

struct MetaRow
{
    std::string key;
    std::string value;

    static MetaRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const MetaRow &) const = default;
};

struct PackageRow
{
    std::int64_t id = singleRowId;
    std::string json;
    std::int64_t receivedAt = 0;

    static PackageRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const PackageRow &) const = default;
};

struct EntryRow
{
    std::int64_t id = 0;
    std::string deviceUuid;
    std::int64_t seq = 0;
    std::string uuid;
    std::string kind;
    std::string json;
    std::string hash;
    std::int64_t createdAt = 0;
    bool acked = false;
    bool conflict = false;
    std::optional<std::string> result;
    std::optional<std::string> reasons;

    static EntryRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const EntryRow &) const = default;
};

// An appended entry: the id comes from AUTOINCREMENT, the marks start at 0, no result yet.
struct NewEntryRow
{
    std::string deviceUuid;
    std::int64_t seq = 0;
    std::string uuid;
    std::string kind;
    std::string json;
    std::string hash;
    std::int64_t createdAt = 0;
};

struct LocalOfficer
{
    std::string officerUuid;
    std::string name;
    std::string rank;
    std::string department;
    std::string voyage;
    std::string pinHash;
    std::optional<std::int64_t> userId;
    std::int64_t createdAt = 0;

    LocalOfficer copyWith(std::string newPinHash) const;
    static LocalOfficer read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const LocalOfficer &) const = default;
};

struct OfficerLock
{
    std::string officerKey;
    std::int64_t failures = 0;
    std::optional<std::int64_t> lockedUntil;

    static OfficerLock read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const OfficerLock &) const = default;
};

struct ContentRow
{
    std::int64_t id = singleRowId;
    std::string version;
    QByteArray jsonGz;
    std::string pictures;
    // Column "content_acked_seq".
    std::string acked;

    static ContentRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const ContentRow &) const = default;
};

struct ContentPictureRow
{
    std::string kind;
    std::int64_t id = 0;
    std::string sha256;
    QByteArray bytes;

    static ContentPictureRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const ContentPictureRow &) const = default;
};

struct EvidenceFileRow
{
    std::string uuid;
    std::string origin;
    std::string book;
    std::string taskKey;
    std::string kind;
    std::string mime;
    std::int64_t bytes = 0;
    std::string sha256;
    std::optional<std::string> entryUuid;
    std::optional<std::int64_t> uploadedAt;
    std::optional<std::string> refused;
    bool removed = false;
    bool seenOnServer = false;
    std::int64_t createdAt = 0;

    static EvidenceFileRow read(const sql::Statement &row, std::string_view alias = {});
    bool operator==(const EvidenceFileRow &) const = default;
};

// Returns the new row's "id".
std::int64_t insertEntryRow(sql::Database &db, const NewEntryRow &row);

// Plain inserts: an existing primary key fails with the constraint error.
void insertRow(sql::Database &db, const LocalOfficer &row);
void insertRow(sql::Database &db, const EvidenceFileRow &row);

// Insert, or overwrite every column of the row with the same primary key.
void upsertRow(sql::Database &db, const MetaRow &row);
void upsertRow(sql::Database &db, const PackageRow &row);
void upsertRow(sql::Database &db, const OfficerLock &row);
void upsertRow(sql::Database &db, const ContentRow &row);
void upsertRow(sql::Database &db, const ContentPictureRow &row);
void upsertRow(sql::Database &db, const EvidenceFileRow &row);

} // namespace kelvora
