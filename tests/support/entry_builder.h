#pragma once

// Stored entries for the rule tests, as EntryLog::all gives them back: a chained entry map
// around the payload, with the server's marks. Say only what the case is about:
//   test::logOf({ test::entry("task.sign", payload).day("2024-05-01").acknowledged() })

#include "store/entry_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

class EntryBuilder
{
public:
    using Json = nlohmann::ordered_json;

    EntryBuilder(std::string kind, Json payload);

    EntryBuilder &voyage(std::string uuid);
    EntryBuilder &day(std::string day);
    EntryBuilder &signer(Json signer);
    // The officer form of the signer map, method "offline_pin".
    EntryBuilder &signedByOfficer(std::string officerUuid);
    // The server user form of the signer map, method "offline_pin".
    EntryBuilder &signedByUser(std::int64_t userId);
    EntryBuilder &acknowledged(bool acked = true);
    EntryBuilder &conflict(bool conflict = true);
    // Acknowledged with this result.
    EntryBuilder &result(std::string result);
    EntryBuilder &reasons(std::vector<Json> reasons);

    // The entry as row `id` of this device's chain, after `prevHash`.
    StoredEntry build(std::int64_t id, const std::string &prevHash) const;

private:
    EntryDraft _draft;
    bool _acked = false;
    bool _conflict = false;
    std::optional<std::string> _result;
    std::vector<Json> _reasons;
};

EntryBuilder entry(std::string kind, nlohmann::ordered_json payload = nlohmann::ordered_json::object());

// The entries in log order: ids and seqs from 1, each chained onto the one before.
std::vector<StoredEntry> logOf(const std::vector<EntryBuilder> &entries);

} // namespace kelvora::test
