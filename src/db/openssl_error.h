#pragma once

namespace kelvora {

// Throws std::runtime_error naming the operation and OpenSSL's first queued reason, and
// empties this thread's error queue.
[[noreturn]] void throwOpenSslError(const char *operation);

} // namespace kelvora
