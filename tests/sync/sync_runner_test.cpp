/*
 * Runs whole sync rounds against a fake server and checks the sizes of the uploads, the state left
 * in the entry log and the database, and the summary returned. A test first fills the log and
 * scripts the server's next answers, then runs a round, which takes those answers in request order
 * before the server goes back to its normal behaviour. The fixture's server, log, database and
 * runner are shared within a test, so a test that runs several rounds clears the recorded requests
 * in between to count each round's uploads alone. The last test covers the function that cuts the
 * log into batches, without a server.
 */
#include "sync/sync_runner.h"

#include "api/api_error.h"
#include "db/meta_keys.h"
#include "sync/sync_error.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeAnswer;
using test::resultOf;
using test::SyncTest;
using namespace std::chrono_literals;

// An upload answer that asks for the chain again from `from`.
FakeAnswer needFrom(std::int64_t from, const std::string &device)
{
    // Nothing is acknowledged and no verdict is given, so the round makes no progress from this
    // answer except through the restart it asks for.
    return FakeAnswer::json(200,
                            { { "acked", Json::array() },
                              { "results", Json::object() },
                              { "need_from", from },
                              { "conflicts", Json::array() },
                              { "device", { { "uuid", device }, { "status", "active" }, { "last_seq", 0 } } } });
}

TEST_F(SyncTest, SendsTheLogInBatchesAndRecordsTheRound)
{
    // Entries whose sequence number divides by 7 get a "check" verdict, the rest get none. Of 450
    // entries that is 450 / 7 = 64 after rounding down, the count of checks expected in the
    // summary.
    fake.setVerdictRule([](const Json &entry) -> std::optional<test::FakeVerdict> {
        if (entry.at("seq").get<std::int64_t>() % 7 == 0)
            return test::FakeVerdict { .result = "check", .reasons = { { { "code", "late" } } } };
        return std::nullopt;
    });
    append(450);
    fake.setPackage({ { "books", { { "deck", { { "printout", true } } } } } });
    // A switching mark left in the database beforehand must be gone after an ordinary round with
    // an active device, which is checked below.
    resultOf(db->setMeta(std::string(meta::switching), "1"));

    const std::optional<SyncSummary> summary = round();

    ASSERT_TRUE(summary);
    EXPECT_EQ(uploadSizes(), (std::vector<std::size_t> { 200, 200, 50 }));
    const auto uploads = fake.requestsTo("POST", "/entries");
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const Json body = Json::parse(uploads[i].body);
        // Only the last of the three uploads may close the round; the two full batches before it
        // must not carry the mark.
        EXPECT_EQ(body.at("sync_end"), i == 2) << i;
        EXPECT_EQ(body.at("final"), false) << i;
    }
    expectServerHoldsLog(own);
    EXPECT_EQ(*summary, (SyncSummary { .sent = 450, .checks = 64, .conflicts = 0, .at = now, .leftoverRefused = 0 }));
    EXPECT_EQ(db->getMeta(meta::lastSyncAt), std::to_string(now));
    EXPECT_EQ(SyncSummary::fromText(*db->getMeta(meta::lastSyncSummary)), *summary);
    EXPECT_FALSE(db->getMeta(meta::switching));
    EXPECT_EQ(db->loadPackage(), Json({ { "books", { { "deck", { { "printout", true } } } } } }));
}

// The closing mark travels on an upload, so a round with nothing to send still makes one request,
// with zero entries.
TEST_F(SyncTest, AnEmptyLogStillSendsTheClosingUpload)
{
    ASSERT_TRUE(round());
    ASSERT_EQ(uploadSizes(), std::vector<std::size_t> { 0 });
    const Json body = Json::parse(fake.requestsTo("POST", "/entries").at(0).body);
    EXPECT_EQ(body.at("sync_end"), true);
    EXPECT_EQ(body.at("final"), false);

    // The second round sends nothing again: every entry counts once.
    append(3);
    EXPECT_EQ(round()->sent, 3);
    EXPECT_EQ(round()->sent, 0);
}

// The first upload of 200 is refused, so the limit drops to 100 and the earlier chain's 300
// entries go as 100, 100, 100. The current chain's 150 then go as 100 and 50; had the limit gone
// back to 200 between chains, they would have gone in one upload.
TEST_F(SyncTest, A413HalvesTheBatchForTheRestOfTheRoundLaterChainsIncluded)
{
    append(300);
    const std::string earlier = own;
    own = resultOf(db->renewDeviceUuid());
    fake.signIn("token-1", own);
    append(150);
    fake.script("POST", "/entries", FakeAnswer::error(413, "Too large."));

    ASSERT_TRUE(round());

    EXPECT_EQ(uploadSizes(), (std::vector<std::size_t> { 200, 100, 100, 100, 100, 50 }));
    expectServerHoldsLog(earlier);
    expectServerHoldsLog(own);
}

// A batch of one cannot be halved, so the round has to end here instead of retrying for ever. The
// error names the entry by its uuid, and no sync time is stored because the round did not finish.
TEST_F(SyncTest, AOneEntry413IsEntryTooLarge)
{
    const std::vector<Json> entries = append(1);
    fake.scriptAlways("POST", "/entries", FakeAnswer::error(413, "Too large."));
    try {
        round();
        FAIL() << "the round went through";
    } catch (const SyncError &error) {
        EXPECT_EQ(error.code(), "entry_too_large");
        EXPECT_EQ(error.detail(), entries[0].at("uuid").get<std::string>());
        EXPECT_EQ(std::string(error.what()), "SyncError(entry_too_large, " + error.detail() + ")");
    }
    EXPECT_FALSE(runner->running());
    EXPECT_FALSE(db->getMeta(meta::lastSyncAt));
}

TEST_F(SyncTest, ATimeOutHalvesABatchOfTwoAndFailsABatchOfOne)
{
    useTimeLimit(300ms);
    append(2);
    // The status and text of this answer never count: with the hang flag set the server holds it
    // back, and the client's 300 ms limit ends the request first.
    FakeAnswer hanging = FakeAnswer::error(500, "late");
    hanging.hang = true;
    fake.script("POST", "/entries", hanging);
    ASSERT_TRUE(round());
    EXPECT_EQ(uploadSizes(), (std::vector<std::size_t> { 2, 1, 1 }));
    fake.release();

    fake.clearRequests();
    // With a single entry there is nothing left to halve, so the time-out reaches the caller and
    // the entry stays unsent for a later round.
    append(1);
    fake.script("POST", "/entries", hanging);
    try {
        round();
        FAIL() << "the round went through";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.detail(), "timeout");
    }
    EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 1 });
    EXPECT_EQ(log.counts().unsent, 1);
}

// Three restarts are allowed and the fourth request for one fails the round. Both cases therefore
// make four uploads: with three scripted answers the fourth upload succeeds, with four it is the
// one that fails.
TEST_F(SyncTest, NeedFromRestartsTheChainThreeTimesAtMost)
{
    struct Case
    {
        int answers;
        bool fails;
    };
    for (const Case c : { Case { 3, false }, Case { 4, true } }) {
        SCOPED_TRACE(c.answers);
        fake.clearRequests();
        append(2);
        for (int i = 0; i < c.answers; ++i)
            fake.script("POST", "/entries", needFrom(1, own));
        if (c.fails) {
            try {
                round();
                FAIL() << "the round went through";
            } catch (const SyncError &error) {
                EXPECT_EQ(error.code(), "need_from_loop");
                EXPECT_EQ(error.detail(), "1");
            }
        } else {
            ASSERT_TRUE(round());
        }
        // The unsent entries first; every restart sends the chain again from its first entry.
        std::vector<std::size_t> expected(4, log.all().size());
        expected[0] = 2;
        EXPECT_EQ(uploadSizes(), expected);
        fake.clearScripts();
    }
}

TEST_F(SyncTest, AServerHoldingOurChainIsAcknowledgedBeforeAnyUpload)
{
    const std::vector<Json> entries = append(12);
    // The server took the entries, but its answer never arrived.
    resultOf(api->upload(entries, false, true));
    fake.clearRequests();
    append(2);
    // Holding the upload freezes the round between sending and being answered. An unsent count of
    // 2 at that point, not 14, shows that the first twelve were acknowledged from what the server
    // reported earlier in the round.
    fake.hold("POST", "/entries");
    QCoro::Task<std::optional<SyncSummary>> running = runner->run(false);
    ASSERT_TRUE(fake.awaitHeld());
    EXPECT_EQ(log.counts().unsent, 2);
    EXPECT_TRUE(runner->running());
    // A run asked for while another is in progress returns an empty optional at once; it neither
    // waits nor throws.
    EXPECT_FALSE(resultOf(runner->run(false))) << "a second round while one runs";
    fake.release();
    const std::optional<SyncSummary> summary = resultOf(std::move(running));

    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->sent, 14);
    // The acknowledged entries go again for their verdicts, which the lost answer carried.
    EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 14 });
    expectServerHoldsLog(own);
}

// The entries' uuids, for a scripted answer that acknowledges them.
Json uuidsOf(const std::vector<Json> &entries)
{
    Json uuids = Json::array();
    for (const Json &entry : entries)
        uuids.push_back(entry.at("uuid"));
    return uuids;
}

// The risk here is an endless resend: entries that wait for a verdict the server never repeats
// would go up in every round. One answered resend has to settle them, with or without a verdict,
// so the two later rounds send nothing.
TEST_F(SyncTest, AnEntryAcknowledgedWithoutItsVerdictGoesOnceAndNotInEveryRound)
{
    const std::vector<Json> entries = append(12);
    resultOf(api->upload(entries, false, true));
    fake.clearRequests();
    // This server acknowledges the entries it holds again, but repeats no verdict.
    fake.script("POST", "/entries",
                FakeAnswer::json(200,
                                 { { "acked", uuidsOf(entries) },
                                   { "results", Json::object() },
                                   { "conflicts", Json::array() },
                                   { "device", { { "uuid", own }, { "status", "active" }, { "last_seq", 12 } } } }));
    EXPECT_EQ(round()->sent, 12);
    EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 12 });
    for (int later = 0; later < 2; ++later) {
        SCOPED_TRACE(later);
        fake.clearRequests();
        EXPECT_EQ(round()->sent, 0);
        EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 0 });
    }
}

TEST_F(SyncTest, AResendStillOwedAfterAFailedRoundGoesInTheNext)
{
    fake.setVerdictRule([](const Json &entry) -> std::optional<test::FakeVerdict> {
        if (entry.at("seq").get<std::int64_t>() % 3 == 0)
            return test::FakeVerdict { .result = "check", .reasons = { { { "code", "late" } } } };
        return std::nullopt;
    });
    const std::vector<Json> entries = append(450);
    // Uploading through the API directly gives the server all 450 entries in batches of 200, 200
    // and 50 while the local log learns nothing of it, as if each answer had been lost.
    for (std::size_t start = 0; start < entries.size(); start += 200) {
        const auto end = entries.begin() + std::ptrdiff_t(std::min<std::size_t>(start + 200, entries.size()));
        resultOf(api->upload(std::vector<Json>(entries.begin() + std::ptrdiff_t(start), end), false, true));
    }
    struct Case
    {
        const char *name;
        // Which upload of the round fails.
        int failing;
        std::vector<std::size_t> failedRound;
        std::vector<std::size_t> nextRound;
    };
    const Case cases[] = {
        // The fast acknowledgement's own transaction stored the entries' debt.
        { "the first resend fails", 1, { 200 }, { 200, 200, 50 } },
        // Each stored answer moves the debt past its batch.
        { "a later resend fails", 2, { 200, 200 }, { 200, 50 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answers that carried the verdicts were lost again.
        db->connection().exec(R"(UPDATE "entries" SET "acked" = 0, "result" = NULL, "reasons" = NULL;)");
        fake.clearRequests();
        // A scripted answer is used by the next upload. For the first upload it must be set before
        // the round starts; for the second it is set once the first has been answered. With
        // failing at 1 the callback compares against 0, which the counter never equals, so it adds
        // no second failure.
        const auto failNext = [&] { fake.script("POST", "/entries", FakeAnswer::error(503, "down")); };
        if (c.failing == 1)
            failNext();
        int uploads = 0;
        fake.setOnAnswered([&](const test::RecordedRequest &request, int) {
            if (request.route == "/entries" && ++uploads == c.failing - 1)
                failNext();
        });
        EXPECT_THROW(round(), ApiError);
        fake.setOnAnswered(nullptr);
        EXPECT_EQ(uploadSizes(), c.failedRound);
        // None count as unsent although the round failed: acknowledgement and the resend still
        // owed are tracked apart, and the next round must find the debt without the help of the
        // unsent count.
        EXPECT_EQ(log.counts().unsent, 0);

        fake.clearRequests();
        ASSERT_TRUE(round());
        EXPECT_EQ(uploadSizes(), c.nextRound);
        expectServerHoldsLog(own);
        // A third round shows that the debt is paid: only the empty closing upload goes out.
        fake.clearRequests();
        ASSERT_TRUE(round());
        EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 0 });
    }
}

// Entries already acknowledged must go again when the server's chain turns out shorter than the
// local one. With 6 of 10 kept, the last 4 are sent; with none kept and 2 new ones appended, all
// 12 go in one batch.
TEST_F(SyncTest, AServerThatLostTheEndOfOurChainGetsItAgain)
{
    struct Case
    {
        const char *name;
        std::int64_t kept;
        int appended;
        std::vector<std::size_t> uploads;
        std::int64_t sent;
    };
    const Case cases[] = {
        { "the last four", 6, 0, { 4 }, 4 },
        { "the whole chain, with new entries", 0, 2, { 12 }, 12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own database, log and runner, so the chain starts at sequence number 1
        // and no state of the earlier case reaches it. The fake server and the API client stay
        // shared.
        test::TestAppDatabase fresh;
        EntryLog freshLog(*fresh, [this] { return now; });
        SyncRunner freshRunner(*api, freshLog, *fresh, [this] { return now; });
        const std::string device = resultOf(fresh->ensureDeviceUuid());
        fake.signIn("token-1", device);
        for (int i = 0; i < 10; ++i)
            resultOf(freshLog.append(test::taskDraft(i)));
        ASSERT_TRUE(resultOf(freshRunner.run(false)));
        ASSERT_TRUE(freshLog.canClear());

        // The service was restored from a backup that ends earlier.
        fake.forgetChainAfter(device, c.kept);
        for (int i = 0; i < c.appended; ++i)
            resultOf(freshLog.append(test::taskDraft(20 + i)));
        fake.clearRequests();
        const std::optional<SyncSummary> summary = resultOf(freshRunner.run(false));

        ASSERT_TRUE(summary);
        EXPECT_EQ(uploadSizes(), c.uploads);
        EXPECT_EQ(summary->sent, c.sent);
        expectServerHolds(fake, freshLog, device);
        // A good round starts a content sync that goes on after the round has ended; it must
        // finish before this case's runner and database are destroyed at the end of the loop body.
        resultOf(freshRunner.content().idle());
    }
}

// Both chains have twelve entries under one device id, so length and sequence numbers agree and
// only the hashes differ. Acknowledging by number alone would mark local entries as stored
// although the server holds others in their place.
TEST_F(SyncTest, AnotherChainAtTheServerIsNotAcknowledgedEarly)
{
    append(12);
    // The server holds twelve other entries under our id.
    std::vector<Json> others;
    std::string previous = genesisHash();
    for (int seq = 1; seq <= 12; ++seq) {
        // Each entry carries the hash of the one before it, starting from the genesis hash, so the
        // foreign entries form a proper chain the server can accept.
        Json entry = buildEntry({ .device = own,
                                  .deviceTime = 1,
                                  .draft = test::taskDraft(100 + seq),
                                  .prevHash = previous,
                                  .seq = seq,
                                  .uuid = "other-" + std::to_string(seq) });
        previous = entry.at("hash").get<std::string>();
        others.push_back(std::move(entry));
    }
    resultOf(api->upload(others, false, true));
    fake.hold("POST", "/entries");
    QCoro::Task<std::optional<SyncSummary>> running = runner->run(false);
    ASSERT_TRUE(fake.awaitHeld());
    // All twelve are still unsent while the upload waits, so nothing was acknowledged early. The
    // server's answer then reports them as conflicts, which are not counted as sent.
    EXPECT_EQ(log.counts().unsent, 12);
    fake.release();
    const std::optional<SyncSummary> summary = resultOf(std::move(running));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->sent, 0);
    EXPECT_EQ(summary->conflicts, 12);
}

// The scripted refusal hits the first upload, which belongs to the earlier chain. With 400, 409,
// 429 or 500 that chain is counted as refused and the current one still goes; 401, 403 and 404 end
// the round before the current chain is tried.
TEST_F(SyncTest, EarlierChainsGoFirstAndTheirOrdinaryRefusalsAreCounted)
{
    struct Case
    {
        int status;
        bool endsRound;
    };
    const Case cases[] = { { 400, false }, { 409, false }, { 429, false }, { 500, false },
                           { 401, true },  { 403, true },  { 404, true } };
    for (const Case c : cases) {
        SCOPED_TRACE(c.status);
        test::TestAppDatabase fresh;
        EntryLog freshLog(*fresh, [this] { return now; });
        SyncRunner freshRunner(*api, freshLog, *fresh, [this] { return now; });
        const std::string earlier = resultOf(fresh->ensureDeviceUuid());
        resultOf(freshLog.append(test::taskDraft(1)));
        const std::string current = resultOf(fresh->renewDeviceUuid());
        resultOf(freshLog.append(test::taskDraft(2)));
        fake.signIn("token-1", current);
        fake.clearRequests();
        fake.script("POST", "/entries", FakeAnswer::error(c.status, "refused"));

        if (c.endsRound) {
            EXPECT_THROW(resultOf(freshRunner.run(false)), ApiError);
            EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 1 });
        } else {
            const std::optional<SyncSummary> summary = resultOf(freshRunner.run(false));
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary->leftoverRefused, 1);
            const auto uploads = fake.requestsTo("POST", "/entries");
            ASSERT_EQ(uploads.size(), 2u);
            EXPECT_EQ(Json::parse(uploads[0].body).at("entries").at(0).at("device"), earlier);
            EXPECT_EQ(Json::parse(uploads[1].body).at("entries").at(0).at("device"), current);
            // The refused entry stays unsent under its old device id, so being counted in the
            // summary does not drop it from the log.
            EXPECT_EQ(freshLog.unsent(earlier).size(), 1u);
            EXPECT_TRUE(freshLog.unsent(current).empty());
        }
        resultOf(freshRunner.content().idle());
    }
}

// Unlike an answered 500, which only counts the earlier chain as refused, a time-out gives no
// answer at all and stops the round: the current chain's entry is not tried.
TEST_F(SyncTest, ATimeOutOnAnEarlierChainEndsTheRound)
{
    useTimeLimit(300ms);
    resultOf(log.append(test::taskDraft(1)));
    own = resultOf(db->renewDeviceUuid());
    fake.signIn("token-1", own);
    append(1);
    FakeAnswer hanging = FakeAnswer::error(500, "late");
    hanging.hang = true;
    fake.script("POST", "/entries", hanging);
    EXPECT_THROW(round(), NetworkError);
    EXPECT_EQ(uploadSizes(), std::vector<std::size_t> { 1 });
    fake.release();
}

// The device status held by the server decides this: "switching" makes the last upload final. The
// server then blocks the chain, and the client swaps its switching mark for a released one and
// fetches neither the package nor, in a loop, the content.
TEST_F(SyncTest, ASwitchingRoundClosesTheChainAndRecordsTheRelease)
{
    append(3);
    fake.setDeviceStatus(own, "switching");

    ASSERT_TRUE(round(true));

    const auto uploads = fake.requestsTo("POST", "/entries");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Json::parse(uploads[0].body).at("final"), true);
    EXPECT_TRUE(fake.requestsTo("GET", "/package").empty());
    EXPECT_FALSE(runner->content().looping());
    EXPECT_EQ(db->getMeta(meta::released), "1");
    EXPECT_FALSE(db->getMeta(meta::switching));
    EXPECT_EQ(fake.chain(own).status, "blocked");
}

// The release is recorded from the status in the upload's answer, not from having sent the final
// upload. As the answer still says "switching", the mark stays and a later round can try again.
TEST_F(SyncTest, ASwitchingRoundNotYetReleasedStaysSwitching)
{
    fake.setDeviceStatus(own, "switching");
    fake.script("POST", "/entries",
                FakeAnswer::json(200,
                                 { { "acked", Json::array() },
                                   { "results", Json::object() },
                                   { "conflicts", Json::array() },
                                   { "device", { { "uuid", own }, { "status", "switching" }, { "last_seq", 0 } } } }));
    ASSERT_TRUE(round(true));
    EXPECT_EQ(db->getMeta(meta::switching), "1");
    EXPECT_FALSE(db->getMeta(meta::released));
    EXPECT_TRUE(fake.requestsTo("GET", "/package").empty());
}

// The first attempt needs one request to learn of the block and stores it; the second fails from
// the stored mark with the same error and no request.
TEST_F(SyncTest, ABlockedDeviceFailsEveryLaterRoundWithoutARequest)
{
    fake.setDeviceStatus(own, "blocked");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        fake.clearRequests();
        try {
            round();
            FAIL() << "the round went through";
        } catch (const Forbidden &error) {
            EXPECT_EQ(error.code(), "blocked");
        }
        EXPECT_EQ(db->getMeta(meta::blocked), "1");
        EXPECT_EQ(fake.requests().size(), attempt == 0 ? 1u : 0u);
        EXPECT_FALSE(runner->running());
    }
}

TEST_F(SyncTest, AGoodRoundStartsTheContentSyncAfterItEnds)
{
    fake.setContent("v1", R"({"version":"v1","books":{}})");
    ASSERT_TRUE(round(true));
    resultOf(runner->content().idle());
    ASSERT_EQ(fake.requestsTo("GET", "/content").size(), 1u);
    // The content went after the round's last request, the package.
    const auto requests = fake.requests();
    EXPECT_EQ(requests.back().route, "/content");
}

// A failure must cost only the batch it hits. Each case adds 201 entries, so a batch of 200 is
// stored and one entry is left: in the second case 402 were appended, the server ends at 401 and
// one is unsent. The following round sends it and the chains agree again.
TEST_F(SyncTest, AFailureMidRoundLeavesEveryUnsentEntryForTheNextRound)
{
    struct Case
    {
        const char *name;
        FakeAnswer answer;
    };
    FakeAnswer hanging = FakeAnswer::error(500, "late");
    hanging.hang = true;
    FakeAnswer dropped = FakeAnswer::json(200, Json::object());
    dropped.drop = true;
    const Case cases[] = {
        { "dropped connection", dropped },
        { "server error", FakeAnswer::error(503, "down") },
        { "too many requests", FakeAnswer::error(429, "slow down") },
        { "time-out", hanging },
    };
    useTimeLimit(500ms);
    int appended = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        append(201);
        appended += 201;
        // The first batch goes through; the second fails.
        int uploads = 0;
        fake.setOnAnswered([&](const test::RecordedRequest &request, int) {
            if (request.route == "/entries" && ++uploads == 1)
                fake.script("POST", "/entries", c.answer);
        });
        EXPECT_THROW(round(), ApiError);
        // The callback refers to the counter and the case of this pass, so it is removed before
        // the next round, which would otherwise run with it still counting.
        fake.setOnAnswered(nullptr);
        fake.release();
        EXPECT_EQ(log.counts().unsent, 1);
        EXPECT_EQ(fake.chain(own).lastSeq(), appended - 1);

        ASSERT_TRUE(round());
        expectServerHoldsLog(own);
    }
}

TEST(ChunkEnd, BatchesStopAtTheEntryCountAndBeforeTheByteLimit)
{
    // Builds one entry per size so that its JSON text plus separator takes exactly that many
    // bytes. A size must be at least 9, since the subtraction is unsigned and would wrap below
    // that.
    const auto sized = [](std::vector<std::size_t> sizes) {
        std::vector<StoredEntry> entries;
        for (std::size_t size : sizes) {
            StoredEntry entry;
            // {"n":"..."} is 8 bytes around the text, plus one for the separator.
            entry.json = Json { { "n", std::string(size - 9, 'x') } };
            entries.push_back(std::move(entry));
        }
        return entries;
    };
    struct Case
    {
        const char *name;
        std::vector<std::size_t> sizes;
        std::size_t start;
        std::size_t max;
        std::size_t end;
    };
    // The end is the index after the batch's last entry. Two entries of 1750000 bytes make 3500000
    // and still fit, while one byte more leaves the second for the next batch. An entry above the
    // limit still goes, alone, because a batch that ended at its own start would never advance.
    const Case cases[] = {
        { "count limit", std::vector<std::size_t>(5, 10), 0, 3, 3 },
        { "from a later start", std::vector<std::size_t>(5, 10), 3, 3, 5 },
        { "exactly the byte limit", { 1750000, 1750000, 10 }, 0, 200, 2 },
        { "one byte over", { 1750000, 1750001 }, 0, 200, 1 },
        { "a huge first entry goes alone", { 4000000, 10 }, 0, 200, 1 },
        { "the entry after a huge one starts the next batch", { 4000000, 10, 10 }, 1, 200, 3 },
        { "nothing left", { 10 }, 1, 200, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkEnd(sized(c.sizes), c.start, c.max), c.end);
    }
}

} // namespace
} // namespace kelvora
