/*
 * Turns text into pieces of a URL path: the refusals in pathSegment come first, then uriComponent
 * encodes byte by byte with no failure case of its own, so an empty text gives an empty result
 * there.
 */
#include "api/uri_component.h"

#include "api/api_error.h"

namespace kelvora {

namespace {

bool keptAsIs(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string uriComponent(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Without the unsigned cast a byte above 0x7F could be negative and the shift below would
        // index outside kHex. "é" is the bytes C3 A9 and becomes %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string pathSegment(std::string_view text)
{
    if (text.empty() || text == "." || text == "..")
        throw BadRequest("\"" + std::string(text) + "\" cannot be a segment of a path");
    return uriComponent(text);
}

} // namespace kelvora
