/*
 * Checks what the client puts on the wire and what it refuses to send. The calls run against the
 * fake server, which records its requests; the tests then compare path, headers and body, or show
 * that the record is still empty. A missing token is treated in two ways: the device call goes out
 * and leaves the verdict to the server, while the calls for bytes stop before sending.
 * Registration keeps its own key order, whereas uploads and releases go out as canonical JSON.
 */
#include "api/api_error.h"
#include "api/offline_api.h"
#include "protocol/canonical_json.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvora::test {
namespace {

TEST_F(ApiTest, BaseAddressLosesOneTrailingSlashAndEveryPathIsUnderTheApi)
{
    const std::string base = fake.baseUrl();
    struct Case
    {
        std::string given;
        std::string kept;
    };
    // Two slashes leave one, since a single slash is taken off. The setter and the constructor
    // must agree on this.
    for (const Case &c : { Case { base, base }, Case { base + "/", base }, Case { base + "//", base + "/" } }) {
        api.setBaseUrl(c.given);
        EXPECT_EQ(api.baseUrl(), c.kept);
        EXPECT_EQ(OfflineApi(c.given, manager, [this] { return tokens.read(); }).baseUrl(), c.kept);
    }

    api.setBaseUrl(base + "/");
    resultOf(api.device());
    resultOf(api.package());
    ASSERT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(fake.requests()[0].path, "/api/offline/v1/device");
    EXPECT_EQ(fake.requests()[1].path, "/api/offline/v1/package");
}

TEST_F(ApiTest, JsonCallsCarryTheTokenWhenStoredAndGoOutWithoutIt)
{
    resultOf(api.device());
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer token-1");
    EXPECT_EQ(fake.requests()[0].header("accept"), "application/json");

    // Without a token the request still goes out, and the detail of the error is the text of the
    // server's 401.
    tokens.token.reset();
    fake.clearRequests();
    try {
        resultOf(api.device());
        FAIL() << "the fake answers 401 without a token";
    } catch (const Unauthorized &error) {
        EXPECT_EQ(error.detail(), "Authentication credentials were not provided.");
    }
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_FALSE(fake.requests()[0].hasHeader("authorization"));
}

TEST_F(ApiTest, ByteCallsRefuseBeforeSendingWithoutAToken)
{
    tokens.token.reset();
    using Call = QCoro::Task<void> (*)(OfflineApi &);
    // The calls yield different types, so coroutines returning Task<void> bring them to one
    // signature. The lambdas capture nothing, which lets them become function pointers and leaves
    // no captured state for a suspended coroutine to outlive.
    const Call calls[] = {
        [](OfflineApi &a) -> QCoro::Task<void> {
            auto call = a.content(Cancel(), std::nullopt);
            co_await std::move(call);
        },
        [](OfflineApi &a) -> QCoro::Task<void> {
            auto call = a.picture("task", 1, Cancel());
            co_await std::move(call);
        },
        [](OfflineApi &a) -> QCoro::Task<void> {
            auto call = a.printout("deck", Cancel(), std::nullopt, "en");
            co_await std::move(call);
        },
        [](OfflineApi &a) -> QCoro::Task<void> {
            auto call = a.raw("GET", "/evidence/x", std::nullopt, {});
            co_await std::move(call);
        },
    };
    for (const auto &call : calls) {
        try {
            resultOf(call(api));
            FAIL() << "a byte call went out without a token";
        } catch (const Unauthorized &error) {
            // This refusal is the client's own: its text is not that of the server's 401, and it
            // carries no code.
            EXPECT_EQ(error.detail(), "not signed in");
            EXPECT_FALSE(error.code());
            EXPECT_STREQ(error.what(), "Unauthorized(not signed in)");
        }
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApiTest, RegistrationSendsOrdinaryJsonInItsOrderAndNeverTheToken)
{
    fake.setAccount("cadet@example.org", "pa\"ss word", "123456");
    const RegisterResult result
        = resultOf(api.registerDevice("cadet@example.org", "pa\"ss word", "123456", "device-b", "Kelvora app (linux)"));
    EXPECT_EQ(result.token, fake.token());
    EXPECT_EQ(fake.currentDevice(), "device-b");
    EXPECT_EQ(result.expiresAt, 1893456000);

    const RecordedRequest sent = fake.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.route, "/device/register");
    EXPECT_FALSE(sent.hasHeader("authorization"));
    EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
    // The keys are not sorted here, and the quote in the password must be escaped. The delimiter x
    // is needed because the text holds a closing bracket followed by a quote, which would end a
    // plain raw string.
    EXPECT_EQ(sent.body,
              R"x({"email":"cadet@example.org","password":"pa\"ss word","code":"123456",)x"
              R"x("device_uuid":"device-b","name":"Kelvora app (linux)","platform":"linux",)x"
              R"x("app_version":"1.0.10"})x");
}

TEST_F(ApiTest, UploadAndReleaseSendCanonicalBytes)
{
    const std::vector<Json> entries = chainOf("device-a", 2);
    resultOf(api.upload(entries, true, false));
    // The keys are given out of order; canonicalString sorts them, so the body starts with entries
    // and ends with sync_end.
    const Json whole = { { "sync_end", false }, { "final", true }, { "entries", entries } };
    const RecordedRequest upload = fake.requestsTo("POST", "/entries").at(0);
    EXPECT_EQ(upload.body, canonicalString(whole));
    EXPECT_TRUE(upload.body.starts_with(R"({"entries":[{"app_version":"1.0.10","book_version":"3",)"));
    EXPECT_TRUE(upload.body.ends_with(R"(],"final":true,"sync_end":false})"));
    EXPECT_EQ(upload.header("content-type"), "application/json; charset=utf-8");

    // An upload without entries is still sent, so the two flags can travel alone.
    resultOf(api.upload({}, false, true));
    EXPECT_EQ(fake.requestsTo("POST", "/entries").at(1).body, R"({"entries":[],"final":false,"sync_end":true})");

    // Names the last entry of the chain of two, by its hash and its number.
    const DeviceState released = resultOf(api.release(entries[1]["hash"].get<std::string>(), 2));
    EXPECT_EQ(released.status, "switching");
    EXPECT_EQ(fake.requestsTo("POST", "/device/release").at(0).body,
              R"({"last_hash":")" + entries[1]["hash"].get<std::string>() + R"(","last_seq":2})");
}

TEST_F(ApiTest, AnEntryTheCanonicalWriterRefusesIsNotSent)
{
    std::vector<Json> entries = chainOf("device-a", 1);
    // The canonical writer refuses a fraction such as 0.5. Its error comes out of the task as a
    // CanonicalError, and no request goes out.
    entries[0]["payload"]["share"] = 0.5;
    EXPECT_THROW(resultOf(api.upload(entries, false, true)), CanonicalError);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApiTest, AHeaderValueWithALineBreakOrNulIsABadRequestOfOurOwnAndNothingIsSent)
{
    // The NUL needs an explicit length; built from the plain literal, the string would be empty.
    const std::string breaks[] = { "\r\nX-Evil: 1", "\n", "\r", std::string("\0", 1) };
    for (const std::string &broken : breaks) {
        SCOPED_TRACE(::testing::PrintToString(broken));
        const auto refused = [&](std::function<void()> call, const std::string &header) {
            try {
                call();
                ADD_FAILURE() << "sent";
            } catch (const BadRequest &error) {
                EXPECT_EQ(error.detail(), "the header " + header + " holds a line break or NUL");
                // The token has t1 on both sides of the break, so neither part of it may turn up
                // in the message.
                EXPECT_EQ(std::string(error.what()).find("t1"), std::string::npos) << "the token shows";
            }
        };
        tokens.token = "t1" + broken + "t1";
        refused([&] { resultOf(api.device()); }, "Authorization");
        refused([&] { resultOf(api.content(Cancel(), std::nullopt)); }, "Authorization");
        // With a good token again, the refusal must come from the value handed to the call.
        tokens.token = "token-1";
        refused([&] { resultOf(api.content(Cancel(), "v1" + broken)); }, "If-None-Match");
        refused([&] { resultOf(api.printout("deck", Cancel(), "e1" + broken, "en")); }, "If-None-Match");
        refused([&] { resultOf(api.raw("PUT", "/evidence/e1", QByteArray("x"), "image/jpeg" + QByteArray::fromStdString(broken))); },
                "Content-Type");
    }
    EXPECT_TRUE(fake.requests().empty());

    fake.setContent("v1", "{}");
    // A tab is not a line break, so it passes and arrives unchanged inside the quotes.
    resultOf(api.content(Cancel(), "v1\tx"));
    EXPECT_EQ(fake.requests().at(0).header("if-none-match"), "\"v1\tx\"");
}

} // namespace
} // namespace kelvora::test
