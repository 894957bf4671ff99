/*
 * Builds the what() text from the stored members, since the parameters are already moved from.
 */
#include "sync/sync_error.h"

#include <utility>

namespace kelvora {

SyncError::SyncError(std::string code, std::string detail)
    : _code(std::move(code))
    , _detail(std::move(detail))
    , _text("SyncError(" + _code + ", " + _detail + ")")
{ }

} // namespace kelvora
