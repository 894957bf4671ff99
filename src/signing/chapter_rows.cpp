// The row chapters, the COLREG grid and the steering certificate of ChapterState.

#include "signing/chapter_state.h"

#include "protocol/text.h"
#include "signing/local_state.h"
#include "documents/best_row.h"

#include <algorithm>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
namespace rules = signature_rules;

// These kinds are the rows a cadet saves and deletes on the device, so rows() merges them with the
// log. Other kinds are built from the package, with reviews from the log added for "review".
bool isCadetKind(std::string_view kind)
{
    return kind == "publication" || kind == "cargo" || kind == "steering";
}

// A payload list of texts that holds the text.
bool listHolds(const Json &payload, std::string_view key, std::string_view text)
{
    // A missing key or a value that is not a list counts as not holding the text, and items that
    // are not strings are passed over.
    const Json *list = json::member(payload, key);
    if (!list || !list->is_array())
        return false;
    return std::any_of(list->begin(), list->end(), [&](const Json &item) {
        return item.is_string() && item.get_ref<const std::string &>() == text;
    });
}

// Keeps the whole-number hours and drops other values, so a malformed hour is absent from the view
// instead of shown as 0.
OrderedMap<std::int64_t> hoursOf(const Json &hours)
{
    OrderedMap<std::int64_t> whole;
    for (const auto &[key, value] : hours.items()) {
        if (const std::optional<std::int64_t> count = wholeNumberOf(value))
            whole.set(key, *count);
    }
    return whole;
}

// What the log says of one row: its latest save or delete, and its confirmations in log order.
struct LocalRow
{
    // Points into the kept entries and is overwritten as the log is walked, so a save after a
    // delete brings the row back and a delete after a save removes it.
    const StoredEntry *change = nullptr;
    std::vector<const StoredEntry *> confirmations;
    // A ref the package lacks has its place in the order list.
    bool placed = false;
};

} // namespace

// Builds the rows of one kind in a fixed order of steps: package rows by ref, then what the log
// adds or changes, then sorting by day.
std::vector<RowView> ChapterState::rows(std::string_view kind) const
{
    // The first row of a ref fixes its place; a later one with the same ref replaces its content.
    std::vector<std::string> refs;
    std::map<std::string, const Json *, std::less<>> packageRows;
    for (const Json *row : _bookRows(kind)) {
        const std::string *ref = json::textOf(json::member(*row, "ref"));
        if (!ref)
            continue;
        // The insertion reports true for a new ref alone. For refs A, B, A the list is A, B, and A
        // has the content of the third row.
        if (packageRows.insert_or_assign(*ref, row).second)
            refs.push_back(*ref);
    }

    std::vector<RowView> result;
    if (isCadetKind(kind)) {
        result = _cadetRows(refs, packageRows, kind);
    } else {
        // The rows left after duplicate refs are merged, kept in package form because the review
        // merge compares ship and day on them.
        json::MapList distinct;
        for (const std::string &ref : refs) {
            distinct.push_back(packageRows.at(ref));
            result.push_back(_packageRow(ref, *distinct.back()));
        }
        if (kind == "review")
            result = _reviewRows(std::move(result), distinct);
    }
    // Sorting comes last so that rows added from the log take their place by day. It has to be
    // stable: rows of the same day keep the package's order, with new device rows after them.
    std::stable_sort(result.begin(), result.end(), [](const RowView &a, const RowView &b) { return a.day < b.day; });
    return result;
}

RowView ChapterState::_packageRow(const std::string &ref, const Json &row) const
{
    // The package gives no separate signing day here, and the local state stays unset because no
    // log entry is behind the row.
    return {
        .ref = ref,
        .day = rules::rowDay(row),
        .fields = _map(json::member(row, "data")),
        .status = _pkgStatus(json::member(row, "status")),
        .signerName = rules::textOrNone(row, "signer_name"),
        .signMethod = rules::textOrNone(row, "sign_method"),
        .signDay = std::nullopt,
        .vesselId = json::asWholeNumber(json::member(row, "vessel_id")),
    };
}

// An officer's review shows from its entry until the server has answered it and the package
// holds a review of that day on that ship.
std::vector<RowView> ChapterState::_reviewRows(std::vector<RowView> rows, const json::MapList &packageRows) const
{
    for (const StoredEntry *entry : _of("bookrow.review")) {
        const std::string *voyage = _voyage(*entry);
        // An entry without a voyage, or whose voyage has no known ship, leaves this empty. The
        // comparison below then goes by the day alone.
        const std::optional<std::int64_t> ship = voyage ? _shipOf(*voyage) : std::nullopt;
        const std::string day = _day(*entry);
        // Compares with the package's rows and not with the growing result, so two local reviews
        // of the same day do not hide each other.
        const bool shown = std::any_of(packageRows.begin(), packageRows.end(), [&](const Json *row) {
            return (!ship || json::asWholeNumber(json::member(*row, "vessel_id")) == ship)
                && rules::rowDay(*row) == day;
        });
        // Both conditions are needed. An answered review that the package does not show yet would
        // disappear, and an unanswered one must stay visible even beside another review of that
        // day.
        if (_answered(*entry) && shown)
            continue;
        const Json *comment = json::member(_payload(*entry), "comment");
        rows.push_back({
            .ref = "local:" + entry->uuid,
            .day = day,
            .fields = { { "comment", comment ? *comment : Json("") } },
            .status = "signed",
            .signerName = _signerName(*entry),
            .signMethod = _method(*entry),
            .signDay = day,
            .vesselId = ship,
            .localState = std::string(localState(*entry)),
        });
    }
    return rows;
}

// Works in two passes: the first collects from the log what happened to each ref, the second goes
// through the refs in display order and decides what each row shows. The refs are taken by value
// because new device rows are appended.
std::vector<RowView> ChapterState::_cadetRows(std::vector<std::string> refs,
                                              const std::map<std::string, const Json *, std::less<>> &packageRows,
                                              std::string_view kind) const
{
    std::map<std::string, LocalRow, std::less<>> locals;
    for (const StoredEntry &entry : _kept) {
        if (entry.kind != "bookrow.save" && entry.kind != "bookrow.delete" && entry.kind != "bookrow.confirm")
            continue;
        const Json &payload = _payload(entry);
        const std::string *ref = json::textOf(json::member(payload, "row"));
        if (!ref)
            continue;
        if (entry.kind == "bookrow.save") {
            const std::string *rowKind = json::textOf(json::member(payload, "kind"));
            // Saves carry the kind, so those of other chapters are left out here.
            if (!rowKind || *rowKind != kind)
                continue;
            LocalRow &local = locals[*ref];
            // New rows follow the package's, in the order of their first save; a delete that
            // came before it does not place the row.
            if (!packageRows.contains(*ref) && !local.placed) {
                // For save, delete, save of a new ref, the row is placed once, at the first save,
                // and the last save supplies its content.
                refs.push_back(*ref);
                local.placed = true;
            }
            local.change = &entry;
        } else if (entry.kind == "bookrow.delete") {
            // Deletes and confirmations are collected without looking at the kind. Those of other
            // chapters have no effect, because the second pass visits just the refs from this
            // kind's package rows and saves.
            locals[*ref].change = &entry;
        } else if (entry.kind == "bookrow.confirm") {
            locals[*ref].confirmations.push_back(&entry);
        }
    }

    std::vector<RowView> rows;
    for (const std::string &ref : refs) {
        const auto foundRow = packageRows.find(ref);
        const Json *row = foundRow == packageRows.end() ? nullptr : foundRow->second;
        const auto foundLocal = locals.find(ref);
        // Stands in for a ref the log does not mention, so the steps below need no separate case.
        const LocalRow noLocal;
        const LocalRow &local = foundLocal == locals.end() ? noLocal : foundLocal->second;

        // A status other than draft closes the row to local changes, not just the signed one.
        const bool rowSigned = row && _pkgStatus(json::member(*row, "status")) != "draft";
        const StoredEntry *change = local.change;
        // Once answered, the package holds the server's verdict on the change.
        if (change && _answered(*change) && (change->kind == "bookrow.delete" || row))
            change = nullptr;
        std::optional<LocalSignature> locked;
        // A change to a closed row does not apply. It is handed to the view as locked, and the
        // package's content is shown in its place.
        if (change && rowSigned) {
            locked = _sig(*change);
            change = nullptr;
        }
        // An open delete hides the row at once. After this line a missing change means that the
        // package row exists, which the choice of fields below relies on when it dereferences the
        // row.
        if ((change && change->kind == "bookrow.delete") || (!row && !change))
            continue;

        // A closed package row keeps its own signer, so no local confirmation is chosen to replace
        // it.
        const StoredEntry *counting = rowSigned ? nullptr : _counting(local.confirmations);
        RowView view;
        view.ref = ref;
        view.fields = change ? _map(json::member(_payload(*change), "fields")) : _map(json::member(*row, "data"));
        // The day in the fields comes first because a local save may have moved the row to another
        // day; the package's day is used when the fields have none.
        if (const Json *day = json::member(view.fields, "day"))
            view.day = json::asText(day);
        else if (row)
            view.day = rules::rowDay(*row);
        // A counting confirmation makes the row signed before the server has answered. A row known
        // from a save alone is a draft.
        view.status = counting ? "signed" : row ? _pkgStatus(json::member(*row, "status")) : "draft";
        if (counting) {
            view.signerName = _signerName(*counting);
            view.signMethod = _method(*counting);
            view.signDay = _day(*counting);
        } else if (row) {
            view.signerName = rules::textOrNone(*row, "signer_name");
            view.signMethod = rules::textOrNone(*row, "sign_method");
        }
        if (row)
            view.vesselId = json::asWholeNumber(json::member(*row, "vessel_id"));
        // Change and confirmation can both be present, and the state shown is that of the later
        // one.
        if (const StoredEntry *behind = _later(change, counting))
            view.localState = std::string(localState(*behind));
        view.locked = std::move(locked);
        view.waiting = _behind(local.confirmations, counting);
        rows.push_back(std::move(view));
    }
    return rows;
}

// Finds the package's rows for one item by the "item" text in their data. Rows without such a text
// are skipped.
json::MapList ChapterState::_colregRows(std::string_view item) const
{
    json::MapList rows;
    for (const Json *row : _bookRows("colreg")) {
        const std::string *key = json::textOf(json::member(_map(json::member(*row, "data")), "item"));
        if (key && *key == item)
            rows.push_back(row);
    }
    return rows;
}

// Entries that the package's rows already cover are removed before the choice is made, so that a
// covered signature cannot win over one that still needs showing. Null means the package's rows
// decide.
const StoredEntry *ChapterState::_colregLocal(std::string_view item, const json::MapList &rows) const
{
    Entries uncovered;
    for (const StoredEntry *entry : _of("bookrow.colreg")) {
        if (listHolds(_payload(*entry), "items", item) && !_covered(*entry, rows))
            uncovered.push_back(entry);
    }
    return _counting(uncovered);
}

// A local signature that counts comes first, then the best package row, and an item with neither
// is "open".
TaskView ChapterState::colregItem(std::string_view item) const
{
    const json::MapList rows = _colregRows(item);
    if (const StoredEntry *entry = _colregLocal(item, rows))
        return { "signed", _signerName(*entry), _day(*entry), _method(*entry), std::string(localState(*entry)) };
    if (const Json *best = bestRow(rows, "signed")) {
        return {
            _pkgStatus(json::member(*best, "status")),
            rules::textOrNone(*best, "signer_name"),
            rules::textOrNone(*best, "day"),
            rules::textOrNone(*best, "sign_method"),
            std::nullopt,
        };
    }
    return { .status = "open" };
}

std::vector<LocalSignature> ChapterState::colregWaiting(std::string_view item) const
{
    Entries listing;
    for (const StoredEntry *entry : _of("bookrow.colreg")) {
        if (listHolds(_payload(*entry), "items", item))
            listing.push_back(entry);
    }
    // Lists all entries with the item, covered ones included, but measures them against the same
    // choice that colregItem shows. Using another choice here could report the shown signature as
    // waiting too.
    return _behind(listing, _colregLocal(item, _colregRows(item)));
}

// Follows the same order as a COLREG item: the counting local entry, else the best package row,
// else none.
std::optional<CertView> ChapterState::cert() const
{
    const json::MapList rows = _bookRows("steering_cert");
    const Entries entries = _of("bookrow.cert");
    Entries uncovered;
    for (const StoredEntry *entry : entries) {
        if (!_covered(*entry, rows))
            uncovered.push_back(entry);
    }
    const StoredEntry *counting = _counting(uncovered);
    // Judged over all the certificate entries, not just the uncovered ones, and prepared before
    // the branch because both kinds of result carry it.
    std::vector<LocalSignature> waiting = _behind(entries, counting);
    if (counting) {
        return CertView {
            hoursOf(_map(json::member(_payload(*counting), "hours"))),
            "signed",
            _signerName(*counting),
            _day(*counting),
            _method(*counting),
            std::string(localState(*counting)),
            std::move(waiting),
        };
    }
    const Json *best = bestRow(rows, "signed");
    if (!best)
        return std::nullopt;
    // Package rows keep the hours one level deeper, under "data", while the entry's payload has
    // them directly. The local state is none because no entry is shown.
    return CertView {
        hoursOf(_map(json::member(_map(json::member(*best, "data")), "hours"))),
        _pkgStatus(json::member(*best, "status")),
        rules::textOrNone(*best, "signer_name"),
        rules::textOrNone(*best, "day"),
        rules::textOrNone(*best, "sign_method"),
        std::nullopt,
        std::move(waiting),
    };
}

} // namespace kelvora
