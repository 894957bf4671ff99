/*
 * Reads entries and package rows through the tolerant JSON helpers, so that a missing part becomes
 * an empty map, empty text or no value. Names are resolved in two stages: the add functions first
 * fill the lookup maps from voyages and registrations, then signerName searches them. The caller
 * owns those maps and must fill them before asking for names.
 */
#include "signing/signature_rules.h"

#include <algorithm>

namespace kelvora::signature_rules {

const Json &payloadOf(const StoredEntry &entry)
{
    return json::mapOr(json::member(entry.json, "payload"));
}

const Json &signerOf(const StoredEntry &entry)
{
    return json::mapOr(json::member(entry.json, "signer"));
}

std::string dayOf(const StoredEntry &entry)
{
    return json::asText(json::member(entry.json, "ship_date"));
}

std::string rowDay(const Json &row)
{
    return json::asText(json::member(row, "day"));
}

std::optional<std::string> textOrNone(const Json &map, std::string_view key)
{
    const std::string *text = json::textOf(json::member(map, key));
    return text ? std::optional(*text) : std::nullopt;
}

// Days are compared as text, which matches calendar order for "YYYY-MM-DD". For an unacknowledged
// entry of 2024-03-05, a row of 2024-03-07 covers it only with the given status; after
// acknowledgement any status will do. No rows means not covered.
bool covered(const std::string &day, bool acked, const json::MapList &rows, std::string_view status)
{
    return std::any_of(rows.begin(), rows.end(), [&](const Json *row) {
        return rowDay(*row) >= day && (acked || json::text(*row, "status") == status);
    });
}

void addVoyageOfficers(const Json &voyage, UserNames &users, OfficerNames &officers)
{
    for (const Json *officer : json::mapItems(voyage, "officers")) {
        const std::string *name = json::textOf(json::member(*officer, "name"));
        if (!name)
            continue;
        // An officer may carry both ids and is then entered in both maps, since a signer can be
        // given by either. Officers without a text name were skipped above, so they cannot take
        // the place of a later named row.
        if (const std::optional<std::int64_t> user = json::asWholeNumber(json::member(*officer, "user_id")))
            users.try_emplace(*user, *name);
        if (const std::string *id = json::textOf(json::member(*officer, "officer_uuid")))
            officers.try_emplace(*id, *name);
    }
}

void addRegisteredOfficer(const StoredEntry &registration, OfficerNames &registered)
{
    const Json &payload = payloadOf(registration);
    const std::string *id = json::textOf(json::member(payload, "officer_uuid"));
    const std::string *name = json::textOf(json::member(payload, "name"));
    // Both parts are required; an incomplete registration leaves an earlier name untouched.
    if (id && name)
        registered.insert_or_assign(*id, *name);
}

std::optional<std::string> signerName(const StoredEntry &entry, const UserNames &users, const OfficerNames &officers,
                                      const OfficerNames &registered)
{
    const Json &signer = signerOf(entry);
    // A whole-number "user" settles the matter alone: if the package does not name that user, the
    // result is none, and "officer" is not tried.
    if (const std::optional<std::int64_t> user = json::asWholeNumber(json::member(signer, "user"))) {
        const auto name = users.find(*user);
        return name == users.end() ? std::nullopt : std::optional(name->second);
    }
    const std::string *officer = json::textOf(json::member(signer, "officer"));
    if (!officer)
        return std::nullopt;
    // The package is searched before the device's registrations, so its name wins when both know
    // the officer.
    if (const auto name = officers.find(*officer); name != officers.end())
        return name->second;
    if (const auto name = registered.find(*officer); name != registered.end())
        return name->second;
    return std::nullopt;
}

} // namespace kelvora::signature_rules
