#pragma once

// The records read from the JSON answers of the web service. Each parser throws
// WireFormatError when a required member is missing or null or a member has the wrong type;
// the client turns that into UnexpectedStatus.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvora {

class WireFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct DeviceState
{
    std::string uuid;
    std::string status;
    std::int64_t lastSeq = 0;
    std::optional<std::string> lastHash;

    static DeviceState fromJson(const nlohmann::ordered_json &object);
    bool operator==(const DeviceState &) const = default;
};

struct EntryResult
{
    std::string result;
    std::vector<nlohmann::ordered_json> reasons; // each a map

    static EntryResult fromJson(const nlohmann::ordered_json &object);
    bool operator==(const EntryResult &) const = default;
};

struct UploadResult
{
    std::vector<std::string> acked;
    std::map<std::string, EntryResult> results; // by entry uuid
    std::optional<std::int64_t> needFrom;
    std::vector<std::string> conflicts;
    DeviceState device;

    static UploadResult fromJson(const nlohmann::ordered_json &object);
    bool operator==(const UploadResult &) const = default;
};

struct RegisterResult
{
    std::string token;
    std::int64_t expiresAt = 0;

    static RegisterResult fromJson(const nlohmann::ordered_json &object);
    bool operator==(const RegisterResult &) const = default;
};

// The DeviceState under "device" of an answer object.
DeviceState deviceStateOf(const nlohmann::ordered_json &answer);

} // namespace kelvora
