/*
 * Draws fresh bytes from OpenSSL for each value and keeps no state between calls.
 */
#include "signing/secure_random.h"

#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace kelvora {

SecureRandom::result_type SecureRandom::operator()()
{
    unsigned char bytes[sizeof(result_type)];
    // RAND_bytes returns 1 only on success, so any other return must not let the buffer be used.
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        throw std::runtime_error("the secure random source failed");
    result_type value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace kelvora
