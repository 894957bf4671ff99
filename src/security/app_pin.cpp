/*
 * Turns a PIN into an Argon2id verifier string and later tests a PIN against such a string.
 * hashPin draws a salt, has derive run through inWorker, and writes costs, salt and hash into one
 * string. verifyPin takes the string apart with readVerifier, derives again with the salt and
 * costs found there, and compares the hashes. Since the costs travel in the string, new PINs can
 * get other costs while older verifiers within the ceilings still work. Neither coroutine calls
 * validatePin, so checking the PIN's format is up to the caller.
 */
#include "security/app_pin.h"

#include "db/worker.h"

#include <QByteArray>

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace kelvora {

namespace {

// hashPin writes this prefix and readVerifier demands it, so a string naming another variant or
// version is refused before its costs are read.
constexpr std::string_view kPrefix = "$argon2id$v=19$";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// Lower than kSaltSize, so verifiers made elsewhere with shorter salts are still read; Argon2
// itself accepts no salt under 8 bytes.
constexpr std::size_t kMinSaltSize = 8;

using Derived = std::array<unsigned char, kHashSize>;

struct Verifier
{
    Argon2Costs costs;
    std::string salt;
    std::string hash;
};

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '+' || c == '/';
}

// Reads the PHC string from the front; each step takes its part off `rest` or fails.
class PhcReader
{
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit PhcReader(std::string_view text)
        : _rest(text)
    { }

    bool literal(std::string_view expected)
    {
        if (!_rest.starts_with(expected))
            return false;
        _rest.remove_prefix(expected.size());
        return true;
    }

    // One or more ASCII digits, within 32 bits.
    std::optional<std::uint32_t> number()
    {
        const std::size_t length = std::find_if_not(_rest.begin(), _rest.end(), isAsciiDigit) - _rest.begin();
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(_rest.data(), _rest.data() + length, value);
        // The conversion has to use up the whole run of digits. 4294967296 is one too many for 32
        // bits, sets an error and reads as none, with nothing taken off.
        if (length == 0 || error != std::errc() || end != _rest.data() + length)
            return std::nullopt;
        _rest.remove_prefix(length);
        return value;
    }

    // One or more base64 characters, decoded; a length no base64 text can have fails.
    std::optional<std::string> base64()
    {
        const std::size_t length = std::find_if_not(_rest.begin(), _rest.end(), isBase64Char) - _rest.begin();
        // Four characters carry three bytes, and a single one left over has too few bits for a
        // byte. A 16-byte salt is 22 characters (remainder 2), a 32-byte hash 43 (remainder 3).
        if (length == 0 || length % 4 == 1)
            return std::nullopt;
        const QByteArray decoded = QByteArray::fromBase64(QByteArray(_rest.data(), qsizetype(length)));
        _rest.remove_prefix(length);
        return decoded.toStdString();
    }

    bool atEnd() const { return _rest.empty(); }

private:
    std::string_view _rest;
};

bool affordable(const Argon2Costs &costs)
{
    // Argon2 also wants 8 KiB for each lane, which is not tested here: m=8 with p=16 passes, is
    // refused by Argon2 in derive, and verifyPin answers false.
    return costs.memoryKiB > 7 && costs.iterations > 0 && costs.lanes > 0
        && costs.memoryKiB <= verifierCeilings.memoryKiB && costs.iterations <= verifierCeilings.iterations
        && costs.lanes <= verifierCeilings.lanes;
}

std::optional<Verifier> readVerifier(std::string_view text)
{
    PhcReader reader(text);
    Verifier verifier;
    std::optional<std::uint32_t> m, t, p;
    std::optional<std::string> salt, hash;
    // The steps run strictly left to right and the first failure ends the chain, so each one finds
    // `rest` where the previous left it. atEnd refuses anything after the hash.
    if (!reader.literal(kPrefix) || !reader.literal("m=") || !(m = reader.number()) || !reader.literal(",t=")
        || !(t = reader.number()) || !reader.literal(",p=") || !(p = reader.number()) || !reader.literal("$")
        || !(salt = reader.base64()) || !reader.literal("$") || !(hash = reader.base64()) || !reader.atEnd())
        return std::nullopt;
    verifier.costs = { *m, *t, *p };
    if (!affordable(verifier.costs) || salt->size() < kMinSaltSize || hash->empty())
        return std::nullopt;
    verifier.salt = std::move(*salt);
    verifier.hash = std::move(*hash);
    return verifier;
}

// The worker: it owns its copy of the PIN and wipes it when done.
Derived derive(std::string pin, std::string salt, Argon2Costs costs)
{
    Derived derived {};
    // Iterations come before memory in this call, unlike in Argon2Costs. Both are 32-bit numbers,
    // so swapping them would still compile and would change every hash.
    const int status = argon2id_hash_raw(costs.iterations, costs.memoryKiB, costs.lanes, pin.data(), pin.size(),
                                         salt.data(), salt.size(), derived.data(), derived.size());
    // Wiped before the status is tested, so the PIN is cleared on the failure path too. A plain
    // memset just before the string dies could be optimised away.
    OPENSSL_cleanse(pin.data(), pin.size());
    if (status != ARGON2_OK)
        throw PinHashError(argon2_error_message(status));
    return derived;
}

// Every byte is looked at whatever the earlier ones were; a stored hash of another length
// never matches.
bool sameInConstantTime(const Derived &derived, std::string_view stored)
{
    // Unequal lengths leave bits set from the start (32 ^ 31 is 63), and OR never clears a bit, so
    // matching bytes cannot hide the difference.
    std::size_t difference = derived.size() ^ stored.size();
    const std::size_t common = std::min(derived.size(), stored.size());
    for (std::size_t i = 0; i < common; ++i)
        difference |= std::size_t(derived[i] ^ static_cast<unsigned char>(stored[i]));
    return difference == 0;
}

std::string unpaddedBase64(const char *data, std::size_t size)
{
    return QByteArray(data, qsizetype(size)).toBase64(QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace

std::optional<std::string> validatePin(std::string_view pin)
{
    if (pin.size() < 4 || pin.size() > 12 || !std::all_of(pin.begin(), pin.end(), isAsciiDigit))
        return std::string(pinFormat);
    return std::nullopt;
}

QCoro::Task<std::string> hashPin(std::string pin, Argon2Costs costs)
{
    std::string salt(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw PinHashError("no random bytes for the salt");
    // The salt is copied, not moved, because it is written into the verifier below.
    const Derived derived = co_await inWorker(derive, std::move(pin), salt, costs);
    // With pinCosts this begins "$argon2id$v=19$m=19456,t=2,p=1$", the exact order readVerifier
    // expects.
    co_return std::string(kPrefix) + "m=" + std::to_string(costs.memoryKiB) + ",t=" + std::to_string(costs.iterations)
        + ",p=" + std::to_string(costs.lanes) + "$" + unpaddedBase64(salt.data(), salt.size()) + "$"
        + unpaddedBase64(reinterpret_cast<const char *>(derived.data()), derived.size());
}

QCoro::Task<bool> verifyPin(std::string pin, std::string verifier)
{
    try {
        std::optional<Verifier> read = readVerifier(verifier);
        if (!read)
            co_return false;
        Derived derived = co_await inWorker(derive, std::move(pin), std::move(read->salt), read->costs);
        const bool same = sameInConstantTime(derived, read->hash);
        OPENSSL_cleanse(derived.data(), derived.size());
        co_return same;
    } catch (...) {
        // An exception while reading, deriving or awaiting ends here, so the caller cannot tell a
        // failure from a wrong PIN.
        co_return false;
    }
}

} // namespace kelvora
