/*
 * Turns the hex text of the database key into the 32-byte evidence key. Each pair of digits
 * becomes one byte, and the bytes go through HKDF with an empty salt and the fixed label as info.
 * The same database key therefore gives the same evidence key each time. The intermediate buffers
 * are put under Wiped guards; the returned array is left to the caller, who needs a guard of its
 * own.
 */
#include "db/evidence_key.h"

#include "db/openssl_error.h"
#include "db/wiped.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

namespace kelvora {

namespace {

// Changing the label changes every installation's evidence key: existing files would no
// longer open.
constexpr std::string_view kEvidenceKeyLabel = "kelvora evidence file key";
// Stops the build when an edit changes the label's length.
static_assert(kEvidenceKeyLabel.size() == 25);

// These deleters let unique_ptr release the OpenSSL objects on the throwing paths as well.
struct KdfFree
{
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree
{
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};

// Both 'b' and 'B' give 11. A character that is no digit gives -1, which cannot be confused with
// the value of '0'.
int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

} // namespace

EvidenceKeyFormatError::EvidenceKeyFormatError()
    : std::invalid_argument("the database key is not hex")
{ }

std::vector<unsigned char> hkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                                      std::span<const unsigned char> info, std::size_t length)
{
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        throwOpenSslError("EVP_KDF_fetch HKDF");
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        throwOpenSslError("EVP_KDF_CTX_new");

    // OpenSSL refuses a key parameter without data, so an empty input still points somewhere.
    static const unsigned char nothing = 0;
    const auto octets = [](const char *name, std::span<const unsigned char> bytes) {
        // The cast only satisfies the signature; the derivation reads the bytes. The size stays 0
        // for an empty input, so the placeholder byte never enters the result.
        return OSSL_PARAM_construct_octet_string(
            name, const_cast<unsigned char *>(bytes.empty() ? &nothing : bytes.data()), bytes.size());
    };
    // A writable array, as the parameter takes a non-const char pointer. The size 0 below makes
    // OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, ikm),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    std::vector<unsigned char> okm(length);
    if (EVP_KDF_derive(context.get(), okm.data(), okm.size(), params) != 1)
        throwOpenSslError("HKDF-SHA256");
    return okm;
}

EvidenceKey deriveEvidenceKey(std::string_view databaseKeyHex)
{
    // An empty key has an even length and passes; openAppDatabase turns it away later by its
    // length.
    if (databaseKeyHex.size() % 2 != 0)
        throw EvidenceKeyFormatError();
    std::vector<unsigned char> ikm(databaseKeyHex.size() / 2);
    // Set up before decoding, so the bytes decoded so far are covered when a later digit throws.
    const Wiped wipeIkm(ikm);
    for (std::size_t i = 0; i < ikm.size(); ++i) {
        const int high = hexValue(databaseKeyHex[2 * i]);
        const int low = hexValue(databaseKeyHex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw EvidenceKeyFormatError();
        // "3f" gives 3 << 4 | 15, which is 63.
        ikm[i] = static_cast<unsigned char>(high << 4 | low);
    }

    const std::span label(reinterpret_cast<const unsigned char *>(kEvidenceKeyLabel.data()), kEvidenceKeyLabel.size());
    // Asking for exactly the array's size lets the copy below fill the key without running over.
    std::vector<unsigned char> okm = hkdfSha256(ikm, {}, label, EvidenceKey().size());
    const Wiped wipeOkm(okm);
    EvidenceKey key;
    std::copy(okm.begin(), okm.end(), key.begin());
    return key;
}

} // namespace kelvora
