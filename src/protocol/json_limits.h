#pragma once

// Documents from outside (the package, the content, API answers, stored summaries) are read
// with these. nlohmann parses without recursion, but copying, comparing and writing a value
// recurse, so a document nested a few hundred thousand levels deep would end the process on
// the first copy. No document of the web service comes near this limit.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace kelvora {

inline constexpr std::size_t kMaxJsonDepth = 512;

// A text that is not JSON (a NUL byte anywhere included), is nested deeper than kMaxJsonDepth, or holds a number that no
// double can hold (1e400). Readers turn it into their own format error.
class JsonLimitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of lists and maps in a JSON text; brackets inside strings do not count.
// Linear and without recursion; on malformed text the answer is only an upper bound.
std::size_t jsonNestingDepth(std::string_view text);

// Parses a document from outside, refusing it with JsonLimitError when it breaks a limit above.
nlohmann::ordered_json parseOutsideJson(std::string_view text);

} // namespace kelvora
