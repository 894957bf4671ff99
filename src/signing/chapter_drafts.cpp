/*
 * Builds the log entries for book rows, sea service, assessments, feedback and monthly
 * confirmations, and finds the voyage a row belongs to. Each builder cleans its texts, checks its
 * arguments and throws ArgumentError at the first bad one, then fills a payload in a fixed key
 * order. Entries without a signer leave through cadetDraft, those with one through _signed.
 * Nothing is stored here: the caller gets a draft back, or an exception and no draft.
 */
#include "signing/chapter_drafts.h"

#include "protocol/text.h"
#include "signing/draft_checks.h"
#include "documents/json_read.h"

#include <algorithm>
#include <array>
#include <set>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// Counted in UTF-16 units, not bytes: a character outside the basic plane, such as an emoji,
// counts as two.
constexpr std::size_t kMaxReferenceUnits = 100;
constexpr std::int64_t kMaxHours = 999;
// This order is also the order of the hours in the payload of cert().
constexpr std::array<std::string_view, 4> kHourKeys = { "compass_day", "compass_night", "sight", "port" };
// The only field names that a service entry may carry; book rows take any name that is not empty.
const std::set<std::string> kServiceKeys
    = { "imo", "power", "position", "months", "days", "watch_months", "watch_days" };

template<typename List> bool holds(const List &list, std::string_view item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Two forms pass: a reference made on the device, or "row:" with an id. The first may not begin
// with "row:", so the two cannot be confused.
void _checkRow(const std::string &row)
{
    requireUtf8(row, "row reference");
    if (!isDeviceRow(row) && !_isIdReference(row, "row:"))
        throw ArgumentError("row reference is not valid: " + row);
}

// A row may have no voyage, but an empty text is refused, as is a "period:" reference. rowVoyage
// skips such voyages too, so its answers pass the prefix test.
void _checkRowVoyage(const std::optional<std::string> &voyage)
{
    if (!voyage)
        return;
    requireUtf8(*voyage, "voyage");
    const std::size_t units = utf16Length(*voyage);
    if (units < 1 || units > kMaxReferenceUnits || voyage->starts_with("period:"))
        throw ArgumentError("a row names a device voyage or none: " + *voyage);
}

// Texts and whole numbers only, text values without NUL characters; a new map in the caller's
// order.
Json _fields(const JsonFields &fields, const std::set<std::string> *allowed)
{
    Json copy = Json::object();
    for (const auto &[key, value] : fields) {
        // A null `allowed` admits every name but the empty one.
        if (key.empty() || (allowed && !allowed->contains(key)))
            throw ArgumentError("unknown field: " + key);
        // The cleaned text is what gets stored, so later tests on the copy, such as the one for
        // the row's day, see the value that will be written.
        if (value.is_string())
            copy[key] = _strip(value.get<std::string>(), "field " + key);
        else if (const auto number = wholeNumberOf(value))
            copy[key] = *number;
        else
            throw ArgumentError("field " + key + " is not text or a whole number: " + writtenOut(value));
    }
    return copy;
}

// Grades must be 1 to 5 in every case. `required` refuses an empty map, and `criteria`, when
// given, demands a grade for exactly those names.
Json _ratings(const OrderedMap<std::int64_t> &grades, const std::vector<std::string> *criteria, bool required)
{
    if (required && grades.empty())
        throw ArgumentError("grades are missing");
    Json copy = Json::object();
    for (const auto &[key, grade] : grades) {
        if (key.empty() || grade < 1 || grade > 5)
            throw ArgumentError("grade " + key + " must be 1 to 5: " + std::to_string(grade));
        copy[key] = grade;
    }
    if (criteria) {
        const std::set<std::string> wanted(criteria->begin(), criteria->end());
        std::set<std::string> graded;
        for (const auto &[key, grade] : grades)
            graded.insert(key);
        // Comparing the sets catches both directions: for criteria a and b, grades for a alone are
        // refused, and so are grades for a, b and c.
        if (graded != wanted)
            throw ArgumentError("every criterion needs a grade");
    }
    return copy;
}

// The feedback and monthly entries carry a base, and 0 is the lowest one allowed.
void _checkBase(std::int64_t base)
{
    if (base < 0)
        throw ArgumentError("base must be 0 or more");
}

// For entries that carry no signer. The voyage may be none here, as a book row can lie outside any
// voyage.
EntryDraft cadetDraft(std::string kind, std::optional<std::string> voyage, const std::string &day, Json payload,
                      const std::string &bookVersion)
{
    return EntryDraft {
        .kind = std::move(kind),
        .voyage = std::move(voyage),
        .day = day,
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

// Shared by delete and confirm, which name a row without repeating its fields.
Json rowPayload(const std::string &book, const std::string &row)
{
    Json payload = Json::object();
    payload["book"] = book;
    payload["row"] = row;
    return payload;
}

} // namespace

bool isDeviceRow(std::string_view row)
{
    // Tested first, so that broken text gives false here instead of reaching the length count.
    if (!isUtf8(row))
        return false;
    const std::size_t units = utf16Length(row);
    // A reference of 1 to 100 units passes; an empty one, one of 101 units and "row:12" do not.
    return units >= 1 && units <= kMaxReferenceUnits && !row.starts_with("row:");
}

// Two days are involved: the one in `fields` belongs to the row itself, while the parameter `day`
// is the day of the entry. Both are checked, and they may differ.
EntryDraft saveBookRow(const std::string &book, const std::string &kind, const std::string &row,
                       const JsonFields &fields, const std::optional<std::string> &voyage, const std::string &day,
                       const std::string &bookVersion)
{
    if (!holds(std::array<std::string_view, 3> { "publication", "cargo", "steering" }, kind))
        throw ArgumentError("not a cadet row kind: " + kind);
    _checkRow(row);
    _checkRowVoyage(voyage);
    Json cleanFields = _fields(fields, nullptr);
    const auto rowDay = cleanFields.find("day");
    // The order of the tests matters: get_ref throws on a value that is not text, so a missing day
    // and a numeric one must be caught before it. A day given as the number 20240301 is refused
    // here, though _fields lets whole numbers through.
    if (rowDay == cleanFields.end() || !rowDay->is_string() || !isDayShape(rowDay->get_ref<const std::string &>()))
        throw ArgumentError("the row needs its day (YYYY-MM-DD): "
                            + (rowDay == cleanFields.end() ? std::string("null") : writtenOut(*rowDay)));
    _checkDay(day, "day");

    Json payload = Json::object();
    payload["book"] = book;
    payload["kind"] = kind;
    payload["row"] = row;
    payload["fields"] = std::move(cleanFields);
    return cadetDraft("bookrow.save", voyage, day, std::move(payload), bookVersion);
}

// Needs no kind and no fields, since the row reference alone says what is deleted.
EntryDraft deleteBookRow(const std::string &book, const std::string &row, const std::optional<std::string> &voyage,
                         const std::string &day, const std::string &bookVersion)
{
    _checkRow(row);
    _checkRowVoyage(voyage);
    _checkDay(day, "day");
    return cadetDraft("bookrow.delete", voyage, day, rowPayload(book, row), bookVersion);
}

// The voyage is a plain string here, not an optional: a row may be saved without a voyage, but its
// confirmation has to name one.
EntryDraft confirmBookRow(const std::string &book, const std::string &row, const std::string &voyage,
                          const std::string &day, const Json &signer, const std::string &bookVersion)
{
    _checkRow(row);
    return _signed("bookrow.confirm", voyage, day, signer, bookVersion, rowPayload(book, row));
}

EntryDraft review(const std::string &comment, const std::string &voyage, const std::string &day, const Json &signer,
                  const std::string &bookVersion)
{
    std::string clean = _strip(comment, "comment");
    // Tested on the cleaned text, and the limit of 1000 below applies to it as well.
    if (isBlank(clean))
        throw ArgumentError("the comment is empty");
    _checkMax(clean, 1000, "comment");
    Json payload = Json::object();
    payload["comment"] = std::move(clean);
    return _signed("bookrow.review", voyage, day, signer, bookVersion, std::move(payload));
}

EntryDraft colreg(const std::vector<std::string> &items, const std::string &voyage, const std::string &day,
                  const Json &signer, const std::string &bookVersion)
{
    if (items.empty())
        throw ArgumentError("no COLREG item");
    // A set drops repeats, so a smaller size reveals them: the items 5, 5 and 7 give 2 against 3.
    // The set also makes the search for an empty item a single lookup.
    const std::set<std::string> distinct(items.begin(), items.end());
    if (distinct.size() != items.size() || distinct.contains(""))
        throw ArgumentError("COLREG items are not valid");
    Json payload = Json::object();
    payload["items"] = _jsonList(items);
    return _signed("bookrow.colreg", voyage, day, signer, bookVersion, std::move(payload));
}

EntryDraft cert(const OrderedMap<std::int64_t> &hours, const std::string &voyage, const std::string &day,
                const Json &signer, const std::string &bookVersion)
{
    // An equal count and the presence of all four names together rule out any extra name; neither
    // test would do so alone.
    const bool fourKeys = hours.size() == kHourKeys.size()
        && std::all_of(kHourKeys.begin(), kHourKeys.end(), [&](std::string_view key) { return hours.contains(key); });
    if (!fourKeys)
        throw ArgumentError("hours need compass_day, compass_night, sight, port");
    for (const auto &[key, value] : hours) {
        if (value < 0 || value > kMaxHours)
            throw ArgumentError("hours " + key + " must be 0 to " + std::to_string(kMaxHours) + ": "
                                + std::to_string(value));
    }
    // Rebuilt in the order of kHourKeys, so the payload does not depend on the caller's order. The
    // lookup is dereferenced without a test because every key was found above.
    Json fixedOrder = Json::object();
    for (const std::string_view key : kHourKeys)
        fixedOrder[std::string(key)] = *hours.find(key);
    Json payload = Json::object();
    payload["hours"] = std::move(fixedOrder);
    return _signed("bookrow.cert", voyage, day, signer, bookVersion, std::move(payload));
}

// An empty field map passes and gives an empty "fields"; a name outside kServiceKeys throws.
EntryDraft saveService(const JsonFields &fields, const std::string &voyage, const std::string &day,
                       const std::string &bookVersion)
{
    _checkVoyage(voyage);
    _checkDay(day, "day");
    Json payload = Json::object();
    payload["fields"] = _fields(fields, &kServiceKeys);
    return cadetDraft("service.save", voyage, day, std::move(payload), bookVersion);
}

// Takes the same field names as saveService, but carries the signer. The fields are sent in full,
// so the entry itself shows what was confirmed.
EntryDraft confirmService(const JsonFields &fields, const std::string &voyage, const std::string &day,
                          const Json &signer, const std::string &bookVersion)
{
    Json payload = Json::object();
    payload["fields"] = _fields(fields, &kServiceKeys);
    return _signed("service.confirm", voyage, day, signer, bookVersion, std::move(payload));
}

// Serves both for saving work in progress and for signing it off, told apart by `sign`, which is
// written to the payload too.
EntryDraft kelvoraAssessment(const OrderedMap<std::int64_t> &grades, const std::string &notes,
                             const std::string &studyGroup, bool sign,
                             const std::optional<std::vector<std::string>> &criteria, const std::string &voyage,
                             const std::string &day, const std::string &bookVersion)
{
    std::string cleanNotes = _strip(notes, "notes");
    std::string cleanGroup = _strip(studyGroup, "study group");
    _checkVoyage(voyage);
    _checkDay(day, "day");
    // While `sign` is false, an empty or partial set of grades passes, though each grade given
    // must still be 1 to 5. When signing, at least one grade is needed, and the full set if the
    // criteria are known.
    Json ratings = _ratings(grades, sign && criteria ? &*criteria : nullptr, sign);
    _checkMax(cleanNotes, 2000, "notes");
    _checkMax(cleanGroup, 40, "study group");
    Json payload = Json::object();
    payload["ratings"] = std::move(ratings);
    payload["notes"] = std::move(cleanNotes);
    payload["study_group"] = std::move(cleanGroup);
    payload["sign"] = sign;
    return cadetDraft("assessment.kelvora", voyage, day, std::move(payload), bookVersion);
}

// The signer's counterpart to kelvoraAssessment: the criteria are always given, so a partial set
// of grades cannot be signed.
EntryDraft signAssessment(const OrderedMap<std::int64_t> &grades, const std::string &notes,
                          const std::vector<std::string> &criteria, const std::string &voyage, const std::string &day,
                          const Json &signer, const std::string &bookVersion)
{
    std::string cleanNotes = _strip(notes, "notes");
    Json ratings = _ratings(grades, &criteria, true);
    _checkMax(cleanNotes, 2000, "notes");
    Json payload = Json::object();
    payload["ratings"] = std::move(ratings);
    payload["notes"] = std::move(cleanNotes);
    return _signed("assessment.sign", voyage, day, signer, bookVersion, std::move(payload));
}

// Grades are words here, not numbers, and a "below" has to be explained. The rules are checked on
// cleaned texts, and the payload is built only when all checks in this function have passed.
EntryDraft signFeedback(const std::string &assignment, const OrderedMap<std::string> &grades,
                        const OrderedMap<std::string> &comments, const std::string &other, const std::string &reason,
                        std::int64_t base, const std::vector<std::string> &criteria, const std::string &voyage,
                        const std::string &day, const Json &signer, const std::string &bookVersion)
{
    std::string cleanOther = _strip(other, "other");
    std::string cleanReason = _strip(reason, "reason");
    // Cleaned before the grades are looked at, because the rule for "below" reads these texts.
    Json cleanComments = Json::object();
    for (const auto &[key, comment] : comments)
        cleanComments[key] = _strip(comment, "comment " + key);

    if (!_isIdReference(assignment, "assignment:"))
        throw ArgumentError("assignment is not assignment:<id>: " + assignment);
    if (grades.empty())
        throw ArgumentError("grades are missing");
    Json ratings = Json::object();
    for (const auto &[key, grade] : grades) {
        if (key.empty() || (grade != "exceeds" && grade != "meets" && grade != "below"))
            throw ArgumentError("grade " + key + " is not exceeds, meets or below: " + grade);
        const auto comment = cleanComments.find(key);
        // The key must have a comment with visible text: "below" with a comment of blanks is
        // refused like one with none, while "meets" passes without. The values in cleanComments
        // are all text, so get_ref fits.
        if (grade == "below" && (comment == cleanComments.end() || isBlank(comment->get_ref<const std::string &>())))
            throw ArgumentError("a below needs a comment: " + key);
        ratings[key] = grade;
    }
    std::set<std::string> graded;
    for (const auto &[key, grade] : grades)
        graded.insert(key);
    // The criteria go through a set as well, so their order and any repeats make no difference.
    if (graded != std::set<std::string>(criteria.begin(), criteria.end()))
        throw ArgumentError("every criterion needs a grade");
    // Runs over all comments, not just those for a "below", so each one keeps to the limit of 500.
    for (const auto &[key, comment] : cleanComments.items()) {
        if (key.empty())
            throw ArgumentError("comment without a criterion");
        _checkMax(comment.get_ref<const std::string &>(), 500, "comment " + key);
    }
    _checkMax(cleanOther, 2000, "other");
    _checkMax(cleanReason, 300, "reason");
    _checkBase(base);

    Json payload = Json::object();
    payload["assignment"] = assignment;
    payload["ratings"] = std::move(ratings);
    payload["comments"] = std::move(cleanComments);
    payload["other"] = std::move(cleanOther);
    payload["reason"] = std::move(cleanReason);
    payload["base"] = base;
    return _signed("feedback.sign", voyage, day, signer, bookVersion, std::move(payload));
}

// Confirms one month for one department. The month is its own value beside `day`, the day of the
// entry, and the two are not compared here.
EntryDraft confirmMonth(const std::string &month, const std::string &department, const std::string &note,
                        const std::string &reason, std::int64_t base, const std::string &voyage, const std::string &day,
                        const Json &signer, const std::string &bookVersion)
{
    std::string cleanNote = _strip(note, "note");
    std::string cleanReason = _strip(reason, "reason");
    if (!isMonthShape(month))
        throw ArgumentError("month is not YYYY-MM: " + month);
    if (department != "deck" && department != "engine")
        throw ArgumentError("department must be deck or engine: " + department);
    _checkMax(cleanNote, 2000, "note");
    _checkMax(cleanReason, 500, "reason");
    _checkBase(base);

    Json payload = Json::object();
    payload["month"] = month;
    payload["department"] = department;
    payload["note"] = std::move(cleanNote);
    payload["reason"] = std::move(cleanReason);
    payload["base"] = base;
    return _signed("monthly.confirm", voyage, day, signer, bookVersion, std::move(payload));
}

// Finds the voyage whose days include `day`, both ends counted; one without a last day is still
// open. Days are compared as text, which is right for YYYY-MM-DD because the largest unit comes
// first.
std::optional<std::string> rowVoyage(std::string_view day, const std::vector<VoyageDays> &voyages)
{
    const VoyageDays *best = nullptr;
    for (const VoyageDays &voyage : voyages) {
        if (voyage.uuid.empty() || voyage.uuid.starts_with("period:"))
            continue;
        if (voyage.signOn.empty() || voyage.signOn > day)
            continue;
        if (voyage.lastDay && day > *voyage.lastDay)
            continue;
        // On the day of a change of ship two voyages can match, and the later sign-on wins: with
        // one ending on 2024-05-01 and one starting that day, the second is taken. On equal
        // sign-on days the first in the list stays.
        if (!best || voyage.signOn > best->signOn)
            best = &voyage;
    }
    return best ? std::optional(best->uuid) : std::nullopt;
}

// Keeps a row with the voyage its earlier entries used, so that editing its day does not move it.
// The days of the voyages decide only when no usable entry is found.
std::optional<std::string> rowEntryVoyage(std::string_view day, const std::vector<StoredEntry> &entries,
                                          std::string_view row, const std::vector<VoyageDays> &voyages)
{
    std::optional<std::string> last;
    for (const StoredEntry &entry : entries) {
        if (entry.kind != "bookrow.save" && entry.kind != "bookrow.delete")
            continue;
        const Json *payload = json::asMap(json::member(entry.json, "payload"));
        const Json *entryRow = payload ? json::member(*payload, "row") : nullptr;
        const Json *voyage = json::member(entry.json, "voyage");
        // An entry without a voyage in text form is passed over and does not clear one found
        // earlier.
        if (!entryRow || !entryRow->is_string() || entryRow->get_ref<const std::string &>() != row || !voyage
            || !voyage->is_string())
            continue;
        // Entries not yet acknowledged count, as do acknowledged ones still "pending"; any other
        // acknowledged result is skipped.
        if (entry.acked && entry.result != "pending")
            continue;
        // No early exit: the loop runs to the end so that the last matching entry in the given
        // order decides.
        last = voyage->get<std::string>();
    }
    if (last)
        return last;
    return day.empty() ? std::nullopt : rowVoyage(day, voyages);
}

namespace chapter_drafts {

std::string departmentOf(std::string_view book)
{
    // Any book outside these three, an empty name included, counts as "engine".
    return holds(std::array<std::string_view, 3> { "deck", "vos_deck_rating", "vos_deck_officer" }, book) ? "deck"
                                                                                                          : "engine";
}

} // namespace chapter_drafts

} // namespace kelvora
