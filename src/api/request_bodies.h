#pragma once

// The JSON bodies the client sends. The entry upload and the release are canonical text, so
// the web service can hash what it receives; the registration is ordinary JSON.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

struct Registration
{
    std::string email;
    std::string password;
    std::string code; // "" when the user gave none
    std::string deviceUuid;
    std::string deviceName;
};

// "email", "password", "code", "device_uuid", "name", "platform", "app_version", in that order.
std::string registerBody(const Registration &registration);

// The canonical text of {"last_hash": lastHash, "last_seq": lastSeq}.
std::string releaseBody(std::string_view lastHash, std::int64_t lastSeq);

// The canonical text of {"entries": entries, "final": final, "sync_end": syncEnd}, written
// without copying the entries. Throws CanonicalError for an entry the canonical writer refuses.
std::string uploadBody(const std::vector<nlohmann::ordered_json> &entries, bool final, bool syncEnd);

} // namespace kelvora
