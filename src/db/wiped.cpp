/*
 * Overwrites memory through OpenSSL, since a plain memset before release may be optimised away.
 */
#include "db/wiped.h"

#include <openssl/crypto.h>

namespace kelvora {

void wipeBytes(void *bytes, std::size_t size) noexcept
{
    OPENSSL_cleanse(bytes, size);
}

} // namespace kelvora
