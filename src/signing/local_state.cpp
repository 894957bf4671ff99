/*
 * Reduces an entry's acknowledgement, conflict flag and result to one display word and one
 * yes-or-no answer.
 */
#include "signing/local_state.h"

namespace kelvora {

std::string_view localState(const StoredEntry &entry)
{
    // Conflict is tested before the result, so a conflicting entry shows "waiting" even when its
    // result is "check".
    if (!entry.acked || entry.conflict)
        return "waiting";
    if (entry.result == "check")
        return "check";
    if (entry.result == "pending")
        return "pending";
    return "sent";
}

bool answered(const StoredEntry &entry)
{
    return entry.acked && entry.result != "pending";
}

} // namespace kelvora
