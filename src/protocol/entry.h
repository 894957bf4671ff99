#pragma once

// Every action of the record book becomes one entry of thirteen keys, chained per device:
// "prev_hash" is the "hash" of the device's entry before it, and "hash" is the SHA-256 of
// that previous hash, a line feed and the canonical text of the entry without "hash".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

inline constexpr std::string_view appVersion = KELVORA_VERSION;

struct EntryDraft
{
    std::string kind = {};
    std::optional<std::string> voyage = std::nullopt;
    std::optional<std::string> day = std::nullopt;
    // Null for an entry no officer signs.
    nlohmann::ordered_json signer = nullptr;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    std::string bookVersion = {};

    bool operator==(const EntryDraft &) const = default;
};

struct EntryInputs
{
    std::string device = {};
    std::int64_t deviceTime = 0;
    EntryDraft draft = {};
    std::string prevHash = {};
    std::int64_t seq = 0;
    std::string uuid = {};
};

class EntryShapeError : public std::runtime_error
{
public:
    explicit EntryShapeError(std::vector<std::string> problems);

    const std::vector<std::string> &problems() const noexcept { return _problems; }

private:
    std::vector<std::string> _problems;
};

// The prev_hash of a device's first entry: 64 zeros.
const std::string &genesisHash();

// The entry with its keys in their order and its hash. Throws CanonicalError when the draft
// holds what the canonical text refuses.
nlohmann::ordered_json buildEntry(EntryInputs inputs);

// 64 lower-case hexadecimal digits. Any "hash" member of the entry is left out of the input.
std::string entryHash(std::string_view prevHash, const nlohmann::ordered_json &entry);

// The problems of the entry in the order they are checked; empty when it is well-formed.
std::vector<std::string> entryShapeErrors(const nlohmann::ordered_json &entry);

} // namespace kelvora
