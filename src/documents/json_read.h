#pragma once

// Tolerant reading of the documents the web service sends (the package, the content): a
// missing key or a null value gives the empty value, a list is read as its map items only, a
// truth value counts only when it is JSON true. The one hard failure is a value of the wrong
// kind where a map (or, for a few keys, a text) is required.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::json {

// Map items of a list, in order; they point into the document they were read from.
using MapList = std::vector<const nlohmann::ordered_json *>;

// A document of the wrong shape: the value under `key` is not of the kind its reader requires.
class DocumentError : public std::runtime_error
{
public:
    DocumentError(std::string key, std::string_view wanted, const nlohmann::ordered_json &found);

    const std::string &key() const noexcept { return _key; }

private:
    std::string _key;
};

const nlohmann::ordered_json &emptyMap();

// The value under the key; nullptr when `map` is not a map, lacks the key or holds null there.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &map, std::string_view key);

// The value when it is a map, else emptyMap().
const nlohmann::ordered_json &mapOr(const nlohmann::ordered_json *value);
// The text when the value is one, else nullptr.
const std::string *textOf(const nlohmann::ordered_json *value);

// The value when it is a map, else nullptr.
const nlohmann::ordered_json *asMap(const nlohmann::ordered_json *value);
const nlohmann::ordered_json *asMap(const nlohmann::ordered_json &value);

// Where a map is required: missing or null gives emptyMap(), another kind throws DocumentError.
const nlohmann::ordered_json &requiredMap(const nlohmann::ordered_json &map, std::string_view key);
// Where a map or nothing is wanted: missing or null gives nullptr, another kind throws.
const nlohmann::ordered_json *optionalMap(const nlohmann::ordered_json &map, std::string_view key);

// The map items of a list value; anything else gives an empty list.
MapList mapItems(const nlohmann::ordered_json &value);
MapList mapItems(const nlohmann::ordered_json &map, std::string_view key);

// The text under the key, or "" when it is not a text.
std::string text(const nlohmann::ordered_json &map, std::string_view key);
// The text under the key, or nothing when it is missing or null; another kind throws.
std::optional<std::string> optionalText(const nlohmann::ordered_json &map, std::string_view key);
// A text as it is, a number in its decimal form; anything else (nullptr too) gives "".
std::string asText(const nlohmann::ordered_json *value);

bool isTrue(const nlohmann::ordered_json &map, std::string_view key);

// A number written without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> asWholeNumber(const nlohmann::ordered_json *value);
// The whole number under the key, or 0.
std::int64_t wholeNumber(const nlohmann::ordered_json &map, std::string_view key);

// A language map ("et", "en"): the current language's text when it is not empty, else the
// "en" text, else "". A plain text stands for itself.
std::string languageText(const nlohmann::ordered_json &value, std::string_view lang);

// key + "_et" for Estonian, key + "_en" for any other language.
std::string suffixedKey(std::string_view key, std::string_view lang);
// The text under the language's suffixed key; when that is empty, the other language's.
std::string suffixedText(const nlohmann::ordered_json &map, std::string_view key, std::string_view lang);

} // namespace kelvora::json
