#include "store/evidence_cipher.h"

#include "store/wiped.h"
#include "store/worker.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kelvora {

namespace {

constexpr char kMagic[] = { 'K', 'E', 'V', '1' };
constexpr qsizetype kMagicSize = sizeof kMagic;
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kTagSize = 16;
constexpr qsizetype kHeaderSize = kMagicSize + kNonceSize;

// Changing the label changes every installation's evidence key: existing files would no
// longer open.
constexpr std::string_view kEvidenceKeyLabel = "kelvora evidence file key";
static_assert(kEvidenceKeyLabel.size() == 25);

// EVP takes int lengths; a long video goes through in pieces.
constexpr qsizetype kPieceSize = qsizetype(1) << 30;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct KdfFree
{
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree
{
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};

// OpenSSL keeps its errors in a queue per thread. The first one is the reason; the queue is
// then emptied so that a later call on the same pool thread does not report a stale error.
[[noreturn]] void throwOpenSslError(const char *operation)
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

CipherContext newCipherContext()
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throwOpenSslError("EVP_CIPHER_CTX_new");
    return context;
}

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// Feeds associated data (out == nullptr) or text through EVP_EncryptUpdate or
// EVP_DecryptUpdate; GCM writes exactly as many bytes as it reads.
using Update = int (*)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
void updateInPieces(EVP_CIPHER_CTX *context, Update update, unsigned char *out, const unsigned char *in, qsizetype size)
{
    for (qsizetype done = 0; done < size; done += kPieceSize) {
        const int piece = int(std::min(size - done, kPieceSize));
        int written = 0;
        if (update(context, out ? out + done : nullptr, &written, in + done, piece) != 1)
            throwOpenSslError("AES-256-GCM update");
    }
}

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

const char *EvidenceCorrupt::what() const noexcept
{
    return "EvidenceCorrupt";
}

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
        return OSSL_PARAM_construct_octet_string(
            name, const_cast<unsigned char *>(bytes.empty() ? &nothing : bytes.data()), bytes.size());
    };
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
    if (databaseKeyHex.size() % 2 != 0)
        throw EvidenceKeyFormatError();
    std::vector<unsigned char> ikm(databaseKeyHex.size() / 2);
    const Wiped wipeIkm(ikm);
    for (std::size_t i = 0; i < ikm.size(); ++i) {
        const int high = hexValue(databaseKeyHex[2 * i]);
        const int low = hexValue(databaseKeyHex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw EvidenceKeyFormatError();
        ikm[i] = static_cast<unsigned char>(high << 4 | low);
    }

    const std::span label(reinterpret_cast<const unsigned char *>(kEvidenceKeyLabel.data()), kEvidenceKeyLabel.size());
    std::vector<unsigned char> okm = hkdfSha256(ikm, {}, label, EvidenceKey().size());
    const Wiped wipeOkm(okm);
    EvidenceKey key;
    std::copy(okm.begin(), okm.end(), key.begin());
    return key;
}

EvidenceCipher::EvidenceCipher(const EvidenceKey &key)
    : _key(key)
{ }

EvidenceCipher::~EvidenceCipher()
{
    OPENSSL_cleanse(_key.data(), _key.size());
}

QCoro::Task<QByteArray> EvidenceCipher::seal(QByteArray bytes, std::string id) const
{
    return inWorker(&EvidenceCipher::_seal, *this, std::move(bytes), std::move(id));
}

QCoro::Task<QByteArray> EvidenceCipher::open(QByteArray sealed, std::string id) const
{
    return inWorker(&EvidenceCipher::_open, *this, std::move(sealed), std::move(id));
}

QByteArray EvidenceCipher::_seal(const EvidenceCipher &cipher, const QByteArray &bytes, const std::string &id)
{
    QByteArray file(kHeaderSize + bytes.size() + kTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(file.data());
    std::memcpy(out, kMagic, kMagicSize);
    unsigned char *nonce = out + kMagicSize;
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throwOpenSslError("RAND_bytes");

    // GCM's default nonce length is the 12 bytes of the file format.
    const CipherContext context = newCipherContext();
    if (EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), cipher._key.data(), nonce, nullptr) != 1)
        throwOpenSslError("EVP_EncryptInit_ex2");
    updateInPieces(context.get(), EVP_EncryptUpdate, nullptr, reinterpret_cast<const unsigned char *>(id.data()),
                   qsizetype(id.size()));
    updateInPieces(context.get(), EVP_EncryptUpdate, out + kHeaderSize, bytesOf(bytes), bytes.size());
    int written = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + kHeaderSize + bytes.size(), &written) != 1)
        throwOpenSslError("EVP_EncryptFinal_ex");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out + kHeaderSize + bytes.size()) != 1)
        throwOpenSslError("AES-256-GCM tag");
    return file;
}

QByteArray EvidenceCipher::_open(const EvidenceCipher &cipher, const QByteArray &sealed, const std::string &id)
{
    if (sealed.size() < kHeaderSize + kTagSize || std::memcmp(sealed.constData(), kMagic, kMagicSize) != 0)
        throw EvidenceCorrupt();
    const unsigned char *in = bytesOf(sealed);
    const qsizetype textSize = sealed.size() - kHeaderSize - kTagSize;
    std::array<unsigned char, kTagSize> tag;
    std::memcpy(tag.data(), in + kHeaderSize + textSize, kTagSize);

    const CipherContext context = newCipherContext();
    if (EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), cipher._key.data(), in + kMagicSize, nullptr) != 1)
        throwOpenSslError("EVP_DecryptInit_ex2");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) != 1)
        throwOpenSslError("AES-256-GCM tag");
    updateInPieces(context.get(), EVP_DecryptUpdate, nullptr, reinterpret_cast<const unsigned char *>(id.data()),
                   qsizetype(id.size()));
    QByteArray plain(textSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    updateInPieces(context.get(), EVP_DecryptUpdate, out, in + kHeaderSize, textSize);
    int written = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + textSize, &written) != 1) {
        // A tag that does not match leaves nothing useful in the error queue.
        ERR_clear_error();
        throw EvidenceCorrupt();
    }
    return plain;
}

} // namespace kelvora
