#pragma once

#include <string_view>

namespace kelvora {

// Whether a text from the server may go back into a request header as it stands: a CR or LF
// would start a header of its own, and a NUL cuts it short.
inline bool fitsHeader(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace kelvora
