#pragma once

// The device's view of the cadet's voyages: the package's voyages with the local voyage
// entries that the package may not reflect yet laid over them, and the questions the rest of
// the system asks about days and voyages. Pure folds: nothing is kept between calls.
// Days are "YYYY-MM-DD" texts compared as plain text.

#include "store/entry_log.h"
#include "documents/package_view.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// A day text that date arithmetic cannot read.
class DayFormatError : public std::invalid_argument
{
public:
    explicit DayFormatError(std::string_view day);
};

struct VoyageInfo
{
    // The package voyage's "uuid" or the proposal's "voyage_uuid". "period:" ids are voyages
    // the server holds that no device proposed.
    std::string uuid = {};
    std::optional<std::string> shipName = {};
    std::optional<std::string> imo = {};
    std::optional<std::string> companyName = {};
    // Present and empty means: no company IMO.
    std::optional<std::string> companyImo = {};
    // Empty when there is none.
    std::string signOn = {};
    std::optional<std::string> signOffPlanned = {};
    std::optional<std::string> signOffActual = {};
    // The record book's key; empty when there is none.
    std::string book = {};
    // 1 or 2 in well-formed data; 0 when not a whole number.
    std::int64_t practice = 0;
    // The server has entered the voyage in the record book (status "applied").
    bool applied = false;
    // By the server's status, or by a local confirmation that still counts.
    bool confirmed = false;
    // The log holds a "voyage.propose" of this id.
    bool proposedHere = false;
    // The package's status; none for a voyage known only here.
    std::optional<std::string> status = {};
    std::optional<std::int64_t> shipId = {};
    // The package's officer maps of the voyage.
    std::vector<nlohmann::ordered_json> officers = {};
    // The day an open voyage ends because the cadet moved to another ship.
    std::optional<std::string> newShipEnd = {};

    // The actual sign-off, else the new-ship end, else the planned sign-off; none while open.
    std::optional<std::string> lastDay() const;

    bool operator==(const VoyageInfo &) const = default;
};

// The log entries that voyages() folds; it passes over every other.
bool foldedIntoVoyages(const StoredEntry &entry);

// The package's voyages in package order, then those known only here in the order of their
// first proposal. Throws DayFormatError when a new-ship end meets a sign-on that is not a day.
std::vector<VoyageInfo> voyages(const PackageView &view, const std::vector<StoredEntry> &entries);

// The day before the earliest later sign-on of another confirmed voyage on another ship,
// unless the voyage has ended (or is planned to end) by then.
std::optional<std::string> newShipEndOf(const VoyageInfo &voyage, const std::vector<VoyageInfo> &all);

// On the UTC calendar; a day outside it rolls over ("2024-13-01" is 2025-01-01, "2024-02-30"
// is 2024-03-01). Throws DayFormatError unless the text is three whole numbers joined by "-".
std::string dayBefore(std::string_view day);

// Ship ids decide when both have one; else IMOs when both have one; else ship names, never
// matching an empty first name. IMOs and names are compared trimmed and in lower case.
bool sameShip(const VoyageInfo &first, const VoyageInfo &second);

// The confirmed voyages whose sign-on is on or before the day and whose last day is none or
// on or after it, in list order.
std::vector<VoyageInfo> confirmedOn(const std::vector<VoyageInfo> &voyages, std::string_view day);

// Of confirmedOn, the latest sign-on; the first in the list on a tie.
std::optional<VoyageInfo> activeVoyage(const std::vector<VoyageInfo> &voyages, std::string_view day);

// "future" when the day is after today (today on the device's local clock).
std::optional<std::string> dayError(std::string_view day, std::string_view today);

// The voyage's months as "YYYY-MM", newest first: from the sign-on's month to the month of its
// end (actual sign-off, else new-ship end) when that is before today, else today's. Empty for
// a sign-on shorter than seven characters. Throws DayFormatError when the sign-on or the end
// has no digits where the year and month belong.
std::vector<std::string> voyageMonths(const VoyageInfo &voyage, std::string_view today);

// The confirmed open voyages, on another ship, that a new voyage signing on that day would end.
std::vector<VoyageInfo> endedByNewVoyage(const std::vector<VoyageInfo> &voyages, std::string_view signOn,
                                         std::string_view imo, std::string_view shipName);

} // namespace kelvora
