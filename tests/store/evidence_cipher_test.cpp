/*
 * Checks key derivation and the sealed file format of the evidence cipher, from the bare HKDF
 * function up to whole files. A hex database key goes through deriveEvidenceKey into an
 * EvidenceCipher, whose seal and open return coroutine tasks that small helpers turn into plain
 * values. Fixed vectors pin the derived key and the file layout, since a round trip alone would
 * still pass if both directions changed together. The remaining tests cover round trips, refusal
 * of altered input, and overlapping calls on one cipher.
 */
#include "store/evidence_cipher.h"

#include "support/task_result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

// QByteArray::fromHex skips characters that are not hex instead of failing, so a typo in a literal
// shows up only as wrong or missing bytes. An empty literal gives an empty vector.
std::vector<unsigned char> bytesFromHex(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return { bytes.begin(), bytes.end() };
}

// 32 bytes 00 01 … 1f, as the key store would hold them.
constexpr const char *kDatabaseKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr const char *kId = "3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d";

QByteArray seal(const EvidenceCipher &cipher, const QByteArray &bytes, const std::string &id = kId)
{
    return test::resultOf(cipher.seal(bytes, id));
}

QByteArray open(const EvidenceCipher &cipher, const QByteArray &file, const std::string &id = kId)
{
    return test::resultOf(cipher.open(file, id));
}

TEST(HkdfSha256, GivesTheRfc5869TestVectors)
{
    // RFC 5869, Appendix A: Test Case 1 (A.1) and Test Case 3 (A.3, empty salt and info).
    struct Vector
    {
        const char *name;
        const char *ikm;
        const char *salt;
        const char *info;
        const char *okm;
    };
    const Vector vectors[] = {
        { "Test Case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
          "f0f1f2f3f4f5f6f7f8f9",
          "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { "Test Case 3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
          "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (const Vector &vector : vectors) {
        SCOPED_TRACE(vector.name);
        const std::vector<unsigned char> okm = bytesFromHex(vector.okm);
        // The length asked for comes from the expected output, 42 bytes in both vectors. SHA-256
        // yields 32 at a time, so this needs a second expansion block cut to 10 bytes.
        EXPECT_EQ(
            hkdfSha256(bytesFromHex(vector.ikm), bytesFromHex(vector.salt), bytesFromHex(vector.info), okm.size()),
            okm);
    }
}

TEST(DeriveEvidenceKey, StaysTheSameForEveryInstallation)
{
    // Computed apart from this code: HKDF-SHA256 of the bytes 00 … 1f, no salt, the info
    // "kelvora evidence file key", 32 bytes. If this changes, sealed files no longer open.
    const std::vector<unsigned char> expected
        = bytesFromHex("0fe423d545d06946101a15f3cb16f1e445f7ae61afc2e7b3edfc0e4143b25ab4");
    const EvidenceKey key = deriveEvidenceKey(kDatabaseKey);
    EXPECT_EQ(std::vector<unsigned char>(key.begin(), key.end()), expected);
}

TEST(DeriveEvidenceKey, ReadsUpperAndLowerCaseAlike)
{
    EXPECT_EQ(deriveEvidenceKey("00ab1fcdef"), deriveEvidenceKey("00AB1FCDEF"));
    EXPECT_EQ(deriveEvidenceKey("00ab1fcdef"), deriveEvidenceKey("00aB1fCdEf"));
    // Guards the two checks above: a derivation that ignored its input would pass them. Only the
    // last digit differs here.
    EXPECT_NE(deriveEvidenceKey("00ab1fcdef"), deriveEvidenceKey("00ab1fcdee"));
}

TEST(DeriveEvidenceKey, RefusesTextThatIsNotHex)
{
    const std::string good = kDatabaseKey;
    // Apart from the odd-length entries, the altered keys keep all 64 characters, so only the bad
    // digit can cause the refusal. The last entry passes its length because a plain C string would
    // end at the first NUL and leave "00", which is valid hex.
    const std::string texts[] = {
        good.substr(1), // odd length
        good + "0", // odd length
        "0", // odd length
        good.substr(0, 62) + "0g", // the letter after f
        "G0" + good.substr(2), // the same in upper case
        good.substr(0, 62) + " 1", // a blank
        "0x" + good.substr(2), // a prefix
        good.substr(0, 62) + "\xc3\xa9", // a non-ASCII letter, two bytes long
        std::string("00\0\0", 4), // NUL characters
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        try {
            deriveEvidenceKey(text);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument &error) {
            // Catching the base class and then casting checks both that callers can handle this as
            // std::invalid_argument and that the specific type is thrown.
            EXPECT_NE(dynamic_cast<const EvidenceKeyFormatError *>(&error), nullptr);
            EXPECT_STREQ(error.what(), "the database key is not hex");
        }
    }
}

class EvidenceCipherTest : public testing::Test
{
protected:
    EvidenceCipher cipher { deriveEvidenceKey(kDatabaseKey) };
};

TEST_F(EvidenceCipherTest, OpensWhatItSealed)
{
    // 3145735 bytes, which leaves 7 over after the last full 16-byte AES block.
    QByteArray large(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The pattern repeats only every 251 bytes, a prime, so swapped or repeated chunks of a
    // power-of-two size would not compare equal.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 131 % 251);
    const QByteArray inputs[] = { QByteArray(), QByteArray("x"), QByteArray(16, 'a'), QByteArray(17, '\0'), large };
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.size());
        const QByteArray file = seal(cipher, input);
        // The overhead is 4 bytes of magic, 12 of nonce and 16 of tag. GCM adds no padding, so 17
        // bytes become 49 and empty input still gives a 32-byte file.
        EXPECT_EQ(file.size(), input.size() + 32);
        EXPECT_TRUE(file.startsWith("KEV1"));
        EXPECT_EQ(open(cipher, file), input);
    }
}

TEST_F(EvidenceCipherTest, SealsTheSameBytesDifferentlyEachTime)
{
    const QByteArray photo("the same photo");
    const QByteArray first = seal(cipher, photo);
    const QByteArray second = seal(cipher, photo);
    // Bytes 4 to 15 are the nonce. GCM loses its protection if a nonce repeats under one key, so
    // each seal needs a fresh one.
    EXPECT_NE(first.mid(4, 12), second.mid(4, 12));
    EXPECT_NE(first, second);
    EXPECT_EQ(open(cipher, first), photo);
    EXPECT_EQ(open(cipher, second), photo);
}

TEST_F(EvidenceCipherTest, OpensAFileSealedElsewhere)
{
    // Sealed with an independent AES-256-GCM implementation under the key of kDatabaseKey:
    // "KEV1", the nonce 00 … 0b, ciphertext and tag, the id as associated data.
    const QByteArray file = QByteArray::fromHex("4b455631000102030405060708090a0b"
                                                "cdf761de86bb70366edf915195e155f99de9ae83"
                                                "4535fe8b78e1f3ed10ace81abb9e79cb");
    EXPECT_EQ(open(cipher, file), QByteArray("evidence photo bytes"));
}

TEST_F(EvidenceCipherTest, RefusesEveryFileThatIsNotSealedForThisIdAndKey)
{
    struct Opening
    {
        QByteArray file;
        std::string id;
        EvidenceKey key;
    };
    // A negative offset counts from the end. The 26-byte photo seals to 58 bytes, so -17 becomes
    // 41, the last ciphertext byte, and -16 becomes 42, the first tag byte.
    const auto flipAt = [](qsizetype offset) {
        return [offset](Opening &opening) {
            const qsizetype at = offset < 0 ? opening.file.size() + offset : offset;
            opening.file[at] = char(opening.file[at] ^ 0x01);
        };
    };
    const QByteArray photo("a photo of the muster list");
    const QByteArray emptyFile = seal(cipher, QByteArray());
    const struct
    {
        const char *name;
        // Each change touches one thing in an otherwise valid opening. Dropping the ciphertext
        // leaves 32 bytes, the length of a sealed empty file, so length alone cannot reveal it; 31
        // bytes is one below that minimum.
        std::function<void(Opening &)> tamper;
    } cases[] = {
        { "magic byte 0", flipAt(0) },
        { "magic byte 1", flipAt(1) },
        { "magic byte 2", flipAt(2) },
        { "magic byte 3", flipAt(3) },
        { "first nonce byte", flipAt(4) },
        { "last nonce byte", flipAt(15) },
        { "first ciphertext byte", flipAt(16) },
        { "last ciphertext byte", flipAt(-17) },
        { "first tag byte", flipAt(-16) },
        { "last tag byte", flipAt(-1) },
        { "last byte cut off", [](Opening &o) { o.file.chop(1); } },
        { "tag cut off", [](Opening &o) { o.file.chop(16); } },
        { "ciphertext dropped", [](Opening &o) { o.file = o.file.left(16) + o.file.right(16); } },
        { "a byte appended", [](Opening &o) { o.file.append('\0'); } },
        { "empty file sealed, then cut to 31 bytes", [&](Opening &o) { o.file = emptyFile.left(31); } },
        { "no bytes at all", [](Opening &o) { o.file.clear(); } },
        { "another id", [](Opening &o) { o.id = "7d1e0c55-2b6f-4a3e-9f10-0c8d4e5b6a71"; } },
        { "the id in upper case", [](Opening &o) { o.id = "3F2B8C1E-9A4D-4E7B-8C21-5D6F7A8B9C0D"; } },
        { "no id", [](Opening &o) { o.id.clear(); } },
        { "another key", [](Opening &o) { o.key[0] ^= 0x01; } },
    };
    const QByteArray file = seal(cipher, photo);
    for (const auto &tampering : cases) {
        SCOPED_TRACE(tampering.name);
        // Built anew for every case, so no change carries over into the next.
        Opening opening { file, kId, deriveEvidenceKey(kDatabaseKey) };
        tampering.tamper(opening);
        try {
            open(EvidenceCipher(opening.key), opening.file, opening.id);
            ADD_FAILURE() << "the file opened";
        } catch (const EvidenceCorrupt &error) {
            // Every cause gives the same error, so a caller cannot tell a wrong key from a damaged
            // file.
            EXPECT_STREQ(error.what(), "EvidenceCorrupt");
        }
    }
}

TEST_F(EvidenceCipherTest, RunsSeveralCallsAtOnce)
{
    std::vector<QByteArray> inputs;
    std::vector<QCoro::Task<QByteArray>> sealing;
    for (int i = 0; i < 8; ++i) {
        // Size, fill letter and id all depend on i, so results swapped between calls would fail to
        // open or to compare equal.
        inputs.push_back(QByteArray(256 * 1024 + i, char('a' + i)));
        sealing.push_back(cipher.seal(inputs.back(), "id-" + std::to_string(i)));
    }
    std::vector<QCoro::Task<QByteArray>> opening;
    // Waits for the seals in order while later ones may still be running. The task is moved
    // because it cannot be copied.
    for (int i = 0; i < 8; ++i)
        opening.push_back(cipher.open(test::resultOf(std::move(sealing[i])), "id-" + std::to_string(i)));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(test::resultOf(std::move(opening[i])), inputs[i]);
}

} // namespace
} // namespace kelvora
