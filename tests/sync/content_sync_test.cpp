/*
 * Drives ContentSync against a fake service and a database, and judges it by the requests the
 * service recorded, what the stores hold afterwards and the number of change calls. A pass begins
 * with start() and is awaited through idle(); held or scripted answers let a test act while a
 * request is in flight or make it fail. Time is the fixture's `now`, so hours pass by assignment.
 */
#include "sync/content_sync.h"

#include "protocol/digest.h"
#include "db/meta_keys.h"
#include "store/gzip.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeAnswer;
using test::resultOf;
using namespace std::chrono_literals;

// The bytes a picture must have to match its digest in contentDocument; a test serves others to
// make the checksum fail.
std::string pictureBytes(int id)
{
    return "picture-" + std::to_string(id);
}

// A content document of version `version` whose one task lists `pictures` shared pictures,
// ids from 1, each with the digest of pictureBytes(id).
std::string contentDocument(const std::string &version, int pictures = 0)
{
    // Made as an explicit array, so that a document without pictures holds an empty list and not
    // null.
    Json listed = Json::array();
    for (int id = 1; id <= pictures; ++id)
        listed.push_back({ { "id", id }, { "sha256", sha256Hex(pictureBytes(id)) } });
    const Json document
        = { { "version", version },
            { "books", { { "deck", { { "tasks", { { "1.1", { { "shared", { { "pictures", listed } } } } } } } } } } } };
    return document.dump();
}

// The content sync with a round signal of the test's own.
class ContentSyncTest : public test::SyncTest
{
protected:
    // The package saved here gives the deck book a printout, so a pass asks for it as well as for
    // the content. The html differs by language, which makes a printout stored in the wrong one
    // show.
    ContentSyncTest()
    {
        remake();
        resultOf(db->savePackage(Json({ { "books", { { "deck", { { "printout", true } } } } } }).dump(), now));
        fake.setPrintout("deck", "en", "<p>deck</p>");
        fake.setPrintout("deck", "et", "<p>tekil</p>");
    }

    // The loop reaches this fixture through its callbacks and the database, so it must have ended
    // before they go. stop() alone does not wait for that; idle() does.
    ~ContentSyncTest() override
    {
        sync->stop();
        resultOf(sync->idle());
    }

    // The callbacks read `roundInProgress` and `now` at each call, so a test can change either
    // after the sync is made. The change callback belongs to the object and has to be set again on
    // each new one, else `changes` stands still.
    void remake()
    {
        sync = std::make_unique<ContentSync>(
            *api, ContentStore(*db), db->reserve(), [this] { return roundInProgress; }, [this] { return now; },
            PrintoutStore(*db));
        sync->setOnChanged([this] { ++changes; });
    }

    // One loop to its end.
    void pass()
    {
        sync->start();
        resultOf(sync->idle());
    }

    // A pass whose content download outlives a short time limit; content "v1" waits behind it.
    void passWithTheContentTimingOut()
    {
        useTimeLimit(300ms);
        remake();
        fake.setContent("v1", contentDocument("v1"));
        FakeAnswer hanging = FakeAnswer::error(500, "late");
        // This answer never arrives, so its status does not matter: the 300 ms limit ends the
        // request. A script serves one request, and the next one gets v1.
        hanging.hang = true;
        fake.script("GET", "/content", hanging);
        pass();
        fake.release();
    }

    // Counts from the last clearRequests(), so without one the number is a total over several
    // passes.
    std::size_t asked(const std::string &route) const { return fake.requestsTo("GET", route).size(); }

    std::unique_ptr<ContentSync> sync;
    // Null means that no round is running, and a pass begins without waiting.
    std::shared_ptr<RoundDone> roundInProgress;
    int changes = 0;
};

TEST_F(ContentSyncTest, AnUnchangedContentIsConfirmedWithTheAcknowledgementsReadBeforeTheRequest)
{
    fake.setContent("v1", contentDocument("v1"));
    pass();
    ASSERT_EQ(ContentStore(*db).head(), (ContentHead { .version = "v1", .acked = {} }));
    EXPECT_FALSE(fake.requestsTo("GET", "/content").at(0).hasHeader("if-none-match"));

    append(3);
    // Two of the three entries are acknowledged when the request leaves, so the head must end at
    // 2, although the log stands at 3 when the answer comes.
    resultOf(log.markAckedUpTo(own, 2));
    fake.hold("GET", "/content");
    sync->start();
    ASSERT_TRUE(fake.awaitHeld());
    // Acknowledged while the request was out: the server's answer may not count it yet.
    resultOf(log.markAckedUpTo(own, 3));
    fake.release();
    resultOf(sync->idle());

    EXPECT_EQ(fake.requestsTo("GET", "/content").at(1).header("if-none-match"), "\"v1\"");
    EXPECT_EQ(ContentStore(*db).head(), (ContentHead { .version = "v1", .acked = { { own, 2 } } }));
    // The first pass stored v1 and the second changed only its acknowledgements; both are
    // reported.
    EXPECT_EQ(changes, 2);
}

TEST_F(ContentSyncTest, APrintoutIsAskedWithItsEtagOnlyInTheLanguageItWasStoredIn)
{
    struct Case
    {
        const char *name;
        std::string storedLang;
        std::string storedEtag;
        bool sendsEtag;
    };
    // The etag of the English html the service has now. Stored beside the html "old", it shows
    // which answer came: a 304 leaves "old", a 200 replaces it. The first case has this right etag
    // under the wrong language, so only a check of the language can keep the header off.
    const std::string etag = test::FakeOfflineApi::printoutEtag("<p>deck</p>");
    const Case cases[] = {
        { "stored in the other language", "et", etag, false },
        { "stored without an etag", "en", "", false },
        { "stored in this language", "en", etag, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        const StoredPrintout stored {
            .book = "deck", .lang = c.storedLang, .etag = c.storedEtag, .at = 1, .html = "old"
        };
        resultOf(PrintoutStore(*db).save(stored, [] { return true; }));
        now += 60;
        pass();

        const test::RecordedRequest request = fake.requestsTo("GET", "/printout/deck").at(0);
        EXPECT_EQ(request.hasHeader("if-none-match"), c.sendsEtag);
        // A 304 keeps the stored html with its etag and a new time.
        const std::string html = c.sendsEtag ? "old" : "<p>deck</p>";
        EXPECT_EQ(PrintoutStore(*db).load("deck"),
                  (StoredPrintout { .book = "deck", .lang = "en", .etag = etag, .at = now, .html = html }));
    }
}

TEST_F(ContentSyncTest, AnAnswerCutShortIsNeverStoredSoTheNextPassFetchesItWhole)
{
    std::string html = "<html>";
    // Varied numbers (row 1 gives 7919, row 13 gives 2944) pack less tightly than one repeated row
    // would, so the half that is sent still carries a good part of the html.
    for (int row = 0; html.size() < 68'890; ++row)
        html += "<p>" + std::to_string(row * 7919 % 100003) + "</p>";
    fake.setPrintout("deck", "en", html);
    const std::string content = contentDocument("v1");
    fake.setContent("v1", content);
    const auto cutShort = [](const std::string &whole, const std::string &etag) {
        // The stream is halved after packing, so status and etag look right and only unpacking
        // shows that the end is absent.
        const QByteArray packed = gzip(QByteArray::fromStdString(whole));
        FakeAnswer answer = FakeAnswer::encoded(200, packed.left(packed.size() / 2).toStdString());
        answer.headers.emplace_back("ETag", etag);
        return answer;
    };
    const std::string etag = test::FakeOfflineApi::printoutEtag(html);
    fake.script("GET", "/printout/deck", cutShort(html, "W/\"" + etag + "\""));
    fake.script("GET", "/content", cutShort(content, "\"v1\""));
    pass();
    EXPECT_EQ(PrintoutStore(*db).load("deck"), std::nullopt);
    EXPECT_EQ(ContentStore(*db).head(), std::nullopt);

    pass();
    // An etag kept from the cut answer would be sent here and could bring a 304 for html that was
    // never stored.
    EXPECT_FALSE(fake.requestsTo("GET", "/printout/deck").at(1).hasHeader("if-none-match"));
    EXPECT_FALSE(fake.requestsTo("GET", "/content").at(1).hasHeader("if-none-match"));
    EXPECT_EQ(PrintoutStore(*db).load("deck"),
              (StoredPrintout { .book = "deck", .lang = "en", .etag = etag, .at = now, .html = html }));
    EXPECT_EQ(ContentStore(*db).head(), (ContentHead { .version = "v1", .acked = {} }));
}

TEST_F(ContentSyncTest, StopAbortsTheRequestInFlightAndAStartBeginsANewPassAtOnce)
{
    fake.setContent("v1", contentDocument("v1"));
    fake.hold("GET", "/content");
    sync->start();
    ASSERT_TRUE(fake.awaitHeld());
    sync->stop();
    resultOf(sync->idle());
    // The loop ended while the service still holds its request.
    EXPECT_EQ(fake.heldCount(), 1u);
    EXPECT_FALSE(ContentStore(*db).head());

    sync->start();
    // Two held requests: the aborted one, which the service has not let go, and that of the new
    // pass, which did not wait for it.
    ASSERT_TRUE(fake.awaitHeld(2));
    fake.release();
    resultOf(sync->idle());
    EXPECT_EQ(ContentStore(*db).head()->version, "v1");
    // Storing the printout makes no change call; the one counted here is for the content.
    EXPECT_EQ(changes, 1);
}

TEST_F(ContentSyncTest, AStoppedLoopAndANewOneNeverBothWrite)
{
    fake.setContent("v1", contentDocument("v1", 2));
    fake.setPicture("shared", 1, pictureBytes(1));
    fake.setPicture("shared", 2, pictureBytes(2));
    // Both loops wait for the round in progress, then go on together.
    roundInProgress = std::make_shared<RoundDone>();
    sync->start();
    sync->stop();
    sync->start();
    // Taken out before it fires, so that a loop which asks again finds no round in progress. The
    // local pointer keeps the signal alive while the waiting loops resume.
    const std::shared_ptr<RoundDone> round = std::move(roundInProgress);
    roundInProgress.reset();
    round->fire();
    resultOf(sync->idle());

    // A count of two would mean that the stopped loop went on beside the new one.
    EXPECT_EQ(asked("/printout/deck"), 1u);
    EXPECT_EQ(asked("/content"), 1u);
    EXPECT_EQ(asked("/picture/shared/1"), 1u);
    EXPECT_EQ(asked("/picture/shared/2"), 1u);
    // The content and then the pictures, once each.
    EXPECT_EQ(changes, 2);
}

TEST_F(ContentSyncTest, StartDuringAPassMakesOneMorePass)
{
    fake.setContent("v1", contentDocument("v1"));
    fake.hold("GET", "/content");
    sync->start();
    ASSERT_TRUE(fake.awaitHeld());
    // Starts during a pass do not add up: three of them leave one further pass, so the totals are
    // 2 and not 4.
    for (int i = 0; i < 3; ++i)
        sync->start();
    fake.release();
    resultOf(sync->idle());
    EXPECT_EQ(asked("/content"), 2u);
    EXPECT_EQ(asked("/printout/deck"), 2u);
}

TEST_F(ContentSyncTest, AContentTimeOutPausesTheContentForSixHours)
{
    passWithTheContentTimingOut();
    EXPECT_FALSE(ContentStore(*db).head());

    struct Step
    {
        std::int64_t after;
        std::size_t contentAsked;
    };
    // Printouts go on in every pass; the content only once the pause is over.
    const std::int64_t timedOutAt = now;
    // Six hours are 21600 seconds. At 21599 the total is still the one request that timed out; at
    // 21600 the second goes out and brings v1.
    for (const Step step : { Step { 3600, 1 }, Step { 21599, 1 }, Step { 21600, 2 } }) {
        SCOPED_TRACE(step.after);
        now = timedOutAt + step.after;
        const std::size_t printouts = asked("/printout/deck");
        pass();
        EXPECT_EQ(asked("/content"), step.contentAsked);
        EXPECT_EQ(asked("/printout/deck"), printouts + 1);
    }
    EXPECT_EQ(ContentStore(*db).head()->version, "v1");
}

TEST_F(ContentSyncTest, StopForgetsTheContentPause)
{
    passWithTheContentTimingOut();
    // No loop is running here, yet stop() still clears the pause: the clock has not moved, and the
    // next pass asks for the content again.
    sync->stop();
    pass();
    EXPECT_EQ(asked("/content"), 2u);
    EXPECT_EQ(ContentStore(*db).head()->version, "v1");
}

TEST_F(ContentSyncTest, PictureFailuresInARowEndThePicturesOfAPass)
{
    struct Case
    {
        const char *name;
        std::vector<int> statuses; // per picture; 200 is served by the service
        std::vector<int> asked;
    };
    // The third failure in a row ends the pictures, so 500, 500, 500 leaves the fourth unasked.
    // Were a 404 counted, 500, 404, 500 would make three as well and the last two pictures of that
    // case would not be asked.
    const Case cases[] = {
        { "three failures in a row", { 500, 500, 500, 200 }, { 1, 1, 1, 0 } },
        { "a good one resets the count", { 500, 200, 500, 500 }, { 1, 1, 1, 1 } },
        { "404 neither counts nor stops", { 500, 404, 500, 200, 200 }, { 1, 1, 1, 1, 1 } },
        { "unauthorised stops at once", { 401, 200 }, { 1, 0 } },
        { "too many requests counts", { 429, 502, 429, 200 }, { 1, 1, 1, 0 } },
    };
    int version = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sync->stop();
        fake.clearRequests();
        fake.clearScripts();
        const std::string v = "v" + std::to_string(++version);
        fake.setContent(v, contentDocument(v, int(c.statuses.size())));
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            const int id = int(i) + 1;
            fake.setPicture("shared", id, pictureBytes(id));
            // A scripted answer comes before the picture set above, so only the failing ids need
            // one.
            if (c.statuses[i] != 200)
                fake.script("GET", "/picture/shared/" + std::to_string(id), FakeAnswer::error(c.statuses[i], "no"));
        }
        // The pictures of the last case are stored; a new version lists them again below.
        resultOf(ContentStore(*db).prune());
        pass();
        for (std::size_t i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(asked("/picture/shared/" + std::to_string(i + 1)), std::size_t(c.asked[i]))
                << "picture " << i + 1;
        resultOf(db->clearContent());
    }
}

TEST_F(ContentSyncTest, APictureThatFailsItsChecksumIsNotAskedAgainUntilStop)
{
    fake.setContent("v1", contentDocument("v1", 2));
    fake.setPicture("shared", 1, "not the listed bytes");
    fake.setPicture("shared", 2, pictureBytes(2));
    // Picture 1 arrives but does not match its digest, so it stays missing from the store. The
    // second pass must skip it all the same, or each pass would fetch the same wrong bytes again.
    pass();
    pass();
    EXPECT_EQ(asked("/picture/shared/1"), 1u);
    EXPECT_EQ(asked("/picture/shared/2"), 1u);
    sync->stop();
    fake.setPicture("shared", 1, pictureBytes(1));
    pass();
    EXPECT_EQ(asked("/picture/shared/1"), 2u);
    EXPECT_TRUE(ContentStore(*db).missing().empty());
}

TEST_F(ContentSyncTest, ASpentReserveEndsEveryPassBeforeAnyRequest)
{
    fake.setContent("v1", contentDocument("v1"));
    // Printout and content are both waiting at the service, so an empty request list shows that
    // the reserve is looked at before either is asked for.
    db->reserve().spend();
    pass();
    pass();
    EXPECT_TRUE(fake.requests().empty());
}

} // namespace
} // namespace kelvora
