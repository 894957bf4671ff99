#pragma once

// The app PIN and the officer PINs are kept only as Argon2id verifiers in the PHC string form
// "$argon2id$v=19$m=<KiB>,t=<iterations>,p=<lanes>$<salt>$<hash>", both parts in standard
// base64 without "=". The hashing runs in a background worker, never on the event loop.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

struct Argon2Costs
{
    std::uint32_t memoryKiB = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;

    bool operator==(const Argon2Costs &) const = default;
};

// What every new PIN is hashed with: 19 MiB, 2 passes, one lane.
inline constexpr Argon2Costs pinCosts { 19456, 2, 1 };

// The most a stored or downloaded verifier may ask of the device. A verifier from the package
// is outside data: past these it reads as wrong without any hashing, so it can never make the
// device allocate gigabytes or hash for hours.
inline constexpr Argon2Costs verifierCeilings { 262144, 16, 16 };

inline constexpr std::string_view pinFormat = "pin_format";

// Hashing itself failed: no random bytes for the salt, or Argon2 refused its inputs.
class PinHashError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// None when the PIN is 4 to 12 ASCII digits and nothing else, else "pin_format".
std::optional<std::string> validatePin(std::string_view pin);

// The verifier of the PIN (its UTF-8 bytes) with 16 new random salt bytes and a 32-byte hash.
// Throws PinHashError. Only tests and benchmarks pass other costs than pinCosts.
QCoro::Task<std::string> hashPin(std::string pin, Argon2Costs costs = pinCosts);

// True only when the PIN matches the verifier. The verifier's own costs are used, within
// verifierCeilings; every malformed, foreign or unaffordable verifier and every failure of the
// worker gives false. Never throws.
QCoro::Task<bool> verifyPin(std::string pin, std::string verifier);

} // namespace kelvora
