#pragma once

// The one deterministic JSON text of the record book: the device and the web service hash,
// store and send entries in this form. No blanks; map keys sorted by UTF-16 code unit (keys
// are ASCII, so by byte); only the controls are escaped; integers only, never floats.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

class CanonicalError : public std::runtime_error
{
public:
    explicit CanonicalError(std::string message);

    const std::string &message() const noexcept { return _message; }

private:
    std::string _message;
};

// Throws CanonicalError for a floating-point number, a non-ASCII key, a text that is not
// valid UTF-8 (an encoded surrogate is "lone surrogate"), a whole number outside the signed
// 64-bit range, a binary value, or lists and maps nested deeper than kMaxJsonDepth; the first
// problem in writing order decides the message.
std::string canonicalString(const nlohmann::ordered_json &value);

// The text as if the map had no member `leftOut`, without copying the map: the entry hash
// leaves out "hash".
std::string canonicalStringWithout(const nlohmann::ordered_json &map, std::string_view leftOut);

// The UTF-8 bytes of the canonical text. Texts are held as UTF-8, so these are the same bytes.
inline std::string canonical(const nlohmann::ordered_json &value)
{
    return canonicalString(value);
}

} // namespace kelvora
