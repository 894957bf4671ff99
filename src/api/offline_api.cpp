/*
 * Builds the calls of the offline API on two private routes. JSON calls go through _send, which
 * accepts a 2xx status with a JSON object as body; all but package() then turn that object into a
 * typed result with _decode. The other calls go straight to _request with the long time limit and
 * a required token, and all but raw() judge the status themselves. Arguments are taken by value so
 * that they stay alive while a coroutine is suspended.
 */
#include "api/offline_api.h"

#include "api/answer_text.h"
#include "api/api_error.h"
#include "api/uri_component.h"
#include "documents/json_read.h"

#include <QString>

namespace kelvora {

namespace {

constexpr qsizetype kNotFound = -1;

std::string printoutEtag(const QByteArray &header)
{
    // For W/"a1" this yields a1, which inQuotes later sends back as "a1". If-None-Match compares
    // weakly, so the lost W/ does not prevent a match. A missing header gives an empty string.
    QString etag = QString::fromUtf8(header);
    const qsizetype weak = etag.indexOf(QStringLiteral("W/"));
    if (weak != kNotFound)
        etag.remove(weak, 2);
    etag.remove(QLatin1Char('"'));
    return etag.trimmed().toStdString();
}

QByteArray inQuotes(const std::string &validator)
{
    return '"' + QByteArray::fromStdString(validator) + '"';
}

} // namespace

template<typename Parse> auto OfflineApi::_decode(const Reply &reply, Parse parse) -> decltype(parse(reply.json))
{
    // A well-formed object can still lack a field or hold a wrong type. The three exception
    // families caught here fall through their empty handlers to the throw below, so the caller
    // gets an ApiError with the shortened body; other exceptions pass unchanged.
    try {
        return parse(reply.json);
    } catch (const WireFormatError &) {
    } catch (const json::DocumentError &) {
    } catch (const nlohmann::json::exception &) { }
    throw UnexpectedStatus(shortText(reply.text));
}

// GCC 12 can destroy a temporary twice when it is an argument of a call inside a co_await
// expression, so every call below makes its task first and then awaits it.

QCoro::Task<RegisterResult> OfflineApi::registerDevice(std::string email, std::string password, std::string code,
                                                       std::string deviceUuid, std::string deviceName)
{
    std::string body = registerBody({ .email = std::move(email),
                                      .password = std::move(password),
                                      .code = std::move(code),
                                      .deviceUuid = std::move(deviceUuid),
                                      .deviceName = std::move(deviceName) });
    // The false keeps _request from asking for a token, so this call works before the device has
    // one.
    QCoro::Task<Reply> sending = _send("POST", "/device/register", false, std::move(body));
    const Reply reply = co_await std::move(sending);
    co_return _decode(reply, &RegisterResult::fromJson);
}

QCoro::Task<DeviceState> OfflineApi::release(std::string lastHash, std::int64_t lastSeq)
{
    // _send sets auth but not needToken, so a device without a token still sends this request,
    // just without an Authorization header, and the server's answer decides.
    QCoro::Task<Reply> sending = _send("POST", "/device/release", true, releaseBody(lastHash, lastSeq));
    const Reply reply = co_await std::move(sending);
    co_return _decode(reply, &deviceStateOf);
}

QCoro::Task<DeviceState> OfflineApi::device()
{
    QCoro::Task<Reply> sending = _send("GET", "/device", true, std::nullopt);
    const Reply reply = co_await std::move(sending);
    co_return _decode(reply, &deviceStateOf);
}

QCoro::Task<OfflineApi::Json> OfflineApi::package()
{
    QCoro::Task<Reply> sending = _send("GET", "/package", true, std::nullopt);
    Reply reply = co_await std::move(sending);
    co_return std::move(reply.json);
}

QCoro::Task<UploadResult> OfflineApi::upload(std::vector<Json> entries, bool final, bool syncEnd)
{
    std::string body = uploadBody(entries, final, syncEnd);
    // The parameter lives in the coroutine frame until the call ends, so clearing it here frees
    // the JSON trees while the upload waits for its answer.
    entries.clear();
    QCoro::Task<Reply> sending = _send("POST", "/entries", true, std::move(body));
    const Reply reply = co_await std::move(sending);
    co_return _decode(reply, &UploadResult::fromJson);
}

QCoro::Task<std::optional<QByteArray>> OfflineApi::content(Cancel cancel, std::optional<std::string> version)
{
    // The copy shares its signal with the caller's handle, and _request also fires that signal on
    // a time-out. After either, the handle stays requested and a further call given it fails as
    // cancelled.
    RequestOptions options { .cancel = cancel, .limit = _longTimeout, .needToken = true, .cap = kContentAnswerCap };
    if (version)
        options.headers.emplace_back("If-None-Match", inQuotes(*version));
    QCoro::Task<RawResponse> request = _request("GET", "/content", std::move(options));
    RawResponse response = co_await std::move(request);
    if (response.status == 200)
        co_return std::move(response.body);
    if (response.status == 304 && version)
        co_return std::nullopt;
    throwErrorOf(response);
}

QCoro::Task<QByteArray> OfflineApi::picture(std::string kind, std::int64_t id, Cancel cancel)
{
    RequestOptions options { .cancel = cancel, .limit = _longTimeout, .needToken = true, .cap = kPictureAnswerCap };
    // The kind is encoded, so a slash in it becomes %2F and opens no further path level; the id is
    // a number and needs no encoding.
    QCoro::Task<RawResponse> request
        = _request("GET", "/picture/" + pathSegment(kind) + "/" + std::to_string(id), std::move(options));
    RawResponse response = co_await std::move(request);
    if (response.status != 200)
        throwErrorOf(response);
    co_return std::move(response.body);
}

QCoro::Task<std::optional<Printout>> OfflineApi::printout(std::string book, Cancel cancel,
                                                          std::optional<std::string> etag, std::string lang)
{
    // _request sets Accept to application/json before it applies these headers, and setRawHeader
    // replaces a header of the same name, so text/html is what goes out.
    RequestOptions options { .cancel = cancel,
                             .headers = { { "Accept", "text/html" } },
                             .limit = _longTimeout,
                             .needToken = true,
                             .cap = kPrintoutAnswerCap };
    if (etag)
        options.headers.emplace_back("If-None-Match", inQuotes(*etag));
    QCoro::Task<RawResponse> request
        = _request("GET", "/printout/" + pathSegment(book) + "?lang=" + uriComponent(lang), std::move(options));
    const RawResponse response = co_await std::move(request);
    if (response.status == 200)
        co_return Printout { .etag = printoutEtag(response.header("etag")), .html = utf8Text(response.body) };
    if (response.status == 304 && etag)
        co_return std::nullopt;
    throwErrorOf(response);
}

QCoro::Task<RawResponse> OfflineApi::raw(QByteArray method, std::string path, std::optional<QByteArray> body,
                                         QByteArray contentType, qsizetype cap)
{
    // No cancel is given, so _request makes its own, which only the time limit fires. Without a
    // body no Content-Type is sent, whatever contentType holds.
    RequestOptions options { .bytes = std::move(body),
                             .contentType = std::move(contentType),
                             .limit = _longTimeout,
                             .needToken = true,
                             .cap = cap };
    QCoro::Task<RawResponse> request = _request(std::move(method), std::move(path), std::move(options));
    co_return co_await std::move(request);
}

} // namespace kelvora
