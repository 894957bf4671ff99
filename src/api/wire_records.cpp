/*
 * Builds typed records from parsed JSON, stopping with WireFormatError at the first member that
 * does not fit, so a caller gets a complete record or none. The helpers look a member up through
 * json::member, check its type and report the key through wrong. The device state is nested in
 * both the upload and the registration answer, and both go through deviceStateOf for it.
 */
#include "api/wire_records.h"

#include "documents/json_read.h"

#include <string_view>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Being noreturn, it lets callers dereference their pointer or optional right after the check
// without an else branch.
[[noreturn]] void wrong(std::string_view key, std::string_view wanted)
{
    throw WireFormatError("\"" + std::string(key) + "\" is not " + std::string(wanted));
}

const Json &requiredObject(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (!value || !value->is_object())
        wrong(key, "a map");
    return *value;
}

std::string requiredText(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (!value || !value->is_string())
        wrong(key, "a text");
    return value->get<std::string>();
}

std::optional<std::string> optionalText(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrong(key, "a text");
    return value->get<std::string>();
}

std::optional<std::int64_t> optionalWhole(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (!value)
        return std::nullopt;
    const std::optional<std::int64_t> number = json::asWholeNumber(value);
    if (!number)
        wrong(key, "a whole number");
    return number;
}

// A member of the wrong type already throws inside optionalWhole; the check here catches the one
// that is absent.
std::int64_t requiredWhole(const Json &map, std::string_view key)
{
    const std::optional<std::int64_t> number = optionalWhole(map, key);
    if (!number)
        wrong(key, "a whole number");
    return *number;
}

const Json *optionalList(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    if (value && !value->is_array())
        wrong(key, "a list");
    return value;
}

// An absent list and an empty one give the same empty result, while a single item that is not a
// text rejects the whole list.
std::vector<std::string> textList(const Json &map, std::string_view key)
{
    std::vector<std::string> texts;
    if (const Json *list = optionalList(map, key)) {
        texts.reserve(list->size());
        for (const Json &item : *list) {
            if (!item.is_string())
                wrong(key, "a list of texts");
            texts.push_back(item.get<std::string>());
        }
    }
    return texts;
}

} // namespace

DeviceState DeviceState::fromJson(const Json &object)
{
    if (!object.is_object())
        throw WireFormatError("a device is not a map");
    // An absent last_seq reads as 0, but an absent last_hash stays nullopt, so it can be told
    // apart from an empty text.
    return {
        .uuid = requiredText(object, "uuid"),
        .status = requiredText(object, "status"),
        .lastSeq = optionalWhole(object, "last_seq").value_or(0),
        .lastHash = optionalText(object, "last_hash"),
    };
}

EntryResult EntryResult::fromJson(const Json &object)
{
    if (!object.is_object())
        throw WireFormatError("an entry result is not a map");
    EntryResult result { .result = requiredText(object, "result"), .reasons = {} };
    if (const Json *reasons = optionalList(object, "reasons")) {
        result.reasons.reserve(reasons->size());
        // Just the outer shape of a reason is checked; its members are kept as raw JSON for
        // whoever reads them.
        for (const Json &reason : *reasons) {
            if (!reason.is_object())
                wrong("reasons", "a list of maps");
            result.reasons.push_back(reason);
        }
    }
    return result;
}

UploadResult UploadResult::fromJson(const Json &object)
{
    UploadResult upload;
    upload.acked = textList(object, "acked");
    if (const Json *results = json::member(object, "results")) {
        if (!results->is_object())
            wrong("results", "a map");
        // One malformed verdict throws out of the loop and discards the whole upload result, the
        // acknowledged entries included.
        for (const auto &[uuid, verdict] : results->items())
            upload.results.emplace(uuid, EntryResult::fromJson(verdict));
    }
    upload.needFrom = optionalWhole(object, "need_from");
    upload.conflicts = textList(object, "conflicts");
    // Unlike the members above, the device is required: an answer without it is rejected even if
    // the rest was read.
    upload.device = deviceStateOf(object);
    return upload;
}

RegisterResult RegisterResult::fromJson(const Json &object)
{
    RegisterResult result { .token = requiredText(object, "token"), .expiresAt = requiredWhole(object, "expires_at") };
    // Parsed for its checks alone: an answer without a valid device throws here, although the
    // record keeps nothing of it.
    deviceStateOf(object);
    return result;
}

DeviceState deviceStateOf(const Json &answer)
{
    return DeviceState::fromJson(requiredObject(answer, "device"));
}

} // namespace kelvora
