/*
 * Turns voyage data into texts to edit, edited texts back into corrections, and tests the result
 * before the officer is stored. shipBase picks the corrections to start from, shipStartTexts makes
 * texts of them, and readCorrections compares those with the typed ones by index, so both lists
 * must keep the order of shipFieldKeys. Nothing is kept between calls.
 */
#include "ui/signing/registration_rules.h"

#include "protocol/text.h"
#include "db/rows.h"
#include "store/entry_log.h"
#include "security/officer_guard.h"
#include "ui/screens/voyage_rules.h"

#include <charconv>
#include <cstdint>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const std::string openEnd = "…";

// A string comes out without the quotes that dump would add. A number such as 2 gives "2", so it
// compares equal to the untouched input.
std::string asText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

std::string voyageText(const VoyageInfo &voyage, std::string_view key)
{
    if (key == "ship_name")
        return voyage.shipName.value_or("");
    if (key == "imo")
        return voyage.imo.value_or("");
    if (key == "company_name")
        return voyage.companyName.value_or("");
    if (key == "company_imo")
        return voyage.companyImo.value_or("");
    if (key == "sign_on")
        return voyage.signOn;
    if (key == "sign_off_planned")
        return voyage.signOffPlanned.value_or("");
    return voyage.practice != 0 ? std::to_string(voyage.practice) : std::string();
}

// The whole text must parse: "2" gives the number 2, while "2a" stays text, as do an empty value
// and one too large for 64 bits.
Json practiceValue(const std::string &text)
{
    std::int64_t number = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (!text.empty() && error == std::errc() && stop == end)
        return number;
    return text;
}

// A missing, empty or non-string value gives nothing, so the caller falls back to the voyage.
std::optional<std::string> correctedText(const JsonFields &corrections, std::string_view key)
{
    const Json *value = corrections.find(key);
    if (!value || !value->is_string() || value->get_ref<const std::string &>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

} // namespace

bool needsConfirm(const VoyageInfo &voyage)
{
    return canConfirm(voyage);
}

bool confirmsThisVoyage(const VoyageInfo &voyage, const SignRequest &request)
{
    return needsConfirm(voyage) && request.kind == "voyage.confirm" && request.voyageUuid
        && *request.voyageUuid == voyage.uuid;
}

JsonFields shipBase(const VoyageInfo &voyage, const SignRequest &request)
{
    return confirmsThisVoyage(voyage, request) ? request.corrections : JsonFields();
}

std::vector<std::string> shipStartTexts(const VoyageInfo &voyage, const JsonFields &base)
{
    std::vector<std::string> texts;
    for (std::string_view key : shipFieldKeys) {
        const Json *value = base.find(key);
        // A base value counts even when empty, so a field cleared there does not show the voyage's
        // own value again.
        texts.push_back(value ? asText(*value) : voyageText(voyage, key));
    }
    return texts;
}

JsonFields readCorrections(const JsonFields &base, const std::vector<std::string> &startTexts,
                           const std::vector<std::string> &typed)
{
    JsonFields corrections = base;
    for (std::size_t i = 0; i < shipFieldKeys.size() && i < startTexts.size() && i < typed.size(); ++i) {
        std::string text = trimmed(typed[i]);
        // Added blanks make no correction, but clearing a filled field sets it to an empty text.
        if (text == startTexts[i])
            continue;
        const std::string key(shipFieldKeys[i]);
        corrections.set(key, key == "practice" ? practiceValue(text) : Json(std::move(text)));
    }
    return corrections;
}

bool correctionsAccepted(const VoyageInfo &voyage, const JsonFields &corrections, const std::string &day)
{
    try {
        (void)confirmVoyage(voyage.uuid, corrections, day, Json { { "officer", "check" }, { "method", "offline_pin" } },
                            "");
        return true;
    } catch (const ArgumentError &) {
        // Only ArgumentError means refused; other exceptions reach the caller.
        return false;
    }
}

std::optional<VoyageRange> dayOutside(const VoyageInfo &voyage, const JsonFields &corrections, std::string_view day)
{
    const std::string start = correctedText(corrections, "sign_on").value_or(voyage.signOn);
    std::optional<std::string> end = voyage.signOffActual;
    if (!end)
        end = voyage.newShipEnd;
    if (!end)
        end = correctedText(corrections, "sign_off_planned");
    if (!end)
        end = voyage.signOffPlanned;
    // Zero-padded dates in year, month, day order compare correctly as text: month "09" sorts
    // before "10", where "9" would not. Both ends count as inside. Without a start every day is
    // outside.
    const bool inside = !start.empty() && start <= day && (!end || day <= *end);
    if (inside)
        return std::nullopt;
    return VoyageRange { start, end.value_or(openEnd) };
}

QCoro::Task<std::vector<Json>> storeOfficer(OfficerGuard &guard, EntryLog &log, LocalOfficer officer, std::string pin,
                                            std::vector<EntryDraft> drafts)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < drafts.size(); ++i)
        ids.push_back(EntryLog::randomId());
    // The callback reads its own copies and changes neither, so a retry finds the drafts and ids
    // intact. log is held by reference and must outlive the task.
    QCoro::Task<std::vector<Json>> storing = guard.addLocalOfficerWith(
        std::move(officer), std::move(pin), [&log, drafts = std::move(drafts), ids = std::move(ids)](bool retry) {
            return log.appendDrawn(drafts, ids, retry);
        });
    co_return co_await std::move(storing);
}

} // namespace kelvora
