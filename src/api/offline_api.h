#pragma once

#include "api/answer_limits.h"
#include "api/cancel.h"
#include "api/raw_response.h"
#include "api/request_bodies.h"
#include "api/wire_records.h"

#include <QByteArray>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace kelvora {

// The stored bearer token, or nothing when the device is not signed in; asked at every request.
using TokenProvider = std::function<QCoro::Task<std::optional<std::string>>()>;

struct Printout
{
    std::string etag; // without W/ and quotes; valid UTF-8
    std::string html;

    bool operator==(const Printout &) const = default;
};

// The one client of the web service's offline API. Every call runs on the event loop, is
// bounded by its time limit (measured by our own timer, so a time-out reads "timeout" and a
// cancel does not), and fails with one of the ApiError kinds. Redirects are answers, never
// followed; headers and bodies are never logged; TLS checks stay as the platform makes them.
class OfflineApi
{
public:
    using Json = nlohmann::ordered_json;
    using Header = std::pair<QByteArray, QByteArray>;

    OfflineApi(std::string baseUrl, QNetworkAccessManager &client, TokenProvider tokenProvider,
               std::chrono::milliseconds timeout = std::chrono::seconds(60),
               std::chrono::milliseconds longTimeout = std::chrono::seconds(600));

    const std::string &baseUrl() const noexcept { return _baseUrl; }
    void setBaseUrl(std::string baseUrl) { _baseUrl = _trim(std::move(baseUrl)); }

    QCoro::Task<RegisterResult> registerDevice(std::string email, std::string password, std::string code,
                                               std::string deviceUuid, std::string deviceName);
    QCoro::Task<DeviceState> release(std::string lastHash, std::int64_t lastSeq);
    QCoro::Task<DeviceState> device();
    QCoro::Task<Json> package();
    QCoro::Task<UploadResult> upload(std::vector<Json> entries, bool final, bool syncEnd);

    // Nothing for 304, which counts only when a version was sent.
    QCoro::Task<std::optional<QByteArray>> content(Cancel cancel, std::optional<std::string> version);
    QCoro::Task<QByteArray> picture(std::string kind, std::int64_t id, Cancel cancel);
    // Nothing for 304, which counts only when an etag was sent.
    QCoro::Task<std::optional<Printout>> printout(std::string book, Cancel cancel, std::optional<std::string> etag,
                                                  std::string lang);
    // Any method and path under the API; every status is an answer, whose body may hold at most
    // `cap` bytes. Needs a token.
    QCoro::Task<RawResponse> raw(QByteArray method, std::string path, std::optional<QByteArray> body,
                                 QByteArray contentType, qsizetype cap = kJsonAnswerCap);

private:
    struct Reply
    {
        int status = 0;
        std::string text;
        Json json;
    };

    struct RequestOptions
    {
        bool auth = true;
        std::optional<std::string> body = std::nullopt;
        std::optional<QByteArray> bytes = std::nullopt;
        QByteArray contentType = {};
        std::optional<Cancel> cancel = std::nullopt;
        std::vector<Header> headers = {};
        std::optional<std::chrono::milliseconds> limit = std::nullopt;
        bool needToken = false;
        qsizetype cap = kJsonAnswerCap;
    };

    static std::string _trim(std::string baseUrl);

    QCoro::Task<RawResponse> _request(QByteArray method, std::string path, RequestOptions options);
    QCoro::Task<Reply> _send(QByteArray method, std::string path, bool auth, std::optional<std::string> body);

    template<typename Parse> static auto _decode(const Reply &reply, Parse parse) -> decltype(parse(reply.json));

    std::string _baseUrl;
    QNetworkAccessManager &_client;
    TokenProvider _tokenProvider;
    std::chrono::milliseconds _timeout;
    std::chrono::milliseconds _longTimeout;
};

} // namespace kelvora
