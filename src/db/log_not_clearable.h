#pragma once

#include <stdexcept>

namespace kelvora {

// The log (or the whole database, at release) cannot be cleared yet: an entry is not
// acknowledged or is in conflict, or own evidence is not sent. Callers take it as "not now".
class LogNotClearable : public std::runtime_error
{
public:
    LogNotClearable()
        : std::runtime_error("LogNotClearable: the log cannot be cleared because something is still unsent")
    { }
};

} // namespace kelvora
