/*
 * Turns the bytes of an evidence item into one encrypted file image and back, with AES-256-GCM
 * from OpenSSL. The public calls pass the cipher and the bytes to a worker, where a static
 * function does the whole job. Sealing and opening follow the same order: key and nonce, the id as
 * associated data, the text, then the final step that makes or checks the tag. Input that does not
 * open throws EvidenceCorrupt, while a failing OpenSSL call goes through throwOpenSslError.
 */
#include "store/evidence_cipher.h"

#include "db/openssl_error.h"
#include "db/wiped.h"
#include "db/worker.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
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

// EVP takes int lengths; a long video goes through in pieces.
constexpr qsizetype kPieceSize = qsizetype(1) << 30;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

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
// Each call gets at most 1 GiB, which fits an int: 2.5 GiB goes through as 1, 1 and 0.5 GiB. A
// size of 0 makes no call, so an empty id or empty text is simply skipped.
void updateInPieces(EVP_CIPHER_CTX *context, Update update, unsigned char *out, const unsigned char *in, qsizetype size)
{
    for (qsizetype done = 0; done < size; done += kPieceSize) {
        const int piece = int(std::min(size - done, kPieceSize));
        int written = 0;
        if (update(context, out ? out + done : nullptr, &written, in + done, piece) != 1)
            throwOpenSslError("AES-256-GCM update");
    }
}

} // namespace

const char *EvidenceCorrupt::what() const noexcept
{
    return "EvidenceCorrupt";
}

EvidenceCipher::EvidenceCipher(const EvidenceKey &key)
    : _key(key)
{ }

EvidenceCipher::~EvidenceCipher()
{
    // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not. Each copy of
    // the cipher runs this for its own key.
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
    // A 100-byte photo gives 132 bytes: magic at 0, nonce at 4, ciphertext at 16, tag at 116. The
    // buffer can start uninitialised because the steps below fill every part of it.
    QByteArray file(kHeaderSize + bytes.size() + kTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(file.data());
    std::memcpy(out, kMagic, kMagicSize);
    unsigned char *nonce = out + kMagicSize;
    // GCM loses its protection when a nonce repeats under one key, so each seal draws a new random
    // one.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throwOpenSslError("RAND_bytes");

    // GCM's default nonce length is the 12 bytes of the file format.
    const CipherContext context = newCipherContext();
    if (EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), cipher._key.data(), nonce, nullptr) != 1)
        throwOpenSslError("EVP_EncryptInit_ex2");
    // GCM takes associated data only before the text, and the null output marks it as such. The id
    // affects the tag but is not written to the file.
    updateInPieces(context.get(), EVP_EncryptUpdate, nullptr, reinterpret_cast<const unsigned char *>(id.data()),
                   qsizetype(id.size()));
    updateInPieces(context.get(), EVP_EncryptUpdate, out + kHeaderSize, bytesOf(bytes), bytes.size());
    int written = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + kHeaderSize + bytes.size(), &written) != 1)
        throwOpenSslError("EVP_EncryptFinal_ex");
    // The tag is ready only after the final step, which writes no bytes of its own in GCM.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out + kHeaderSize + bytes.size()) != 1)
        throwOpenSslError("AES-256-GCM tag");
    return file;
}

QByteArray EvidenceCipher::_open(const EvidenceCipher &cipher, const QByteArray &sealed, const std::string &id)
{
    // The size test comes first, so that memcmp and the subtraction below stay in range. Exactly
    // 32 bytes passes: that is the size of a sealed empty item.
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
    // The text written here is not yet verified; it must not leave this function before the final
    // step has accepted the tag.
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
