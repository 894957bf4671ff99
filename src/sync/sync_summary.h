#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

// A stored summary that is not one: not JSON, too deep, not a map, or a member missing or not
// a whole number.
class SyncSummaryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What a good sync round did, kept in the meta setting "last_sync_summary".
struct SyncSummary
{
    std::int64_t sent = 0;
    std::int64_t checks = 0;
    std::int64_t conflicts = 0;
    std::int64_t at = 0; // epoch seconds of the round's end
    std::int64_t leftoverRefused = 0;

    // "sent", "checks", "conflicts", "at", "leftover_refused", in that order.
    nlohmann::ordered_json toJson() const;
    std::string toText() const;

    // The first four members are required whole numbers; "leftover_refused" is 0 when missing
    // or null. Throws SyncSummaryError otherwise.
    static SyncSummary fromJson(const nlohmann::ordered_json &object);
    // Reads a stored text with the limits of outside documents; throws SyncSummaryError.
    static SyncSummary fromText(std::string_view text);

    bool operator==(const SyncSummary &) const = default;
};

} // namespace kelvora
