#pragma once

// How the record-book views read a local signature entry against the package: its payload,
// signer and day, whether the package already reflects it, and the signer's name. The book
// state and the chapter views read entries the same way; this is the one place that says how.

#include "store/entry_log.h"
#include "documents/json_read.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::signature_rules {

using Json = nlohmann::ordered_json;
using UserNames = std::map<std::int64_t, std::string>;
using OfficerNames = std::map<std::string, std::string, std::less<>>;

const Json &payloadOf(const StoredEntry &entry);
const Json &signerOf(const StoredEntry &entry);
// The entry's "ship_date" as text, "" when it has none.
std::string dayOf(const StoredEntry &entry);
// A package row's "day" as text, "" when it has none.
std::string rowDay(const Json &row);
// The text under the key, else none, whatever other kind the value has.
std::optional<std::string> textOrNone(const Json &map, std::string_view key);

// The package reflects an entry of `day` once a row of that day or later carries the status
// that counts, or any status once the server has acknowledged the entry.
bool covered(const std::string &day, bool acked, const json::MapList &rows, std::string_view status);

// Adds the names of a package voyage's officers; the first name seen for an id stays.
void addVoyageOfficers(const Json &voyage, UserNames &users, OfficerNames &officers);
// Adds the name of an "officer.register" entry; a later registration replaces an earlier one.
void addRegisteredOfficer(const StoredEntry &registration, OfficerNames &registered);

// A server user's name from the package alone; an officer's from the package, else from the
// registrations on this device.
std::optional<std::string> signerName(const StoredEntry &entry, const UserNames &users, const OfficerNames &officers,
                                      const OfficerNames &registered);

} // namespace kelvora::signature_rules
