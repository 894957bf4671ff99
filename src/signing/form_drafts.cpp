/*
 * Builds the unsigned drafts that save changed form fields together with their edit times. A
 * public function first applies the rules of its own form, such as which keys it takes, and then
 * calls _formPayload, which holds the rules common to the forms. The result goes through
 * formDraft. Errors of the single form are therefore reported before a missing book or edit time.
 */
#include "signing/form_drafts.h"

#include "protocol/text.h"
#include "signing/draft_checks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// Keys are measured in UTF-16 units and values in code points, so a character outside the Basic
// Multilingual Plane counts as two in a key and as one in a value.
constexpr std::size_t kMaxKeyUnits = 100;
constexpr std::size_t kMaxValueCodePoints = 200;

// Keys are unique within a map, so equal sizes and one-way containment prove that the key sets are
// equal. The order of the keys is not compared.
bool sameKeys(const OrderedMap<std::string> &fields, const OrderedMap<std::int64_t> &editTimes)
{
    if (fields.size() != editTimes.size())
        return false;
    for (const auto &[key, value] : fields) {
        if (!editTimes.contains(key))
            return false;
    }
    return true;
}

Json _formPayload(const std::string &book, const OrderedMap<std::string> &fields,
                  const OrderedMap<std::int64_t> &editTimes)
{
    if (book.empty())
        throw ArgumentError("book is missing");
    if (fields.empty())
        throw ArgumentError("no field changed");
    if (!sameKeys(fields, editTimes))
        throw ArgumentError("every field needs its edit time");
    Json cleanFields = Json::object();
    for (const auto &[key, value] : fields) {
        // A key that is not UTF-8 is given the length 0, so it falls under the same refusal as an
        // empty one and is never measured.
        const std::size_t keyUnits = isUtf8(key) ? utf16Length(key) : 0;
        if (keyUnits < 1 || keyUnits > kMaxKeyUnits)
            throw ArgumentError("bad field key: " + key);
        // Counted as typed, NUL characters included.
        _checkMax(value, kMaxValueCodePoints, "field " + key);
        // The lookup can be dereferenced because sameKeys has shown that the key is there. Zero
        // and negative times are refused.
        if (*editTimes.find(key) <= 0)
            throw ArgumentError("field " + key + " needs its edit time");
        cleanFields[key] = noNul(value);
    }
    Json edited = Json::object();
    for (const auto &[key, time] : editTimes)
        edited[key] = time;

    Json payload = Json::object();
    payload["book"] = book;
    payload["fields"] = std::move(cleanFields);
    payload["edited"] = std::move(edited);
    return payload;
}

EntryDraft formDraft(std::string kind, std::optional<std::string> voyage, Json payload, const std::string &bookVersion)
{
    return EntryDraft {
        .kind = std::move(kind),
        .voyage = std::move(voyage),
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

// "to.<row>.<column>": ^to\.([0-9]{1,3})\.([a-z_]+)$ with the row below `rows` and one of the
// four columns of a training officer.
bool isTrainingOfficerKey(std::string_view key, std::int64_t rows)
{
    if (!key.starts_with("to."))
        return false;
    // For "to.12.name" the rest is "12.name", the row is 12 and the column is "name"; the key is
    // accepted when rows is at least 13.
    const std::string_view rest = key.substr(3);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !isDigits(rest.substr(0, dot), 1, 3))
        return false;
    // At most three digits get here, so the row is 999 at most and cannot overflow.
    int row = 0;
    for (const char digit : rest.substr(0, dot))
        row = row * 10 + (digit - '0');
    const std::string_view column = rest.substr(dot + 1);
    constexpr std::array<std::string_view, 4> columns = { "ship", "name", "occupation", "email" };
    // Rows count from 0, so a limit of 0 admits no row. A further full stop would be part of the
    // column and fail the comparison.
    return row < rows && std::find(columns.begin(), columns.end(), column) != columns.end();
}

} // namespace

EntryDraft saveParticulars(const std::string &book, const OrderedMap<std::string> &fields,
                           const OrderedMap<std::int64_t> &editTimes, const std::optional<std::string> &ship,
                           const std::optional<std::string> &voyage, const std::string &bookVersion)
{
    // Equal answers mean both or neither were given, and either case is refused.
    if (ship.has_value() == voyage.has_value())
        throw ArgumentError("a ship form or a voyage");
    if (ship && !_isIdReference(*ship, "ship:"))
        throw ArgumentError("ship is not ship:<id>: " + *ship);
    if (voyage)
        _checkVoyage(*voyage);
    Json payload = _formPayload(book, fields, editTimes);
    // Added after the common part, so "ship" is the last key. A voyage's form is tied to its
    // voyage through the draft instead.
    payload["ship"] = _orNull(ship);
    return formDraft("particulars.save", voyage, std::move(payload), bookVersion);
}

EntryDraft saveCertificates(const std::string &book, const OrderedMap<std::string> &fields,
                            const OrderedMap<std::int64_t> &editTimes, const std::string &bookVersion)
{
    for (const auto &[key, value] : fields) {
        // Splitting at the last full stop lets the row part hold some itself: "a.b.name" is row
        // "a.b" and column "name". The other two tests refuse an empty row and an empty column.
        const std::size_t dot = key.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == key.size())
            throw ArgumentError("not <row>.<col>: " + key);
        if (key.substr(dot + 1) == "name") {
            if (!key.starts_with("free:"))
                throw ArgumentError("only a free certificate has a name: " + key);
            // NUL characters are removed first, so a name made of nothing else counts as blank. A
            // save that leaves the name out is not held to this rule.
            if (isBlank(noNul(value)))
                throw ArgumentError("the certificate needs its name");
        }
    }
    return formDraft("certificates.save", std::nullopt, _formPayload(book, fields, editTimes), bookVersion);
}

EntryDraft savePersonal(const std::string &book, const OrderedMap<std::string> &fields,
                        const OrderedMap<std::int64_t> &editTimes, const std::set<std::string> &layoutKeys,
                        std::int64_t trainingOfficerRows, const std::string &bookVersion)
{
    // An empty map passes this loop and is refused later in _formPayload.
    for (const auto &[key, value] : fields) {
        if (!layoutKeys.contains(key) && !isTrainingOfficerKey(key, trainingOfficerRows))
            throw ArgumentError("unknown field: " + key);
    }
    return formDraft("personal.save", std::nullopt, _formPayload(book, fields, editTimes), bookVersion);
}

} // namespace kelvora
