#pragma once

// The answer of a PIN check, for the app PIN and the officer PINs alike.

#include <QDateTime>

#include <variant>

namespace kelvora {

struct PinOk
{
    bool operator==(const PinOk &) const = default;
};
inline constexpr PinOk pinOk {};

struct PinWrong
{
    // 4 down to 1: the fifth wrong PIN in a row locks instead.
    int triesLeft = 0;

    bool operator==(const PinWrong &) const = default;
};

struct PinLocked
{
    // Local date and time at which the lock-out ends.
    QDateTime until;

    bool operator==(const PinLocked &) const = default;
};

using PinCheck = std::variant<PinOk, PinWrong, PinLocked>;

} // namespace kelvora
