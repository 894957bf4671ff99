#pragma once

#include <string>
#include <string_view>

namespace kelvora {

// Percent-encodes every byte of the UTF-8 text but letters, digits and - _ . ! ~ * ' ( ), the
// way a browser's encodeURIComponent does, so a path segment cannot grow into more of the path.
std::string uriComponent(std::string_view text);

// The text encoded as one whole segment of a path. An empty text, "." and ".." are refused as a
// BadRequest of our own: Qt's URLs decode "%2E" back to "." and then drop dot segments, so no
// encoding of them would reach the server as the segment it is.
std::string pathSegment(std::string_view text);

} // namespace kelvora
