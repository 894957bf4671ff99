/*
 * Drives the fake service through registration, chained uploads, release of a device and
 * conditional downloads, and checks its replies as the client reads them. Except for one account
 * and some content, printouts and verdict rules set by hand, the state comes from the calls
 * themselves, so the steps within a test build on each other and their order matters. Entries come
 * from chainOf, which links each one to the hash before it; tests that need a faulty chain change
 * one property of such entries. The fake's own chain is read beside the answers to see what was
 * really kept.
 */
#include "api/api_error.h"
#include "api/offline_api.h"
#include "protocol/entry.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

// The fake's service mode is what the sync tests stand on: these tests hold it to the real
// service's behaviour, through the real client.

namespace kelvora::test {
namespace {

// Keeps the order of the entries, so a comparison with acked also checks the order of the
// acknowledgements.
std::vector<std::string> uuidsOf(const std::vector<Json> &entries)
{
    std::vector<std::string> uuids;
    for (const Json &entry : entries)
        uuids.push_back(entry["uuid"].get<std::string>());
    return uuids;
}

TEST_F(ApiTest, ServiceRegistersTheDeviceWithTheAccountsCredentials)
{
    fake.setAccount("cadet@example.org", "secret", "246810");
    // A wrong password is Unauthorized, while a missing code with the right password is a
    // BadRequest that names the code, so a caller can tell which one to ask for.
    EXPECT_THROW(resultOf(api.registerDevice("cadet@example.org", "wrong", "246810", "device-b", "n")), Unauthorized);
    try {
        resultOf(api.registerDevice("cadet@example.org", "secret", "", "device-b", "n"));
        FAIL() << "registered without the code";
    } catch (const BadRequest &error) {
        EXPECT_EQ(error.code(), "code");
    }
    const RegisterResult registered
        = resultOf(api.registerDevice("cadet@example.org", "secret", "246810", "device-b", "n"));
    // The token source is read at each call, so the client uses the new token from here on.
    tokens.token = registered.token;
    EXPECT_EQ(resultOf(api.device()),
              (DeviceState { .uuid = "device-b", .status = "active", .lastSeq = 0, .lastHash = std::nullopt }));

    // Registering device-b replaced the sign-in that the fixture had made for device-a.
    tokens.token = "token-1";
    EXPECT_THROW(resultOf(api.device()), Unauthorized) << "the old token no longer counts";
}

TEST_F(ApiTest, ServiceTakesAChainAndAcknowledgesItAgainWhenResent)
{
    const std::vector<Json> entries = chainOf("device-a", 3);
    const UploadResult first = resultOf(api.upload(entries, false, true));
    EXPECT_EQ(first.acked, uuidsOf(entries));
    EXPECT_TRUE(first.conflicts.empty());
    EXPECT_FALSE(first.needFrom);
    EXPECT_EQ(first.results.at(entries[2]["uuid"].get<std::string>()),
              (EntryResult { .result = "applied", .reasons = {} }));
    EXPECT_EQ(first.device.lastSeq, 3);
    EXPECT_EQ(first.device.lastHash, entries[2]["hash"].get<std::string>());

    // A client that lost the first answer sends the same entries again. They are acknowledged as
    // before and not as conflicts, and the chain stays at 3 instead of growing to 6.
    const UploadResult again = resultOf(api.upload(entries, false, true));
    EXPECT_EQ(again.acked, uuidsOf(entries));
    EXPECT_TRUE(again.conflicts.empty());
    EXPECT_EQ(fake.chain("device-a").lastSeq(), 3);

    // Entries 4 and 5 continue the chain, as the first of them is linked to the hash of entry 3.
    const std::vector<Json> next = chainOf("device-a", 2, 4, entries[2]["hash"].get<std::string>());
    EXPECT_EQ(resultOf(api.upload(next, false, true)).device.lastSeq, 5);
}

TEST_F(ApiTest, ServiceAsksForTheMissingPartOfAChain)
{
    const std::vector<Json> entries = chainOf("device-a", 6);
    resultOf(api.upload({ entries[0], entries[1] }, false, false));
    // The chain ends at 2 and the upload starts at 5, so the service asks for 3, the number after
    // its last one, and takes none of the entries.
    const UploadResult gap = resultOf(api.upload({ entries[4], entries[5] }, false, true));
    EXPECT_EQ(gap.needFrom, 3);
    EXPECT_TRUE(gap.acked.empty());
    EXPECT_EQ(fake.chain("device-a").lastSeq(), 2);

    // Entries 3 to 5 close the gap. The last number is 5 and not 6, because entry 6 was not kept
    // from the refused upload.
    const UploadResult refilled = resultOf(api.upload({ entries[2], entries[3], entries[4] }, false, true));
    EXPECT_FALSE(refilled.needFrom);
    EXPECT_EQ(refilled.device.lastSeq, 5);
}

TEST_F(ApiTest, ServiceRefusesAClashAndChecksBrokenLinksAndHashes)
{
    const std::vector<Json> entries = chainOf("device-a", 2);
    resultOf(api.upload(entries, false, true));

    // A second entry with number 2, correctly linked to entry 1 but with another uuid. Its hash is
    // made again after the uuid changes, so the taken number is its only fault.
    std::vector<Json> rival = chainOf("device-a", 1, 2, entries[0]["hash"].get<std::string>());
    rival[0]["uuid"] = "rival";
    rival[0]["hash"] = entryHash(entries[0]["hash"].get<std::string>(), rival[0]);
    const UploadResult clash = resultOf(api.upload(rival, false, true));
    EXPECT_EQ(clash.conflicts, std::vector<std::string> { "rival" });
    EXPECT_TRUE(clash.acked.empty());

    // The payload changes after hashing, so the hash no longer fits. Such an entry is still
    // acknowledged and takes number 3; the fault shows only in its result, "check".
    std::vector<Json> tampered = chainOf("device-a", 1, 3, entries[1]["hash"].get<std::string>());
    tampered[0]["payload"]["task"] = "9.9";
    const UploadResult mismatch = resultOf(api.upload(tampered, false, true));
    EXPECT_EQ(mismatch.acked, uuidsOf(tampered));
    EXPECT_EQ(mismatch.results.at(tampered[0]["uuid"].get<std::string>()),
              (EntryResult { .result = "check", .reasons = { { { "code", "hash_mismatch" } } } }));

    // This entry is hashed over the false previous hash, so its own hash is right and chain_break
    // is the only reason. It can be number 4 because the tampered entry was kept as number 3.
    const std::vector<Json> unlinked = chainOf("device-a", 1, 4, std::string(64, 'f'));
    const UploadResult broken = resultOf(api.upload(unlinked, false, true));
    const std::vector<Json> chainBreak { { { "code", "chain_break" } } };
    EXPECT_EQ(broken.results.at(unlinked[0]["uuid"].get<std::string>()).reasons, chainBreak);
}

TEST_F(ApiTest, ServiceKeepsAChainPerDeviceAndGivesVerdictsByRule)
{
    // The rule picks out entry 2; for the others the empty value leaves the normal verdict,
    // "applied".
    fake.setVerdictRule([](const Json &entry) -> std::optional<FakeVerdict> {
        if (entry["seq"] == 2)
            return FakeVerdict { .result = "pending", .reasons = { { { "code", "web_newer" } } } };
        return std::nullopt;
    });
    const std::vector<Json> earlier = chainOf("device-old", 2);
    const UploadResult answer = resultOf(api.upload(earlier, false, false));
    EXPECT_EQ(answer.results.at(earlier[1]["uuid"].get<std::string>()).result, "pending");
    EXPECT_EQ(answer.results.at(earlier[0]["uuid"].get<std::string>()).result, "applied");
    // The entries belong to device-old but were sent by device-a. The answer describes the sender,
    // whose own chain is still empty, while the entries went to the chain of device-old.
    EXPECT_EQ(answer.device.uuid, "device-a");
    EXPECT_EQ(answer.device.lastSeq, 0);
    EXPECT_EQ(fake.chain("device-old").lastSeq(), 2);
}

TEST_F(ApiTest, ServiceRefusesABodyThatIsNotCanonical)
{
    const std::vector<Json> entries = chainOf("device-a", 1);
    // Sent with raw because the exact bytes matter here: dump(2) indents the JSON, which changes
    // its white space but not its data.
    const Json body = { { "entries", entries }, { "final", false }, { "sync_end", true } };
    const RawResponse response
        = resultOf(api.raw("POST", "/entries", QByteArray::fromStdString(body.dump(2)), "application/json"));
    EXPECT_EQ(response.status, 400);
    EXPECT_NE(response.body.indexOf("not_canonical"), -1);
    EXPECT_EQ(fake.chain("device-a").lastSeq(), 0);
}

TEST_F(ApiTest, ServiceReleasesASyncedDeviceAndBlocksItAfterTheFinalUpload)
{
    const std::vector<Json> entries = chainOf("device-a", 2);
    resultOf(api.upload({ entries[0] }, false, true));
    try {
        // The service holds one entry and the release claims two, so it is refused until both
        // sides agree on the end of the chain.
        resultOf(api.release(entries[0]["hash"].get<std::string>(), 2));
        FAIL() << "released a device whose chain is behind";
    } catch (const ConflictError &error) {
        EXPECT_EQ(error.code(), "not_synced");
    }
    EXPECT_EQ(resultOf(api.release(entries[0]["hash"].get<std::string>(), 1)).status, "switching");
    EXPECT_EQ(resultOf(api.device()).status, "switching");

    // A device that is switching can still deliver entries. Only the upload with the final flag,
    // here without any entries, blocks it.
    EXPECT_EQ(resultOf(api.upload({ entries[1] }, false, false)).device.status, "switching");
    EXPECT_EQ(resultOf(api.upload({}, true, true)).device.status, "blocked");
    try {
        resultOf(api.device());
        FAIL() << "a blocked device was served";
    } catch (const Forbidden &error) {
        EXPECT_EQ(error.code(), "blocked");
        EXPECT_EQ(error.detail(), "blocked");
    }
}

TEST_F(ApiTest, ServiceAnswersUnchangedContentAndPrintoutsWith304)
{
    fake.setContent("v1", R"({"version":"v1","books":{}})");
    EXPECT_TRUE(resultOf(api.content(Cancel(), "v0")));
    // An empty result means that the version the client holds is still current. Once the content
    // becomes v2, the same question brings the new content.
    EXPECT_FALSE(resultOf(api.content(Cancel(), "v1")));
    fake.setContent("v2", R"({"version":"v2","books":{}})");
    EXPECT_EQ(resultOf(api.content(Cancel(), "v1")), QByteArray(R"({"version":"v2","books":{}})"));

    fake.setPrintout("deck", "en", "<h1>Deck</h1>");
    const std::optional<Printout> printout = resultOf(api.printout("deck", Cancel(), std::nullopt, "en"));
    ASSERT_TRUE(printout);
    EXPECT_FALSE(resultOf(api.printout("deck", Cancel(), printout->etag, "en")));
    // The etag belongs to the English printout. There is none in the other language, so the answer
    // is ApiOff and not "unchanged".
    EXPECT_THROW(resultOf(api.printout("deck", Cancel(), printout->etag, "et")), ApiOff);
    fake.setPrintout("deck", "en", "<h1>Deck, signed</h1>");
    // The changed page no longer matches the old etag, so it is sent in full.
    EXPECT_EQ(resultOf(api.printout("deck", Cancel(), printout->etag, "en"))->html, "<h1>Deck, signed</h1>");
}

} // namespace
} // namespace kelvora::test
