// The records of ChapterState that belong to one voyage, assignment or month: sea service,
// assessments, feedback and monthly confirmations.

#include "signing/chapter_state.h"

#include "protocol/text.h"
#include "signing/local_state.h"
#include "signing/sea_service.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
namespace rules = signature_rules;

// A voyage argument in these methods is either the uuid of a device voyage or "period:" followed
// by a number. periodOf turns both forms into the same period id, which is how the package's
// records are found.
constexpr std::string_view periodPrefix = "period:";
// The names the package may supply as calculated sea-service figures. service() skips other keys
// of the record's "calculated" map, so they cannot reach the fields shown.
constexpr std::array<std::string_view, 7> serviceKeys
    = { "imo", "power", "position", "months", "days", "watch_months", "watch_days" };

bool isFilled(const Json *value)
{
    // A missing value and a blank string both count as not filled, so a calculated figure may take
    // their place. A value that is not a string must be a whole number to count as filled.
    if (!value)
        return false;
    if (value->is_string())
        return !isBlank(value->get_ref<const std::string &>());
    return wholeNumberOf(*value).has_value();
}

bool textIs(const Json &map, std::string_view key, std::string_view text)
{
    const std::string *value = json::textOf(json::member(map, key));
    return value && *value == text;
}

OrderedMap<std::string> without(const OrderedMap<std::string> &values, std::string_view first, std::string_view second)
{
    // Builds a copy and keeps the order of the remaining keys. service() uses it to take the
    // package's months and days out together before its own count goes in.
    OrderedMap<std::string> kept;
    for (const auto &[key, value] : values) {
        if (key != first && key != second)
            kept.set(key, value);
    }
    return kept;
}

// "months" and "days" of the span, or both removed when it counts nothing.
void setMonthsAndDays(Json &fields, std::optional<SeaService> service)
{
    // Both go first, because a span that counts nothing must not leave the figures of an earlier
    // day behind.
    fields.erase("months");
    fields.erase("days");
    if (service) {
        fields["months"] = std::to_string(service->months);
        fields["days"] = std::to_string(service->days);
    }
}

} // namespace

// Picks the calculated figures that may stand beside the entered ones. An entered figure wins over
// the calculated one of the same key, and an empty calculated value is left out.
OrderedMap<std::string> calculatedShown(const Json &fields, const OrderedMap<std::string> &calculated)
{
    // Months and days are one duration and are not mixed from two sources. With "months" entered
    // as "3" and calculated months "2", days "14", neither calculated value is shown; otherwise
    // the screen would read 3 months 14 days, which nobody counted.
    const bool monthsOrDays = isFilled(json::member(fields, "months")) || isFilled(json::member(fields, "days"));
    OrderedMap<std::string> shown;
    for (const auto &[key, value] : calculated) {
        if (value.empty() || isFilled(json::member(fields, key)))
            continue;
        if (monthsOrDays && (key == "months" || key == "days"))
            continue;
        shown.set(key, value);
    }
    return shown;
}

// Counts the service again up to the given day, so that a view built earlier can give figures for
// another day. It touches months and days alone, and works on a copy.
Json ServiceView::fieldsOn(std::string_view day) const
{
    // The stored fields stand when the voyage has ended, when service() did not count the months
    // itself, or when the cadet entered months or days; a recount would overwrite those.
    if (!open || !liveFrom || !calculated.contains("months"))
        return fields;
    Json counted = fields;
    setMonthsAndDays(counted, seaService(*liveFrom, day));
    return counted;
}

// Gives the version that a new signature by this rater replaces. A rater without feedback in the
// package gives 0, the value signFeedback takes for none.
std::int64_t FeedbackView::base(std::string_view raterName) const
{
    const std::int64_t *version = versions.find(raterName);
    return version ? *version : 0;
}

// Resolves either form of voyage key to its period. None means that no package record keyed by
// period can be matched.
std::optional<std::int64_t> ChapterState::periodOf(std::string_view voyage) const
{
    if (voyage.starts_with(periodPrefix)) {
        const std::string_view digits = voyage.substr(periodPrefix.size());
        std::int64_t period = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), period);
        // The whole rest of the key must be a number: "period:12" gives 12, while "period:",
        // "period:12a" and a number too large for 64 bits give none. A key with the prefix is not
        // looked up as a device voyage afterwards.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return period;
    }
    const auto found = _voyagePeriod.find(voyage);
    return found == _voyagePeriod.end() ? std::nullopt : std::optional(found->second);
}

// An entry made against a device voyage and a record keyed by that voyage's period meet.
bool ChapterState::_sameVoyage(const StoredEntry &entry, std::string_view voyage) const
{
    // Equal keys match without a period, so entries of a device voyage that has none yet still
    // find their voyage.
    const std::string *own = _voyage(entry);
    if (own && *own == voyage)
        return true;
    const std::optional<std::int64_t> period = periodOf(voyage);
    // The period is tested first because two empty optionals compare equal; without that test, two
    // different voyages that both lack a period would count as the same one.
    return period && own && periodOf(*own) == period;
}

// Merges the package's service record with the log's saves and confirmations for one voyage. It
// first settles which entries still matter, then chooses the fields, and last fills gaps with
// calculated figures, since each stage depends on the one before.
ServiceView ChapterState::service(std::string_view voyage) const
{
    const std::optional<std::int64_t> period = periodOf(voyage);
    // When several records carry the period, the last one is used. Without a period there is no
    // record and the view rests on the log alone.
    const Json *record = nullptr;
    if (period) {
        for (const Json *item : _view.chapter(_book, "service")) {
            if (json::asWholeNumber(json::member(*item, "period_id")) == period)
                record = item;
        }
    }
    const bool recordConfirmed = record && json::isTrue(*record, "confirmed");

    // Later saves replace earlier ones, so the last save of the voyage is the one kept.
    const StoredEntry *save = nullptr;
    for (const StoredEntry *entry : _of("service.save")) {
        if (_sameVoyage(*entry, voyage))
            save = entry;
    }
    Entries confirmations;
    for (const StoredEntry *entry : _of("service.confirm")) {
        if (_sameVoyage(*entry, voyage))
            confirmations.push_back(entry);
    }
    const StoredEntry *counting = _counting(confirmations);

    ServiceView view;
    // Once the server has answered the save, the package's record speaks for it. Without a record
    // the answered save stays, or the cadet's figures would vanish from the view.
    if (save && _answered(*save) && record)
        save = nullptr;
    // A confirmed record closes the figures. A save that is still left is reported as locked
    // instead of being shown as the current fields, and no local confirmation counts beside the
    // record's own.
    if (recordConfirmed) {
        if (save)
            view.locked = _sig(*save);
        save = nullptr;
        counting = nullptr;
    }
    view.waiting = _behind(confirmations, counting);
    // Save and confirmation both carry a full set of fields, so the later of the two supplies what
    // is shown. The local state at the end comes from this same entry.
    const StoredEntry *behind = _later(save, counting);
    view.confirmed = recordConfirmed || counting != nullptr;

    const Json &recordFields = behind ? _map(json::member(_payload(*behind), "fields"))
        : record                      ? _map(json::member(*record, "fields"))
                                      : json::emptyMap();
    const Json *recordCalculated = record ? json::asMap(json::member(*record, "calculated")) : nullptr;
    OrderedMap<std::string> calculated;
    if (recordCalculated) {
        for (const auto &[key, value] : recordCalculated->items()) {
            // Numbers are turned into text here, so that package figures and those counted below
            // have one form.
            if (std::ranges::find(serviceKeys, key) != serviceKeys.end() && (value.is_string() || wholeNumberOf(value)))
                calculated.set(key, json::asText(&value));
        }
    }

    // Matched by uuid alone, so a key that is not the uuid of a listed voyage leaves this null.
    // The package's calculated figures are then kept as they came.
    const VoyageInfo *info = nullptr;
    for (const VoyageInfo &candidate : voyages()) {
        if (candidate.uuid == voyage) {
            info = &candidate;
            break;
        }
    }
    bool countedHere = false;
    if (recordCalculated && info) {
        // The actual sign-off comes first, then the new-ship end, and a voyage with neither is
        // counted up to today.
        const std::string end = info->signOffActual ? *info->signOffActual
            : info->newShipEnd                      ? *info->newShipEnd
                                                    : _today;
        // Counting a day against itself tests whether that day can be counted at all. Both ends
        // must pass before the package's months and days are discarded; an end that cannot be
        // counted would otherwise look like an empty span and wipe them out.
        if (seaService(info->signOn, info->signOn) && seaService(end, end)) {
            countedHere = true;
            calculated = without(calculated, "months", "days");
            // With two usable ends the local count is final: a span that counts nothing leaves
            // months and days absent and does not bring the package's figures back.
            if (const std::optional<SeaService> counted = seaService(info->signOn, end)) {
                calculated.set("months", std::to_string(counted->months));
                calculated.set("days", std::to_string(counted->days));
            }
        }
    }

    // Confirmed figures are shown exactly as signed, so nothing calculated is added to them.
    if (!view.confirmed)
        view.calculated = calculatedShown(recordFields, calculated);
    view.fields = recordFields;
    for (const auto &[key, value] : view.calculated)
        view.fields[key] = value;
    // Set when the months shown were counted here from the sign-on. It is the start that fieldsOn
    // counts from, and stays empty when the figures are the package's or the cadet's.
    if (countedHere && view.calculated.contains("months"))
        view.liveFrom = info->signOn;
    // A voyage that is not in the device's list counts as open.
    view.open = !(info && (info->signOffActual || info->newShipEnd));
    if (counting) {
        view.confirmedBy = _signerName(*counting);
        view.confirmDay = _day(*counting);
        view.confirmMethod = _method(*counting);
    } else if (record) {
        view.confirmedBy = rules::textOrNone(*record, "confirmed_by_name");
    }
    if (behind)
        view.localState = std::string(localState(*behind));
    return view;
}

// Builds the cadet's and the officer's forms separately, each from the package's rows and the log.
// The local entry is shown until the package has a form that takes over from it.
AssessmentView ChapterState::assessment(std::string_view voyage) const
{
    json::MapList rows;
    if (const std::optional<std::int64_t> period = periodOf(voyage)) {
        for (const Json *row : _view.chapter(_book, "assessments")) {
            if (json::asWholeNumber(json::member(*row, "period_id")) == period)
                rows.push_back(row);
        }
    }
    // The last signed form, else the last form.
    const auto fromPkg = [&](std::string_view form) {
        const Json *last = nullptr;
        const Json *lastSigned = nullptr;
        for (const Json *row : rows) {
            if (!textIs(*row, "form", form))
                continue;
            last = row;
            if (textIs(*row, "status", "signed"))
                lastSigned = row;
        }
        // A signed form outranks a later draft: for rows signed, then draft, the signed one is
        // shown.
        const Json *row = lastSigned ? lastSigned : last;
        if (!row)
            return FormView { .status = "none" };
        return FormView { .status = _pkgStatus(json::member(*row, "status")),
                          .authorName = rules::textOrNone(*row, "author_name") };
    };
    FormView packageOwn = fromPkg("kelvora");
    FormView packageOfficer = fromPkg("officer");

    Entries own;
    for (const StoredEntry *entry : _of("assessment.kelvora")) {
        if (_sameVoyage(*entry, voyage))
            own.push_back(entry);
    }
    Entries officer;
    for (const StoredEntry *entry : _of("assessment.sign")) {
        if (_sameVoyage(*entry, voyage))
            officer.push_back(entry);
    }

    // The first unanswered signature is the one that stands, since saves made after it cannot
    // change a signed form. Without one, the latest save is used.
    const StoredEntry *firstSigned = nullptr;
    for (const StoredEntry *entry : own) {
        if (json::isTrue(_payload(*entry), "sign") && !_answered(*entry)) {
            firstSigned = entry;
            break;
        }
    }
    const StoredEntry *ownEntry = firstSigned ? firstSigned : own.empty() ? nullptr : own.back();
    AssessmentView view;
    // Taken before the entry may be dropped below, so the payload remains available even when the
    // status shown comes from the package.
    if (ownEntry)
        view.ownPayload = _payload(*ownEntry);
    const StoredEntry *officerEntry = _counting(officer);

    // Saves after a signed form cannot apply; the screens say so.
    std::vector<LocalSignature> ownWaiting;
    if (packageOwn.status == "signed") {
        ownWaiting = _behind(own, nullptr);
    } else if (firstSigned) {
        Entries after;
        // For a draft with id 4, a signature with id 7 and a draft with id 9, entry 7 is shown and
        // 9 alone is waiting; 4 came before the signature and is not reported.
        for (const StoredEntry *entry : own) {
            if (entry->id > firstSigned->id)
                after.push_back(entry);
        }
        ownWaiting = _behind(after, nullptr);
    }
    // Must run before the officer entry is dropped below, because the entry that counts is what
    // separates the others as waiting.
    std::vector<LocalSignature> officerWaiting
        = _behind(officer, packageOfficer.status == "signed" ? nullptr : officerEntry);

    // A signed package form replaces any local entry. Any other package form replaces one the
    // server has answered, and without a package form even an answered entry stays shown.
    const auto dropped = [](const StoredEntry *entry, const FormView &package) {
        return package.status == "signed" || (_answered(*entry) && package.status != "none");
    };
    if (ownEntry && dropped(ownEntry, packageOwn))
        ownEntry = nullptr;
    if (officerEntry && dropped(officerEntry, packageOfficer))
        officerEntry = nullptr;

    if (ownEntry) {
        // A save without the sign flag is a draft, and so gets no signing method.
        const bool sign = json::isTrue(_payload(*ownEntry), "sign");
        view.kelvora = {
            .status = sign ? "signed" : "draft",
            .authorName = std::nullopt,
            .day = _day(*ownEntry),
            .signMethod = sign ? std::optional<std::string>("offline_device") : std::nullopt,
            .localState = std::string(localState(*ownEntry)),
        };
    } else {
        view.kelvora = std::move(packageOwn);
    }
    // Set after the branches, since each of them replaces the whole form.
    view.kelvora.waiting = std::move(ownWaiting);
    if (officerEntry) {
        view.officer = {
            .status = "signed",
            .authorName = _signerName(*officerEntry),
            .day = _day(*officerEntry),
            .signMethod = _method(*officerEntry),
            .localState = std::string(localState(*officerEntry)),
        };
    } else {
        view.officer = std::move(packageOfficer);
    }
    view.officer.waiting = std::move(officerWaiting);
    return view;
}

json::MapList ChapterState::assignments() const
{
    return _view.chapter(_book, "assignments");
}

// Gathers what a rater needs before signing. An assignment the package does not list still gives
// its id, its known versions and its waiting signatures, with no start or end.
FeedbackView ChapterState::feedback(std::string_view assignment) const
{
    FeedbackView view { .id = std::string(assignment) };
    const Json *found = nullptr;
    for (const Json *item : assignments()) {
        if (textIs(*item, "id", assignment))
            found = item;
    }
    if (found) {
        view.start = rules::textOrNone(*found, "start");
        view.end = rules::textOrNone(*found, "end");
    }
    for (const Json *item : _view.chapter(_book, "feedback")) {
        const std::string *rater = json::textOf(json::member(*item, "rater_name"));
        const std::optional<std::int64_t> version = json::asWholeNumber(json::member(*item, "version"));
        // Versions are kept by rater name for base() to look up, so a row lacking either the rater
        // or the version is of no use and is skipped. A later row of the same rater replaces the
        // earlier version.
        if (textIs(*item, "assignment", assignment) && rater && version)
            view.versions.set(*rater, *version);
    }
    for (const StoredEntry *entry : _of("feedback.sign")) {
        // An answered signature is no longer waiting, whether or not the package holds feedback
        // for it.
        if (!_answered(*entry) && textIs(_payload(*entry), "assignment", assignment))
            view.waiting.push_back(_sig(*entry));
    }
    return view;
}

// A monthly confirmation belongs to a ship, department and month, not to one voyage. Two voyages
// on the same ship therefore see the same confirmation.
MonthlyView ChapterState::monthly(std::string_view department, std::string_view month, std::string_view voyage) const
{
    const std::optional<std::int64_t> ship = _shipOf(voyage);
    MonthlyView view;
    // Without a known ship the package's records cannot be matched, and the view holds just the
    // waiting entries of this very voyage.
    if (ship) {
        const Json *found = nullptr;
        for (const Json *item : _view.chapter(_book, "monthly")) {
            if (json::asWholeNumber(json::member(*item, "vessel_id")) == ship && textIs(*item, "month", month)
                && textIs(*item, "department", department))
                found = item;
        }
        if (found) {
            view.version = json::asWholeNumber(json::member(*found, "version"));
            view.signerName = rules::textOrNone(*found, "signer_name");
        }
    }
    for (const StoredEntry *entry : _of("monthly.confirm")) {
        const Json &payload = _payload(*entry);
        if (_answered(*entry) || !textIs(payload, "month", month) || !textIs(payload, "department", department))
            continue;
        const std::string *own = _voyage(*entry);
        // The ship is tested before the comparison, because two voyages whose ships are both
        // unknown would otherwise compare equal and share their entries.
        if (own && (*own == voyage || (ship && _shipOf(*own) == ship)))
            view.waiting.push_back(_sig(*entry));
    }
    return view;
}

} // namespace kelvora
