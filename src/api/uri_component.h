#pragma once

#include <string>
#include <string_view>

namespace kelvora {

// Percent-encodes every byte of the UTF-8 text but letters, digits and - _ . ! ~ * ' ( ), the
// way a browser's encodeURIComponent does, so a path segment cannot grow into more of the path.
std::string uriComponent(std::string_view text);

} // namespace kelvora
