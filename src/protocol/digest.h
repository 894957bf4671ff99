#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvora {

// The lower-case hexadecimal SHA-256 of the parts, hashed one after the other.
std::string sha256Hex(std::initializer_list<std::string_view> parts);
inline std::string sha256Hex(std::string_view bytes)
{
    return sha256Hex({ bytes });
}

} // namespace kelvora
