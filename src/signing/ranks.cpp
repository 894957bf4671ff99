/*
 * Maps a listed officer rank to its department by exact text search in two fixed lists.
 */
#include "signing/ranks.h"

#include <algorithm>

namespace kelvora::ranks {

namespace {

// Spellings must match officerRanks exactly, because a listed rank that is not found here is
// reported as "Engine".
constexpr std::array<std::string_view, 7> kDeckRanks = {
    "2nd Officer",      "3rd Officer", "4th Officer",   "Officer of the Watch (deck)",
    "AB (Able Seaman)", "Master",      "Chief Officer",
};

bool holds(const auto &list, std::string_view rank)
{
    return std::find(list.begin(), list.end(), rank) != list.end();
}

} // namespace

std::optional<std::string> departmentOf(std::string_view rank)
{
    // Unknown ranks must leave here, since the last line calls everything outside the deck list
    // "Engine".
    if (!holds(officerRanks, rank))
        return std::nullopt;
    return holds(kDeckRanks, rank) ? "Deck" : "Engine";
}

} // namespace kelvora::ranks
