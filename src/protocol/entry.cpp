/*
 * Builds the hash-chained entries of a device and checks the shape of entries. buildEntry fills in
 * twelve keys and sets the thirteenth to what entryHash makes of the previous hash and the
 * canonical text. entryShapeErrors collects problems instead of stopping at the first, except that
 * missing keys end it early. It tests form only: neither the hash nor the link to the previous
 * entry is recomputed.
 */
#include "protocol/entry.h"

#include "protocol/canonical_json.h"
#include "protocol/digest.h"
#include "protocol/json_limits.h"
#include "protocol/text.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 13> kEntryKeys = {
    "uuid",        "device",       "seq",         "prev_hash", "kind",    "voyage", "ship_date",
    "device_time", "book_version", "app_version", "signer",    "payload", "hash",
};

// The web service keeps integers within what a double holds exactly.
constexpr std::int64_t kLargestSafeInteger = (std::int64_t(1) << 53) - 1;

constexpr std::size_t kMaxTextUnits = 100;

std::string joined(const std::vector<std::string> &problems)
{
    std::string text;
    for (std::size_t i = 0; i < problems.size(); ++i)
        text += (i == 0 ? "" : ", ") + problems[i];
    return text;
}

// The pointer looks into value and is good only as long as value lives unchanged; null means it is
// not a text.
const std::string *textOf(const Json &value)
{
    return value.is_string() ? &value.get_ref<const std::string &>() : nullptr;
}

// Whether lists and maps nest deeper than `limit`, found without recursion: the checks below
// recurse, and may only walk a value of bounded depth.
bool nestedDeeperThan(const Json &value, std::size_t limit)
{
    std::vector<std::pair<const Json *, std::size_t>> pending { { &value, 0 } };
    while (!pending.empty()) {
        // A copy, since pop_back ends the element's life. depth counts the lists and maps around
        // the node.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        // With a limit of 1, {"a":[]} is too deep: the map makes 1, the list inside it 2. An empty
        // list counts, as it does in the canonical writer.
        if (depth + 1 > limit)
            return true;
        for (const Json &child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// True when the value test holds for the node or anything below it, or the key test for any
// key below it.
template<typename ValueTest, typename KeyTest>
bool _any(const Json &node, const ValueTest &valueTest, const KeyTest &keyTest)
{
    if (valueTest(node))
        return true;
    if (node.is_object()) {
        for (const auto &[key, value] : node.get_ref<const Json::object_t &>()) {
            if (keyTest(key) || _any(value, valueTest, keyTest))
                return true;
        }
    } else if (node.is_array()) {
        for (const Json &item : node.get_ref<const Json::array_t &>()) {
            if (_any(item, valueTest, keyTest))
                return true;
        }
    }
    return false;
}

// Length is in UTF-16 units, not bytes: 100 letters é fit although they take 200 bytes.
bool isShortText(const Json &value, std::size_t minUnits)
{
    const std::string *text = textOf(value);
    if (!text)
        return false;
    const std::size_t units = utf16Length(*text);
    return units >= minUnits && units <= kMaxTextUnits;
}

// Null passes, for an unsigned entry. Otherwise exactly one of officer (a non-empty text) and user
// (a whole number) must be there; both or neither fails, and either goes with either method.
bool isSigner(const Json &signer)
{
    if (signer.is_null())
        return true;
    if (!signer.is_object())
        return false;
    const auto method = signer.find("method");
    if (method == signer.end() || (*method != "offline_pin" && *method != "offline_qr"))
        return false;
    const bool hasOfficer = signer.contains("officer");
    const bool hasUser = signer.contains("user");
    if (hasOfficer && !hasUser) {
        const std::string *officer = textOf(signer.at("officer"));
        return officer && !officer->empty();
    }
    if (hasUser && !hasOfficer)
        return wholeNumberOf(signer.at("user")).has_value();
    return false;
}

} // namespace

EntryShapeError::EntryShapeError(std::vector<std::string> problems)
    : std::runtime_error("EntryShapeError: " + joined(problems))
    , _problems(std::move(problems))
{ }

const std::string &genesisHash()
{
    static const std::string hash(64, '0');
    return hash;
}

nlohmann::ordered_json buildEntry(EntryInputs inputs)
{
    // An absent text becomes null rather than a missing key, since the shape check wants every key
    // present.
    const auto orNull = [](std::optional<std::string> &text) { return text ? Json(std::move(*text)) : Json(nullptr); };
    EntryDraft &draft = inputs.draft;
    Json entry = Json::object();
    entry["uuid"] = std::move(inputs.uuid);
    entry["device"] = std::move(inputs.device);
    entry["seq"] = inputs.seq;
    // Copied, not moved: entryHash reads it again below.
    entry["prev_hash"] = inputs.prevHash;
    entry["kind"] = std::move(draft.kind);
    entry["voyage"] = orNull(draft.voyage);
    entry["ship_date"] = orNull(draft.day);
    entry["device_time"] = inputs.deviceTime;
    entry["book_version"] = std::move(draft.bookVersion);
    entry["app_version"] = appVersion;
    entry["signer"] = std::move(draft.signer);
    entry["payload"] = std::move(draft.payload);
    // By now the other twelve keys have their final values; changing one afterwards would make the
    // hash stale.
    entry["hash"] = entryHash(inputs.prevHash, entry);
    return entry;
}

std::string entryHash(std::string_view prevHash, const nlohmann::ordered_json &entry)
{
    // The canonical text is a temporary that lives until sha256Hex returns, long enough for the
    // view of it.
    return sha256Hex({ prevHash, "\n", canonicalStringWithout(entry, "hash") });
}

std::vector<std::string> entryShapeErrors(const nlohmann::ordered_json &entry)
{
    std::vector<std::string> problems;
    for (const std::string_view key : kEntryKeys) {
        // contains is false for anything but a map, so a list or a number reports all thirteen
        // keys and goes no further.
        if (!entry.contains(key))
            problems.push_back("missing " + std::string(key));
    }
    // The checks below use at(), which throws on a missing key.
    if (!problems.empty())
        return problems;

    // The three walks below are skipped for an entry that is too deep; the later checks look at
    // fixed levels and still run.
    const bool tooDeep = nestedDeeperThan(entry, kMaxJsonDepth);
    if (tooDeep)
        problems.push_back("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // noKey and noValue never match, for walks that test only values or only keys.
    const auto noKey = [](const std::string &) { return false; };
    const auto noValue = [](const Json &) { return false; };
    const auto hasNul = [](const std::string &text) { return text.find('\0') != std::string::npos; };
    if (!tooDeep && _any(entry, [](const Json &value) { return value.is_number_float(); }, noKey))
        problems.emplace_back("floating-point number");
    if (!tooDeep
        && _any(
            entry, [&](const Json &value) { return value.is_string() && hasNul(value.get_ref<const std::string &>()); },
            hasNul))
        problems.emplace_back("NUL character");
    if (!tooDeep && _any(entry, noValue, [](const std::string &key) { return !isAscii(key); }))
        problems.emplace_back("non-ASCII key");

    for (const char *key : { "uuid", "device", "kind", "book_version", "app_version" }) {
        if (!isShortText(entry.at(key), 1))
            problems.push_back("bad " + std::string(key));
    }

    const auto seq = wholeNumberOf(entry.at("seq"));
    // From 1 to 9007199254740991; a wrong type and a value out of range give the same problem.
    // device_time below may also be zero or negative.
    if (!seq || *seq < 1 || *seq > kLargestSafeInteger)
        problems.emplace_back("bad seq");
    const auto deviceTime = wholeNumberOf(entry.at("device_time"));
    if (!deviceTime || *deviceTime < -kLargestSafeInteger || *deviceTime > kLargestSafeInteger)
        problems.emplace_back("bad device_time");

    for (const char *key : { "prev_hash", "hash" }) {
        const std::string *hash = textOf(entry.at(key));
        // The 64 zeros of genesisHash pass, so a device's first entry needs no special case.
        if (!hash || !isLowerHex(*hash, 64))
            problems.push_back("bad " + std::string(key));
    }

    const Json &voyage = entry.at("voyage");
    // A minimum of 0 lets the empty text through here, unlike the five texts above.
    if (!voyage.is_null() && !isShortText(voyage, 0))
        problems.emplace_back("bad voyage");
    const Json &shipDate = entry.at("ship_date");
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!shipDate.is_null() && !(shipDate.is_string() && isDayShape(shipDate.get_ref<const std::string &>())))
        problems.emplace_back("bad ship_date");
    if (!entry.at("payload").is_object())
        problems.emplace_back("bad payload");
    if (!isSigner(entry.at("signer")))
        problems.emplace_back("bad signer");
    return problems;
}

} // namespace kelvora
