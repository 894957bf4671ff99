/*
 * Sorts a device's log entries for one record book once, in the constructor, and answers lookups
 * from the result. Entries whose book can be told at once are indexed by kind straight away; those
 * tied to a voyage are only stored, because their book is known after the voyages are folded.
 * _bound() does that folding on demand and keeps the outcome, and _of() picks the right index for
 * a kind. Both indexes hold positions in _kept, which does not change after construction, so log
 * order carries through to the helpers that choose the counting entry and list the ones waiting
 * behind it.
 */
#include "signing/chapter_state.h"

#include "signing/local_state.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
namespace rules = signature_rules;

// Entries that name their book in the payload.
constexpr std::array<std::string_view, 3> bookKinds = { "bookrow.save", "bookrow.delete", "bookrow.confirm" };
// Entries that belong to the book through their voyage.
constexpr std::array<std::string_view, 8> voyageKinds = {
    "service.save", "service.confirm",    "bookrow.review",  "bookrow.colreg",
    "bookrow.cert", "assessment.kelvora", "assessment.sign", "monthly.confirm",
};

bool isOneOf(std::string_view kind, const auto &kinds)
{
    return std::ranges::find(kinds, kind) != kinds.end();
}

} // namespace

ChapterState::ChapterState(PackageView view, const std::vector<StoredEntry> &entries, std::string book,
                           std::string today)
    : _view(std::move(view))
    , _book(std::move(book))
    , _today(std::move(today))
{
    // A voyage without a text uuid or a whole-number period gets no period here, yet its officers'
    // names are still gathered. If a uuid occurs twice, the later period wins.
    for (const Json *voyage : _view.voyages()) {
        const std::string *uuid = json::textOf(json::member(*voyage, "uuid"));
        const std::optional<std::int64_t> period = json::asWholeNumber(json::member(*voyage, "period_id"));
        if (uuid && period)
            _voyagePeriod.insert_or_assign(*uuid, *period);
        rules::addVoyageOfficers(*voyage, _userNames, _officerNames);
    }
    for (const StoredEntry &entry : entries) {
        // This test comes first, so an entry that feeds the fold goes to _voyageEntries alone and
        // does not turn up in local() or _of().
        if (foldedIntoVoyages(entry)) {
            _voyageEntries.push_back(entry);
            continue;
        }
        if (entry.kind == "officer.register") {
            rules::addRegisteredOfficer(entry, _localOfficerNames);
            continue;
        }
        // Whether an entry bound to a voyage is of this book waits for the voyages.
        if (isOneOf(entry.kind, voyageKinds)) {
            // Entries without a voyage text are dropped here, which is what lets _bound()
            // dereference _voyage() unchecked.
            if (_voyage(entry))
                _kept.push_back(entry);
            continue;
        }
        bool ours = entry.kind == "feedback.sign";
        if (isOneOf(entry.kind, bookKinds)) {
            const std::string *entryBook = json::textOf(json::member(_payload(entry), "book"));
            ours = entryBook && *entryBook == _book;
        }
        if (!ours)
            continue;
        // The position is taken before the push, so it is the index the entry is about to get:
        // with four entries kept, the fifth is recorded as 4.
        _byKind[entry.kind].push_back(_kept.size());
        _kept.push_back(entry);
    }
}

const ChapterState::VoyageBound &ChapterState::_bound() const
{
    // The cache is filled only at the end, so when folding throws it stays empty and the next call
    // folds again.
    if (_voyageBound)
        return *_voyageBound;
    VoyageBound bound { .voyages = kelvora::voyages(_view, _voyageEntries) };
    // The book views point into the strings of bound.voyages, so that vector must not change while
    // this map is in use. The map is not read after the move at the end.
    std::map<std::string, std::string_view, std::less<>> voyageBook;
    for (const VoyageInfo &voyage : bound.voyages) {
        voyageBook.insert_or_assign(voyage.uuid, voyage.book);
        if (voyage.shipId)
            bound.voyageShip.insert_or_assign(voyage.uuid, *voyage.shipId);
    }
    // Walking _kept from the front leaves each kind's positions ascending, which _counting() and
    // _behind() need for log order. An entry whose voyage is unknown or of another book is passed
    // over.
    for (std::size_t at = 0; at < _kept.size(); ++at) {
        const StoredEntry &entry = _kept[at];
        if (!isOneOf(entry.kind, voyageKinds))
            continue;
        const auto found = voyageBook.find(*_voyage(entry));
        if (found != voyageBook.end() && found->second == _book)
            bound.byKind[entry.kind].push_back(at);
    }
    return _voyageBound.emplace(std::move(bound));
}

// None stands both for an unknown voyage and for one without a ship.
std::optional<std::int64_t> ChapterState::_shipOf(std::string_view voyage) const
{
    const auto &ships = _bound().voyageShip;
    const auto found = ships.find(voyage);
    return found == ships.end() ? std::nullopt : std::optional(found->second);
}

std::vector<StoredEntry> ChapterState::local() const
{
    std::vector<std::size_t> positions;
    for (const Positions *byKind : { &_byKind, &_bound().byKind }) {
        for (const auto &[kind, at] : *byKind)
            positions.insert(positions.end(), at.begin(), at.end());
    }
    // Positions were gathered kind by kind, so sorting restores log order: 0 and 3 from one kind
    // and 1 from another become 0, 1, 3. No position occurs twice, since the two indexes cover
    // different kinds.
    std::ranges::sort(positions);
    std::vector<StoredEntry> entries;
    entries.reserve(positions.size());
    for (const std::size_t at : positions)
        entries.push_back(_kept[at]);
    return entries;
}

bool ChapterState::_answered(const StoredEntry &entry)
{
    return answered(entry);
}

// With entries answered, waiting, waiting, the second counts; if all three are answered, the third
// does. No entries gives null.
const StoredEntry *ChapterState::_counting(const Entries &entries)
{
    for (const StoredEntry *entry : entries) {
        if (!_answered(*entry))
            return entry;
    }
    return entries.empty() ? nullptr : entries.back();
}

bool ChapterState::_covered(const StoredEntry &entry, const json::MapList &rows) const
{
    return rules::covered(rules::dayOf(entry), entry.acked, rows, "signed");
}

LocalSignature ChapterState::_sig(const StoredEntry &entry) const
{
    return { entry, _signerName(entry), _day(entry), std::string(localState(entry)) };
}

std::vector<LocalSignature> ChapterState::_behind(const Entries &entries, const StoredEntry *except) const
{
    std::vector<LocalSignature> behind;
    for (const StoredEntry *entry : entries) {
        // The exception is matched by address, so `except` must point to the same element of _kept
        // as the list does, not to a copy of the entry.
        if (entry != except && !_answered(*entry))
            behind.push_back(_sig(*entry));
    }
    return behind;
}

const StoredEntry *ChapterState::_later(const StoredEntry *first, const StoredEntry *second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    // On equal ids the first is kept.
    return second->id > first->id ? second : first;
}

std::string ChapterState::_day(const StoredEntry &entry)
{
    return rules::dayOf(entry);
}

std::optional<std::string> ChapterState::_signerName(const StoredEntry &entry) const
{
    return rules::signerName(entry, _userNames, _officerNames, _localOfficerNames);
}

std::optional<std::string> ChapterState::_method(const StoredEntry &entry)
{
    return rules::textOrNone(rules::signerOf(entry), "method");
}

// A status that is missing, not a text or empty reads as "draft"; other texts pass through
// unchanged.
std::string ChapterState::_pkgStatus(const Json *status)
{
    const std::string *text = json::textOf(status);
    return text && !text->empty() ? *text : "draft";
}

const Json &ChapterState::_map(const Json *value)
{
    return json::mapOr(value);
}

const Json &ChapterState::_payload(const StoredEntry &entry)
{
    return rules::payloadOf(entry);
}

const std::string *ChapterState::_voyage(const StoredEntry &entry)
{
    return json::textOf(json::member(entry.json, "voyage"));
}

ChapterState::Entries ChapterState::_of(std::string_view kind) const
{
    // Only a kind bound to voyages triggers the fold, so asking for another kind still works when
    // the voyages cannot be folded.
    const Positions &byKind = isOneOf(kind, voyageKinds) ? _bound().byKind : _byKind;
    Entries entries;
    if (const auto found = byKind.find(kind); found != byKind.end()) {
        entries.reserve(found->second.size());
        // The pointers lead into this object's _kept and must not outlive it.
        for (const std::size_t at : found->second)
            entries.push_back(&_kept[at]);
    }
    return entries;
}

json::MapList ChapterState::_bookRows(std::string_view kind) const
{
    // The rows are pointers into the package, in its own order; a row without a text kind matches
    // nothing.
    json::MapList rows;
    for (const Json *row : _view.chapter(_book, "rows")) {
        const std::string *rowKind = json::textOf(json::member(*row, "kind"));
        if (rowKind && *rowKind == kind)
            rows.push_back(row);
    }
    return rows;
}

} // namespace kelvora
