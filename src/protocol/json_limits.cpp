/*
 * Screens JSON text before letting nlohmann parse it. A byte scan with two flags and a counter
 * measures the nesting without building a value, so a text that is too deep is refused before the
 * parser sees it. The parser's own range and syntax exceptions leave as JsonLimitError.
 */
#include "protocol/json_limits.h"

#include <string>

namespace kelvora {

std::size_t jsonNestingDepth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash shields just the next byte: in "a\"[" the second quote stays inside the
            // string, so the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest)
                deepest = depth;
            break;
        case ']':
        case '}':
            // An unmatched closer must not wrap the unsigned depth to a huge value: "][" gives 1.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::ordered_json parseOutsideJson(std::string_view text)
{
    // The parser would take a NUL byte for the end of the text and read nothing after it.
    if (text.find('\0') != std::string_view::npos)
        throw JsonLimitError("a NUL byte in the text");
    if (jsonNestingDepth(text) > kMaxJsonDepth)
        throw JsonLimitError("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::out_of_range &) {
        throw JsonLimitError("a number too large for a double");
    } catch (const nlohmann::json::parse_error &error) {
        throw JsonLimitError(std::string("not JSON: ") + error.what());
    }
}

} // namespace kelvora
