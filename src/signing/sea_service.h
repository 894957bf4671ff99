#pragma once

// Sea service counted in 30-day months, both the first and the last day counting.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvora {

struct SeaService
{
    std::int64_t months = 0;
    std::int64_t days = 0;

    bool operator==(const SeaService &) const = default;
};

// None when either day is not a real "YYYY-MM-DD" date (white space around it is ignored) or
// the end is before the start.
std::optional<SeaService> seaService(std::string_view from, std::string_view to);

} // namespace kelvora
