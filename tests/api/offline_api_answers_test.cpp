/*
 * Scripts raw answers of the service and checks what the client makes of them: which error kind a
 * status gets, what detail and code are read from the body, and which shapes of JSON are refused
 * or filled with empty values. Most tests run a table of answers, scripting one for each call just
 * before making it. The helpers turn a thrown ApiError into plain values that can be compared. An
 * answer with a good status but a wrong shape counts as UnexpectedStatus, while a call that gets
 * no answer at all is a NetworkError.
 */
#include "api/api_error.h"
#include "api/offline_api.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvora::test {
namespace {

// Runs the call and gives the error it threw; fails the test when it threw none.
template<typename T> std::optional<ApiErrorKind> failureOf(QCoro::Task<T> task, ApiError *copy = nullptr)
{
    try {
        resultOf(std::move(task));
    } catch (const ApiError &error) {
        // Only the ApiError part is copied, whatever the thrown type; that is enough for the
        // caller to read detail and code.
        if (copy)
            *copy = error;
        return error.kind();
    }
    // An empty value equals no kind, so the caller's EXPECT_EQ is what reports a call that
    // succeeded.
    return std::nullopt;
}

// The parts of a thrown error as plain values, which outlive the exception; text is what().
struct Failure
{
    ApiErrorKind kind;
    std::string detail;
    std::optional<std::string> code;
    std::string text;
};

Failure failure(QCoro::Task<DeviceState> task)
{
    try {
        resultOf(std::move(task));
    } catch (const ApiError &error) {
        return { error.kind(), error.detail(), error.code(), error.what() };
    }
    // ADD_FAILURE and not FAIL, because FAIL returns without a value and so cannot be used in a
    // function that returns one. The test goes on with an empty Failure.
    ADD_FAILURE() << "the call succeeded";
    return {};
}

TEST_F(ApiTest, EveryStatusThatIsNotAcceptedHasItsKind)
{
    struct Case
    {
        int status;
        ApiErrorKind kind;
    };
    // Of the 4xx statuses, those without a kind of their own, such as 405 and 418, are
    // UnexpectedStatus, and so are the 3xx ones. All 5xx statuses share ServerError, even 507,
    // which an evidence upload reports as an outcome of its own.
    const Case cases[] = {
        { 400, ApiErrorKind::BadRequest },       { 401, ApiErrorKind::Unauthorized },
        { 403, ApiErrorKind::Forbidden },        { 404, ApiErrorKind::ApiOff },
        { 409, ApiErrorKind::ConflictError },    { 413, ApiErrorKind::PayloadTooLarge },
        { 429, ApiErrorKind::TooManyRequests },  { 418, ApiErrorKind::UnexpectedStatus },
        { 405, ApiErrorKind::UnexpectedStatus }, { 304, ApiErrorKind::UnexpectedStatus },
        { 302, ApiErrorKind::UnexpectedStatus }, { 500, ApiErrorKind::ServerError },
        { 502, ApiErrorKind::ServerError },      { 503, ApiErrorKind::ServerError },
        { 507, ApiErrorKind::ServerError },
    };
    for (const Case &c : cases) {
        fake.script("GET", "/device", FakeAnswer::error(c.status, "said", "why"));
        const Failure f = failure(api.device());
        EXPECT_EQ(f.kind, c.kind) << c.status;
        // A 304 has no body in HTTP, so the detail and code given to the fake cannot arrive.
        if (c.status != 304) {
            EXPECT_EQ(f.detail, "said") << c.status;
            EXPECT_EQ(f.code, "why") << c.status;
        }
    }
    // Checks the edge on both sides for every status from 100 to 599: 499 is not a ServerError,
    // 500 is.
    for (int status = 100; status < 600; ++status)
        EXPECT_EQ(kindForStatus(status) == ApiErrorKind::ServerError, status >= 500) << status;
}

TEST_F(ApiTest, DetailAndCodeComeFromTheBodyOnlyWhenTheyAreTexts)
{
    const std::string page = "<html>" + std::string(5000, 'x') + "</html>";
    struct Case
    {
        FakeAnswer answer;
        Failure expected;
    };
    // When the body gives no detail as text, the body itself becomes the detail, cut to 200 units:
    // of the HTML page, "<html>" and 194 letters remain. A code that is not text, such as 7, is
    // dropped. The text form is the kind with the detail in brackets, followed by the code only
    // when there is one.
    const Case cases[] = {
        { FakeAnswer::error(403, "blocked", "blocked"),
          { ApiErrorKind::Forbidden, "blocked", "blocked", "Forbidden(blocked, blocked)" } },
        { { .status = 502, .headers = { { "Content-Type", "text/html" } }, .body = page },
          { ApiErrorKind::ServerError, page.substr(0, 200), std::nullopt,
            "ServerError(" + page.substr(0, 200) + ")" } },
        { FakeAnswer::json(400, { { "detail", { "a", "b" } }, { "code", 7 } }),
          { ApiErrorKind::BadRequest, R"({"detail":["a","b"],"code":7})", std::nullopt,
            R"(BadRequest({"detail":["a","b"],"code":7}))" } },
        { FakeAnswer::json(409, Json::array({ 1, 2 })),
          { ApiErrorKind::ConflictError, "[1,2]", std::nullopt, "ConflictError([1,2])" } },
        { { .status = 429, .headers = {}, .body = {} },
          { ApiErrorKind::TooManyRequests, "", std::nullopt, "TooManyRequests()" } },
    };
    for (const Case &c : cases) {
        fake.script("GET", "/device", c.answer);
        const Failure f = failure(api.device());
        EXPECT_EQ(f.kind, c.expected.kind) << c.expected.text;
        EXPECT_EQ(f.detail, c.expected.detail) << c.expected.text;
        EXPECT_EQ(f.code, c.expected.code) << c.expected.text;
        EXPECT_EQ(f.text, c.expected.text);
    }
}

TEST_F(ApiTest, ADetailCutShortKeepsExactlyItsFirst200CodeUnits)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string ship = "\xF0\x9F\x9A\xA2"; // two code units
    struct Case
    {
        const char *name;
        std::string body;
        std::string detail;
    };
    // Counted in UTF-16 units, not bytes: a byte-order mark is three bytes but one unit, so with
    // 199 letters it fits exactly, and with 200 the last letter goes. Two marks leave room for 198
    // letters, and so does one ship. In the last case the lone byte C3 is decoded as the
    // replacement character, EF BF BD in UTF-8, which is unit 200.
    const Case cases[] = {
        { "200 units with a byte-order mark first", bom + std::string(199, 'a'), bom + std::string(199, 'a') },
        { "201 units with a byte-order mark first", bom + std::string(200, 'a'), bom + std::string(199, 'a') },
        { "a byte-order mark and a long page", bom + std::string(5000, 'a'), bom + std::string(199, 'a') },
        { "a byte-order mark alone", bom, bom },
        { "two byte-order marks", bom + bom + std::string(300, 'a'), bom + bom + std::string(198, 'a') },
        { "201 units of letters", std::string(201, 'b'), std::string(200, 'b') },
        { "pairs counted as two units", ship + std::string(300, 'c'), ship + std::string(198, 'c') },
        { "a cut inside a sequence at the end", std::string(199, 'd') + "\xC3", std::string(199, 'd') + "\xEF\xBF\xBD" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same body is tried twice, as the page of a failed status and as a malformed answer
        // to a good one, because both have to cut the detail in the same way.
        fake.script("GET", "/device", { .status = 502, .headers = {}, .body = c.body });
        EXPECT_EQ(failure(api.device()).detail, c.detail);
        fake.script("GET", "/device", { .status = 200, .headers = {}, .body = c.body });
        EXPECT_EQ(failure(api.device()).detail, c.detail);
    }
    // A JSON answer that begins with a byte-order mark is still read.
    fake.script("GET", "/device",
                { .status = 200, .headers = {}, .body = bom + R"({"device":{"uuid":"u","status":"active"}})" });
    EXPECT_EQ(resultOf(api.device()).status, "active");
}

TEST_F(ApiTest, MalformedAnswersAreUnexpectedStatusWithTheBodyCutShort)
{
    // Well-formed JSON nested 100000 deep: reading it must end in an error and not exhaust the
    // stack.
    const std::string deep = R"({"device":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // Besides broken JSON and members of the wrong type, last_seq must be a whole number that fits
    // 64 signed bits: 3.0 is refused for its form, and 9223372036854775808 is 2^63, one more than
    // the largest value allowed.
    const std::string bodies[] = {
        "",
        "not json",
        "[]",
        R"("device")",
        R"({"device":{"uuid":"u","status":"active"})",
        R"({"device":[]})",
        R"({"device":null})",
        R"({"other":{}})",
        R"({"device":{"uuid":1,"status":"active"}})",
        R"({"device":{"uuid":"u"}})",
        R"({"device":{"uuid":"u","status":"active","last_seq":"3"}})",
        R"({"device":{"uuid":"u","status":"active","last_seq":3.0}})",
        R"({"device":{"uuid":"u","status":"active","last_seq":1e400}})",
        R"({"device":{"uuid":"u","status":"active","last_seq":99999999999999999999}})",
        R"({"device":{"uuid":"u","status":"active","last_seq":9223372036854775808}})",
        R"({"device":{"uuid":"u","status":"active","last_hash":["h"]}})",
        deep,
    };
    for (const std::string &body : bodies) {
        fake.script("GET", "/device",
                    { .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body });
        const Failure f = failure(api.device());
        EXPECT_EQ(f.kind, ApiErrorKind::UnexpectedStatus) << body.substr(0, 80);
        // These bodies are plain ASCII, so 200 bytes are the same as 200 units.
        EXPECT_EQ(f.detail, body.substr(0, 200)) << body.substr(0, 80);
    }
}

TEST_F(ApiTest, UploadAndRegisterAnswersOfTheWrongShapeAreUnexpectedStatus)
{
    const Json device = { { "uuid", "device-a" }, { "status", "active" } };
    // The first answer has no device. The others have one, so that the fault lies in acked,
    // conflicts, results or need_from: a list where an object belongs, a text where a list
    // belongs, or an element of the wrong type.
    const Json uploads[] = {
        { { "acked", { "a" } } },
        { { "acked", { 1 } }, { "device", device } },
        { { "acked", "a" }, { "device", device } },
        { { "conflicts", { nullptr } }, { "device", device } },
        { { "results", { "a" } }, { "device", device } },
        { { "results", { { "a", "applied" } } }, { "device", device } },
        { { "results", { { "a", { { "reasons", Json::array() } } } } }, { "device", device } },
        { { "results", { { "a", { { "result", "check" }, { "reasons", { "clock" } } } } } }, { "device", device } },
        { { "results", { { "a", { { "result", "check" }, { "reasons", { { "code", "clock" } } } } } } },
          { "need_from", "4" },
          { "device", device } },
    };
    for (const Json &answer : uploads) {
        fake.script("POST", "/entries", FakeAnswer::json(200, answer));
        // The starting detail "none" matches no answer, so the check of the detail below also
        // proves that the error was copied.
        ApiError error = UnexpectedStatus("none");
        EXPECT_EQ(failureOf(api.upload({}, false, true), &error), ApiErrorKind::UnexpectedStatus) << answer.dump();
        EXPECT_EQ(error.detail(), answer.dump().substr(0, 200));
    }

    // In turn: no token, no expiry, an expiry given as text, no device, and a device without a
    // status. None of these may be left out or replaced by a default.
    const Json registrations[] = {
        { { "expires_at", 5 }, { "device", device } },
        { { "token", "t" }, { "device", device } },
        { { "token", "t" }, { "expires_at", "5" }, { "device", device } },
        { { "token", "t" }, { "expires_at", 5 } },
        { { "token", "t" }, { "expires_at", 5 }, { "device", { { "uuid", "u" } } } },
    };
    for (const Json &answer : registrations) {
        fake.script("POST", "/device/register", FakeAnswer::json(200, answer));
        EXPECT_EQ(failureOf(api.registerDevice("e", "p", "", "d", "n")), ApiErrorKind::UnexpectedStatus)
            << answer.dump();
    }
}

TEST_F(ApiTest, MissingAndNullMembersGiveEmptyValues)
{
    // last_seq is null and last_hash is absent; both read as empty, giving 0 and no hash. This
    // holds for optional members only, since a device without a uuid or status is refused.
    fake.script(
        "GET", "/device",
        FakeAnswer::json(200, { { "device", { { "uuid", "u" }, { "status", "active" }, { "last_seq", nullptr } } } }));
    EXPECT_EQ(resultOf(api.device()),
              (DeviceState { .uuid = "u", .status = "active", .lastSeq = 0, .lastHash = std::nullopt }));

    // Here acked and reasons are null, while conflicts and need_from are absent. The client treats
    // both forms alike, so a caller sees empty lists and no number.
    fake.script("POST", "/entries",
                FakeAnswer::json(
                    200,
                    { { "acked", nullptr },
                      { "results", { { "e1", { { "result", "check" }, { "reasons", nullptr } } } } },
                      { "device",
                        { { "uuid", "u" }, { "status", "switching" }, { "last_seq", 4 }, { "last_hash", "h4" } } } }));
    const UploadResult upload = resultOf(api.upload({}, false, true));
    EXPECT_TRUE(upload.acked.empty());
    EXPECT_TRUE(upload.conflicts.empty());
    EXPECT_FALSE(upload.needFrom);
    ASSERT_EQ(upload.results.size(), 1u);
    EXPECT_EQ(upload.results.at("e1"), (EntryResult { .result = "check", .reasons = {} }));
    EXPECT_EQ(upload.device, (DeviceState { .uuid = "u", .status = "switching", .lastSeq = 4, .lastHash = "h4" }));

    // The package is handed on as it came, so its null member stays a null and does not vanish.
    const Json package = { { "books", { { "deck", { { "version", 3 } } } } }, { "cadet", nullptr } };
    fake.setPackage(package);
    EXPECT_EQ(resultOf(api.package()), package);
}

TEST_F(ApiTest, ARedirectIsAnAnswerAndTheTokenStaysHome)
{
    // A second service as the target of the redirect. It records what reaches it, so a followed
    // redirect, which could carry the token along, would show there.
    FakeOfflineApi elsewhere;
    for (const int status : { 301, 302, 307, 308 }) {
        fake.script("POST", "/entries",
                    { .status = status,
                      .headers = { { "Location", elsewhere.baseUrl() + "/api/offline/v1/entries" } },
                      .body = {} });
        // The redirect itself is the answer, and its status is not an accepted one. This also
        // holds for 307 and 308, which ask for the same method and body to be sent again.
        EXPECT_EQ(failureOf(api.upload({}, false, true)), ApiErrorKind::UnexpectedStatus) << status;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(ApiTest, AClosedPortIsANetworkError)
{
    std::string closed;
    {
        // The service ends with this block and closes its port, while its address lives on in the
        // string outside. That gives a port on which nothing listens.
        FakeOfflineApi gone;
        closed = gone.baseUrl();
    }
    api.setBaseUrl(closed);
    ApiError error = UnexpectedStatus("none");
    EXPECT_EQ(failureOf(api.device(), &error), ApiErrorKind::NetworkError);
    // The detail has to come from the network failure, as there is no body to read; for the same
    // reason there is no code.
    EXPECT_FALSE(error.detail().empty());
    EXPECT_FALSE(error.code());
}

} // namespace
} // namespace kelvora::test
