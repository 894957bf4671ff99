/*
 * Checks when a sync round lets the evidence uploads start: after a round that succeeded, not
 * after one that failed, and how many rounds follow while the device is being switched. Unlocking
 * with the PIN sets off the round; the tests then wait until the evidence sync is idle and read
 * the requests recorded by the fake server. Scripted answers and device states therefore have to
 * be in place before the unlock. An upload is recognised by its PUT method.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "evidence/evidence_store.h"
#include "sync/evidence_sync.h"
#include "sync/sync_runner.h"
#include "support/app_fixture.h"
#include "support/base_package.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

// A signed-in, locked application with one own photo whose entry is not yet sent.
class AppStateEvidenceTest : public ::testing::Test
{
protected:
    AppStateEvidenceTest()
    {
        app.start();
        app.signedIn("2580");
        app.fake.setPackage(test::basePackage());
        resultOf(app.state().init());
        device = *app.services().db->getMeta(meta::deviceUuid);
    }

    // Returns the uuid under which the fake server later holds the uploaded file. The explicit
    // length of 10 counts three leading bytes, six for the text and the closing zero.
    std::string addPhoto()
    {
        return resultOf(app.services().evidence->addOwn(
            "deck", "3", "the winch",
            { .kind = "photo", .mime = "image/jpeg", .bytes = QByteArray("\xff\xd8\xff photo", 10), .takenAt = app.timeline.now() },
            "1.1"));
    }

    // Unlocking starts the round, and the wait for idle keeps the assertions from running before
    // the uploads have ended. A failed ASSERT_TRUE leaves this helper, not the calling test.
    void unlockAndSettle()
    {
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(app.state().unlock("2580"))));
        resultOf(app.services().evidenceSync->idle());
    }

    std::size_t asked(const char *method, const char *route) const { return app.fake.requestsTo(method, route).size(); }

    std::size_t puts() const
    {
        std::size_t count = 0;
        for (const test::RecordedRequest &request : app.fake.requests())
            count += request.method == "PUT";
        return count;
    }

    test::AppFixture app;
    std::string device;
};

TEST_F(AppStateEvidenceTest, AGoodRoundStartsTheEvidenceLoop)
{
    const std::string uuid = addPhoto();
    unlockAndSettle();
    EXPECT_EQ(puts(), 1u);
    ASSERT_TRUE(app.fake.evidence(uuid).has_value());
    EXPECT_TRUE(app.fake.evidence(uuid)->file.has_value());
    EXPECT_EQ(app.state().evidenceWaiting(), 0);
}

TEST_F(AppStateEvidenceTest, AFailedRoundStartsNoEvidenceLoop)
{
    addPhoto();
    // Set before the unlock, whose round asks this route. The 500 ends the round, its text becomes
    // the message, and the photo stays counted as waiting.
    app.fake.scriptAlways("GET", "/device", FakeAnswer::error(500, "down"));
    unlockAndSettle();
    EXPECT_EQ(puts(), 0u);
    EXPECT_EQ(app.state().message(), "down");
    EXPECT_EQ(app.state().evidenceWaiting(), 1);
}

// With a photo to send, two GET /device and one PUT are expected; with nothing to send, one round
// and no PUT. Each case builds its own fixture, so requests and stored data do not carry over.
TEST_F(AppStateEvidenceTest, WhileSwitchingOneUploadPassAndAtMostOneMoreRound)
{
    const struct
    {
        const char *name;
        bool photo;
        std::size_t rounds;
        std::size_t puts;
    } cases[] = {
        { "a file to send", true, 2, 1 },
        { "nothing to send", false, 1, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        fixture.start();
        fixture.signedIn("2580");
        fixture.fake.setPackage(test::basePackage());
        fixture.fake.setContent("v1", R"({"version":"v1","books":{}})");
        resultOf(fixture.state().init());
        const std::string own = *fixture.services().db->getMeta(meta::deviceUuid);
        if (c.photo) {
            resultOf(fixture.services().evidence->addOwn(
                "deck", "3", "the winch",
                { .kind = "photo", .mime = "image/jpeg", .bytes = QByteArray("\xff\xd8\xff photo", 10), .takenAt = fixture.timeline.now() },
                "1.1"));
        }
        // The photo's entry reaches the server before the switch begins; its file does not.
        resultOf(fixture.services().runner->run(false));
        // The preparing round must not be counted, so the record is emptied just before the switch
        // begins.
        fixture.fake.clearRequests();
        fixture.fake.setDeviceStatus(own, "switching");
        // The scripted answer repeats the server's own last sequence number, so it agrees with the
        // chain already there.
        const std::int64_t last = fixture.fake.chain(own).lastSeq();
        fixture.fake.script("POST", "/entries",
                            FakeAnswer::json(200, { { "acked", nlohmann::ordered_json::array() },
                                                    { "results", nlohmann::ordered_json::object() },
                                                    { "conflicts", nlohmann::ordered_json::array() },
                                                    { "device", { { "uuid", own }, { "status", "switching" }, { "last_seq", last } } } }));
        ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(fixture.state().unlock("2580"))));
        resultOf(fixture.services().evidenceSync->idle());
        EXPECT_EQ(fixture.fake.requestsTo("GET", "/device").size(), c.rounds);
        std::size_t uploads = 0;
        for (const test::RecordedRequest &request : fixture.fake.requests())
            uploads += request.method == "PUT";
        EXPECT_EQ(uploads, c.puts);
        // No content and no downloads while switching.
        EXPECT_TRUE(fixture.fake.requestsTo("GET", "/content").empty());
    }
}

} // namespace
} // namespace kelvora
