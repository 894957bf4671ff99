#include "db/openssl_error.h"

#include <openssl/err.h>

#include <stdexcept>
#include <string>

namespace kelvora {

// OpenSSL keeps its errors in a queue per thread. The first one is the reason; the queue is
// then emptied so that a later call on the same pool thread does not report a stale error.
void throwOpenSslError(const char *operation)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string message = std::string(operation) + " failed: ";
    if (code == 0) {
        message += "no reason given by OpenSSL";
    } else {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += reason;
    }
    throw std::runtime_error(message);
}

} // namespace kelvora
