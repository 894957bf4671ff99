/*
 * Picks one row in a single forward pass, holding the best so far and letting rowBeats() decide
 * each replacement.
 */
#include "documents/best_row.h"

namespace kelvora {

bool rowBeats(const nlohmann::ordered_json &candidate, const nlohmann::ordered_json &kept, std::string_view status)
{
    const bool candidateCounts = json::text(candidate, "status") == status;
    const bool keptCounts = json::text(kept, "status") == status;
    if (candidateCounts != keptCounts)
        return candidateCounts;
    if (candidateCounts)
        return false;
    // A missing day reads as empty text and so never wins. The order is that of text: "9" counts
    // as later than "10".
    return json::text(candidate, "day") > json::text(kept, "day");
}

const nlohmann::ordered_json *bestRow(const json::MapList &rows, std::string_view status)
{
    const nlohmann::ordered_json *best = nullptr;
    for (const nlohmann::ordered_json *row : rows) {
        if (!best || rowBeats(*row, *best, status))
            best = row;
    }
    return best;
}

} // namespace kelvora
