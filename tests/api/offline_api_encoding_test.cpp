/*
 * Pins how the client treats the encoding and the size of an answer's body. The tests script the
 * fake server with plain or packed bodies, run a call to its end and look at the value it returns
 * or at the detail of its NetworkError. A whole gzip answer must arrive inflated, a damaged one
 * must fail its call, and a body past the cap must be refused whether it is that large as sent or
 * only once inflated. For photos, the caller can set a cap of its own through the listed size.
 */
#include "api/answer_limits.h"
#include "api/api_error.h"
#include "api/evidence_transport.h"
#include "api/offline_api.h"
#include "store/gzip.h"
#include "support/task_result.h"

#include "api_test_fixture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvora::test {
namespace {

// The detail of the NetworkError that `call` ends with; "" (and a failure) when it ends otherwise.
std::string networkDetailOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const NetworkError &error) {
        return error.detail();
    } catch (const std::exception &error) {
        ADD_FAILURE() << "the call failed otherwise: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// A printout as long as the one that was stored cut short, of text that does not compress away.
QByteArray longPrintout()
{
    QByteArray html = "<html><body>";
    // The loop ends at 68890 bytes or more; the cut to 68876 plus the 14 bytes of the closing tags
    // then gives exactly 68890. The multiplier scatters the numbers, in 64 bits: row 0 gives 0 and
    // row 1 gives 427799.
    for (int row = 0; html.size() < 68'890; ++row)
        html += "<p>" + QByteArray::number(qint64(row) * 2654435761 % 1000003) + "</p>";
    return html.left(68'876) + "</body></html>";
}

// {"device": ..., "pad": "aaa..."} of exactly `size` bytes.
std::string deviceAnswerOfSize(qsizetype size)
{
    const std::string head = R"({"device":{"uuid":"device-a","status":"active","last_seq":0},"pad":")";
    // The 2 stands for the closing quote and brace. For a size of 100 the head takes 68 bytes, so
    // 30 letters are added; a size below 70 would make the unsigned subtraction wrap round.
    return head + std::string(std::size_t(size) - head.size() - 2, 'a') + "\"}";
}

TEST_F(ApiTest, EveryRequestAsksForGzipAndItsGzipAnswerIsInflatedByUs)
{
    EXPECT_EQ(resultOf(api.device()).status, "active");
    EXPECT_EQ(fake.requests().at(0).header("accept-encoding"), "gzip");

    const QByteArray html = longPrintout();
    const QByteArray packed = gzip(html);
    // Shows that the body really travels packed, so the equal html below proves that it was
    // inflated.
    ASSERT_LT(packed.size(), html.size() / 2);
    FakeAnswer answer = FakeAnswer::encoded(200, packed.toStdString());
    answer.headers.emplace_back("ETag", "\"e1\"");
    fake.script("GET", "/printout/deck", answer);
    const std::optional<Printout> printout = resultOf(api.printout("deck", Cancel(), std::nullopt, "en"));
    ASSERT_TRUE(printout);
    EXPECT_EQ(printout->html, html.toStdString());
    EXPECT_EQ(printout->etag, "e1");
    EXPECT_EQ(fake.requests().at(1).header("accept-encoding"), "gzip");

    // The name of the encoding is matched without regard to case or outer blanks, and x-gzip
    // counts as gzip.
    for (const char *encoding : { "gzip", "x-gzip", " GZIP " }) {
        fake.script("GET", "/content", FakeAnswer::encoded(200, gzip(R"({"version":"v1"})").toStdString(), encoding));
        EXPECT_EQ(resultOf(api.content(Cancel(), std::nullopt)), QByteArray(R"({"version":"v1"})")) << encoding;
    }
    fake.script("GET", "/content", FakeAnswer::encoded(200, R"({"version":"v2"})", "identity"));
    EXPECT_EQ(resultOf(api.content(Cancel(), std::nullopt)), QByteArray(R"({"version":"v2"})"));
    // An unchanged answer has no body to inflate, whatever its headers say.
    fake.script("GET", "/content", FakeAnswer::encoded(304, {}));
    // Passing a version is what makes a 304 acceptable; it comes back as nullopt.
    EXPECT_EQ(resultOf(api.content(Cancel(), "v2")), std::nullopt);
}

TEST_F(ApiTest, AGzipAnswerThatIsCutShortOrBrokenIsANetworkErrorOfItsCall)
{
    const QByteArray packed = gzip(longPrintout());
    struct Case
    {
        const char *name;
        std::string body;
        std::string encoding;
    };
    // A gzip member ends in an 8-byte trailer, so cutting one byte leaves the compressed data
    // whole and must still be noticed. The damaged body keeps its length: 40 good bytes, 64 of
    // 0xFF, then the rest from offset 104. The gzip format permits several members in a row, but
    // this client refuses them, as it refuses a list of encodings even when the body was packed
    // twice.
    const Case cases[] = {
        { "cut to half", packed.left(packed.size() / 2).toStdString(), "gzip" },
        { "without the last byte of its trailer", packed.chopped(1).toStdString(), "gzip" },
        { "only the header", packed.left(10).toStdString(), "gzip" },
        { "empty", "", "gzip" },
        { "not gzip at all", "<html>plain</html>", "gzip" },
        { "a damaged middle", packed.left(40).toStdString() + std::string(64, '\xFF') + packed.mid(104).toStdString(),
          "gzip" },
        { "followed by other bytes", packed.toStdString() + "junk", "gzip" },
        { "two members", (packed + packed).toStdString(), "gzip" },
        { "an encoding not asked for", packed.toStdString(), "br" },
        { "gzip twice", gzip(packed).toStdString(), "gzip, gzip" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeAnswer answer = FakeAnswer::encoded(200, c.body, c.encoding);
        answer.headers.emplace_back("ETag", "W/\"cut\"");
        fake.script("GET", "/printout/deck", answer);
        const std::string detail
            = networkDetailOf([&] { resultOf(api.printout("deck", Cancel(), std::nullopt, "en")); });
        EXPECT_FALSE(detail.empty());
        // The wording is left open here, but a timeout would mean that the call went on waiting
        // instead of failing on the body.
        EXPECT_NE(detail, "timeout");
    }

    // Cutting 6 bytes leaves 2 of the 8-byte trailer: the JSON is complete, but the stream is not.
    fake.script("GET", "/device", FakeAnswer::encoded(200, gzip(R"({"device":{}})").chopped(6).toStdString()));
    EXPECT_EQ(networkDetailOf([&] { resultOf(api.device()); }), "gzip: the data ends before the end of the stream");
    // A 503 with a readable body is a ServerError; here the body cannot be inflated, and that
    // failure wins.
    fake.script("GET", "/content", FakeAnswer::encoded(503, "not gzip"));
    EXPECT_FALSE(networkDetailOf([&] { resultOf(api.content(Cancel(), std::nullopt)); }).empty());
}

TEST_F(ApiTest, AnAnswerPastTheCapOfItsCallIsRefusedAsItArrives)
{
    const auto capText = [](qsizetype cap) { return std::to_string(cap) + " bytes"; };
    // A client that measured the body only after receiving all of it would not finish with such an
    // answer.
    const auto endless = [] {
        FakeAnswer answer { .status = 200, .headers = {}, .body = std::string(64 * 1024, 'a') };
        answer.endless = true;
        return answer;
    };
    EvidenceTransport transport(api);
    struct Case
    {
        const char *name;
        std::string route;
        FakeAnswer answer;
        std::function<void()> call;
        qsizetype cap;
    };
    // The bombs are small as sent, so the cap has to count inflated bytes. The upload shows that
    // an error status gets no exemption: its 500 fails on the size, not as a server error.
    const Case cases[] = {
        { "a 254 KiB bomb to the device call", "/device", FakeAnswer::encoded(200, FakeAnswer::gzipBomb(256 << 20)),
          [&] { resultOf(api.device()); }, kJsonAnswerCap },
        { "a bomb to the content", "/content", FakeAnswer::encoded(200, FakeAnswer::gzipBomb(kContentAnswerCap + 1)),
          [&] { resultOf(api.content(Cancel(), std::nullopt)); }, kContentAnswerCap },
        { "a bomb to a picture", "/picture/shared/1",
          FakeAnswer::encoded(200, FakeAnswer::gzipBomb(kPictureAnswerCap + 1)),
          [&] { resultOf(api.picture("shared", 1, Cancel())); }, kPictureAnswerCap },
        { "a bomb to a printout", "/printout/deck",
          FakeAnswer::encoded(200, FakeAnswer::gzipBomb(kPrintoutAnswerCap + 1)),
          [&] { resultOf(api.printout("deck", Cancel(), std::nullopt, "en")); }, kPrintoutAnswerCap },
        { "a bomb as an error answer", "/entries", FakeAnswer::encoded(500, FakeAnswer::gzipBomb(64 << 20)),
          [&] { resultOf(api.upload({}, false, false)); }, kJsonAnswerCap },
        { "a bomb to an evidence photo", "/evidence/e-1", FakeAnswer::encoded(200, FakeAnswer::gzipBomb(8 << 20)),
          [&] { resultOf(transport.get("e-1")); }, kEvidencePhotoCap },
        { "an endless device answer", "/device", endless(), [&] { resultOf(api.device()); }, kJsonAnswerCap },
        { "an endless content", "/content", endless(), [&] { resultOf(api.content(Cancel(), std::nullopt)); },
          kContentAnswerCap },
        { "an endless evidence photo", "/evidence/e-1", endless(), [&] { resultOf(transport.get("e-1")); },
          kEvidencePhotoCap },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.script(c.route == "/entries" ? "POST" : "GET", c.route, c.answer);
        const std::string detail = networkDetailOf(c.call);
        // Only the end is compared, because it names the cap that was applied and so shows that
        // the call used its own.
        EXPECT_TRUE(detail.ends_with(" than " + capText(c.cap)))
            << detail;
    }
}

// The cap is inclusive. In the gzip round it holds for the inflated size, although the long run of
// equal letters packs into far fewer bytes.
TEST_F(ApiTest, AnAnswerAtItsCapIsTakenWholeAndOneByteMoreIsNot)
{
    for (const bool packed : { false, true }) {
        SCOPED_TRACE(packed ? "gzip" : "as sent");
        for (const qsizetype size : { kJsonAnswerCap, kJsonAnswerCap + 1 }) {
            const std::string body = deviceAnswerOfSize(size);
            fake.script("GET", "/device",
                        packed ? FakeAnswer::encoded(200, gzip(QByteArray::fromStdString(body)).toStdString())
                               : FakeAnswer { .status = 200, .headers = {}, .body = body });
            if (size == kJsonAnswerCap)
                EXPECT_EQ(resultOf(api.device()).status, "active");
            else
                EXPECT_FALSE(networkDetailOf([&] { resultOf(api.device()); }).empty());
        }
    }
}

TEST_F(ApiTest, AServerPhotoLargerThanItsListedSizeIsRefused)
{
    EvidenceTransport transport(api);
    const std::string photo(1000, 'p');
    // The listed size acts as a cap, not as an expected length: 1000 bytes pass with 1000 or 5000
    // and fail with 999. Zero is a real cap too, not a sign for no limit.
    fake.scriptAlways("GET", "/evidence/e-1", { .status = 200, .headers = {}, .body = photo });
    EXPECT_EQ(resultOf(transport.get("e-1", 1000)), QByteArray::fromStdString(photo));
    EXPECT_EQ(resultOf(transport.get("e-1", 5000)), QByteArray::fromStdString(photo));
    EXPECT_EQ(networkDetailOf([&] { resultOf(transport.get("e-1", 999)); }), "the answer is larger than 999 bytes");
    EXPECT_EQ(networkDetailOf([&] { resultOf(transport.get("e-1", 0)); }), "the answer is larger than 0 bytes");
    // Forgets the gets above, so the empty record below shows that a negative size is refused
    // before sending.
    fake.clearRequests();
    EXPECT_EQ(networkDetailOf([&] { resultOf(transport.get("e-1", -1)); }), "the listed size of the file is negative");
    EXPECT_TRUE(fake.requests().empty());
}

} // namespace
} // namespace kelvora::test
