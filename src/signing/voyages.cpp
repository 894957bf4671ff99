/*
 * Builds the list of voyages from the downloaded package and the local log, and answers questions
 * about days, months and ships over it. voyages() folds the log by voyage id, makes a VoyageInfo
 * for each package voyage with a usable id and then for the ids proposed only in the log, and
 * fills in newShipEnd once the list is complete. The fold holds pointers into the entries, so
 * these must stay unchanged while the list is built; the finished list owns its data. confirmedOn,
 * activeVoyage, voyageMonths and endedByNewVoyage use newShipEnd and so expect a list that
 * voyages() has finished. Days are compared as text, which is calendar order for the form
 * YYYY-MM-DD.
 */
#include "signing/voyages.h"

#include "documents/json_read.h"

#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view propose = "voyage.propose";
constexpr std::string_view update = "voyage.update";
constexpr std::string_view confirm = "voyage.confirm";
constexpr std::string_view signOff = "voyage.signoff";

// made() lays no local update, correction or sign-off over a voyage with such an id.
bool isPeriod(std::string_view uuid)
{
    return uuid.starts_with("period:");
}

// These three statuses make a voyage confirmed, but "applied" alone also closes its values to
// local updates and corrections.
bool serverConfirms(std::string_view status)
{
    return status == "applied" || status == "waiting_company" || status == "check";
}

// The server acknowledged the entry and gave a result.
bool judged(const StoredEntry &entry)
{
    return entry.acked && entry.result.has_value();
}

struct Confirmation
{
    // Not owned: it is taken from the entry's payload, so it is good only as long as the entries
    // are.
    const Json *corrections;
    // The server gave a result other than "applied". made() heeds this only while the package
    // still shows the voyage as "proposed".
    bool refused;
};

// What the log says of each voyage id, gathered in one pass.
struct LocalVoyages
{
    // Each id once, in the order first proposed; the map below has no order of its own to list
    // them by.
    std::vector<std::string> proposedIds;
    std::unordered_map<std::string, const Json *> proposals;
    // In log order, so a later update overrides an earlier one field by field.
    std::unordered_map<std::string, std::vector<const Json *>> updates;
    std::unordered_map<std::string, std::vector<Confirmation>> confirmations;
    std::unordered_map<std::string, std::string> signOffs;
};

// Proposals and sign-offs are taken whatever the server answered, and the last one for an id wins;
// the result matters for confirmations and updates.
LocalVoyages foldLocal(const std::vector<StoredEntry> &entries)
{
    LocalVoyages local;
    for (const StoredEntry &entry : entries) {
        if (!foldedIntoVoyages(entry))
            continue;
        const std::string &kind = entry.kind;
        const Json &payload = json::mapOr(json::member(entry.json, "payload"));
        const Json *id = json::member(payload, "voyage_uuid");
        if (!id || !id->is_string() || id->get_ref<const std::string &>().empty())
            continue;
        const std::string &uuid = id->get_ref<const std::string &>();
        if (kind == propose) {
            // A repeated proposal replaces the payload, but the insertion flag is then false, so
            // the id is not listed twice.
            if (local.proposals.insert_or_assign(uuid, &payload).second)
                local.proposedIds.push_back(uuid);
        } else if (kind == confirm) {
            // A confirmation still waiting for its answer is not refused, so it takes effect on
            // the device at once.
            const bool refused = judged(entry) && *entry.result != "applied";
            local.confirmations[uuid].push_back({ &json::mapOr(json::member(payload, "corrections")), refused });
        } else if (kind == update) {
            // Milder than for a confirmation: an update answered "pending" or "check" stays in
            // view, and any other result except "applied" drops it.
            const bool dropped = judged(entry) && *entry.result != "applied" && *entry.result != "pending"
                && *entry.result != "check";
            if (!dropped)
                local.updates[uuid].push_back(&json::mapOr(json::member(payload, "fields")));
        } else {
            const Json *day = json::member(payload, "sign_off_actual");
            if (day && day->is_string() && !day->get_ref<const std::string &>().empty())
                local.signOffs.insert_or_assign(uuid, day->get<std::string>());
        }
    }
    return local;
}

// What one voyage starts from before the local changes are laid over it.
struct Base
{
    std::string uuid = {};
    Json values = Json::object();
    bool applied = false;
    bool serverConfirmed = false;
    // Nothing for a voyage that is known from the log alone.
    std::optional<std::string> status = std::nullopt;
    std::optional<std::int64_t> shipId = std::nullopt;
    std::vector<Json> officers = {};
};

// Only an empty text counts as empty; a number such as 0 passes.
bool presentAndNotEmpty(const Json *value)
{
    return value && !(value->is_string() && value->get_ref<const std::string &>().empty());
}

// Starts from the local proposal and lets the package's values win. Fields outside the overlay,
// such as company_imo, survive from the proposal.
Base packageBase(const Json &voyage, std::string uuid, const LocalVoyages &local)
{
    Base base { .uuid = std::move(uuid) };
    const auto proposal = local.proposals.find(base.uuid);
    base.values = proposal != local.proposals.end() ? *proposal->second : Json::object();

    const Json &ship = json::mapOr(json::member(voyage, "ship"));
    const Json &company = json::mapOr(json::member(voyage, "company"));
    const std::array<std::pair<const Json *, std::string_view>, 8> overlay { {
        { json::member(ship, "name"), "ship_name" },
        { json::member(ship, "imo"), "imo" },
        { json::member(company, "name"), "company_name" },
        { json::member(voyage, "sign_on"), "sign_on" },
        { json::member(voyage, "sign_off_planned"), "sign_off_planned" },
        { json::member(voyage, "sign_off_actual"), "sign_off_actual" },
        { json::member(voyage, "book"), "book" },
        { json::member(voyage, "practice"), "practice" },
    } };
    for (const auto &[value, key] : overlay) {
        // An empty text in the package must not wipe out a value that the proposal has.
        if (presentAndNotEmpty(value))
            base.values[std::string(key)] = *value;
    }

    const Json *status = json::member(voyage, "status");
    if (status && status->is_string())
        base.status = status->get<std::string>();
    base.applied = base.status == "applied";
    base.serverConfirmed = base.status && serverConfirms(*base.status);
    base.shipId = json::asWholeNumber(json::member(ship, "id"));
    for (const Json *officer : json::mapItems(voyage, "officers"))
        base.officers.push_back(*officer);
    return base;
}

std::optional<std::string> nonEmptyText(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (value && value->is_string() && !value->get_ref<const std::string &>().empty())
        return value->get<std::string>();
    return std::nullopt;
}

// A null leaves the old value, but an empty text replaces it. nonEmptyText later reads that as
// absent, so an update with an empty sign_off_planned takes the planned day away.
void overlay(Json &values, const Json &changes)
{
    for (const auto &[key, value] : changes.items()) {
        if (!value.is_null())
            values[key] = value;
    }
}

// Layers the values in a fixed order: the base, the updates, the corrections, then the sign-off
// day. Takes the base by value because its parts are moved into the result.
VoyageInfo made(Base base, const LocalVoyages &local)
{
    const bool period = isPeriod(base.uuid);
    std::vector<const Json *> corrections;
    if (const auto found = local.confirmations.find(base.uuid); found != local.confirmations.end()) {
        for (const Confirmation &confirmation : found->second) {
            // A refused confirmation is left out while the package says "proposed"; with another
            // status, or none, it still counts.
            if (!(confirmation.refused && base.status == "proposed"))
                corrections.push_back(confirmation.corrections);
        }
    }

    Json &values = base.values;
    // Once the server has applied the voyage, the package's values stand and older local changes
    // must not cover them.
    if (!base.applied && !period) {
        // Corrections come last: the confirming officer's word wins over the cadet's updates,
        // whatever their order in the log.
        if (const auto found = local.updates.find(base.uuid); found != local.updates.end()) {
            for (const Json *fields : found->second)
                overlay(values, *fields);
        }
        for (const Json *correction : corrections)
            overlay(values, *correction);
    }
    if (const auto found = local.signOffs.find(base.uuid); !period && found != local.signOffs.end()) {
        // A local sign-off replaces the day of a voyage not yet applied, but on an applied one it
        // only fills a gap.
        if (!base.applied || !nonEmptyText(values, "sign_off_actual"))
            values["sign_off_actual"] = found->second;
    }

    VoyageInfo voyage;
    voyage.uuid = std::move(base.uuid);
    voyage.shipName = nonEmptyText(values, "ship_name");
    voyage.imo = nonEmptyText(values, "imo");
    voyage.companyName = nonEmptyText(values, "company_name");
    // Unlike the other texts, this one is kept even when empty.
    if (const Json *companyImo = json::member(values, "company_imo"); companyImo && companyImo->is_string())
        voyage.companyImo = companyImo->get<std::string>();
    voyage.signOn = nonEmptyText(values, "sign_on").value_or("");
    voyage.signOffPlanned = nonEmptyText(values, "sign_off_planned");
    voyage.signOffActual = nonEmptyText(values, "sign_off_actual");
    voyage.book = nonEmptyText(values, "book").value_or("");
    voyage.practice = json::asWholeNumber(json::member(values, "practice")).value_or(0);
    voyage.applied = base.applied;
    // One counted confirmation is enough, even with no corrections in it, as its map is still
    // added to the list.
    voyage.confirmed = base.serverConfirmed || !corrections.empty();
    // Looks up voyage.uuid because base.uuid has been moved from by now.
    voyage.proposedHere = local.proposals.contains(voyage.uuid);
    voyage.status = std::move(base.status);
    voyage.shipId = base.shipId;
    voyage.officers = std::move(base.officers);
    return voyage;
}

// Trimmed of white space (and the byte-order mark) at both ends, in lower case.
QString normalised(const std::optional<std::string> &text)
{
    if (!text)
        return {};
    const QString whole = QString::fromStdString(*text);
    qsizetype begin = 0;
    qsizetype end = whole.size();
    // isSpace does not cover U+FEFF, so it is tested by itself.
    const auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    while (begin < end && blank(whole[begin]))
        ++begin;
    while (end > begin && blank(whole[end - 1]))
        --end;
    return whole.mid(begin, end - begin).toLower();
}

// A whole number of at most nine digits, else none.
std::optional<std::int64_t> digits(std::string_view text)
{
    // Nine digits keep the value small enough that the month and day sums below cannot overflow 64
    // bits.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" is caught by the end
    // pointer; it does accept a minus, hence the test of the first character.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return value;
}

// C++ division rounds toward zero, which would put dates before year 0 in the wrong year or era:
// -1 / 12 is 0, but floorDiv(-1, 12) is -1. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A year and a month, with a month outside 1 to 12 carried into the years around it.
struct Month
{
    std::int64_t year;
    std::int64_t month;

    static Month of(std::int64_t year, std::int64_t month)
    {
        // Counts months from January of year 0. 2024 with month 13 gives index 24300, which is
        // 2025-01; 2024 with month 0 gives 24287, which is 2023-12.
        const std::int64_t index = year * 12 + month - 1;
        return { floorDiv(index, 12), index - floorDiv(index, 12) * 12 + 1 };
    }
    Month next() const { return of(year, month + 1); }
    // Compares the year first, then the month, by the order of the fields; the loop in
    // voyageMonths depends on it.
    auto operator<=>(const Month &) const = default;
};

// Days since 1970-01-01 of a calendar date (month 1 to 12).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // The year is taken to begin in March, so a leap day falls at its end and January and February
    // belong to the year before.
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // The fraction gives the days before each month counted from March: 0 for March, 31 for April,
    // 61 for May.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

struct Date
{
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// The inverse of daysFromCivil, with the same March-based year.
Date civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing, so the result stays within 0 to 399: the last day
    // of an era, 146096, becomes 145999 and gives 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March, where 0 is March and 10 is January; the lines below turn it
    // back and move January and February into the next year.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    return { yearOfEra + era * 400 + (month <= 2), month, day };
}

// The sign is written apart from the digits so that the padding holds: 987 gives "0987" and -5
// gives "-0005".
std::string yearText(std::int64_t year)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%04lld", year < 0 ? "-" : "", static_cast<long long>(year < 0 ? -year : year));
    return text;
}

std::string twoDigits(std::int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

// The year of characters 1 to 4 and the month of characters 6 and 7.
Month monthOfDay(std::string_view day)
{
    const auto digitsAt = [&](std::size_t at, std::size_t count) -> std::optional<std::int64_t> {
        if (day.size() < at + count)
            return std::nullopt;
        const std::string_view part = day.substr(at, count);
        // Tested before digits so that a bad character gives nothing; the length test above keeps
        // substr within the text.
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return digits(part);
    };
    // The character between year and month is not looked at, nor is anything after the month, so
    // "2024-07" is enough.
    const std::optional<std::int64_t> year = digitsAt(0, 4);
    const std::optional<std::int64_t> month = digitsAt(5, 2);
    if (!year || !month)
        throw DayFormatError(day);
    // A month such as 13 is carried into the next year, not refused.
    return Month::of(*year, *month);
}

} // namespace

DayFormatError::DayFormatError(std::string_view day)
    : std::invalid_argument("not a day: " + std::string(day))
{ }

// foldLocal treats whatever is not one of the first three kinds as a sign-off, so a kind added
// here needs its own branch there.
bool foldedIntoVoyages(const StoredEntry &entry)
{
    const std::string &kind = entry.kind;
    return kind == propose || kind == update || kind == confirm || kind == signOff;
}

// The real sign-off wins. newShipEnd comes before the planned day because it is set only when it
// is earlier or no day was planned. Nothing means the voyage is still open.
std::optional<std::string> VoyageInfo::lastDay() const
{
    if (signOffActual)
        return signOffActual;
    if (newShipEnd)
        return newShipEnd;
    return signOffPlanned;
}

std::vector<VoyageInfo> voyages(const PackageView &view, const std::vector<StoredEntry> &entries)
{
    const LocalVoyages local = foldLocal(entries);
    std::vector<VoyageInfo> list;
    std::unordered_set<std::string> inPackage;
    for (const Json *voyage : view.voyages()) {
        const Json *uuid = json::member(*voyage, "uuid");
        // A voyage without a usable id cannot be matched with the log and is left out.
        if (!uuid || !uuid->is_string() || uuid->get_ref<const std::string &>().empty())
            continue;
        inPackage.insert(uuid->get<std::string>());
        list.push_back(made(packageBase(*voyage, uuid->get<std::string>(), local), local));
    }
    for (const std::string &uuid : local.proposedIds) {
        if (inPackage.contains(uuid))
            continue;
        // at() finds the id, since foldLocal lists an id only after storing its proposal. With no
        // status in the base, such a voyage is confirmed only through a local confirmation.
        list.push_back(made({ .uuid = uuid, .values = *local.proposals.at(uuid) }, local));
    }
    // Worked out only when the list is complete, since the voyage that ends another may stand
    // anywhere in it.
    std::vector<std::optional<std::string>> ends;
    ends.reserve(list.size());
    for (const VoyageInfo &voyage : list)
        ends.push_back(newShipEndOf(voyage, list));
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].newShipEnd = std::move(ends[i]);
    return list;
}

// A voyage with no sign-off is taken to end the day before the next confirmed voyage on another
// ship. Signed on 2024-01-10 with another ship from 2024-03-01, it ends on 2024-02-29; with a
// planned end of 2024-02-20 there is no new end.
std::optional<std::string> newShipEndOf(const VoyageInfo &voyage, const std::vector<VoyageInfo> &all)
{
    if (voyage.signOffActual || voyage.signOn.empty())
        return std::nullopt;
    const VoyageInfo *earliest = nullptr;
    for (const VoyageInfo &other : all) {
        // A voyage that begins on the same day does not end this one. The id is compared besides
        // the address, as the caller may pass a copy of a list item.
        if (&other == &voyage || other.uuid == voyage.uuid || !other.confirmed || other.signOn.empty()
            || other.signOn <= voyage.signOn || sameShip(other, voyage))
            continue;
        if (!earliest || other.signOn < earliest->signOn)
            earliest = &other;
    }
    if (!earliest)
        return std::nullopt;
    // Throws DayFormatError when that sign-on is not a day, and the error passes out through
    // voyages() too.
    std::string end = dayBefore(earliest->signOn);
    if (voyage.signOffPlanned && *voyage.signOffPlanned <= end)
        return std::nullopt;
    return end;
}

// Needs three numbers parted by dashes but no fixed width, so "2024-3-1" is read as well and the
// answer is padded.
std::string dayBefore(std::string_view day)
{
    std::array<std::int64_t, 3> parts {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dash = i + 1 < parts.size() ? day.find('-', at) : day.size();
        if (dash == std::string_view::npos)
            throw DayFormatError(day);
        const std::optional<std::int64_t> value = digits(day.substr(at, dash - at));
        if (!value)
            throw DayFormatError(day);
        parts[i] = *value;
        at = dash + 1;
    }
    const Month month = Month::of(parts[0], parts[1]);
    // Counting from the first of the month lets the calendar do the borrowing: for "2024-03-01" it
    // is 1 March plus 1 minus 2, which is 29 February. A day past the month's end is carried on in
    // the same way.
    const Date date = civilFromDays(daysFromCivil(month.year, month.month, 1) + parts[2] - 2);
    return yearText(date.year) + "-" + twoDigits(date.month) + "-" + twoDigits(date.day);
}

// The first mark that both voyages have decides, in the order ship id, IMO, name: different ids
// mean different ships even if the names agree. With nothing to compare, the ships count as
// different.
bool sameShip(const VoyageInfo &first, const VoyageInfo &second)
{
    if (first.shipId && second.shipId)
        return *first.shipId == *second.shipId;
    const QString firstImo = normalised(first.imo);
    const QString secondImo = normalised(second.imo);
    if (!firstImo.isEmpty() && !secondImo.isEmpty())
        return firstImo == secondImo;
    const QString firstName = normalised(first.shipName);
    return !firstName.isEmpty() && firstName == normalised(second.shipName);
}

// Both the sign-on day and the last day are covered, and a voyage without a last day covers every
// day from its sign-on.
std::vector<VoyageInfo> confirmedOn(const std::vector<VoyageInfo> &voyages, std::string_view day)
{
    std::vector<VoyageInfo> covering;
    for (const VoyageInfo &voyage : voyages) {
        if (!voyage.confirmed || voyage.signOn.empty() || voyage.signOn > day)
            continue;
        const std::optional<std::string> last = voyage.lastDay();
        if (!last || *last >= day)
            covering.push_back(voyage);
    }
    return covering;
}

std::optional<VoyageInfo> activeVoyage(const std::vector<VoyageInfo> &voyages, std::string_view day)
{
    std::vector<VoyageInfo> covering = confirmedOn(voyages, day);
    std::optional<VoyageInfo> active;
    for (VoyageInfo &voyage : covering) {
        // The latest sign-on wins, and on a tie the voyage earlier in the list stays. Moving is
        // fine because `covering` is a local copy and its items are not read again.
        if (!active || voyage.signOn > active->signOn)
            active = std::move(voyage);
    }
    return active;
}

// Today itself is accepted; a later day gives the error code "future".
std::optional<std::string> dayError(std::string_view day, std::string_view today)
{
    if (day > today)
        return "future";
    return std::nullopt;
}

std::vector<std::string> voyageMonths(const VoyageInfo &voyage, std::string_view today)
{
    // Too short to hold a year and a month, so there are no months to show; a longer text that is
    // not a day throws in monthOfDay.
    if (voyage.signOn.size() < 7)
        return {};
    // The planned sign-off is left out on purpose of this choice: a voyage past its planned day
    // runs on until today.
    const std::optional<std::string> &ended = voyage.signOffActual ? voyage.signOffActual : voyage.newShipEnd;
    const std::string_view end = ended && std::string_view(*ended) < today ? std::string_view(*ended) : today;
    const Month last = monthOfDay(end);
    std::vector<std::string> months;
    // From 2023-11-20 to 2024-01-05 this gives 2023-11, 2023-12 and 2024-01, turned newest first
    // below. A sign-on in a month after the end gives none.
    for (Month month = monthOfDay(voyage.signOn); month <= last; month = month.next())
        months.push_back(yearText(month.year) + "-" + twoDigits(month.month));
    std::reverse(months.begin(), months.end());
    return months;
}

std::vector<VoyageInfo> endedByNewVoyage(const std::vector<VoyageInfo> &voyages, std::string_view signOn,
                                         std::string_view imo, std::string_view shipName)
{
    // Stands for the new voyage in sameShip. It has no ship id, so the IMO decides, or the name
    // when either IMO is missing.
    VoyageInfo probe;
    probe.signOn = std::string(signOn);
    probe.imo = std::string(imo);
    probe.shipName = std::string(shipName);
    probe.proposedHere = true;

    std::vector<VoyageInfo> ended;
    for (const VoyageInfo &voyage : voyages) {
        if (!voyage.confirmed || voyage.signOffActual || voyage.signOn.empty() || voyage.signOn >= signOn)
            continue;
        const std::optional<std::string> &end = voyage.newShipEnd ? voyage.newShipEnd : voyage.signOffPlanned;
        // Already over before the new sign-on, so the new voyage does not end it; an end on the
        // sign-on day itself still counts as running.
        if (end && *end < signOn)
            continue;
        if (!sameShip(voyage, probe))
            ended.push_back(voyage);
    }
    return ended;
}

} // namespace kelvora
