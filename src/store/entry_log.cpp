/*
 * Keeps the log of entries as a hash chain per device: an appended entry takes the tail's seq plus
 * one and the tail's hash, and becomes the new tail. Writes run inside a keep body of the
 * database; the Nested methods are for callers already in one, and their plain twins open it.
 * all() keeps decoded entries in _decoded, which the filtered reads share to avoid parsing again.
 * Clearing the log first saves the device's tail in the meta table, so the next append continues
 * the chain instead of starting over.
 */
#include "store/entry_log.h"

#include "protocol/canonical_json.h"
#include "db/app_database.h"
#include "documents/json_read.h"
#include "db/log_not_clearable.h"
#include "db/meta_keys.h"
#include "db/rows.h"
#include "db/sqlite.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// all() reads these columns by position, from 0 for "id" to 11 for "reasons", so a change of order
// must be made there too. The closing space lets a WHERE or ORDER BY follow directly.
constexpr std::string_view selectEntries = R"(SELECT "id", "device_uuid", "seq", "uuid", "kind", "json", "hash", )"
                                           R"("created_at", "acked", "conflict", "result", "reasons" FROM "entries" )";

// SQLite 3.15 takes at most 999 bound values in one statement.
constexpr std::size_t maxBoundValues = 999;

// No entry has a higher seq (the shape check), so seq + 1 of a tail never overflows.
constexpr std::int64_t largestSeq = (std::int64_t(1) << 53) - 1;

std::string sqlText(std::string_view head, std::string_view tail)
{
    std::string text(head);
    text += tail;
    return text;
}

// "(?, ?, …, ?);" for a list of uuids; only the count enters the SQL text.
std::string valueList(std::size_t count)
{
    // A count of 3 gives "(?, ?, ?);". forEachChunk never hands on an empty chunk, so "();" does
    // not arise.
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    text += ");";
    return text;
}

// Calls `each` with consecutive parts of the list: 2000 values come as 999, 999 and 2. An empty
// list makes no call.
template<typename Each> void forEachChunk(const std::vector<std::string> &values, Each each)
{
    for (std::size_t at = 0; at < values.size(); at += maxBoundValues) {
        const std::span<const std::string> chunk(values.data() + at, std::min(maxBoundValues, values.size() - at));
        each(chunk);
    }
}

// The values are bound from position 1, so the head must hold no placeholder of its own; it would
// take the first uuid.
sql::Statement prepareIn(sql::Database &connection, std::string_view head, std::span<const std::string> values)
{
    sql::Statement statement = connection.prepare(sqlText(head, valueList(values.size())));
    int index = 0;
    for (const std::string &value : values)
        statement.bind(++index, value);
    return statement;
}

// A row without reasons and a stored empty list both give an empty vector. The items are copied
// because they point into the parsed text's tree, which ends with this call.
std::vector<Json> reasonsFrom(const std::optional<std::string> &text)
{
    std::vector<Json> reasons;
    if (!text)
        return reasons;
    const Json parsed = Json::parse(*text);
    for (const Json *reason : json::mapItems(parsed))
        reasons.push_back(*reason);
    return reasons;
}

} // namespace

std::int64_t EntryLog::systemSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string EntryLog::randomId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

EntryLog::EntryLog(AppDatabase &database, Clock clock, IdSource newId, std::string appVersion)
    : _database(database)
    , _clock(std::move(clock))
    , _newId(std::move(newId))
    , _appVersion(std::move(appVersion))
{ }

QCoro::Task<Json> EntryLog::append(EntryDraft draft)
{
    std::vector<EntryDraft> drafts;
    drafts.push_back(std::move(draft));
    // One draft always gives one entry back, so front() has something to take.
    std::vector<Json> entries = co_await appendAll(std::move(drafts));
    co_return std::move(entries.front());
}

QCoro::Task<std::vector<Json>> EntryLog::appendAll(std::vector<EntryDraft> drafts)
{
    // Leaves before the keep, so an empty call neither creates a device uuid nor writes.
    if (drafts.empty())
        co_return std::vector<Json> {};
    // Drawn once: a retry after a full disk looks for the first run's rows under these ids.
    const std::vector<std::string> ids = _drawIds(drafts.size());
    // The body refers to the drafts and ids in the task's own frame, which lives until the keep is
    // done.
    co_return co_await _database.keep([&](bool retry) { return appendDrawn(drafts, ids, retry); });
}

// Joins the keep that the caller already runs. The ids are drawn anew at each call, so rows of an
// earlier run could not be found under them, and the lookup for a retry is left off.
std::vector<Json> EntryLog::appendAllNested(const std::vector<EntryDraft> &drafts)
{
    if (drafts.empty())
        return {};
    const std::vector<std::string> ids = _drawIds(drafts.size());
    return _database.keepNested([&](bool) { return appendDrawn(drafts, ids, false); });
}

// Continues the device's chain with one entry per draft, in draft order. Drafts and ids belong
// together by position.
std::vector<Json> EntryLog::appendDrawn(const std::vector<EntryDraft> &drafts, const std::vector<std::string> &ids,
                                        bool retry)
{
    // The tail must be read and the new rows inserted in one keep; between two, another append
    // could take the same seq.
    if (!_database.keeping())
        throw std::logic_error("appendDrawn called outside a keep body");
    if (ids.size() != drafts.size())
        throw std::invalid_argument("appendDrawn needs one id per draft");
    // When all ids are already stored, the first run did its work, and appending again would
    // double the entries. Otherwise the append runs as if for the first time.
    if (retry) {
        if (std::optional<std::vector<Json>> stored = _storedUnder(ids))
            return std::move(*stored);
    }

    const std::string device = _database.ensureDeviceUuidNested();
    ChainTail tail = _tail(device);
    // Read once, so all entries of a call carry the same device time and "created_at".
    const std::int64_t now = _clock();
    sql::Database &connection = _database.connection();
    std::vector<Json> entries;
    entries.reserve(drafts.size());
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        // With the tail at seq 7, two drafts become 8, holding the hash of 7, and 9, holding the
        // hash of 8. A new chain starts from tail 0, so its first entry is 1.
        const std::int64_t seq = tail.seq + 1;
        Json entry = buildEntry({
            .device = device,
            .deviceTime = now,
            .draft = drafts[i],
            .prevHash = tail.hash,
            .seq = seq,
            .uuid = ids[i],
        });
        // Checked before the entry's row is inserted, so a malformed entry never becomes a link
        // that later ones build on.
        if (std::vector<std::string> problems = entryShapeErrors(entry); !problems.empty())
            throw EntryShapeError(std::move(problems));
        std::string hash = entry.at("hash").get<std::string>();
        // The stored text is the canonical form with the hash in it. The hash also has its own
        // column, so tails and the comparison in all() need no parsing.
        insertEntryRow(connection, { device, seq, ids[i], drafts[i].kind, canonicalString(entry), hash, now });
        // Must follow the insert, which still needs the hash, and come before the next round,
        // which chains to it.
        tail = { seq, std::move(hash) };
        entries.push_back(std::move(entry));
    }
    return entries;
}

QCoro::Task<ChainTail> EntryLog::currentTail()
{
    // Looks like a read but may create the device uuid, so it needs a keep.
    co_return co_await _database.keep([this](bool) { return _tail(_database.ensureDeviceUuidNested()); });
}

// Reads the whole log in id order while parsing only rows that it has not decoded before. _decoded
// is left matching the rows of this read.
std::vector<StoredEntry> EntryLog::all()
{
    // Entries decoded over a closed connection are not carried over to whatever is opened next.
    if (!_database.connection().isOpen())
        _decoded.clear();
    // The ascending order is what the walk below and the binary search in _readRows rely on.
    sql::Statement statement = _database.connection().prepare(sqlText(selectEntries, R"(ORDER BY "id" ASC;)"));
    std::vector<StoredEntry> entries;
    entries.reserve(_decoded.size());
    // Rows and kept entries both come by ascending id. While every row meets its kept entry,
    // a row beyond them is new and joins them; any other difference makes the kept entries
    // be taken anew from this read.
    std::size_t next = 0;
    bool inStep = true;
    while (statement.step()) {
        StoredEntry &entry = entries.emplace_back();
        entry.id = statement.int64(0);
        // Passes kept entries whose rows are gone. With 1, 2, 3 kept and rows 1 and 3 left, row 3
        // steps over 2, still shares its own kept entry, and the mismatch forces a rebuild at the
        // end.
        while (next < _decoded.size() && _decoded[next].id < entry.id) {
            ++next;
            inStep = false;
        }
        entry.hash = statement.text(6);
        // The id alone is not enough: an id can be used again after the table was emptied, and
        // then the hash tells the new entry from the old one.
        const bool sameId = next < _decoded.size() && _decoded[next].id == entry.id;
        if (sameId && _decoded[next].hash == entry.hash) {
            const Decoded &kept = _decoded[next++];
            entry.deviceUuid = kept.deviceUuid;
            entry.seq = kept.seq;
            entry.uuid = kept.uuid;
            entry.kind = kept.kind;
            entry.json = kept.json;
        } else {
            entry.deviceUuid = statement.text(1);
            entry.seq = statement.int64(2);
            entry.uuid = statement.text(3);
            entry.kind = statement.text(4);
            entry.json = Json::parse(statement.text(5));
            if (next < _decoded.size()) {
                // Adds 1 when the id matched but the hash did not, to step past the stale entry.
                // Adds 0 when the kept id is higher, since that entry may still meet its row.
                next += sameId;
                inStep = false;
            } else if (inStep) {
                _decoded.push_back({ entry.id, entry.deviceUuid, entry.seq, entry.uuid, entry.kind, entry.json,
                                     entry.hash });
                // Keeps the position at the end, so the next new row also counts as lying beyond
                // the kept entries.
                next = _decoded.size();
            }
        }
        // These four change after an entry is written, without changing its hash, so they are
        // taken from the row on every read and never kept.
        entry.acked = statement.int64(8) != 0;
        entry.conflict = statement.int64(9) != 0;
        if (!statement.isNull(10))
            entry.result = statement.text(10);
        if (!statement.isNull(11))
            entry.reasons = reasonsFrom(statement.text(11));
    }
    // A position short of the end means that rows at the tail are gone, as with 1, 2, 3 kept and
    // only rows 1 and 2 read.
    if (!inStep || next != _decoded.size()) {
        _decoded.clear();
        _decoded.reserve(entries.size());
        for (const StoredEntry &entry : entries)
            _decoded.push_back({ entry.id, entry.deviceUuid, entry.seq, entry.uuid, entry.kind, entry.json, entry.hash });
    }
    return entries;
}

// Gives the entries still to send, those with the result "check" and those in conflict. The groups
// may overlap: a conflicting entry with that result counts in the last two. The sum over an empty
// table is NULL, which coalesce turns into 0.
EntryCounts EntryLog::counts()
{
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT coalesce(sum("acked" = 0 AND "conflict" = 0), 0), coalesce(sum("result" = ?), 0), )"
        R"(coalesce(sum("conflict" <> 0), 0) FROM "entries";)");
    statement.bind(1, "check");
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, so the answer
    // of step needs no test.
    statement.step();
    return { statement.int64(0), statement.int64(1), statement.int64(2) };
}

// Looks at the entries of all devices, not only this one's; none when nothing waits.
std::optional<std::int64_t> EntryLog::oldestUnsentAt()
{
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT "created_at" FROM "entries" WHERE "acked" = 0 AND "conflict" = 0 ORDER BY "created_at" ASC LIMIT 1;)");
    if (!statement.step())
        return std::nullopt;
    return statement.int64(0);
}

// The rows of a filtered read; a row whose decoded entry all() keeps (same id, same hash)
// shares it instead of being parsed again.
std::vector<StoredEntry> EntryLog::_readRows(sql::Statement &statement) const
{
    std::vector<StoredEntry> entries;
    while (statement.step()) {
        EntryRow r = EntryRow::read(statement);
        // The rows may come in another order than by id, so each is searched for instead of
        // walking along. If all() has not run yet, nothing is kept and every row is parsed.
        const auto kept = std::lower_bound(_decoded.begin(), _decoded.end(), r.id,
                                           [](const Decoded &decoded, std::int64_t id) { return decoded.id < id; });
        SharedJson json = kept != _decoded.end() && kept->id == r.id && kept->hash == r.hash
                              ? kept->json
                              : SharedJson(Json::parse(r.json));
        entries.push_back({
            r.id,
            std::move(r.deviceUuid),
            r.seq,
            std::move(r.uuid),
            std::move(r.kind),
            std::move(json),
            std::move(r.hash),
            r.acked,
            r.conflict,
            std::move(r.result),
            reasonsFrom(r.reasons),
        });
    }
    return entries;
}

// The device's entries still to send, in chain order. Conflicting ones are left out, so the seqs
// may have gaps.
std::vector<StoredEntry> EntryLog::unsent(const std::string &deviceUuid)
{
    sql::Statement statement = _database.connection().prepare(
        sqlText(selectEntries, R"(WHERE "device_uuid" = ? AND "acked" = 0 AND "conflict" = 0 ORDER BY "seq" ASC;)"));
    statement.bind(1, deviceUuid);
    return _readRows(statement);
}

// Starts with seq n itself and, unlike unsent, includes entries already acknowledged.
std::vector<StoredEntry> EntryLog::fromSeq(const std::string &deviceUuid, std::int64_t n)
{
    sql::Statement statement = _database.connection().prepare(
        sqlText(selectEntries, R"(WHERE "device_uuid" = ? AND "seq" >= ? AND "conflict" = 0 ORDER BY "seq" ASC;)"));
    statement.bindAll(deviceUuid, n);
    return _readRows(statement);
}

// The other devices with entries still to send, the one with the longest waiting entry first; the
// uuid breaks a tie, which keeps the order stable.
std::vector<std::string> EntryLog::unsentDevices(const std::string &ownDeviceUuid)
{
    // Device uuids are ASCII, so SQLite's byte order is their code-unit order.
    sql::Statement statement
        = _database.connection().prepare(R"(SELECT "device_uuid", min("created_at") AS "first" FROM "entries" )"
                                         R"(WHERE NOT ("device_uuid" = ?) AND "acked" = 0 AND "conflict" = 0 )"
                                         R"(GROUP BY "device_uuid" ORDER BY "first" ASC, "device_uuid" ASC;)");
    statement.bind(1, ownDeviceUuid);
    std::vector<std::string> devices;
    while (statement.step())
        devices.push_back(statement.text(0));
    return devices;
}

QCoro::Task<std::int64_t> EntryLog::markAckedUpTo(std::string deviceUuid, std::int64_t lastSeq)
{
    co_return co_await _database.keep([&](bool) { return markAckedUpToNested(deviceUuid, lastSeq); });
}

// Gives the number of entries newly acknowledged. With seqs 1 to 5, of which 1 and 2 are
// acknowledged and 4 is in conflict, a lastSeq of 5 changes 3 and 5 and gives 2.
std::int64_t EntryLog::markAckedUpToNested(const std::string &deviceUuid, std::int64_t lastSeq)
{
    sql::Database &connection = _database.connection();
    connection
        .prepare(R"(UPDATE "entries" SET "acked" = 1 )"
                 R"(WHERE "device_uuid" = ? AND "seq" <= ? AND "acked" = 0 AND "conflict" = 0;)")
        .bindAll(deviceUuid, lastSeq)
        .run();
    // Counts the rows of the latest change on the connection, so no other write may come between.
    return connection.changes();
}

// The counterpart of markAckedUpToNested: entries from seq on, itself included, become unsent
// again and will be found by unsent(). Conflicting ones stay as they are.
std::int64_t EntryLog::markUnackedFromNested(const std::string &deviceUuid, std::int64_t seq)
{
    sql::Database &connection = _database.connection();
    connection
        .prepare(R"(UPDATE "entries" SET "acked" = 0 )"
                 R"(WHERE "device_uuid" = ? AND "seq" >= ? AND "acked" = 1 AND "conflict" = 0;)")
        .bindAll(deviceUuid, seq)
        .run();
    return connection.changes();
}

namespace {

// Both texts end where prepareIn adds the list of uuids, and neither has a placeholder before it.
constexpr std::string_view setAcked = R"(UPDATE "entries" SET "acked" = 1 WHERE "uuid" IN )";
constexpr std::string_view setConflict = R"(UPDATE "entries" SET "conflict" = 1 WHERE "uuid" IN )";

} // namespace

// Goes by uuid alone, so unlike markAckedUpTo it also marks an entry that is in conflict. Uuids
// that are not in the log change nothing.
QCoro::Task<void> EntryLog::markAcked(std::vector<std::string> uuids)
{
    co_await _database.keep([&](bool) { _setWhereUuidIn(setAcked, uuids); });
}

QCoro::Task<void> EntryLog::saveResults(OrderedMap<EntryResultUpdate> results)
{
    co_await _database.keep([&](bool) { _saveResults(results); });
}

QCoro::Task<void> EntryLog::markConflicts(std::vector<std::string> uuids)
{
    co_await _database.keep([&](bool) { _setWhereUuidIn(setConflict, uuids); });
}

void EntryLog::markAckedNested(const std::vector<std::string> &uuids)
{
    _database.keepNested([&](bool) { _setWhereUuidIn(setAcked, uuids); });
}

void EntryLog::saveResultsNested(const OrderedMap<EntryResultUpdate> &results)
{
    _database.keepNested([&](bool) { _saveResults(results); });
}

void EntryLog::markConflictsNested(const std::vector<std::string> &uuids)
{
    _database.keepNested([&](bool) { _setWhereUuidIn(setConflict, uuids); });
}

// One unacknowledged or conflicting entry is enough to forbid clearing. An empty log passes this
// part, and the evidence alone decides.
bool EntryLog::canClear()
{
    const bool unsettled = _database.connection()
                               .prepare(R"(SELECT 1 FROM "entries" WHERE "acked" = 0 OR "conflict" <> 0 LIMIT 1;)")
                               .step();
    return !unsettled && _database.evidenceAllSent();
}

QCoro::Task<void> EntryLog::clearAfterFullAck()
{
    co_await _database.keep([this](bool) { _clear(); });
    // Comes after the keep is done: when _clear refuses with LogNotClearable, this is not reached
    // and the reserve file stays.
    _database.reserve().deleteFile();
}

std::vector<std::string> EntryLog::_drawIds(std::size_t count)
{
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(_newId());
    return ids;
}

// Finds the entries of an earlier run of the same append, all or none: if a single id is absent,
// the caller appends.
std::optional<std::vector<Json>> EntryLog::_storedUnder(const std::vector<std::string> &ids)
{
    std::vector<std::pair<std::int64_t, std::string>> found;
    forEachChunk(ids, [&](std::span<const std::string> chunk) {
        sql::Statement statement
            = prepareIn(_database.connection(), R"(SELECT "seq", "json" FROM "entries" WHERE "uuid" IN )", chunk);
        while (statement.step())
            found.emplace_back(statement.int64(0), statement.text(1));
    });
    if (found.size() != ids.size())
        return std::nullopt;
    // An IN list promises no order, and long lists are read in several chunks. The seqs rose with
    // the drafts, so sorting by them restores draft order.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Json> entries;
    entries.reserve(found.size());
    for (const auto &[seq, text] : found)
        entries.push_back(Json::parse(text));
    return entries;
}

// The rows come first, because a saved tail dates from an earlier clearing and lies behind them.
// After a clearing at seq 41 the next entry is 42; with neither rows nor a saved tail the chain
// starts at 1 from the genesis hash.
ChainTail EntryLog::_tail(const std::string &deviceUuid)
{
    if (std::optional<ChainTail> own = _ownTail(deviceUuid))
        return std::move(*own);
    if (std::optional<ChainTail> saved = _savedTail(deviceUuid))
        return std::move(*saved);
    return { 0, genesisHash() };
}

// Conflicting entries count too, so their seqs are not given out a second time.
std::optional<ChainTail> EntryLog::_ownTail(const std::string &deviceUuid)
{
    sql::Statement statement = _database.connection().prepare(
        R"(SELECT "seq", "hash" FROM "entries" WHERE "device_uuid" = ? ORDER BY "seq" DESC LIMIT 1;)");
    statement.bind(1, deviceUuid);
    if (!statement.step())
        return std::nullopt;
    return ChainTail { statement.int64(0), statement.text(1) };
}

// A tail saved for another device counts as none. A damaged one throws, since treating it as none
// would quietly start the chain again from 1.
std::optional<ChainTail> EntryLog::_savedTail(const std::string &deviceUuid)
{
    const std::optional<std::string> text = _database.getMeta(meta::chainTail);
    if (!text)
        return std::nullopt;
    const Json saved = Json::parse(*text);
    if (!saved.is_object())
        throw std::invalid_argument("the saved chain tail is not a JSON object");
    const Json *device = json::member(saved, "device");
    if (!device || !device->is_string() || device->get_ref<const std::string &>() != deviceUuid)
        return std::nullopt;
    const std::optional<std::int64_t> seq = json::asWholeNumber(json::member(saved, "seq"));
    // The upper bound is needed because appendDrawn adds 1 to this value.
    if (!seq || *seq > largestSeq)
        throw std::invalid_argument("the saved chain tail holds no usable seq");
    const Json *hash = json::member(saved, "hash");
    if (!hash || !hash->is_string())
        throw std::invalid_argument("the saved chain tail holds no hash text");
    return ChainTail { *seq, hash->get<std::string>() };
}

// Long lists take several statements; the keep around them makes them one write.
void EntryLog::_setWhereUuidIn(std::string_view update, const std::vector<std::string> &uuids)
{
    forEachChunk(uuids,
                 [&](std::span<const std::string> chunk) { prepareIn(_database.connection(), update, chunk).run(); });
}

void EntryLog::_saveResults(const OrderedMap<EntryResultUpdate> &results)
{
    if (results.empty())
        return;
    sql::Statement statement
        = _database.connection().prepare(R"(UPDATE "entries" SET "result" = ?, "reasons" = ? WHERE "uuid" = ?;)");
    for (const auto &[uuid, update] : results) {
        // An empty list of reasons is stored as "[]", not as NULL.
        Json reasons = Json::array();
        for (const Json &reason : update.reasons)
            reasons.push_back(reason);
        statement.bindAll(update.result, reasons.dump(), uuid);
        statement.run();
        // SQLite refuses new bindings on a statement that has run until it is reset, so the next
        // round depends on this.
        statement.reset();
    }
}

void EntryLog::_clear()
{
    // Asked inside the keep that deletes, so an entry appended since the caller last looked still
    // prevents the clearing.
    if (!canClear())
        throw LogNotClearable();
    _decoded.clear();
    // Must come before the deletions, as the tail is read from the entries about to go. If this
    // device has no entries, nothing is written here, so a tail saved by an earlier clearing is
    // not overwritten.
    if (const std::optional<std::string> device = _database.getMeta(meta::deviceUuid)) {
        if (const std::optional<ChainTail> tail = _ownTail(*device)) {
            const Json saved = { { "device", *device }, { "seq", tail->seq }, { "hash", tail->hash } };
            _database.setMetaNested(meta::chainTail, saved.dump());
        }
    }
    sql::Database &connection = _database.connection();
    connection.exec(R"(DELETE FROM "entries";)");
    connection.exec(R"(DELETE FROM "package";)");
    connection.exec(R"(DELETE FROM "local_officers";)");
    connection.exec(R"(DELETE FROM "officer_locks";)");
    connection.exec(R"(DELETE FROM "evidence_files";)");
    _database.clearContentNested();
    connection.prepare(R"(DELETE FROM "meta" WHERE "key" LIKE ?;)").bindAll(meta::testMarkPattern).run();
    // Runs after the tail is saved, so the tail's key must not be in this list, or the chain would
    // lose its place.
    for (const std::string_view key : meta::clearedWithLog)
        _database.deleteMetaNested(key);
}

} // namespace kelvora
