#include "security/lock_out.h"

#include <charconv>

namespace kelvora {

std::int64_t systemMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::optional<std::int64_t> readDecimal(std::string_view text)
{
    // from_chars takes a leading "-" but no "+" and no blanks, which is the shape we write.
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace kelvora
