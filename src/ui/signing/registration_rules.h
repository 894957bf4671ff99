#pragma once

// What the two registration pages decide without widgets: whether a voyage still needs an
// officer's confirmation, the ship check's start values, corrections and day test, and the
// one transaction that stores a new device officer with its entries.

#include "protocol/entry.h"
#include "signing/drafts.h"
#include "signing/voyages.h"
#include "ui/signing/sign_request.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class EntryLog;
class OfficerGuard;
struct LocalOfficer;

// Not confirmed yet, and proposed on a device (no "period:" id). The voyages screen asks the
// same before it offers a confirmation.
bool needsConfirm(const VoyageInfo &voyage);

// The seven voyage fields of the ship check, in the order shown.
inline constexpr std::array<std::string_view, 7> shipFieldKeys = {
    "ship_name", "imo", "company_name", "company_imo", "sign_on", "sign_off_planned", "practice",
};

// The pending request confirms this very voyage, which still needs it.
bool confirmsThisVoyage(const VoyageInfo &voyage, const SignRequest &request);

// The corrections the officer starts from: the cadet's, when the pending request confirms
// this very voyage; else none.
JsonFields shipBase(const VoyageInfo &voyage, const SignRequest &request);

// The start text of each of shipFieldKeys: the base's value, else the voyage's own, else "".
std::vector<std::string> shipStartTexts(const VoyageInfo &voyage, const JsonFields &base);

// The base with every field whose trimmed text differs from its start text set to that
// trimmed text ("practice" to the number it reads as, when it reads as one).
JsonFields readCorrections(const JsonFields &base, const std::vector<std::string> &startTexts,
                           const std::vector<std::string> &typed);

// The confirmation builder accepts the corrections (the draft is thrown away).
bool correctionsAccepted(const VoyageInfo &voyage, const JsonFields &corrections, const std::string &day);

// The voyage as corrected, when the day lies outside it: its start and its end ("…" for none).
struct VoyageRange
{
    std::string start;
    std::string end;

    bool operator==(const VoyageRange &) const = default;
};

// The start is the corrected sign-on, else the voyage's; the end the actual sign-off, else
// the new-ship end, else the corrected planned sign-off, else the voyage's planned one, as the
// signing flow's day check counts it. Days compare as text.
std::optional<VoyageRange> dayOutside(const VoyageInfo &voyage, const JsonFields &corrections, std::string_view day);

// Hashes the PIN, then in one transaction stores the officer with the hash and appends the
// drafts; their ids are drawn before, so that the retry after a full disk stores them once.
// Gives the stored entries; on any failure nothing is stored.
QCoro::Task<std::vector<nlohmann::ordered_json>> storeOfficer(OfficerGuard &guard, EntryLog &log,
                                                              LocalOfficer officer, std::string pin,
                                                              std::vector<EntryDraft> drafts);

} // namespace kelvora
