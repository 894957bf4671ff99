/*
 * Turns call arguments into the JSON text that OfflineApi posts. The release is one small object
 * handed whole to canonicalString; the upload writes its outer object by hand and runs
 * canonicalString on one entry at a time, keeping the entries in the order given.
 */
#include "api/request_bodies.h"

#include "protocol/canonical_json.h"
#include "protocol/entry.h"

namespace kelvora {

namespace {

constexpr std::string_view kPlatform = "linux";

} // namespace

std::string registerBody(const Registration &registration)
{
    const nlohmann::ordered_json body = {
        { "email", registration.email },     { "password", registration.password },
        { "code", registration.code },       { "device_uuid", registration.deviceUuid },
        { "name", registration.deviceName }, { "platform", kPlatform },
        { "app_version", appVersion },
    };
    // dump() throws a type_error when a field is not valid UTF-8.
    return body.dump();
}

std::string releaseBody(std::string_view lastHash, std::int64_t lastSeq)
{
    return canonicalString({ { "last_hash", lastHash }, { "last_seq", lastSeq } });
}

std::string uploadBody(const std::vector<nlohmann::ordered_json> &entries, bool final, bool syncEnd)
{
    // The members are already in the canonical order: "entries" < "final" < "sync_end".
    std::string body = R"({"entries":[)";
    // Entries a and b with final false and syncEnd true give
    // {"entries":[a,b],"final":false,"sync_end":true}; no entries give an empty list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            body += ',';
        body += canonicalString(entries[i]);
    }
    body += R"(],"final":)";
    body += final ? "true" : "false";
    body += R"(,"sync_end":)";
    body += syncEnd ? "true" : "false";
    body += '}';
    return body;
}

} // namespace kelvora
