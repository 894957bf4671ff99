/*
 * Reads fields from JSON whose shape is not certain. The keyed readers go through member(), which
 * turns a missing key, a null and a parent that is not a map into one null pointer. Tolerant
 * readers such as text() and isTrue() give an empty or false result for a value of the wrong kind,
 * while optionalMap(), requiredMap() and optionalText() throw DocumentError. Returned pointers
 * lead into the document, so it must outlive them.
 */
#include "documents/json_read.h"

#include "protocol/text.h"

namespace kelvora::json {

using Json = nlohmann::ordered_json;

namespace {

std::string kindOf(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return "a map";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "a truth value";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "null";
    }
}

} // namespace

// With an array under "tasks" where a map is wanted, the message is: "tasks" is a list where a map
// is required. The base class is built first, so the key is moved only after the message has used
// it.
DocumentError::DocumentError(std::string key, std::string_view wanted, const Json &found)
    : std::runtime_error("\"" + key + "\" is " + kindOf(found) + " where " + std::string(wanted) + " is required")
    , _key(std::move(key))
{ }

const Json &emptyMap()
{
    // A single static object, so references to it stay valid after the caller's document is gone.
    static const Json empty = Json::object();
    return empty;
}

const Json *member(const Json &map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    // ordered_json keeps its keys in insertion order, so this lookup walks them one by one.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json *asMap(const Json *value)
{
    return value && value->is_object() ? value : nullptr;
}

const Json *asMap(const Json &value)
{
    return asMap(&value);
}

const Json &mapOr(const Json *value)
{
    // A value of the wrong kind gives the empty map here, where requiredMap() throws.
    const Json *map = asMap(value);
    return map ? *map : emptyMap();
}

const std::string *textOf(const Json *value)
{
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

const Json *optionalMap(const Json &map, std::string_view key)
{
    const Json *value = member(map, key);
    // A null has already become absence in member(), so {"a": null} gives nullptr while {"a": 3}
    // throws.
    if (value && !value->is_object())
        throw DocumentError(std::string(key), "a map", *value);
    return value;
}

const Json &requiredMap(const Json &map, std::string_view key)
{
    // A missing map is no error: it reads as empty, and only a value of another kind throws.
    const Json *value = optionalMap(map, key);
    return value ? *value : emptyMap();
}

MapList mapItems(const Json &value)
{
    MapList items;
    if (!value.is_array())
        return items;
    for (const Json &item : value) {
        // Other kinds are dropped, so positions can shift: [{}, 3, {}] gives two items, the second
        // from index 2.
        if (item.is_object())
            items.push_back(&item);
    }
    return items;
}

MapList mapItems(const Json &map, std::string_view key)
{
    const Json *value = member(map, key);
    return value ? mapItems(*value) : MapList {};
}

std::string text(const Json &map, std::string_view key)
{
    const Json *value = member(map, key);
    // Missing, of the wrong kind and empty all look the same to the caller; optionalText() keeps
    // them apart.
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> optionalText(const Json &map, std::string_view key)
{
    const Json *value = member(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw DocumentError(std::string(key), "a text", *value);
    return value->get<std::string>();
}

std::string asText(const Json *value)
{
    if (!value)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    // A number gives its JSON spelling, so 12 becomes "12"; truth values, lists and maps give an
    // empty text.
    if (value->is_number())
        return value->dump();
    return {};
}

bool isTrue(const Json &map, std::string_view key)
{
    const Json *value = member(map, key);
    // The kind is tested first because get<bool>() throws on anything but a boolean; 1 and "true"
    // are therefore false.
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::int64_t> asWholeNumber(const Json *value)
{
    return value ? wholeNumberOf(*value) : std::nullopt;
}

std::int64_t wholeNumber(const Json &map, std::string_view key)
{
    // An absent number and a stored 0 both give 0; asWholeNumber() tells them apart.
    return asWholeNumber(member(map, key)).value_or(0);
}

std::string languageText(const Json &value, std::string_view lang)
{
    // A plain string serves every language. Otherwise the texts are looked up by language, with
    // English in place of a missing or empty one: {"en": "Ship"} asked for "et" gives "Ship".
    if (value.is_string())
        return value.get<std::string>();
    std::string own = text(value, lang);
    return own.empty() ? text(value, "en") : own;
}

std::string suffixedKey(std::string_view key, std::string_view lang)
{
    // Any language but "et" takes the English key, so "title" with "de" becomes "title_en".
    return std::string(key) + (lang == "et" ? "_et" : "_en");
}

std::string suffixedText(const Json &map, std::string_view key, std::string_view lang)
{
    std::string own = text(map, suffixedKey(key, lang));
    // The other language stands in for an empty text: "title" with "et" tries "title_et", then
    // "title_en".
    return own.empty() ? text(map, suffixedKey(key, lang == "et" ? "en" : "et")) : own;
}

} // namespace kelvora::json
