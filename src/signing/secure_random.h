#pragma once

#include <cstdint>
#include <limits>

namespace kelvora {

// 64 bits at a time from the operating system's cryptographically secure source (OpenSSL's
// RAND_bytes), as a uniform random bit generator for the standard algorithms. Throws
// std::runtime_error when the source fails, rather than handing out predictable bits.
class SecureRandom
{
public:
    using result_type = std::uint64_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()();
};

} // namespace kelvora
