/*
 * Feeds the parts to one OpenSSL SHA-256 context and spells the 32 bytes out as 64 digits. The
 * split into parts leaves no trace: "ab", "c" hashes like "abc", so a caller that needs a boundary
 * must pass a separator.
 */
#include "protocol/digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kelvora {

std::string sha256Hex(std::initializer_list<std::string_view> parts)
{
    struct ContextFree
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    // Fetched once: the implicit fetch of EVP_sha256() costs as much as hashing a typical entry.
    static const EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // Once a step fails, ok skips the remaining ones, so a null context or digest is never used
    // and one throw covers them all.
    bool ok = sha256 && context && EVP_DigestInit_ex(context.get(), sha256, nullptr) == 1;
    for (const std::string_view part : parts)
        ok = ok && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    std::array<unsigned char, 32> digest;
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1;
    if (!ok || length != digest.size())
        throw std::runtime_error("SHA-256 failed");

    static constexpr char hex[] = "0123456789abcdef";
    std::string text(2 * digest.size(), '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: 0xa7 becomes a7.
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace kelvora
