#pragma once

// What the user sees of an entry, by the server's word on it. Every view of a local signature
// (tasks, familiarisation, muster, chapter rows, voyages) reads these.

#include "store/entry_log.h"

#include <string_view>

namespace kelvora {

// "waiting" until the server acknowledges the entry, and while it is in conflict; then "check"
// or "pending" for those results, else "sent".
std::string_view localState(const StoredEntry &entry);

// Acknowledged with a result other than "pending": the server has spoken, and the package is
// the one to show what it made of the entry. The views lay only unanswered entries over it.
bool answered(const StoredEntry &entry);

} // namespace kelvora
