/*
 * Folds the package's server rows and the device's log into one view for each task, item or muster
 * setting. The constructor does the sorting once: it keeps the book's signing entries, with day
 * and voyage at the same position, and indexes entries and package rows by task number and item
 * id. A query then looks first for a local signature that the package rows do not cover, next at
 * the package, and last answers "open", or none for the muster. The free functions list the
 * officers who may sign and ask a built state whether familiarisation is complete.
 */
#include "signing/book_state.h"

#include "signing/local_state.h"
#include "signing/signature_rules.h"
#include "documents/best_row.h"
#include "documents/json_read.h"

#include <algorithm>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view taskSign = "task.sign";
constexpr std::string_view familiarisationSign = "familiarisation.sign";
constexpr std::string_view musterSet = "muster.set";
constexpr std::string_view officerRegister = "officer.register";

using signature_rules::covered;
using signature_rules::dayOf;
using json::mapOr;
using signature_rules::payloadOf;
using signature_rules::rowDay;
using signature_rules::signerOf;
using json::textOf;

// A status other than "signed" and "also", an empty one included, shows as "corrected".
std::string packageStatus(const std::string &status)
{
    return status == "signed" || status == "also" ? status : "corrected";
}

// The row lists for one key of the rows, under the text in `key`.
std::map<std::string, json::MapList, std::less<>> rowsBy(const json::MapList &rows, std::string_view key)
{
    std::map<std::string, json::MapList, std::less<>> byKey;
    for (const Json *row : rows) {
        // Rows whose key is missing or not text are left out, so no lookup by number or id finds
        // them.
        if (const std::string *value = textOf(json::member(*row, key)))
            byKey[*value].push_back(row);
    }
    return byKey;
}

// Adds `at` under each text of the payload's list, once per entry.
void indexList(std::map<std::string, std::vector<std::size_t>, std::less<>> &index, const Json &payload,
               std::string_view key, std::size_t at)
{
    const Json *list = json::member(payload, key);
    if (!list || !list->is_array())
        return;
    for (const Json &id : *list) {
        if (!id.is_string())
            continue;
        const std::string &text = id.get_ref<const std::string &>();
        auto found = index.find(text);
        if (found == index.end())
            found = index.emplace(text, std::vector<std::size_t> {}).first;
        // Positions are added in rising order, so comparing with the last one is enough to drop
        // repeats: a list naming "3.1" twice in entry 7 adds 7 once.
        if (found->second.empty() || found->second.back() != at)
            found->second.push_back(at);
    }
}

// A lasting empty list, so that a lookup without a match can still hand out a reference.
const json::MapList noRows;

} // namespace

// The status pointer is taken from the members _view and _book, not from the parameters, which
// have been moved from by then. Both members must therefore stay declared before _taskStatus.
BookLocalState::BookLocalState(PackageView view, const std::vector<StoredEntry> &entries, std::string book)
    : _view(std::move(view))
    , _book(std::move(book))
    , _taskStatus(&_view.taskStatus(_book))
{
    for (const StoredEntry &entry : entries) {
        const std::string &kind = entry.kind;
        if (kind == officerRegister) {
            // Taken before the book test below, because officer names count for every book.
            signature_rules::addRegisteredOfficer(entry, _localOfficerNames);
            continue;
        }
        if (kind != taskSign && kind != familiarisationSign && kind != musterSet)
            continue;
        const Json &payload = payloadOf(entry);
        const std::string *entryBook = textOf(json::member(payload, "book"));
        if (!entryBook || *entryBook != _book)
            continue;
        // _entries and _facts grow together, and the indexes hold positions into both. An entry
        // added to or removed from just one of them would pair signatures with the wrong day and
        // voyage.
        const std::size_t at = _entries.size();
        _entries.push_back(entry);
        const std::string *voyage = textOf(json::member(entry.json, "voyage"));
        _facts.push_back({ dayOf(entry), voyage ? std::optional(*voyage) : std::nullopt });
        if (kind == taskSign)
            indexList(_taskSignatures, payload, "task_nos", at);
        else if (kind == familiarisationSign)
            indexList(_itemSignatures, payload, "item_ids", at);
        else
            _musterSettings.push_back(at);
    }

    for (const Json *voyage : _view.voyages()) {
        const std::string *uuid = textOf(json::member(*voyage, "uuid"));
        const std::optional<std::int64_t> ship
            = json::asWholeNumber(json::member(mapOr(json::member(*voyage, "ship")), "id"));
        // A voyage without a uuid or a whole-number ship id gets no ship here. Its own entries are
        // still found by uuid, but no package row can match it.
        if (uuid && ship)
            _voyageShips.insert_or_assign(*uuid, *ship);
        signature_rules::addVoyageOfficers(*voyage, _userNames, _officerNames);
    }

    _taskRows = rowsBy(_view.chapter(_book, "tasks"), "task_no");
    _itemRows = rowsBy(_view.familiarisation(_book), "item_id");
}

// An uncovered local signature comes before the server's state. Tasks are not narrowed to a
// voyage, so signatures from all voyages compete and the earliest uncovered one is shown.
TaskView BookLocalState::task(std::string_view taskNo) const
{
    const auto rows = _taskRows.find(taskNo);
    const json::MapList &taskRows = rows == _taskRows.end() ? noRows : rows->second;
    if (const auto signatures = _taskSignatures.find(taskNo); signatures != _taskSignatures.end()) {
        if (const std::optional<std::size_t> at
            = _earliestUncovered(signatures->second, std::nullopt, taskRows, "passed"))
            return _localView(*at);
    }
    if (const TaskStatus *status = _taskStatus->find(taskNo))
        return { status->status, status->signerName, status->day, status->signMethod, std::nullopt };
    return { .status = "open" };
}

// Works as task() does, but both the local signatures and the package rows are first narrowed to
// the ship of the voyage. Without a voyage, all of them count.
TaskView BookLocalState::item(std::string_view itemId, std::optional<std::string_view> voyage) const
{
    const auto found = _itemRows.find(itemId);
    const json::MapList rows = _rowsOnVoyage(found == _itemRows.end() ? noRows : found->second, voyage);
    if (const auto signatures = _itemSignatures.find(itemId); signatures != _itemSignatures.end()) {
        if (const std::optional<std::size_t> at = _earliestUncovered(signatures->second, voyage, rows, "signed"))
            return _localView(*at);
    }
    if (const Json *best = bestRow(rows, "signed")) {
        return {
            packageStatus(json::text(*best, "status")),
            json::optionalText(*best, "signer_name"),
            json::optionalText(*best, "day"),
            json::optionalText(*best, "sign_method"),
            std::nullopt,
        };
    }
    return { .status = "open" };
}

// Stations can be set again, so the latest setting is shown here, unlike the earliest signature of
// a task or item.
std::optional<MusterView> BookLocalState::muster(std::optional<std::string_view> voyage) const
{
    const json::MapList rows = _rowsOnVoyage(_view.muster(_book), voyage);

    std::optional<std::size_t> latest;
    for (const std::size_t at : _musterSettings) {
        // The >= lets the later log entry win on equal days: with settings of 2024-03-01,
        // 2024-03-05 and 2024-03-05, the third is taken. An empty day sorts before all others.
        if (_onVoyage(at, voyage) && (!latest || _facts[at].day >= _facts[*latest].day))
            latest = at;
    }
    // Only the latest setting is tested. Once the package covers it, the package's rows answer,
    // and older local settings are not tried again.
    if (latest && !covered(_facts[*latest].day, _entries[*latest].acked, rows, "signed")) {
        const StoredEntry &entry = _entries[*latest];
        const Json &payload = payloadOf(entry);
        return MusterView {
            json::asText(json::member(payload, "boat_station")),
            json::asText(json::member(payload, "fire_station")),
            "signed",
            _signerName(entry),
            _facts[*latest].day,
            std::string(localState(entry)),
        };
    }

    // A signed row wins over an unsigned one even when it is older: with "signed" on 2024-03-01
    // and "corrected" on 2024-03-05, the first is shown. On equal days the later row in the
    // package wins.
    const Json *latestSigned = nullptr;
    const Json *latestAny = nullptr;
    for (const Json *row : rows) {
        const std::string day = rowDay(*row);
        if (json::text(*row, "status") == "signed" && (!latestSigned || day >= rowDay(*latestSigned)))
            latestSigned = row;
        if (!latestAny || day >= rowDay(*latestAny))
            latestAny = row;
    }
    const Json *row = latestSigned ? latestSigned : latestAny;
    if (!row)
        return std::nullopt;
    return MusterView {
        json::asText(json::member(*row, "boat_station")),
        json::asText(json::member(*row, "fire_station")),
        packageStatus(json::text(*row, "status")),
        json::optionalText(*row, "signer_name"),
        json::optionalText(*row, "day"),
        std::nullopt,
    };
}

// A signature made during another voyage on the same server ship counts too.
bool BookLocalState::_onVoyage(std::size_t at, std::optional<std::string_view> voyage) const
{
    // No voyage asked for means no narrowing, so entries without a voyage count as well.
    if (!voyage)
        return true;
    const std::optional<std::string> &own = _facts[at].voyage;
    if (!own)
        return false;
    if (*own == *voyage)
        return true;
    const auto ownShip = _voyageShips.find(*own);
    const auto askedShip = _voyageShips.find(*voyage);
    // Both voyages need a known ship; two unknown ships are not taken as the same one.
    return ownShip != _voyageShips.end() && askedShip != _voyageShips.end() && ownShip->second == askedShip->second;
}

json::MapList BookLocalState::_rowsOnVoyage(const json::MapList &rows, std::optional<std::string_view> voyage) const
{
    if (!voyage)
        return rows;
    const auto ship = _voyageShips.find(*voyage);
    // Without a known ship no row can be matched, so the answer rests on the local signatures
    // alone.
    if (ship == _voyageShips.end())
        return {};
    json::MapList onShip;
    for (const Json *row : rows) {
        // A row without a whole-number vessel_id gives an empty optional, which equals no ship id.
        if (json::asWholeNumber(json::member(*row, "vessel_id")) == ship->second)
            onShip.push_back(row);
    }
    return onShip;
}

std::optional<std::size_t> BookLocalState::_earliestUncovered(const Indices &signatures,
                                                              std::optional<std::string_view> voyage,
                                                              const json::MapList &rows, std::string_view status) const
{
    std::optional<std::size_t> earliest;
    for (const std::size_t at : signatures) {
        if (!_onVoyage(at, voyage) || covered(_facts[at].day, _entries[at].acked, rows, status))
            continue;
        // The strict < keeps the first signature in log order when two share a day.
        if (!earliest || _facts[at].day < _facts[*earliest].day)
            earliest = at;
    }
    return earliest;
}

// A local signature shows as "signed" whatever its progress; localState carries that progress
// separately.
TaskView BookLocalState::_localView(std::size_t at) const
{
    const StoredEntry &entry = _entries[at];
    return {
        "signed",
        _signerName(entry),
        _facts[at].day,
        json::optionalText(signerOf(entry), "method"),
        std::string(localState(entry)),
    };
}

std::optional<std::string> BookLocalState::_signerName(const StoredEntry &entry) const
{
    return signature_rules::signerName(entry, _userNames, _officerNames, _localOfficerNames);
}

std::set<std::string> hiddenByLocal(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers)
{
    std::set<std::string> registeredHere;
    for (const LocalOfficer &officer : localOfficers) {
        if (officer.voyage == voyage.uuid)
            registeredHere.insert(officer.officerUuid);
    }
    std::set<std::string> hidden;
    for (const Json &officer : voyage.officers) {
        const std::string *id = textOf(json::member(officer, "officer_uuid"));
        if (id && registeredHere.contains(*id))
            hidden.insert(*id);
    }
    return hidden;
}

// Goes through the package officers first and leaves out those registered here, then appends the
// registered ones. An officer is matched by officer id or by user id, since the package may know
// someone under either.
std::vector<OfficerChoice> officerChoices(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers)
{
    const std::set<std::string> hidden = hiddenByLocal(voyage, localOfficers);
    std::set<std::int64_t> localUsers;
    for (const LocalOfficer &officer : localOfficers) {
        if (officer.voyage == voyage.uuid && officer.userId)
            localUsers.insert(*officer.userId);
    }

    std::vector<OfficerChoice> choices;
    for (const Json &officer : voyage.officers) {
        const std::string *id = textOf(json::member(officer, "officer_uuid"));
        const std::optional<std::int64_t> user = json::asWholeNumber(json::member(officer, "user_id"));
        if ((id && hidden.contains(*id)) || (user && localUsers.contains(*user)))
            continue;
        OfficerChoice choice;
        // The user id goes before the officer id: an officer with user 42 and an officer id gets
        // the key "user:42" and a signer that names the user. The key and the signer must name the
        // same identity.
        if (user) {
            choice.key = "user:" + std::to_string(*user);
            choice.signer = { { "user", *user }, { "method", "offline_pin" } };
            choice.userId = user;
        } else if (id && !id->empty()) {
            choice.key = "officer:" + *id;
            choice.signer = { { "officer", *id }, { "method", "offline_pin" } };
        } else {
            // With neither id there is nothing to name in a signature, so the officer is not
            // offered.
            continue;
        }
        choice.name = json::asText(json::member(officer, "name"));
        choice.rank = json::optionalText(officer, "rank");
        const std::string *verifier = textOf(json::member(officer, "pin_verifier"));
        // An empty verifier counts as no PIN, as an empty pinHash does for the registered officers
        // below.
        if (verifier && !verifier->empty())
            choice.pinVerifier = *verifier;
        choice.specimenRef = json::optionalText(officer, "specimen_ref");
        choices.push_back(std::move(choice));
    }

    for (const LocalOfficer &officer : localOfficers) {
        if (officer.voyage != voyage.uuid)
            continue;
        // A registered officer signs under the officer id even when a user id is known; that user
        // id has served only to drop the package's copy above.
        choices.push_back({
            .key = "officer:" + officer.officerUuid,
            .name = officer.name,
            .rank = officer.rank,
            .pinVerifier = officer.pinHash.empty() ? std::nullopt : std::optional(officer.pinHash),
            .signer = { { "officer", officer.officerUuid }, { "method", "offline_pin" } },
            .specimenRef = std::nullopt,
            .local = true,
            .userId = std::nullopt,
        });
    }
    return choices;
}

// Asks the same state for each item and then for the muster, and stops at the first gap. "also"
// and "corrected" do not count as complete.
bool famCompleteLocal(const BookLocalState &state, std::optional<std::string_view> voyage)
{
    const json::MapList items = state.view().familiarisationItems(state.book());
    // A book without familiarisation items has no gate; its muster stations are not asked for
    // then.
    if (items.empty())
        return true;
    for (const Json *item : items) {
        if (state.item(json::asText(json::member(*item, "id")), voyage).status != "signed")
            return false;
    }
    if (!state.view().familiarisationHasMuster(state.book()))
        return true;
    const std::optional<MusterView> muster = state.muster(voyage);
    return muster && muster->status == "signed";
}

bool famCompleteOn(const PackageView &view, const std::vector<StoredEntry> &entries, const std::string &book,
                   std::optional<std::string_view> voyage)
{
    // Indexes the whole log for one answer. A caller that already holds a state for the book can
    // use famCompleteLocal and spare that work.
    return famCompleteLocal(BookLocalState(view, entries, book), voyage);
}

} // namespace kelvora
