#pragma once

// What the app PIN guard and the officer guard share: five wrong PINs in a row lock out for
// 900 s, and a stored state that cannot be right is read so that it can never lock for longer.

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kelvora {

inline constexpr int maxWrongPins = 5;
inline constexpr std::int64_t lockOutMilliseconds = 900'000;

// Gives the current time in epoch milliseconds; tests pass their own.
using GuardClock = std::function<std::int64_t()>;
std::int64_t systemMilliseconds();

// A whole decimal number (an optional "-" and ASCII digits only) within 64 bits, else none.
std::optional<std::int64_t> readDecimal(std::string_view text);

// Tries left after `failures` earlier wrong PINs in a row and this one.
inline int triesLeftAfter(std::int64_t failures)
{
    return int(maxWrongPins - 1 - failures);
}

// The stored count of wrong PINs as the guards count it: a negative one (damaged) is none.
inline std::int64_t usableFailures(std::int64_t stored)
{
    return stored < 0 ? 0 : stored;
}

// A stored lock-out end more than 900 s after now (a clock set back, a damaged value) counts
// as now + 900 s.
inline std::int64_t cappedEnd(std::int64_t storedEnd, std::int64_t cap)
{
    return storedEnd > cap ? cap : storedEnd;
}

inline QDateTime localTime(std::int64_t epochMilliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(epochMilliseconds);
}

} // namespace kelvora
