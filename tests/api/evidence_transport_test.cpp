/*
 * Checks how evidence files are uploaded and downloaded, through the real client and transport
 * against the fake service. The first two tests mostly script single answers and look at what the
 * transport makes of them and at the requests it sent. The last one scripts nothing: the fake
 * judges each upload by the evidence it has been told of, either directly or through uploaded
 * entries. An upload ends in a PutOutcome or throws an ApiError, while a download gives the bytes
 * or throws.
 */
#include "api/api_error.h"
#include "api/evidence_transport.h"
#include "protocol/digest.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <gtest/gtest.h>

#include <variant>

namespace kelvora::test {
namespace {

// The base class is built first, so api exists when transport is initialised from it.
class EvidenceTransportTest : public ApiTest
{
protected:
    EvidenceTransport transport { api };
};

TEST_F(EvidenceTransportTest, EveryUploadAnswerHasItsOutcomeOrItsError)
{
    using Expected = std::variant<PutOutcome, ApiErrorKind>;
    // An upload ends in one of two ways, so the expected value is a variant: an outcome that put
    // returned, or the kind of the error it threw.
    struct Case
    {
        FakeAnswer answer;
        Expected expected;
    };
    // A 200 means alreadyStored unless its code is the text "removed": an empty body, one that is
    // not JSON, a code inside a list and 100000 unclosed brackets all fall back to it. A 404 is
    // notYetKnown only with the code "unknown"; without a code it is the error ApiOff.
    const Case cases[] = {
        { FakeAnswer::json(200, { { "code", "removed" } }), PutOutcome::removed },
        { { .status = 200, .headers = {}, .body = {} }, PutOutcome::alreadyStored },
        { FakeAnswer::json(200, { { "code", "stored" } }), PutOutcome::alreadyStored },
        { { .status = 200, .headers = {}, .body = "not json" }, PutOutcome::alreadyStored },
        { FakeAnswer::json(200, { { "code", { "removed" } } }), PutOutcome::alreadyStored },
        { { .status = 200, .headers = {}, .body = std::string(100000, '[') }, PutOutcome::alreadyStored },
        { { .status = 201, .headers = {}, .body = {} }, PutOutcome::stored },
        { { .status = 204, .headers = {}, .body = {} }, PutOutcome::stored },
        { FakeAnswer::error(404, "not yet", "unknown"), PutOutcome::notYetKnown },
        { FakeAnswer::error(404, "Not found."), ApiErrorKind::ApiOff },
        { FakeAnswer::error(409, "hash"), PutOutcome::mismatch },
        { FakeAnswer::error(413, "big"), PutOutcome::tooBig },
        { FakeAnswer::error(415, "type"), PutOutcome::wrongType },
        { FakeAnswer::error(507, "full"), PutOutcome::noRoom },
        { FakeAnswer::error(401, "token"), ApiErrorKind::Unauthorized },
        { FakeAnswer::error(403, "blocked", "blocked"), ApiErrorKind::Forbidden },
        { FakeAnswer::error(500, "down"), ApiErrorKind::ServerError },
        { FakeAnswer::error(202, "later"), ApiErrorKind::UnexpectedStatus },
        { FakeAnswer::error(400, "bad"), ApiErrorKind::BadRequest },
    };
    for (const Case &c : cases) {
        fake.script("PUT", "/evidence/e-1", c.answer);
        // Declared inside the loop, so that no outcome is carried over from the case before.
        Expected outcome;
        try {
            outcome = resultOf(transport.put("e-1", "jpeg bytes", "image/jpeg"));
        } catch (const ApiError &error) {
            outcome = error.kind();
        }
        // Variants are equal only when they hold the same alternative, so an outcome never passes
        // for an error kind with the same number.
        EXPECT_EQ(outcome, c.expected) << c.answer.status << " " << c.answer.body.substr(0, 60);
    }
    // The request of the first case stands for the others, as every case sends the same arguments.
    const RecordedRequest sent = fake.requests().at(0);
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.body, "jpeg bytes");
    EXPECT_EQ(sent.header("content-type"), "image/jpeg");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer token-1");
    EXPECT_EQ(toString(PutOutcome::notYetKnown), "PutOutcome.notYetKnown");
}

TEST_F(EvidenceTransportTest, PathsEncodeTheUuidAndTransfersNeedAToken)
{
    EXPECT_EQ(EvidenceContract::filePath("0b7e4f2a-1c3d-4e5f"), "/evidence/0b7e4f2a-1c3d-4e5f");
    // The slashes and the question mark are encoded too, so the uuid stays a single path segment:
    // "/../" becomes "%2F..%2F" and cannot climb out of /evidence.
    EXPECT_EQ(EvidenceContract::filePath("a b/../c?d"), "/evidence/a%20b%2F..%2Fc%3Fd");

    // The length is given for the expected bytes as well, since this is binary data and not text.
    fake.scriptAlways("GET", "/evidence/a%20b", { .status = 200, .headers = {}, .body = std::string("\xFF\xD8", 2) });
    EXPECT_EQ(resultOf(transport.get("a b")), QByteArray("\xFF\xD8", 2));
    EXPECT_EQ(fake.requests().at(0).path, "/api/offline/v1/evidence/a%20b");

    // A single scripted answer goes before the standing one. The same 404 "unknown" that put
    // reports as notYetKnown is thrown as ApiOff by get.
    fake.script("GET", "/evidence/a%20b", FakeAnswer::error(404, "gone", "unknown"));
    EXPECT_THROW(resultOf(transport.get("a b")), ApiOff);

    tokens.token.reset();
    // The downloads above were recorded, so the list is emptied first; it then shows that without
    // a token neither call reaches the service.
    fake.clearRequests();
    EXPECT_THROW(resultOf(transport.put("e-1", "x", "image/jpeg")), Unauthorized);
    EXPECT_THROW(resultOf(transport.get("e-1")), Unauthorized);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(EvidenceTransportTest, ServiceKnowsEvidenceFromItsEntries)
{
    const std::string photo = "\xFF\xD8\xFF photo";
    fake.addEvidence("known",
                     { .mime = "image/jpeg", .sha256 = sha256Hex(photo), .bytes = std::int64_t(photo.size()) });
    EXPECT_EQ(resultOf(transport.put("stranger", QByteArray::fromStdString(photo), "image/jpeg")),
              PutOutcome::notYetKnown);
    // The bytes are right here and only the type differs from the one announced.
    EXPECT_EQ(resultOf(transport.put("known", QByteArray::fromStdString(photo), "video/mp4")), PutOutcome::wrongType);
    EXPECT_EQ(resultOf(transport.put("known", "other bytes", "image/jpeg")), PutOutcome::mismatch);
    // 2097153 bytes is one more than 2 MiB (2 * 1024 * 1024). These bytes do not match the digest
    // either, so tooBig shows that the size is judged first.
    EXPECT_EQ(resultOf(transport.put("known", QByteArray(2097153, 'x'), "image/jpeg")), PutOutcome::tooBig);
    fake.setEvidenceRoom(false);
    EXPECT_EQ(resultOf(transport.put("known", QByteArray::fromStdString(photo), "image/jpeg")), PutOutcome::noRoom);
    fake.setEvidenceRoom(true);
    // The upload refused for want of room left nothing behind, so this one is stored and only the
    // next one finds the file already there.
    EXPECT_EQ(resultOf(transport.put("known", QByteArray::fromStdString(photo), "image/jpeg")), PutOutcome::stored);
    EXPECT_EQ(resultOf(transport.put("known", QByteArray::fromStdString(photo), "image/jpeg")),
              PutOutcome::alreadyStored);
    EXPECT_EQ(resultOf(transport.get("known")), QByteArray::fromStdString(photo));
    EXPECT_THROW(resultOf(transport.get("stranger")), ApiOff);

    // The entries are rewritten after chainOf has hashed them, so the hashes have to be made again
    // in chain order: the first entry's hash, then the link of the second to it, then the second's
    // own hash.
    std::vector<Json> entries = chainOf("device-a", 2);
    entries[0]["kind"] = "evidence.add";
    entries[0]["payload"] = { { "evidence_uuid", "from-entry" },
                              { "mime", "image/jpeg" },
                              { "bytes", std::int64_t(photo.size()) },
                              { "sha256", sha256Hex(photo) } };
    entries[0]["hash"] = entryHash(genesisHash(), entries[0]);
    entries[1]["prev_hash"] = entries[0]["hash"];
    entries[1]["kind"] = "evidence.remove";
    entries[1]["payload"] = { { "evidence_uuid", "known" } };
    entries[1]["hash"] = entryHash(entries[0]["hash"].get<std::string>(), entries[1]);
    resultOf(api.upload(entries, false, true));
    EXPECT_EQ(resultOf(transport.put("from-entry", QByteArray::fromStdString(photo), "image/jpeg")),
              PutOutcome::stored);
    // Removing takes back the file as well: the upload that gave alreadyStored above is now
    // refused as removed, and the download fails.
    EXPECT_EQ(resultOf(transport.put("known", QByteArray::fromStdString(photo), "image/jpeg")), PutOutcome::removed);
    EXPECT_THROW(resultOf(transport.get("known")), ApiOff);
}

} // namespace
} // namespace kelvora::test
