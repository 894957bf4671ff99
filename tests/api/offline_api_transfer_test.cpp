/*
 * Follows a transfer from the reading of the token to the answer: where a cancel or a time limit
 * strikes, how a stored version or tag makes a request conditional, and how books and ids become
 * segments of a path. QCoro starts these tasks at once, so a test can cancel or wait between
 * making a call and collecting its result. An unchanged answer comes back as nullopt, but a 304 to
 * a request without a condition is an error. Raw calls hand the status back uninterpreted.
 */
#include "api/api_error.h"
#include "api/evidence_transport.h"
#include "api/offline_api.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvora::test {
namespace {

// Takes the task by value, because collecting the result uses it up. The NetworkErrors seen here
// must carry no code; an exception of another type is not caught and fails the test.
std::string networkDetail(QCoro::Task<std::optional<QByteArray>> task)
{
    try {
        resultOf(std::move(task));
    } catch (const NetworkError &error) {
        EXPECT_FALSE(error.code());
        return error.detail();
    }
    ADD_FAILURE() << "the call gave no NetworkError";
    return {};
}

TEST_F(ApiTest, ACancelBeforeTheTokenIsReadSendsNothing)
{
    // The slow token leaves the call suspended before it has sent anything, and the cancel falls
    // into that gap. A second cancel must change nothing.
    tokens.slow = true;
    Cancel cancel;
    QCoro::Task<std::optional<QByteArray>> call = api.content(cancel, std::nullopt);
    cancel.call();
    cancel.call();
    EXPECT_EQ(networkDetail(std::move(call)), "cancelled");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApiTest, ACancelDuringTheTransferAbortsIt)
{
    fake.hold("GET", "/content");
    Cancel cancel;
    QCoro::Task<std::optional<QByteArray>> call = api.content(cancel, std::nullopt);
    // Without this wait the cancel could come before the request is out, which is the case of the
    // test above.
    ASSERT_TRUE(fake.awaitHeld());
    EXPECT_FALSE(cancel.requested());
    cancel.call();
    EXPECT_TRUE(cancel.requested());
    const std::string detail = networkDetail(std::move(call));
    // An abort in mid-transfer has a detail of its own, different from that of a cancel before
    // sending.
    EXPECT_NE(detail, "timeout");
    EXPECT_NE(detail, "cancelled");
    EXPECT_FALSE(detail.empty());
}

TEST_F(ApiTest, ATimeLimitThatPassesIsATimeOutAndAbortsTheRequest)
{
    OfflineApi hurried(
        fake.baseUrl(), manager, [this] { return tokens.read(); }, 50ms, 80ms);
    fake.hold("GET", "/content");
    Cancel cancel;
    EXPECT_EQ(networkDetail(hurried.content(cancel, std::nullopt)), "timeout");
    // The time limit aborts through the caller's own Cancel, which therefore reads as requested.
    EXPECT_TRUE(cancel.requested());

    // The device call is given no Cancel and still has to time out.
    fake.hold("GET", "/device");
    try {
        resultOf(hurried.device());
        FAIL() << "the device call did not time out";
    } catch (const NetworkError &error) {
        EXPECT_STREQ(error.what(), "NetworkError(timeout)");
    }
}

TEST_F(ApiTest, ContentIsConditionalOnTheStoredVersion)
{
    fake.setContent("v7", R"({"version":"v7","books":{}})");
    EXPECT_EQ(resultOf(api.content(Cancel(), std::nullopt)), QByteArray(R"({"version":"v7","books":{}})"));
    EXPECT_FALSE(fake.requests().at(0).hasHeader("if-none-match"));
    // The fake holds v7, so asking with v7 gives nullopt, while asking with v6 gives the whole
    // body.
    EXPECT_EQ(resultOf(api.content(Cancel(), "v7")), std::nullopt);
    EXPECT_EQ(fake.requests().at(1).header("if-none-match"), "\"v7\"");
    EXPECT_TRUE(resultOf(api.content(Cancel(), "v6")).has_value());

    // A 304 makes sense only when a version was sent. A 204 is refused even with a version, and is
    // not read as unchanged.
    fake.script("GET", "/content", { .status = 304, .headers = {}, .body = {} });
    EXPECT_THROW(resultOf(api.content(Cancel(), std::nullopt)), UnexpectedStatus);
    fake.script("GET", "/content", { .status = 204, .headers = {}, .body = {} });
    EXPECT_THROW(resultOf(api.content(Cancel(), "v7")), UnexpectedStatus);
    fake.script("GET", "/content", FakeAnswer::error(503, "maintenance"));
    EXPECT_THROW(resultOf(api.content(Cancel(), "v7")), ServerError);
}

TEST_F(ApiTest, PicturesAreFetchedByKindAndId)
{
    // The length is given because the bytes hold a NUL: 4 bytes and then 4 letters make 8.
    fake.setPicture("task", 42, std::string("\xFF\xD8\xFF\x00jpeg", 8));
    EXPECT_EQ(resultOf(api.picture("task", 42, Cancel())), QByteArray("\xFF\xD8\xFF\x00jpeg", 8));
    EXPECT_EQ(fake.requests().at(0).path, "/api/offline/v1/picture/task/42");
    EXPECT_THROW(resultOf(api.picture("task", 43, Cancel())), ApiOff);
}

TEST_F(ApiTest, PrintoutsSendTheirBookEncodedAndTakeTheEtagApart)
{
    fake.setPrintout("deck b/1", "et", "<p>Päevik</p>");
    const std::optional<Printout> first = resultOf(api.printout("deck b/1", Cancel(), std::nullopt, "et"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->html, "<p>Päevik</p>");
    EXPECT_EQ(first->etag, FakeOfflineApi::printoutEtag("<p>Päevik</p>"));
    const RecordedRequest sent = fake.requests().at(0);
    // The slash inside the book is escaped, so the book stays one segment of the path.
    EXPECT_EQ(sent.path, "/api/offline/v1/printout/deck%20b%2F1");
    EXPECT_EQ(sent.query, "lang=et");
    EXPECT_EQ(sent.header("accept"), "text/html");
    EXPECT_FALSE(sent.hasHeader("if-none-match"));

    // The tag is handed out without its quotes and gets them back when it is sent.
    EXPECT_EQ(resultOf(api.printout("deck b/1", Cancel(), first->etag, "et")), std::nullopt);
    EXPECT_EQ(fake.requests().at(1).header("if-none-match"), "\"" + first->etag + "\"");

    struct Case
    {
        std::optional<std::string> header;
        std::string etag;
    };
    // The quotes, the outer blanks and one W/ are removed, whether the W/ stands before the quotes
    // or inside them. A second W/ stays, so W/W/"b" gives W/b. A missing header gives an empty
    // tag, and the bytes 0xFF and 0xFE, which are not UTF-8, become one U+FFFD each.
    const Case cases[] = {
        { "W/\"abc\"", "abc" }, { std::nullopt, "" },   { " \"x y\" ", "x y" },
        { "\"W/a\"", "a" },     { "W/W/\"b\"", "W/b" }, { "\"\xFF\xFEtag\"", "\xEF\xBF\xBD\xEF\xBF\xBDtag" },
    };
    for (const Case &c : cases) {
        // The lone 0xC3 opens a two-byte character that is not completed, so the html gets U+FFFD
        // in its place.
        FakeAnswer answer { .status = 200, .headers = {}, .body = "<p>\xC3</p>" };
        if (c.header)
            answer.headers.emplace_back("ETag", *c.header);
        fake.script("GET", "/printout/engine", answer);
        const std::optional<Printout> printout = resultOf(api.printout("engine", Cancel(), std::nullopt, "en"));
        ASSERT_TRUE(printout);
        EXPECT_EQ(printout->etag, c.etag) << c.header.value_or("(none)");
        EXPECT_EQ(printout->html, "<p>\xEF\xBF\xBD</p>");
    }

    fake.script("GET", "/printout/engine", { .status = 304, .headers = {}, .body = {} });
    EXPECT_THROW(resultOf(api.printout("engine", Cancel(), std::nullopt, "en")), UnexpectedStatus);
}

TEST_F(ApiTest, ASegmentThatIsEmptyOrADotSegmentIsNeverSent)
{
    EvidenceTransport transport(api);
    // Resolving an address removes dot segments, and ".." takes the one before it along, so such a
    // request could reach another path.
    for (const std::string segment : { "", ".", ".." }) {
        SCOPED_TRACE("\"" + segment + "\"");
        const std::string detail = "\"" + segment + "\" cannot be a segment of a path";
        const auto refused = [&](const std::function<void()> &call) {
            try {
                call();
                ADD_FAILURE() << "sent";
            } catch (const ApiError &error) {
                EXPECT_EQ(error.kind(), ApiErrorKind::BadRequest) << error.what();
                EXPECT_EQ(error.detail(), detail);
            }
        };
        refused([&] { resultOf(api.printout(segment, Cancel(), std::nullopt, "en")); });
        refused([&] { resultOf(api.picture(segment, 1, Cancel())); });
        refused([&] { resultOf(transport.get(segment)); });
        refused([&] { resultOf(transport.put(segment, "x", "image/jpeg")); });
    }
    EXPECT_TRUE(fake.requests().empty());

    // Only whole dot segments are dropped on the way; these travel as they are.
    for (const std::string book : { "...", ".deck", "deck.", "../x", "%2E%2E" }) {
        fake.setPrintout(book, "en", "<p>" + book + "</p>");
        const std::optional<Printout> printout = resultOf(api.printout(book, Cancel(), std::nullopt, "en"));
        ASSERT_TRUE(printout) << book;
        EXPECT_EQ(printout->html, "<p>" + book + "</p>");
    }
    // The indexes follow the loop, with one request for each book. A percent sign is itself
    // escaped, so decoding %252E%252E once gives back the book and not two dots.
    EXPECT_EQ(fake.requests().at(0).path, "/api/offline/v1/printout/...");
    EXPECT_EQ(fake.requests().at(3).path, "/api/offline/v1/printout/..%2Fx");
    EXPECT_EQ(fake.requests().at(4).path, "/api/offline/v1/printout/%252E%252E");
}

TEST_F(ApiTest, RawHandsBackEveryAnswerUnchanged)
{
    // A 507 is an ordinary result here, not an exception. The body keeps its NUL, and the header
    // is found although its case differs.
    fake.script("PUT", "/evidence/e1",
                { .status = 507, .headers = { { "X-Room", "none" } }, .body = std::string("\x00\x01", 2) });
    const RawResponse response = resultOf(api.raw("PUT", "/evidence/e1", QByteArray("bytes"), "image/jpeg"));
    EXPECT_EQ(response.status, 507);
    EXPECT_EQ(response.header("x-room"), "none");
    EXPECT_EQ(response.body, QByteArray("\x00\x01", 2));
    const RecordedRequest sent = fake.requests().at(0);
    EXPECT_EQ(sent.body, "bytes");
    EXPECT_EQ(sent.header("content-type"), "image/jpeg");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer token-1");
}

} // namespace
} // namespace kelvora::test
