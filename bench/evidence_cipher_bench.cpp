/*
 * Four benchmarks push the same amount of random data through AES-256-GCM, two by way of the
 * coroutine cipher and two by way of direct EVP calls in rawGcm. Both pairs share one key and one
 * id. Each benchmark prepares its input before its timed loop, and the two decrypting ones also
 * encrypt once there, so that only the measured direction is timed. Throughput is counted over the
 * plaintext size, which keeps the four figures comparable.
 */
#include "store/evidence_cipher.h"

#include <QByteArray>
#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <string>

// Sealing and opening an 8 MiB video through the background worker, beside OpenSSL's own
// AES-256-GCM over the same bytes on the calling thread: the difference is the worker hop,
// the file layout and the copies.

namespace {

constexpr int kFileSize = 8 * 1024 * 1024;
const std::string kId = "3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d";

const kelvora::EvidenceKey kKey
    = kelvora::deriveEvidenceKey("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size);
    return bytes;
}

// A stateless deleter, so the context is freed on every way out of rawGcm, also when a step in the
// middle of a chain fails.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

const auto *uchars(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// One raw GCM pass: encrypt writes out and tag, decrypt checks tag. Gives false on failure.
bool rawGcm(bool encrypt, const unsigned char *nonce, const QByteArray &in, QByteArray &out,
            std::array<unsigned char, 16> &tag)
{
    // A new context for each call, so its allocation and the key setup are part of the raw times.
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    int written = 0;
    // Nothing here resizes out: the caller must have made it at least as long as in.
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    const auto *aad = reinterpret_cast<const unsigned char *>(kId.data());
    if (encrypt) {
        // The chain stops at the first failing step. The id goes in before the data, with a null
        // output because it is authenticated and not encrypted, and the tag exists only after the
        // final step. For 8 MiB, written is 8388608 by then, so the final call points at the end
        // of out, where GCM adds nothing.
        return EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), kKey.data(), nonce, nullptr) == 1
            && EVP_EncryptUpdate(context.get(), nullptr, &written, aad, int(kId.size())) == 1
            && EVP_EncryptUpdate(context.get(), to, &written, uchars(in), int(in.size())) == 1
            && EVP_EncryptFinal_ex(context.get(), to + written, &written) == 1
            && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, int(tag.size()), tag.data()) == 1;
    }
    // The expected tag must be set before the final step, which is what compares it. The plaintext
    // is already in out by then, so its content counts only when the result is true.
    return EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), kKey.data(), nonce, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, int(tag.size()), tag.data()) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &written, aad, int(kId.size())) == 1
        && EVP_DecryptUpdate(context.get(), to, &written, uchars(in), int(in.size())) == 1
        && EVP_DecryptFinal_ex(context.get(), to + written, &written) == 1;
}

void BM_EvidenceCipherSeal(benchmark::State &state)
{
    const kelvora::EvidenceCipher cipher(kKey);
    const QByteArray video = randomBytes(kFileSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(cipher.seal(video, kId)));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
// Wall-clock time, because the CPU time of the calling thread would leave out the work done on the
// worker.
BENCHMARK(BM_EvidenceCipherSeal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvidenceCipherOpen(benchmark::State &state)
{
    const kelvora::EvidenceCipher cipher(kKey);
    const QByteArray file = QCoro::waitFor(cipher.seal(randomBytes(kFileSize), kId));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(cipher.open(file, kId)));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_EvidenceCipherOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawAesGcmEncrypt(benchmark::State &state)
{
    const QByteArray video = randomBytes(kFileSize);
    // 12 bytes is GCM's default nonce length, and rawGcm sets no other.
    const QByteArray nonce = randomBytes(12);
    // Allocated once and reused, so the raw loop pays for no output buffer.
    QByteArray out(kFileSize, Qt::Uninitialized);
    std::array<unsigned char, 16> tag {};
    for (auto _ : state) {
        if (!rawGcm(true, uchars(nonce), video, out, tag))
            state.SkipWithError("encryption failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_RawAesGcmEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawAesGcmDecrypt(benchmark::State &state)
{
    const QByteArray video = randomBytes(kFileSize);
    const QByteArray nonce = randomBytes(12);
    QByteArray sealed(kFileSize, Qt::Uninitialized);
    std::array<unsigned char, 16> tag {};
    rawGcm(true, uchars(nonce), video, sealed, tag);
    QByteArray out(kFileSize, Qt::Uninitialized);
    for (auto _ : state) {
        if (!rawGcm(false, uchars(nonce), sealed, out, tag))
            state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_RawAesGcmDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
