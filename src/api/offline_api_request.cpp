#include "api/offline_api.h"

#include "api/answer_body.h"
#include "api/answer_text.h"
#include "api/api_error.h"
#include "store/header_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

namespace {

constexpr std::string_view kApiPrefix = "/api/offline/v1";
// The reply buffers no more than this before we take it, so a fast sender waits for us.
constexpr qint64 kReadBuffer = qint64(1) << 20;

// Errors for which the reply carries no usable answer: the connection, the proxy, TLS, or the
// stream broke. Errors Qt derives from an HTTP status come with the whole answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

} // namespace

OfflineApi::OfflineApi(std::string baseUrl, QNetworkAccessManager &client, TokenProvider tokenProvider,
                       std::chrono::milliseconds timeout, std::chrono::milliseconds longTimeout)
    : _baseUrl(_trim(std::move(baseUrl)))
    , _client(client)
    , _tokenProvider(std::move(tokenProvider))
    , _timeout(timeout)
    , _longTimeout(longTimeout)
{ }

std::string OfflineApi::_trim(std::string baseUrl)
{
    if (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.pop_back();
    return baseUrl;
}

QCoro::Task<RawResponse> OfflineApi::_request(QByteArray method, std::string path, RequestOptions options)
{
    const Cancel cancel = options.cancel.value_or(Cancel());
    const std::string address = _baseUrl + std::string(kApiPrefix) + path;
    QNetworkRequest request(QUrl(QString::fromStdString(address)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    // Asked for by us, so Qt leaves the body as it came and our own reader inflates it.
    request.setRawHeader("Accept-Encoding", "gzip");

    QByteArray body;
    if (options.body) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        body = QByteArray::fromStdString(*options.body);
    } else if (options.bytes) {
        request.setRawHeader("Content-Type", options.contentType);
        body = *options.bytes;
    }

    if (options.auth) {
        QCoro::Task<std::optional<std::string>> reading = _tokenProvider();
        const std::optional<std::string> token = co_await std::move(reading);
        if (!token && options.needToken)
            throw Unauthorized("not signed in");
        if (token)
            request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token));
    }
    if (cancel.requested())
        throw NetworkError("cancelled");
    // The token, the content version and the ETags come from the server; Qt would send a line
    // break in a header as it stands.
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        if (!fitsHeader(std::string_view(value.constData(), std::size_t(value.size()))))
            throw BadRequest("the header " + name.toStdString() + " holds a line break or NUL");
    }

    QPointer<QNetworkReply> reply
        = method == "GET" ? _client.get(request) : _client.sendCustomRequest(request, method, body);
    reply->setReadBufferSize(kReadBuffer);

    // The body is taken as it arrives, so an answer past its cap is refused before it is held.
    std::unique_ptr<AnswerBody> answer;
    std::optional<std::string> refused;
    const auto take = [&reply, &answer, &refused, cap = options.cap] {
        if (refused)
            return;
        try {
            if (!answer)
                answer = std::make_unique<AnswerBody>(reply->rawHeader("Content-Encoding"), cap);
            // A reply that failed before its answer (refused, dropped) has no body to read.
            if (reply->isOpen())
                answer->add(reply->readAll());
        } catch (const ApiError &error) {
            refused = error.detail();
        } catch (const std::exception &error) {
            refused = error.what();
        }
        if (refused) {
            // Queued: aborting here would end the reply inside its own signal.
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    const QMetaObject::Connection reading = QObject::connect(reply.data(), &QNetworkReply::readyRead, take);
    // The manager deletes its replies when it goes; QPointer tells us when that happened.
    const auto disposeReply = qScopeGuard([reply, reading] {
        QObject::disconnect(reading);
        if (reply)
            reply->deleteLater();
    });

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.data(), [&timedOut, cancel] {
        timedOut = true;
        cancel.call();
    });
    QObject::connect(cancel.signal(), &CancelSignal::fired, reply.data(), &QNetworkReply::abort);
    timer.start(options.limit.value_or(_timeout));

    QNetworkReply *finished = co_await reply.data();
    timer.stop();
    if (timedOut)
        throw NetworkError("timeout");
    if (!finished || !reply)
        throw NetworkError("the request was dropped");
    take();
    if (refused)
        throw NetworkError(*refused);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()) || !status.isValid())
        throw NetworkError(reply->errorString().toStdString());
    RawResponse response { .status = status.toInt(), .headers = reply->rawHeaderPairs(), .body = {} };
    // These answers have no body, whatever their headers say of one.
    if (response.status != 204 && response.status != 304)
        response.body = answer->finish();
    co_return response;
}

QCoro::Task<OfflineApi::Reply> OfflineApi::_send(QByteArray method, std::string path, bool auth,
                                                 std::optional<std::string> body)
{
    RequestOptions options { .auth = auth, .body = std::move(body) };
    QCoro::Task<RawResponse> request = _request(std::move(method), std::move(path), std::move(options));
    const RawResponse response = co_await std::move(request);
    if (response.status < 200 || response.status > 299)
        throwErrorOf(response);
    std::string text = utf8Text(response.body);
    std::optional<Json> object = jsonObject(text);
    if (!object)
        throw UnexpectedStatus(shortText(text));
    co_return Reply { .status = response.status, .text = std::move(text), .json = std::move(*object) };
}

} // namespace kelvora
