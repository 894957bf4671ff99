/*
 * Runs an HTTP server on a loopback port that imitates the offline web service, with state a test
 * can set and inspect. A request is recorded, waits if its route is held, and then gets a scripted
 * answer if there is one, else the answer _serve() works out from the chains, documents and
 * evidence. Handlers run on server threads while tests call from their own, so the shared state is
 * guarded by _mutex. Held and hanging requests sleep on _holdChanged until release().
 */
#include "support/fake_offline_api.h"

#include "protocol/canonical_json.h"
#include "protocol/digest.h"
#include "protocol/entry.h"
#include "protocol/json_limits.h"
#include "documents/json_read.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace kelvora::test {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kPrefix = "/api/offline/v1";
// Upload limits in bytes: 2 MiB for a photo and 8 MiB for a video.
constexpr std::int64_t kPhotoLimit = 2097152;
constexpr std::int64_t kVideoLimit = 8388608;
constexpr std::int64_t kTokenExpiry = 1893456000;

std::string lower(std::string_view text)
{
    std::string result(text);
    // The parameter is unsigned char because tolower() is undefined for negative values, which a
    // plain char can hold.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// Builds the key shared by scripts and holds, such as "GET /package". The route has neither prefix
// nor query, so a script applies whatever the query says.
std::string routeKey(std::string_view method, std::string_view route)
{
    return std::string(method) + " " + std::string(route);
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only a % followed by two hex digits: "%41b" becomes "Ab", while "%4" or "%zz"
        // stays as written. A plus sign is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Returns the decoded value of the first pair with this name. In "a=1&lang=et" the second pass
// finds "lang" and gives "et". A missing name, an empty value and a name without an equals sign
// all give an empty string.
std::string queryValue(std::string_view query, std::string_view name)
{
    std::size_t at = 0;
    while (at <= query.size()) {
        // find() gives npos for the last pair, which min() turns into the end of the query; the
        // next start then lies past the end and ends the loop.
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
        at = end + 1;
    }
    return {};
}

// Reduces W/"abc" and "abc" to the bare abc, so weak and strong forms of a tag compare equal.
std::string withoutValidatorDecoration(std::string tag)
{
    if (tag.starts_with("W/"))
        tag.erase(0, 2);
    std::erase(tag, '"');
    return tag;
}

// A JSON body that must be the canonical text of what it holds, as the service hashes it.
std::optional<Json> canonicalBody(const std::string &bytes)
{
    try {
        Json body = parseOutsideJson(bytes);
        // Serialises the parsed value again and compares bytes, so added whitespace or another key
        // order is enough to refuse the body. Malformed JSON, a value that is no object and one
        // without a canonical form also give nullopt.
        if (body.is_object() && canonicalString(body) == bytes)
            return body;
    } catch (const JsonLimitError &) {
    } catch (const CanonicalError &) { }
    return std::nullopt;
}

Json verdictJson(const FakeVerdict &verdict)
{
    return { { "result", verdict.result }, { "reasons", verdict.reasons } };
}

FakeAnswer notFound()
{
    return FakeAnswer::error(404, "Not found.");
}

} // namespace

FakeAnswer FakeAnswer::json(int status, const Json &body)
{
    return { .status = status,
             .headers = { { "Content-Type", "application/json; charset=utf-8" } },
             .body = body.dump() };
}

// The body must already be encoded; this only declares the encoding in the header.
FakeAnswer FakeAnswer::encoded(int status, std::string body, std::string encoding)
{
    return { .status = status,
             .headers = { { "Content-Type", "application/octet-stream" }, { "Content-Encoding", std::move(encoding) } },
             .body = std::move(body) };
}

// Compresses a run of zero bytes without ever holding it whole: a single 1 MiB block is fed again
// and again. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and the last is sent with Z_FINISH. A
// size of zero goes straight to Z_FINISH and gives a valid empty stream.
std::string FakeAnswer::gzipBomb(std::size_t decoded)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate did not start");
    const std::string zeros(std::size_t(1) << 20, '\0');
    std::string packed;
    std::string room(std::size_t(1) << 16, '\0');
    std::size_t left = decoded;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        stream.avail_in = uInt(piece);
        // A full output buffer means deflate may have more to give, so it is called again before
        // new input is set.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(room.data());
            stream.avail_out = uInt(room.size());
            rc = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.append(room.data(), room.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

FakeAnswer FakeAnswer::error(int status, std::string detail, std::string code)
{
    Json body = { { "detail", std::move(detail) } };
    // The code key is left out when empty, so a client can tell an answer without a code from one
    // with it.
    if (!code.empty())
        body["code"] = std::move(code);
    return json(status, body);
}

// Tells a header that is absent from one that is empty, which header() cannot do. Recorded names
// are already in lower case, so only the wanted name is converted.
bool RecordedRequest::hasHeader(std::string_view name) const
{
    const std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto &header) { return header.first == wanted; });
}

std::string RecordedRequest::header(std::string_view name) const
{
    const std::string wanted = lower(name);
    for (const auto &[key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

// Empty for a chain without entries. Callers then choose what that means: the genesis hash when
// checking a link, null in the device JSON.
std::optional<std::string> FakeChain::lastHash() const
{
    if (entries.empty())
        return std::nullopt;
    return json::text(entries.back(), "hash");
}

FakeOfflineApi::FakeOfflineApi()
    : _server(std::make_unique<httplib::Server>())
{
    // One handler serves all the methods registered below, so routing is left to _serve() and
    // unknown routes are recorded too.
    const auto handler
        = [this](const httplib::Request &request, httplib::Response &response) { _handle(request, response); };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Patch(".*", handler);
    _server->Delete(".*", handler);
    _server->Options(".*", handler);
    // An idle connection is closed after one second, so it does not keep a server thread for long.
    _server->set_keep_alive_timeout(1);
    // httplib writes headers and body apart; without this, Nagle and delayed ACKs add ~40 ms.
    _server->set_tcp_nodelay(true);
    // The system picks a free port, so several test programs can run side by side.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("the fake web service found no port on 127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // Waits until the server loop runs, so that neither a first request nor an early stop() comes
    // before it.
    while (!_server->is_running())
        std::this_thread::yield();
}

FakeOfflineApi::~FakeOfflineApi()
{
    // Must come first: a handler still asleep on a hold would keep the server from finishing, and
    // join() would wait for it.
    release();
    _server->stop();
    _thread.join();
}

std::string FakeOfflineApi::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

// Queues an answer for one request. Several for the same route are used in the order they were
// added, before any answer set by scriptAlways().
void FakeOfflineApi::script(std::string method, std::string route, FakeAnswer answer)
{
    const std::lock_guard lock(_mutex);
    _scripts[routeKey(method, route)].once.push_back(std::move(answer));
}

void FakeOfflineApi::scriptAlways(std::string method, std::string route, FakeAnswer answer)
{
    const std::lock_guard lock(_mutex);
    _scripts[routeKey(method, route)].always = std::move(answer);
}

void FakeOfflineApi::clearScripts()
{
    const std::lock_guard lock(_mutex);
    _scripts.clear();
}

// Affects requests that arrive from now on; they wait until release(), which lifts all holds
// together.
void FakeOfflineApi::hold(std::string method, std::string route)
{
    const std::lock_guard lock(_mutex);
    _held[routeKey(method, route)] = true;
}

void FakeOfflineApi::release()
{
    {
        const std::lock_guard lock(_mutex);
        _held.clear();
        // A hanging answer has no entry in _held to watch, so it waits for this counter to change
        // instead.
        ++_releases;
    }
    // Notified after the lock is gone, so that woken handlers can take it right away.
    _holdChanged.notify_all();
}

// Counts both requests waiting on a hold and those whose answer hangs.
std::size_t FakeOfflineApi::heldCount() const
{
    const std::lock_guard lock(_mutex);
    return _waiting;
}

bool FakeOfflineApi::awaitHeld(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up after ten seconds. Qt events are processed in between so that a client living on
    // this thread can send its requests, and heldCount() takes the lock only briefly, leaving the
    // handlers free to run.
    while (heldCount() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::vector<RecordedRequest> FakeOfflineApi::requests() const
{
    // Returns a copy, since handlers may append to the list as soon as the lock is released.
    const std::lock_guard lock(_mutex);
    return _requests;
}

std::vector<RecordedRequest> FakeOfflineApi::requestsTo(std::string_view method, std::string_view route) const
{
    const std::lock_guard lock(_mutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest &request : _requests) {
        if (request.method == method && request.route == route)
            matching.push_back(request);
    }
    return matching;
}

void FakeOfflineApi::clearRequests()
{
    const std::lock_guard lock(_mutex);
    _requests.clear();
}

// Sets what /device/register accepts. Without a code, none is asked for.
void FakeOfflineApi::setAccount(std::string email, std::string password, std::optional<std::string> code)
{
    const std::lock_guard lock(_mutex);
    _email = std::move(email);
    _password = std::move(password);
    _code = std::move(code);
}

void FakeOfflineApi::signIn(std::string token, std::string deviceUuid)
{
    const std::lock_guard lock(_mutex);
    _token = std::move(token);
    _device = std::move(deviceUuid);
    // Creates an empty chain for a new device and leaves a known one as it is, so signing in again
    // keeps its entries.
    _chains[_device];
}

std::string FakeOfflineApi::token() const
{
    const std::lock_guard lock(_mutex);
    return _token;
}

std::string FakeOfflineApi::currentDevice() const
{
    const std::lock_guard lock(_mutex);
    return _device;
}

void FakeOfflineApi::setDeviceStatus(const std::string &deviceUuid, std::string status)
{
    const std::lock_guard lock(_mutex);
    _chains[deviceUuid].status = std::move(status);
}

FakeChain FakeOfflineApi::chain(const std::string &deviceUuid) const
{
    const std::lock_guard lock(_mutex);
    const auto found = _chains.find(deviceUuid);
    return found == _chains.end() ? FakeChain {} : found->second;
}

// Makes the service lose the end of a chain: with five entries and lastSeq 3, entries 5 and 4 go.
// Evidence they announced is kept.
void FakeOfflineApi::forgetChainAfter(const std::string &deviceUuid, std::int64_t lastSeq)
{
    const std::lock_guard lock(_mutex);
    FakeChain &chain = _chains[deviceUuid];
    // A negative lastSeq counts as zero, so the loop ends at an empty chain instead of reading its
    // last entry.
    while (chain.lastSeq() > std::max<std::int64_t>(lastSeq, 0)) {
        // The uuid is read from the entry, so the verdict must be erased before the entry is
        // dropped.
        chain.verdicts.erase(json::text(chain.entries.back(), "uuid"));
        chain.entries.pop_back();
    }
}

// The rule is called while _mutex is held, so it must not call back into this object. It sees only
// entries whose link and hash are right.
void FakeOfflineApi::setVerdictRule(VerdictRule rule)
{
    const std::lock_guard lock(_mutex);
    _verdictRule = std::move(rule);
}

// The hook runs on a server thread after the request has been processed but before the response is
// written. The lock is free by then, so it may use the other methods here.
void FakeOfflineApi::setOnAnswered(AnswerHook hook)
{
    const std::lock_guard lock(_mutex);
    _onAnswered = std::move(hook);
}

void FakeOfflineApi::setPackage(Json package)
{
    const std::lock_guard lock(_mutex);
    _package = std::move(package);
}

void FakeOfflineApi::setContent(std::string version, std::string bytes)
{
    const std::lock_guard lock(_mutex);
    _contentDocument.emplace(std::move(version), std::move(bytes));
}

void FakeOfflineApi::setPicture(const std::string &kind, std::int64_t id, std::string bytes)
{
    const std::lock_guard lock(_mutex);
    // The key has the form of the route after "/picture/", so _picture() can look it up directly.
    _pictures[kind + "/" + std::to_string(id)] = std::move(bytes);
}

void FakeOfflineApi::setPrintout(const std::string &book, const std::string &lang, std::string html)
{
    const std::lock_guard lock(_mutex);
    // Book and language form one key, such as "deck?et", which _printout() builds again from the
    // route and the query.
    _printouts[book + "?" + lang] = std::move(html);
}

std::string FakeOfflineApi::printoutEtag(std::string_view html)
{
    // The tag depends on the html alone, so storing the same page again keeps it and a changed
    // page gets a new one.
    return sha256Hex(html).substr(0, 16);
}

void FakeOfflineApi::addEvidence(const std::string &uuid, FakeEvidence evidence)
{
    const std::lock_guard lock(_mutex);
    _evidence[uuid] = std::move(evidence);
}

std::optional<FakeEvidence> FakeOfflineApi::evidence(const std::string &uuid) const
{
    const std::lock_guard lock(_mutex);
    const auto found = _evidence.find(uuid);
    if (found == _evidence.end())
        return std::nullopt;
    return found->second;
}

// Without room, an upload that passes the other checks is answered with 507 and not stored.
void FakeOfflineApi::setEvidenceRoom(bool room)
{
    const std::lock_guard lock(_mutex);
    _evidenceRoom = room;
}

void FakeOfflineApi::_handle(const httplib::Request &request, httplib::Response &response)
{
    RecordedRequest recorded {
        .method = request.method, .path = {}, .route = {}, .query = {}, .headers = {}, .body = request.body
    };
    // Splits the raw target: "/api/offline/v1/printout/deck?lang=et" gives the route
    // "/printout/deck" and the query "lang=et". Both stay percent-encoded until a handler decodes
    // them.
    const std::size_t question = request.target.find('?');
    recorded.path = request.target.substr(0, question);
    if (question != std::string::npos)
        recorded.query = request.target.substr(question + 1);
    // A path outside the prefix leaves the route empty, which _serve() answers with 404.
    if (recorded.path.starts_with(kPrefix))
        recorded.route = recorded.path.substr(kPrefix.size());
    for (const auto &[name, value] : request.headers)
        recorded.headers.emplace_back(lower(name), value);

    const std::string key = routeKey(recorded.method, recorded.route);
    std::unique_lock lock(_mutex);
    // Recorded before any wait, so a test can inspect a request while it is still held.
    _requests.push_back(recorded);
    if (_held[key]) {
        ++_waiting;
        // The wait gives up the mutex, so other requests and the test go on. The answer is chosen
        // only afterwards and reflects what changed in the meantime.
        _holdChanged.wait(lock, [&] { return !_held[key]; });
        --_waiting;
    }
    FakeAnswer answer;
    if (std::optional<FakeAnswer> scripted = _scripted(key))
        answer = std::move(*scripted);
    else
        answer = _serve(recorded);
    // The request has already taken effect here: entries of an upload are stored although the
    // client has heard nothing yet.
    if (answer.hang) {
        // The count is taken now, so only a release() that comes after this point ends the wait.
        const std::uint64_t releases = _releases;
        ++_waiting;
        _holdChanged.wait(lock, [&] { return _releases != releases; });
        --_waiting;
    }
    // Copied under the lock, as a test may replace the hook while this one is being called.
    const AnswerHook onAnswered = _onAnswered;
    lock.unlock();
    if (onAnswered)
        onAnswered(recorded, answer.status);
    if (answer.drop) {
        response.status = answer.status;
        // The provider fails at once, so the client gets the status and headers and then a broken
        // connection instead of a body.
        response.set_chunked_content_provider("application/json",
                                              [](std::size_t, httplib::DataSink &) { return false; });
        return;
    }

    if (answer.endless) {
        response.status = answer.status;
        for (const auto &[name, value] : answer.headers) {
            if (lower(name) != "content-type")
                response.set_header(name, value);
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [body = answer.body](std::size_t, httplib::DataSink &sink) {
                                                  // Sends the same body again on each call and never
                                                  // reports an end, so the stream lasts until a write
                                                  // fails, as when the client closes the connection.
                                                  return sink.write(body.data(), body.size());
                                              });
        return;
    }

    response.status = answer.status;
    std::string contentType;
    for (const auto &[name, value] : answer.headers) {
        // The content type is passed to set_content(), since setting it as a plain header too
        // would send it twice.
        if (lower(name) == "content-type")
            contentType = value;
        else
            response.set_header(name, value);
    }
    // An answer with neither body nor type, such as the 201 after an upload, is sent without
    // content.
    if (!answer.body.empty() || !contentType.empty())
        response.set_content(answer.body, contentType.empty() ? "application/octet-stream" : contentType);
}

// Uses up the queued answers first, oldest first, then repeats the permanent one. Without either
// the result is empty and _serve() answers. The caller must hold _mutex.
std::optional<FakeAnswer> FakeOfflineApi::_scripted(const std::string &key)
{
    const auto found = _scripts.find(key);
    if (found == _scripts.end())
        return std::nullopt;
    Scripted &scripted = found->second;
    if (!scripted.once.empty()) {
        FakeAnswer answer = std::move(scripted.once.front());
        scripted.once.erase(scripted.once.begin());
        return answer;
    }
    return scripted.always;
}

// The order of the gates matters: registering works without a token, other routes need one, and a
// blocked device gets 403 only after its token has been accepted. It runs with _mutex held, and so
// do the handlers it calls.
FakeAnswer FakeOfflineApi::_serve(const RecordedRequest &request)
{
    const std::string &method = request.method;
    const std::string &route = request.route;
    if (request.path.size() != kPrefix.size() + route.size() || route.empty())
        return notFound();
    if (method == "POST" && route == "/device/register")
        return _register(request);
    if (!_authorised(request))
        return FakeAnswer::error(401, "Authentication credentials were not provided.");
    // Uses find() so that a mere check does not create a chain.
    if (const auto own = _chains.find(_device); own != _chains.end() && own->second.status == "blocked")
        return FakeAnswer::error(403, "blocked", "blocked");

    if (method == "GET" && route == "/device")
        return FakeAnswer::json(200, { { "device", _deviceJson(_device) } });
    if (method == "POST" && route == "/device/release")
        return _release(request);
    if (method == "POST" && route == "/entries")
        return _entries(request);
    if (method == "GET" && route == "/package")
        return FakeAnswer::json(200, _package);
    if (method == "GET" && route == "/content")
        return _content(request);
    if (method == "GET" && route.starts_with("/picture/"))
        return _picture(route.substr(std::string_view("/picture/").size()));
    if (method == "GET" && route.starts_with("/printout/"))
        return _printout(request, percentDecoded(route.substr(std::string_view("/printout/").size())));
    // Methods other than PUT and GET fall through to the 404 at the end.
    if (route.starts_with("/evidence/")) {
        const std::string uuid = percentDecoded(route.substr(std::string_view("/evidence/").size()));
        if (method == "PUT")
            return _putEvidence(request, uuid);
        if (method == "GET")
            return _getEvidence(uuid);
    }
    return notFound();
}

bool FakeOfflineApi::_authorised(const RecordedRequest &request) const
{
    // Before a sign-in the token is empty, and then no header is accepted.
    return !_token.empty() && request.header("authorization") == "Bearer " + _token;
}

FakeOfflineApi::Json FakeOfflineApi::_deviceJson(const std::string &deviceUuid) const
{
    const auto found = _chains.find(deviceUuid);
    // A reference: every upload answer carries the device, and a copy would cost the chain.
    static const FakeChain none;
    const FakeChain &chain = found == _chains.end() ? none : found->second;
    const std::optional<std::string> lastHash = chain.lastHash();
    return {
        { "uuid", deviceUuid },
        { "status", chain.status },
        { "last_seq", chain.lastSeq() },
        { "last_hash", lastHash ? Json(*lastHash) : Json(nullptr) },
    };
}

// Checks the body, the password, the one-time code, the device uuid and a block, in that order, so
// a client with several faults hears of the first. Success replaces the token, which ends the
// previous one; the device's chain stays, and its last seq and hash are returned.
FakeAnswer FakeOfflineApi::_register(const RecordedRequest &request)
{
    std::optional<Json> body;
    try {
        body = parseOutsideJson(request.body);
    } catch (const JsonLimitError &) { }
    if (!body || !body->is_object())
        return FakeAnswer::error(400, "The body is not a JSON object.");
    const std::string device = json::text(*body, "device_uuid");
    if (json::text(*body, "email") != _email || json::text(*body, "password") != _password)
        return FakeAnswer::error(401, "Wrong e-mail or password.");
    // The code "code" tells the client that the password was right and only the one-time code is
    // missing or wrong.
    if (_code && json::text(*body, "code") != *_code)
        return FakeAnswer::error(400, "A one-time code is needed.", "code");
    if (device.empty())
        return FakeAnswer::error(400, "device_uuid is required.");
    if (_chains[device].status == "blocked")
        return FakeAnswer::error(403, "blocked", "blocked");
    _token = "issued-token-" + std::to_string(++_issuedTokens);
    _device = device;
    return FakeAnswer::json(200,
                            { { "token", _token }, { "expires_at", kTokenExpiry }, { "device", _deviceJson(device) } });
}

// Starts the hand-over of a device, but only if the client's last seq and hash match the chain
// here. The status becomes "switching", and a later upload marked final turns it into "blocked".
FakeAnswer FakeOfflineApi::_release(const RecordedRequest &request)
{
    const std::optional<Json> body = canonicalBody(request.body);
    if (!body)
        return FakeAnswer::error(400, "The body is not canonical JSON.", "not_canonical");
    FakeChain &chain = _chains[_device];
    const std::optional<std::int64_t> lastSeq = json::asWholeNumber(json::member(*body, "last_seq"));
    const std::string held = chain.lastHash().value_or(genesisHash());
    // A missing or fractional last_seq is an empty optional, which equals no number and so leads
    // to 409 as well. For an empty chain the client must send 0 and the genesis hash.
    if (lastSeq != chain.lastSeq() || json::text(*body, "last_hash") != held)
        return FakeAnswer::error(409, "Not every entry has reached the server.", "not_synced");
    chain.status = "switching";
    return FakeAnswer::json(200, { { "device", _deviceJson(_device) } });
}

FakeAnswer FakeOfflineApi::_entries(const RecordedRequest &request)
{
    // The body is taken only in its canonical form, so each entry's canonical text below is the
    // very bytes that arrived, and the recomputed hash is the hash of what was sent.
    const std::optional<Json> body = canonicalBody(request.body);
    if (!body)
        return FakeAnswer::error(400, "The body is not canonical JSON.", "not_canonical");
    const Json *entries = json::member(*body, "entries");
    const Json *final = json::member(*body, "final");
    if (!entries || !entries->is_array() || !final || !final->is_boolean() || !json::member(*body, "sync_end")
        || !json::member(*body, "sync_end")->is_boolean())
        return FakeAnswer::error(400, "entries, final and sync_end are required.");

    Json acked = Json::array();
    Json results = Json::object();
    Json conflicts = Json::array();
    std::optional<std::int64_t> needFrom;
    // Entries are handled in the order sent and stored one by one, so a malformed entry ends the
    // request with 400 while those before it remain stored.
    for (const Json &entry : *entries) {
        const std::string device = json::text(entry, "device");
        const std::string uuid = json::text(entry, "uuid");
        const std::string hash = json::text(entry, "hash");
        const std::optional<std::int64_t> seq = json::asWholeNumber(json::member(entry, "seq"));
        const Json *prevHash = json::member(entry, "prev_hash");
        if (device.empty() || uuid.empty() || hash.empty() || !seq || *seq < 1 || !prevHash || !prevHash->is_string())
            return FakeAnswer::error(400, "An entry lacks its device, uuid, seq, prev_hash or hash.");

        // The chain is that of the device named in the entry, which need not be the one signed in.
        FakeChain &chain = _chains[device];
        // A seq already held is a repeat. The same uuid and hash are acknowledged again with the
        // first verdict, so a client may resend after a lost answer; anything else is a conflict,
        // and the stored entry stays.
        if (*seq <= chain.lastSeq()) {
            const Json &held = chain.entries[std::size_t(*seq - 1)];
            if (json::text(held, "uuid") == uuid && json::text(held, "hash") == hash) {
                acked.push_back(uuid);
                results[uuid] = verdictJson(chain.verdicts[uuid]);
            } else {
                conflicts.push_back(uuid);
            }
            continue;
        }
        // A gap stops the upload: if the chain ends at 3 and seq 6 arrives, need_from is 4 and the
        // rest of the list is not looked at. What was stored before the gap is still acknowledged.
        if (*seq > chain.lastSeq() + 1) {
            needFrom = chain.lastSeq() + 1;
            break;
        }
        // The link to the previous entry is checked before the entry's own hash, and the test's
        // rule is asked only if both are right. Without a rule, or when it returns nothing, the
        // default verdict applies.
        FakeVerdict verdict;
        if (prevHash->get<std::string>() != chain.lastHash().value_or(genesisHash()))
            verdict = { .result = "check", .reasons = { { { "code", "chain_break" } } } };
        else if (entryHash(prevHash->get<std::string>(), entry) != hash)
            verdict = { .result = "check", .reasons = { { { "code", "hash_mismatch" } } } };
        else if (_verdictRule)
            verdict = _verdictRule(entry).value_or(FakeVerdict {});
        // Stored and acknowledged even with the verdict "check", so the chain goes on and the next
        // entry must link to the hash this one stated.
        chain.entries.push_back(entry);
        chain.verdicts[uuid] = verdict;
        acked.push_back(uuid);
        results[uuid] = verdictJson(verdict);

        // An entry to be checked has no effect on evidence, so an upload for it can still be
        // answered as unknown.
        if (verdict.result == "check")
            continue;
        const Json *payloadMap = json::asMap(json::member(entry, "payload"));
        const Json &payload = payloadMap ? *payloadMap : json::emptyMap();
        const std::string evidenceUuid = json::text(payload, "evidence_uuid");
        const std::string kind = json::text(entry, "kind");
        if (kind == "evidence.add" && !evidenceUuid.empty()) {
            // Announces the file: type, digest and size are kept here and _putEvidence() later
            // compares the upload with them. A file already stored under this uuid is not touched.
            FakeEvidence &known = _evidence[evidenceUuid];
            known.mime = json::text(payload, "mime");
            known.sha256 = json::text(payload, "sha256");
            known.bytes = json::wholeNumber(payload, "bytes");
        } else if (kind == "evidence.remove" && !evidenceUuid.empty()) {
            // Creates the record if it is not known, so a removal that arrives without its
            // addition still makes later uploads answer "removed".
            _evidence[evidenceUuid].removed = true;
        }
    }

    FakeChain &own = _chains[_device];
    // Completes the hand-over begun by _release(). A gap delays it, since entries are still to
    // come. This answer still goes out with 200 and shows "blocked"; the next authorised request
    // gets 403.
    if (final->get<bool>() && !needFrom && own.status == "switching")
        own.status = "blocked";
    Json answer = { { "acked", acked }, { "results", results } };
    if (needFrom)
        answer["need_from"] = *needFrom;
    answer["conflicts"] = conflicts;
    answer["device"] = _deviceJson(_device);
    return FakeAnswer::json(200, answer);
}

FakeAnswer FakeOfflineApi::_content(const RecordedRequest &request) const
{
    if (!_contentDocument)
        return notFound();
    const auto &[version, bytes] = *_contentDocument;
    // The version serves as the tag, so a client that already has it gets 304 with no body.
    if (request.hasHeader("if-none-match") && withoutValidatorDecoration(request.header("if-none-match")) == version)
        return { .status = 304, .headers = { { "ETag", "\"" + version + "\"" } }, .body = {} };
    return { .status = 200,
             .headers = { { "Content-Type", "application/json" }, { "ETag", "\"" + version + "\"" } },
             .body = bytes };
}

FakeAnswer FakeOfflineApi::_picture(const std::string &rest) const
{
    const auto found = _pictures.find(percentDecoded(rest));
    if (found == _pictures.end())
        return notFound();
    return { .status = 200, .headers = { { "Content-Type", "image/jpeg" } }, .body = found->second };
}

FakeAnswer FakeOfflineApi::_printout(const RecordedRequest &request, const std::string &book) const
{
    // A request without lang looks for "deck?", so it finds a page only if one was stored with an
    // empty language.
    const auto found = _printouts.find(book + "?" + queryValue(request.query, "lang"));
    if (found == _printouts.end())
        return notFound();
    const std::string etag = printoutEtag(found->second);
    // Sent as a weak tag, W/"...", while the comparison below uses the bare value, so the client
    // may return it in either form.
    const std::string header = "W/\"" + etag + "\"";
    if (request.hasHeader("if-none-match") && withoutValidatorDecoration(request.header("if-none-match")) == etag)
        return { .status = 304, .headers = { { "ETag", header } }, .body = {} };
    return { .status = 200,
             .headers = { { "Content-Type", "text/html; charset=utf-8" }, { "ETag", header } },
             .body = found->second };
}

// Takes a file only after an entry has announced it. Removed or already stored evidence is
// answered with 200 before the body is looked at, so a repeated upload succeeds and changes
// nothing.
FakeAnswer FakeOfflineApi::_putEvidence(const RecordedRequest &request, const std::string &uuid)
{
    const auto found = _evidence.find(uuid);
    if (found == _evidence.end())
        return FakeAnswer::error(404, "The record book does not know this evidence yet.", "unknown");
    FakeEvidence &known = found->second;
    if (known.removed)
        return FakeAnswer::json(200, { { "code", "removed" } });
    if (known.file)
        return FakeAnswer::json(200, { { "detail", "Already stored." } });
    if (request.header("content-type") != known.mime)
        return FakeAnswer::error(415, "The file is not of its declared type.");
    // The limit follows the type declared in the entry. It is tested before size and digest, so an
    // oversized file gets 413 even if it matches its entry.
    const std::int64_t limit = known.mime == "video/mp4" ? kVideoLimit : kPhotoLimit;
    if (std::int64_t(request.body.size()) > limit)
        return FakeAnswer::error(413, "The file is too large.");
    if (std::int64_t(request.body.size()) != known.bytes || sha256Hex(request.body) != known.sha256)
        return FakeAnswer::error(409, "The file does not match its entry.");
    // Tested last, so 507 means that the file itself was acceptable and the same upload can
    // succeed once there is room.
    if (!_evidenceRoom)
        return FakeAnswer::error(507, "No room for evidence.");
    known.file = request.body;
    return { .status = 201, .headers = {}, .body = {} };
}

FakeAnswer FakeOfflineApi::_getEvidence(const std::string &uuid) const
{
    const auto found = _evidence.find(uuid);
    // Announced evidence without a file and removed evidence both look unknown here, even if the
    // removed record still holds its bytes.
    if (found == _evidence.end() || !found->second.file || found->second.removed)
        return notFound();
    return { .status = 200, .headers = { { "Content-Type", found->second.mime } }, .body = *found->second.file };
}

} // namespace kelvora::test
