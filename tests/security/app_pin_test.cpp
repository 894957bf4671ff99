/*
 * Tests the PIN format check, the making of Argon2id verifiers and the matching of a PIN against
 * one. Hashing is a QCoro task that runs in a pool worker, so the tests fetch its outcome through
 * resultOf. A malformed or too costly verifier reads as false, while a failure to make one throws
 * PinHashError. The reference verifiers tie the matching to another implementation, and many bad
 * verifiers are made from one of them by a single change.
 */
#include "security/app_pin.h"

#include "support/held_pool.h"
#include "support/task_result.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

// Known answers of the Argon2 reference implementation's own test suite (Argon2id, version
// 0x13, password "password", salt "somesalt").
const std::string referenceOneLane
    = "$argon2id$v=19$m=256,t=2,p=1$c29tZXNhbHQ$nf65EOgLrQMR/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4";
const std::string referenceTwoLanes
    = "$argon2id$v=19$m=256,t=2,p=2$c29tZXNhbHQ$bQk8UB/VmZZF4Oo79iDXuL5/0ttZwg2f/5U52iv1cDc";
const std::string referenceHash = "nf65EOgLrQMR/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4";

// Replaces the first occurrence only. If `from` is missing, the expectation records it and the
// replace call then throws std::out_of_range, so a case cannot go on with an unchanged verifier.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The reference hash with `bytes` more (positive) or fewer (negative) bytes at its end.
std::string hashResized(int bytes)
{
    // The 43 characters decode to 32 bytes; 31 bytes encode to 42 characters and 33 bytes to 44.
    // Padding is left off again, so that a resized hash differs from a good one in its length
    // alone.
    QByteArray hash = QByteArray::fromBase64(QByteArray::fromStdString(referenceHash));
    hash.resize(hash.size() + bytes, '\0');
    return hash.toBase64(QByteArray::OmitTrailingEquals).toStdString();
}

TEST(ValidatePin, FourToTwelveAsciiDigitsAndNothingElse)
{
    struct Case
    {
        std::string pin;
        bool valid;
    };
    const std::vector<Case> cases = {
        { "1234", true },
        { "123456789012", true },
        { "0000", true },
        { "123", false },
        { "1234567890123", false },
        { "", false },
        { "12 34", false },
        { "1234\n", false },
        { " 1234", false },
        { "12a4", false },
        { "\u0661\u0662\u0663\u0664", false }, // Arabic-Indic digits
        { "\uff11\uff12\uff13\uff14", false }, // full-width digits
        { std::string { '1', '2', '\0', '3', '4' }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        // A valid PIN gives no value; a refused one gives the code "pin_format", whatever the
        // reason.
        EXPECT_EQ(validatePin(c.pin), c.valid ? std::nullopt : std::optional<std::string>("pin_format"));
    }
}

TEST(VerifyPin, ReferenceVerifiersMatchOnlyTheirPassword)
{
    // The same password and salt give different hashes for one and two lanes, so the lane count
    // has to be read from the verifier.
    for (const std::string &verifier : { referenceOneLane, referenceTwoLanes }) {
        SCOPED_TRACE(verifier);
        EXPECT_TRUE(resultOf(verifyPin("password", verifier)));
        EXPECT_FALSE(resultOf(verifyPin("Password", verifier)));
        EXPECT_FALSE(resultOf(verifyPin("password\n", verifier)));
        EXPECT_FALSE(resultOf(verifyPin("", verifier)));
    }
}

TEST(VerifyPin, EveryMalformedForeignOrUnaffordableVerifierReadsFalse)
{
    const std::string &good = referenceOneLane;
    struct Case
    {
        const char *name;
        std::string verifier;
    };
    // The password stays the right one, so a check that overlooks the changed detail could answer
    // true. The oversized numbers would wrap to good ones: 4294967552 is 2^32 + 256, 4294967298 is
    // 2^32 + 2 and 18446744073709551617 is 2^64 + 1. Adding "AA" makes 45 characters, one more
    // than a multiple of four, which no base64 text without padding can have.
    const std::vector<Case> cases = {
        { "padding in the salt", replaced(good, "c29tZXNhbHQ", "c29tZXNhbHQ=") },
        { "padding after the hash", good + "=" },
        { "memory 7", replaced(good, "m=256", "m=7") },
        { "salt of 7 bytes", replaced(good, "c29tZXNhbHQ", "c29tZXNhbA") },
        { "hash of 31 bytes", replaced(good, referenceHash, hashResized(-1)) },
        { "hash of 33 bytes", replaced(good, referenceHash, hashResized(1)) },
        { "hash of impossible length", good + "AA" },
        { "empty salt", replaced(good, "c29tZXNhbHQ", "") },
        { "empty hash", replaced(good, referenceHash, "") },
        { "argon2i", replaced(good, "argon2id", "argon2i") },
        { "argon2d", replaced(good, "argon2id", "argon2d") },
        { "version 16", replaced(good, "v=19", "v=16") },
        { "no version", replaced(good, "v=19$", "") },
        { "memory above the ceiling", replaced(good, "m=256", "m=262145") },
        { "iterations above the ceiling", replaced(good, "t=2", "t=17") },
        { "lanes above the ceiling", replaced(good, "p=1", "p=17") },
        { "memory beyond 32 bits", replaced(good, "m=256", "m=4294967552") },
        { "iterations beyond 32 bits", replaced(good, "t=2", "t=4294967298") },
        { "lanes beyond 64 bits", replaced(good, "p=1", "p=18446744073709551617") },
        { "zero iterations", replaced(good, "t=2", "t=0") },
        { "zero lanes", replaced(good, "p=1", "p=0") },
        { "negative iterations", replaced(good, "t=2", "t=-2") },
        { "signed iterations", replaced(good, "t=2", "t=+2") },
        { "full-width digits", replaced(good, "m=256", "m=２５６") },
        { "parameters reordered", replaced(good, "m=256,t=2,p=1", "t=2,m=256,p=1") },
        { "an extra parameter", replaced(good, "p=1", "p=1,keyid=x") },
        { "truncated in the parameters", good.substr(0, 22) },
        { "truncated before the hash", good.substr(0, good.rfind('$') + 1) },
        { "truncated without the hash", good.substr(0, good.rfind('$')) },
        { "a line feed after it", good + "\n" },
        { "a blank after it", good + " " },
        { "a field after it", good + "$c29tZXNhbHQ" },
        { "a NUL after it", good + std::string(1, '\0') },
        { "a blank before it", " " + good },
        { "a character outside base64", replaced(good, "c29tZXNhbHQ", "c29t!XNhbHQ") },
        { "url-safe base64", replaced(good, "/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4", "_uIPnA4rEsF5h7TKyQwu9U1bMCHGi_4") },
        { "empty", "" },
        { "not a verifier at all", "1234" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(resultOf(verifyPin("password", c.verifier))) << c.verifier;
    }
}

TEST(VerifyPin, CostsAboveTheCeilingsAnswerWithoutHashing)
{
    // With the only pool thread held, a verification that hashes cannot finish.
    test::HeldPool pool;
    // A QCoro task starts running when it is called, so a verifier refused on its costs has its
    // answer before anything waits for it.
    QCoro::Task<bool> unaffordable
        = verifyPin("password", "$argon2id$v=19$m=4194304,t=4000000,p=16$c29tZXNhbHQ$" + referenceHash);
    EXPECT_TRUE(unaffordable.isReady());
    EXPECT_FALSE(resultOf(std::move(unaffordable)));

    QCoro::Task<bool> affordable = verifyPin("password", referenceOneLane);
    EXPECT_FALSE(affordable.isReady()) << "a verifier within the ceilings hashes in the worker";
    // The thread must be released before the result is fetched, since the hash cannot run until
    // then.
    pool.release();
    EXPECT_TRUE(resultOf(std::move(affordable)));
}

TEST(HashPin, NewVerifiersAtTheRealCostsHaveTheStoredShapeAndVerify)
{
    // The same PIN is hashed twice, so that the salts can be compared below.
    const std::string first = resultOf(hashPin("2468"));
    const std::string second = resultOf(hashPin("2468"));

    for (const std::string &verifier : { first, second }) {
        SCOPED_TRACE(verifier);
        // The 97 characters are 31 of prefix, 22 of salt, one "$" and 43 of hash. Without padding,
        // that is a salt of 16 bytes and a hash of 32.
        EXPECT_EQ(verifier.size(), 97u);
        EXPECT_EQ(verifier.substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
        // The search starts at 31 because the parameters before it contain "=" themselves.
        EXPECT_EQ(verifier.find('=', 31), std::string::npos) << "no \"=\" in salt or hash";
        EXPECT_EQ(verifier.find('$', 31), 53u) << "a salt of 22 characters, a hash of 43";
        EXPECT_TRUE(resultOf(verifyPin("2468", verifier)));
        EXPECT_FALSE(resultOf(verifyPin("2469", verifier)));
    }
    EXPECT_NE(first.substr(31, 22), second.substr(31, 22)) << "each verifier has its own salt";
}

TEST(HashPin, TheFormatReadsBackUnderOtherCostsToo)
{
    // The values are memory in KiB, iterations and lanes, as the prefix m=8,t=1,p=1 shows. The
    // verifier carries its own costs, so verifyPin needs none passed in.
    constexpr Argon2Costs cheap { 8, 1, 1 };
    // Two lanes need 16 KiB, so 8 are too few.
    constexpr Argon2Costs tooLittleMemoryForTwoLanes { 8, 1, 2 };
    const std::string verifier = resultOf(hashPin("1234", cheap));
    EXPECT_EQ(verifier.substr(0, 27), "$argon2id$v=19$m=8,t=1,p=1$");
    EXPECT_TRUE(resultOf(verifyPin("1234", verifier)));
    EXPECT_FALSE(resultOf(verifyPin("12345", verifier)));
    // Argon2 needs at least 8 KiB per lane; its refusal is the hash's own error.
    EXPECT_THROW(resultOf(hashPin("1234", tooLittleMemoryForTwoLanes)), PinHashError);
}

} // namespace
} // namespace kelvora
