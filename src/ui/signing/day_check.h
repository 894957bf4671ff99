#pragma once

// Whether a request can be signed on a day, and for which voyage: the checks run before the
// summary, and again for every day picked. Pure: the flow reads the package and the log once
// and asks as often as it likes.

#include "store/entry_log.h"
#include "documents/package_view.h"
#include "signing/voyages.h"
#include "ui/signing/sign_request.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

namespace day_problem {
inline constexpr std::string_view future = "future";
inline constexpr std::string_view outside = "outside";
inline constexpr std::string_view none = "none";
inline constexpr std::string_view unknown = "unknown";
inline constexpr std::string_view familiarisation = "familiarisation";
} // namespace day_problem

struct DayCheck
{
    // Empty, or the one voyage that fits the day.
    std::vector<VoyageInfo> matches = {};
    // None when the day can be signed; else one of day_problem.
    std::optional<std::string> problem = {};
    // Only with "none": an unconfirmed voyage of the request's book covers the day.
    bool askConfirm = false;
    // Only with "outside": the allowed range as shown, "…" for an open start.
    std::optional<std::string> from = {};
    std::optional<std::string> to = {};

    bool operator==(const DayCheck &) const = default;
};

// The first of these that decides: a day after today; a day outside the request's own range;
// without a voyage uuid, the active voyage among the request's book's voyages (and those
// without a book); with one, the voyage by that uuid, which a range given by the request
// accepts on any day of it, and whose own dates decide otherwise ("voyage.signoff" also after
// its end). Days compare as text.
DayCheck checkDay(const SignRequest &request, const std::vector<VoyageInfo> &voyages, std::string_view day,
                  std::string_view today);

// The kinds that cannot be signed on a voyage until its ship's familiarisation is complete.
bool familiarisationGated(std::string_view kind);

// The check of a day and the voyage the entry will be for.
struct DayChoice
{
    DayCheck check = {};
    std::optional<VoyageInfo> voyage = {};

    bool operator==(const DayChoice &) const = default;
};

// checkDay, then the voyage: the one chosen before while it still fits, else the match; then
// the familiarisation gate for the gated kinds, which replaces the check with "familiarisation"
// and chooses no voyage. Throws what famCompleteOn throws on a malformed package.
DayChoice chooseDay(const SignRequest &request, const PackageView &view, const std::vector<StoredEntry> &entries,
                    const std::vector<VoyageInfo> &voyages, std::string_view day, std::string_view today,
                    const std::optional<VoyageInfo> &chosen);

} // namespace kelvora
