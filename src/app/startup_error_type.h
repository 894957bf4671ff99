#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace kelvora {

// The platform has no per-user directory for the application's data.
class NoSupportDirectoryError : public std::runtime_error
{
public:
    NoSupportDirectoryError();
};

// The name the start-up error view shows for what made the start fail: the database's own two
// errors by name, fixed names for a failed call of a platform service, a file-system failure
// and a missing data directory, else the name of the error's own type.
QString startupErrorType(const std::exception_ptr &error);

} // namespace kelvora
