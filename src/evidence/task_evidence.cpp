/*
 * Builds the evidence list of one task by merging three sources: the server's list in the package,
 * the local file rows and the log entries. TaskEvidence::of first sorts the log into removals and
 * refused additions, then turns the listed evidence into items and adds own additions that the
 * server does not list yet. The helpers share these lookups through a Context and change nothing
 * in the sources. The items end up ordered by the time they were taken, and photos and videos are
 * filtered copies of that list.
 */
#include "evidence/task_evidence.h"

#include "api/server_evidence.h"
#include "signing/book_state.h"
#include "documents/json_read.h"

#include <algorithm>
#include <set>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
using Refusals = std::map<std::string, std::string, std::less<>>;

// An entry without a payload map reads as an empty one, so callers can look up keys without
// testing for it.
const Json &payloadOf(const StoredEntry &entry)
{
    const Json *payload = json::asMap(json::member(*entry.json, "payload"));
    return payload ? *payload : json::emptyMap();
}

std::string payloadText(const StoredEntry &entry, std::string_view key)
{
    return json::asText(json::member(payloadOf(entry), key));
}

bool answeredCheck(const StoredEntry &entry)
{
    return entry.result == "check";
}

// The removals of the log: those the server did not write ("check") and those that count
// (any other result, or none yet).
struct Removals
{
    std::set<std::string, std::less<>> notWritten;
    std::set<std::string, std::less<>> counting;
};

Removals removalsIn(const std::vector<StoredEntry> &entries)
{
    Removals removals;
    for (const StoredEntry &entry : entries) {
        if (entry.kind != "evidence.remove")
            continue;
        std::string uuid = payloadText(entry, "evidence_uuid");
        (answeredCheck(entry) ? removals.notWritten : removals.counting).insert(std::move(uuid));
    }
    return removals;
}

// Evidence uuid of each "evidence.add" answered "check" to the code of its first reason.
Refusals addRefusalsIn(const std::vector<StoredEntry> &entries)
{
    Refusals refusals;
    for (const StoredEntry &entry : entries) {
        if (entry.kind != "evidence.add" || !answeredCheck(entry))
            continue;
        // An entry without reasons still has to be recognised as refused, so "check" itself stands
        // in for the code.
        std::string code
            = entry.reasons.empty() ? std::string("check") : json::asText(json::member(entry.reasons.front(), "code"));
        // When several refused additions share a uuid, the last one in the log wins.
        refusals.insert_or_assign(payloadText(entry, "evidence_uuid"), std::move(code));
    }
    return refusals;
}

std::optional<std::string> lookUp(const Refusals &refusals, std::string_view uuid)
{
    const auto found = refusals.find(uuid);
    return found == refusals.end() ? std::nullopt : std::optional(found->second);
}

const EvidenceFileRow *rowOf(const EvidenceRows &rows, std::string_view uuid)
{
    const auto found = rows.find(uuid);
    return found == rows.end() ? nullptr : &found->second;
}

EvidenceState notYetUploaded(std::string_view kind, bool videosOnMobileData)
{
    return kind == "video" && !videosOnMobileData ? EvidenceState::waitingWifi : EvidenceState::waiting;
}

// Holds references to locals of TaskEvidence::of, so it must not outlive that call.
struct Context
{
    const EvidenceRows &rows;
    const Removals &removals;
    const Refusals &addRefusals;
    bool editable;
    bool videosOnMobileData;
};

// Makes the item for evidence on the server's list. The caller has already left out uuids with a
// counting removal.
EvidenceItem listedItem(const ServerEvidence &listed, const Context &context)
{
    const EvidenceFileRow *row = rowOf(context.rows, listed.uuid);
    const bool ownRow = row && row->origin == "own";
    // Set only for a row of this device that is not removed; a downloaded photo or a removed row
    // leaves it null.
    const EvidenceFileRow *own = ownRow && !row->removed ? row : nullptr;
    // An own file that was refused and then removed here, while the server did not write the
    // removal. It stays listed although its file can no longer be sent.
    const bool unsendable = ownRow && row->removed && row->refused && context.removals.notWritten.contains(listed.uuid);
    const std::optional<std::string> addRefusal = lookUp(context.addRefusals, listed.uuid);
    // The refusal of the log entry goes before the one stored with the file.
    const std::optional<std::string> refusal = addRefusal ? addRefusal : own ? own->refused : std::nullopt;

    EvidenceItem item {
        .evidenceUuid = listed.uuid, .kind = listed.kind, .caption = listed.caption, .takenAt = listed.takenAt
    };
    // The order matters, as the later branches rely on the earlier ones. For example, an own video
    // without refusal or upload time waits for Wi-Fi when mobile data is off for videos; the same
    // video without an own row is a web video if the server has its file, and awaits the file if
    // not.
    if (unsendable)
        item.state = EvidenceState::unsendable;
    else if (own && refusal)
        item.state = EvidenceState::refused;
    else if (!own && !listed.hasFile)
        item.state = EvidenceState::awaitingFile;
    else if (!own)
        item.state = item.isVideo() ? EvidenceState::webVideo : EvidenceState::sent;
    else if (!own->uploadedAt)
        item.state = notYetUploaded(listed.kind, context.videosOnMobileData);
    else
        item.state = EvidenceState::sent;
    item.removable = context.editable && listed.removable && !unsendable;
    item.own = own || unsendable;
    // Means a copy kept by the store here, unlike the listed flag, which speaks of the server's
    // file.
    item.hasFile = row && !row->removed;
    // A refusal found in the log is dropped when there is no own row to go with it.
    item.refusal = unsendable ? row->refused : own ? refusal : std::nullopt;
    item.notWritten = own && addRefusal;
    return item;
}

// An own "evidence.add" that the server does not list yet, or nothing when it does not show.
std::optional<EvidenceItem> unlistedItem(const StoredEntry &entry, const std::set<std::string, std::less<>> &listed,
                                         const Context &context)
{
    const Json *uuidValue = json::member(payloadOf(entry), "evidence_uuid");
    // Tested first because get_ref throws for a value that is not a string.
    if (!uuidValue || !uuidValue->is_string())
        return std::nullopt;
    const std::string &uuid = uuidValue->get_ref<const std::string &>();
    if (listed.contains(uuid) || context.removals.counting.contains(uuid))
        return std::nullopt;
    const EvidenceFileRow *row = rowOf(context.rows, uuid);
    // A row once seen on the server but no longer listed was removed there, so its old log entry
    // must not bring it back.
    if (!row || row->removed || row->seenOnServer)
        return std::nullopt;

    const std::optional<std::string> addRefusal = lookUp(context.addRefusals, uuid);
    const std::optional<std::string> refusal = addRefusal ? addRefusal : row->refused;
    EvidenceItem item { .evidenceUuid = uuid,
                        .kind = payloadText(entry, "kind"),
                        .caption = payloadText(entry, "caption"),
                        .takenAt = payloadText(entry, "taken_at") };
    if (refusal)
        item.state = EvidenceState::refused;
    else if (row->uploadedAt)
        item.state = EvidenceState::sent;
    else
        item.state = notYetUploaded(item.kind, context.videosOnMobileData);
    item.notWritten = addRefusal.has_value();
    // The server never wrote a refused addition, so it can be removed even when the task is signed
    // or the book is locked.
    item.removable = context.editable || item.notWritten;
    item.own = true;
    item.hasFile = true;
    item.refusal = refusal;
    return item;
}

// Keeps the order of the items; whatever is not a video counts as a photo.
std::vector<EvidenceItem> itemsWhere(const std::vector<EvidenceItem> &items, bool videos)
{
    std::vector<EvidenceItem> chosen;
    std::copy_if(items.begin(), items.end(), std::back_inserter(chosen),
                 [videos](const EvidenceItem &item) { return item.isVideo() == videos; });
    return chosen;
}

} // namespace

TaskEvidence TaskEvidence::of(const std::string &book, const EvidenceRows &rows,
                              const std::vector<StoredEntry> &entries, const PackageView &package,
                              const std::string &taskKey, bool videosOnMobileData)
{
    const std::optional<std::vector<ServerEvidence>> serverList = serverEvidence(package.package(), book);
    // A book without a list turns evidence off, whereas an empty list leaves it on with no items
    // from the server.
    if (!serverList)
        return disabled();

    const Removals removals = removalsIn(entries);
    TaskEvidence evidence;
    evidence.enabled = true;
    // Any status but "open" counts as signed, and the status takes the local log entries into
    // account.
    evidence.isSigned = BookLocalState(package, entries, book).task(taskKey).status != "open";
    evidence.locked = package.formsLocked(book).book;
    const Refusals addRefusals = addRefusalsIn(entries);
    const Context context { rows, removals, addRefusals, !evidence.isSigned && !evidence.locked, videosOnMobileData };

    std::set<std::string, std::less<>> listedUuids;
    for (const ServerEvidence &listed : *serverList) {
        // Noted before the filter, so that evidence listed under another task is not added a
        // second time from the log.
        listedUuids.insert(listed.uuid);
        if (listed.taskKey == taskKey && !removals.counting.contains(listed.uuid))
            evidence.items.push_back(listedItem(listed, context));
    }
    for (const StoredEntry &entry : entries) {
        if (entry.kind != "evidence.add" || payloadText(entry, "book") != book
            || payloadText(entry, "task_key") != taskKey)
            continue;
        if (std::optional<EvidenceItem> item = unlistedItem(entry, listedUuids, context))
            evidence.items.push_back(std::move(*item));
    }
    // Times are compared as text. Items with equal times keep their order, listed ones before
    // those from the log.
    std::stable_sort(evidence.items.begin(), evidence.items.end(),
                     [](const EvidenceItem &a, const EvidenceItem &b) { return a.takenAt < b.takenAt; });
    return evidence;
}

std::vector<EvidenceItem> TaskEvidence::photos() const
{
    return itemsWhere(items, false);
}

std::vector<EvidenceItem> TaskEvidence::videos() const
{
    return itemsWhere(items, true);
}

} // namespace kelvora
