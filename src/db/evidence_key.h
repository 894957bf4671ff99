#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kelvora {

using EvidenceKey = std::array<unsigned char, 32>;

class EvidenceKeyFormatError : public std::invalid_argument
{
public:
    EvidenceKeyFormatError();
};

// HKDF with HMAC-SHA256 (RFC 5869). Throws std::runtime_error when OpenSSL fails, for example
// for a length above 255 × 32 bytes.
std::vector<unsigned char> hkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                                      std::span<const unsigned char> info, std::size_t length);

// The evidence key follows from the database key (hexadecimal digits, either case), so the
// evidence files open exactly when the database does and no second key is kept.
// Throws EvidenceKeyFormatError for an odd length or a character that is not a hex digit.
EvidenceKey deriveEvidenceKey(std::string_view databaseKeyHex);

} // namespace kelvora
