// The store's side of the server's evidence lists: reconciling the rows with the package,
// the photos still to download and the storing of a downloaded one.

#include "evidence/capture_limits.h"
#include "evidence/evidence_store.h"
#include "db/app_database.h"
#include "documents/json_read.h"
#include "db/sqlite.h"
#include "db/worker.h"

namespace kelvora {

// Gathers the listed evidence of all the package's books into one map keyed by uuid. Nothing comes
// back when there is no package or none of its books has a list, and callers then leave the store
// as it is. A book with an empty list still enters the set of books, which lets reconcile treat
// its rows as gone from the server.
std::optional<EvidenceStore::Listing> EvidenceStore::_listed(const std::optional<PackageView> &package) const
{
    if (!package)
        return std::nullopt;
    std::optional<Listing> listing;
    for (const std::string &book : package->bookKeys()) {
        std::optional<std::vector<ServerEvidence>> items = serverEvidence(package->package(), book);
        if (!items)
            continue;
        if (!listing)
            listing.emplace();
        listing->books.insert(book);
        for (ServerEvidence &item : *items) {
            if (!usable(item.uuid))
                continue;
            // Copied before the call because the same call moves the item, and the order in which
            // arguments are evaluated is not fixed.
            std::string uuid = item.uuid;
            listing->items.set(std::move(uuid), ListedEvidence { book, std::move(item) });
        }
    }
    return listing;
}

// Removals answered "check" were not written by the server, so they do not count here; one with
// another result, or still without an answer, does.
std::set<std::string, std::less<>> EvidenceStore::_removedInLog()
{
    std::set<std::string, std::less<>> removed;
    for (const StoredEntry &entry : _log.all()) {
        if (entry.kind != "evidence.remove" || entry.result == "check")
            continue;
        const nlohmann::ordered_json *payload = json::asMap(json::member(*entry.json, "payload"));
        removed.insert(json::asText(payload ? json::member(*payload, "evidence_uuid") : nullptr));
    }
    return removed;
}

// Brings the rows in line with the lists. Own rows are only flagged, while rows of another origin
// are deleted so that missingPhotos can offer the photo again.
QCoro::Task<void> EvidenceStore::reconcile(std::optional<PackageView> package)
{
    const std::optional<Listing> listing = _listed(package);
    if (!listing)
        co_return;
    for (const auto &[uuid, row] : rows()) {
        const ListedEvidence *listed = listing->items.find(uuid);
        // The package says nothing of a book without a list: what is not listed there stays.
        const bool absent = !listed && listing->books.contains(row.book);
        if (row.origin == "own") {
            // The two cases exclude each other: one needs the uuid listed, the other needs it
            // absent. An own row that is absent but was never seen is still on its way to the
            // server and stays untouched.
            const bool nowSeen = listed && !row.seenOnServer;
            // Seen on the server and no longer listed: the server has removed it.
            const bool removedThere = absent && row.seenOnServer && !row.removed;
            if (!nowSeen && !removedThere)
                continue;
            const std::string_view update = nowSeen
                ? R"(UPDATE "evidence_files" SET "seen_on_server" = 1 WHERE "uuid" = ?;)"
                : R"(UPDATE "evidence_files" SET "removed" = 1 WHERE "uuid" = ?;)";
            const auto body = [&](bool) { _database.connection().prepare(update).bindAll(uuid).run(); };
            auto keeping = _database.keep(body);
            // The flag is stored before the file goes. If the update throws, the file is still
            // there for the row that describes it.
            co_await std::move(keeping);
            if (removedThere && usable(uuid))
                _delete(uuid);
            continue;
        }
        // A listed file with another digest makes the local copy stale. With the row gone,
        // missingPhotos offers the new photo, or nothing when the server has no file now.
        const bool changed = listed && (!listed->item.hasFile || listed->item.sha256 != row.sha256);
        if (!absent && !changed)
            continue;
        _database.connection().prepare(R"(DELETE FROM "evidence_files" WHERE "uuid" = ?;)").bindAll(uuid).run();
        if (usable(uuid))
            _delete(uuid);
    }
}

std::vector<ListedEvidence> EvidenceStore::missingPhotos(const std::optional<PackageView> &package)
{
    const std::optional<Listing> listing = _listed(package);
    if (!listing)
        return {};
    // A row blocks a download only while it is not marked removed; a removal that counts in the
    // log blocks it even without a row.
    std::set<std::string, std::less<>> skipped = _removedInLog();
    for (const auto &[uuid, row] : rows()) {
        if (!row.removed)
            skipped.insert(uuid);
    }
    std::vector<ListedEvidence> missing;
    for (const auto &[uuid, listed] : listing->items) {
        const ServerEvidence &item = listed.item;
        if (item.kind == "photo" && item.hasFile && item.bytes <= kMaxPhotoBytes && !skipped.contains(uuid))
            missing.push_back(listed);
    }
    return missing;
}

QCoro::Task<bool> EvidenceStore::saveServerPhoto(std::string book, ServerEvidence item, QByteArray bytes)
{
    if (!usable(item.uuid))
        co_return false;
    auto hashing = inWorker(&EvidenceStore::_digest, bytes);
    const std::string digest = co_await std::move(hashing);
    if (digest != item.sha256)
        co_return false;
    // These two checks come after the hashing because the coroutine was suspended there, and the
    // photo may have been stored or removed meanwhile.
    if (const std::optional<EvidenceFileRow> row = _row(item.uuid); row && !row->removed)
        co_return false;
    if (_removedInLog().contains(item.uuid))
        co_return false;

    auto sealing = _cipher.seal(bytes, item.uuid);
    QByteArray sealed = co_await std::move(sealing);
    auto writing = _writeSealed(item.uuid, std::move(sealed));
    // The row is written only after the sealed file is, so a failed write leaves no row for a
    // photo that is not there. The row holds the size and digest of the plain bytes, not of the
    // sealed ones.
    co_await std::move(writing);
    const EvidenceFileRow row {
        .uuid = item.uuid,
        .origin = "server",
        .book = std::move(book),
        .taskKey = item.taskKey,
        .kind = item.kind,
        .mime = item.mime,
        .bytes = bytes.size(),
        .sha256 = item.sha256,
        .entryUuid = std::nullopt,
        .uploadedAt = std::nullopt,
        .refused = std::nullopt,
        .createdAt = _clock(),
    };
    upsertRow(_database.connection(), row);
    co_return true;
}

} // namespace kelvora
