/*
 * Converts the counts of a sync round to JSON text and back. Writing goes from toText through
 * toJson; reading goes from fromText, which parses, through fromJson, which checks the shape. A
 * JsonLimitError from the parser and each failed check here leave as SyncSummaryError.
 */
#include "sync/sync_summary.h"

#include "protocol/json_limits.h"
#include "documents/json_read.h"

#include <optional>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// An empty result is possible only when `required` is false, which is why fromJson dereferences
// the required members without a check. A member that is present but not whole throws even when it
// is optional.
std::optional<std::int64_t> wholeMember(const Json &object, std::string_view key, bool required)
{
    const Json *value = json::member(object, key);
    if (!value) {
        if (required)
            throw SyncSummaryError("damaged sync summary: \"" + std::string(key) + "\" is missing");
        return std::nullopt;
    }
    const std::optional<std::int64_t> number = json::asWholeNumber(value);
    if (!number)
        throw SyncSummaryError("damaged sync summary: \"" + std::string(key) + "\" is not a whole number");
    return number;
}

} // namespace

Json SyncSummary::toJson() const
{
    return {
        { "sent", sent },
        { "checks", checks },
        { "conflicts", conflicts },
        { "at", at },
        { "leftover_refused", leftoverRefused },
    };
}

std::string SyncSummary::toText() const
{
    return toJson().dump();
}

SyncSummary SyncSummary::fromJson(const Json &object)
{
    if (!object.is_object())
        throw SyncSummaryError("damaged sync summary: not a map");
    // Braced initialisers run in order, so with several damaged members the error names the first
    // in this list.
    return {
        .sent = *wholeMember(object, "sent", true),
        .checks = *wholeMember(object, "checks", true),
        .conflicts = *wholeMember(object, "conflicts", true),
        .at = *wholeMember(object, "at", true),
        .leftoverRefused = wholeMember(object, "leftover_refused", false).value_or(0),
    };
}

SyncSummary SyncSummary::fromText(std::string_view text)
{
    Json object;
    try {
        object = parseOutsideJson(text);
    } catch (const JsonLimitError &error) {
        throw SyncSummaryError(std::string("damaged sync summary: ") + error.what());
    }
    return fromJson(object);
}

} // namespace kelvora
