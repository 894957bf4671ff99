#pragma once

// Readable failure messages for PIN check results.

#include "security/pin_check.h"

#include <ostream>

namespace kelvora {

inline void PrintTo(const PinOk &, std::ostream *out)
{
    *out << "PinOk";
}

inline void PrintTo(const PinWrong &wrong, std::ostream *out)
{
    *out << "PinWrong(" << wrong.triesLeft << ")";
}

inline void PrintTo(const PinLocked &locked, std::ostream *out)
{
    *out << "PinLocked(" << locked.until.toMSecsSinceEpoch() << " ms)";
}

} // namespace kelvora
