#pragma once

// Clock times of the row chapters ("HH:MM", 00:00 to 23:59) and the durations between them.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string_view>

namespace kelvora {

// Exactly two digits, ":", two digits, from 00:00 to 23:59; nothing before or after.
bool isClockTime(std::string_view text);

// From start to end in minutes, 1 to 1439: an end earlier than the start is past midnight.
// None unless both are clock times, and none when they are equal.
std::optional<int> durationMinutes(std::string_view start, std::string_view end);
// The same for a row's fields; a value that is not a text (or absent, nullptr) gives none.
std::optional<int> durationMinutes(const nlohmann::ordered_json *start, const nlohmann::ordered_json *end);

// "45 min", "2 h", "2 h 45 min".
QString formatMinutes(int minutes);

} // namespace kelvora
