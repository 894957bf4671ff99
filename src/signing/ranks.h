#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

// The ranks offered to an officer who registers on the device, in the order shown.
inline constexpr std::array<std::string_view, 14> officerRanks = {
    "2nd Officer",       "3rd Officer",
    "4th Officer",       "Officer of the Watch (deck)",
    "AB (Able Seaman)",  "2nd Engineer",
    "3rd Engineer",      "4th Engineer",
    "Junior Engineer",   "Electro-Technical Officer (ETO)",
    "Engineer on watch", "Master",
    "Chief Officer",     "Chief Engineer",
};

namespace ranks {

// "Deck" or "Engine" for a rank of officerRanks, compared exactly; nothing for any other text.
std::optional<std::string> departmentOf(std::string_view rank);

} // namespace ranks

} // namespace kelvora
