/*
 * Assembles log entries for tests: the setters collect a draft and the server's marks, and build()
 * turns them into a stored row with a real hash. logOf() builds a list in order and hands each
 * hash to the next entry, so the result is a valid chain.
 */
#include "support/entry_builder.h"

#include "protocol/entry.h"

#include <cstdio>
#include <utility>

namespace kelvora::test {

namespace {

const std::string device = "6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b";

// Pads the id to twelve digits, so row 7 gets 00000000-0000-4000-8000-000000000007 in each run.
// The 36 characters and the terminator fit the buffer.
std::string uuidOf(std::int64_t id)
{
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012lld", static_cast<long long>(id));
    return uuid;
}

} // namespace

EntryBuilder::EntryBuilder(std::string kind, Json payload)
    : _draft { .kind = std::move(kind), .payload = std::move(payload), .bookVersion = "5" }
{ }

EntryBuilder &EntryBuilder::voyage(std::string uuid)
{
    _draft.voyage = std::move(uuid);
    return *this;
}

EntryBuilder &EntryBuilder::day(std::string day)
{
    _draft.day = std::move(day);
    return *this;
}

EntryBuilder &EntryBuilder::signer(Json signer)
{
    _draft.signer = std::move(signer);
    return *this;
}

EntryBuilder &EntryBuilder::signedByOfficer(std::string officerUuid)
{
    return signer({ { "officer", std::move(officerUuid) }, { "method", "offline_pin" } });
}

EntryBuilder &EntryBuilder::signedByUser(std::int64_t userId)
{
    return signer({ { "user", userId }, { "method", "offline_pin" } });
}

EntryBuilder &EntryBuilder::acknowledged(bool acked)
{
    _acked = acked;
    return *this;
}

EntryBuilder &EntryBuilder::conflict(bool conflict)
{
    _conflict = conflict;
    return *this;
}

// A result implies an acknowledgement, so the mark is set here as well; a later
// acknowledged(false) would clear the mark but keep the result.
EntryBuilder &EntryBuilder::result(std::string result)
{
    _acked = true;
    _result = std::move(result);
    return *this;
}

EntryBuilder &EntryBuilder::reasons(std::vector<Json> reasons)
{
    _reasons = std::move(reasons);
    return *this;
}

// Leaves the builder unchanged, so one builder can yield several rows. Time follows the id: row 1
// is stamped 1714550401.
StoredEntry EntryBuilder::build(std::int64_t id, const std::string &prevHash) const
{
    Json json = buildEntry({
        .device = device,
        .deviceTime = 1714550400 + id,
        .draft = _draft,
        .prevHash = prevHash,
        .seq = id,
        .uuid = uuidOf(id),
    });
    // Taken out before json is moved into the returned entry.
    std::string hash = json.at("hash").get<std::string>();
    return {
        .id = id,
        .deviceUuid = device,
        .seq = id,
        .uuid = uuidOf(id),
        .kind = _draft.kind,
        .json = std::move(json),
        .hash = std::move(hash),
        .acked = _acked,
        .conflict = _conflict,
        .result = _result,
        .reasons = _reasons,
    };
}

EntryBuilder entry(std::string kind, nlohmann::ordered_json payload)
{
    return EntryBuilder(std::move(kind), std::move(payload));
}

std::vector<StoredEntry> logOf(const std::vector<EntryBuilder> &entries)
{
    std::vector<StoredEntry> log;
    // The first entry chains onto the genesis hash. The id is the log's size before the push plus
    // one, so ids run 1, 2, 3.
    std::string previous = genesisHash();
    for (const EntryBuilder &builder : entries) {
        log.push_back(builder.build(std::int64_t(log.size()) + 1, previous));
        previous = log.back().hash;
    }
    return log;
}

} // namespace kelvora::test
