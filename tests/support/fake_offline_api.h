#pragma once

// A fake of the web service's offline API over real HTTP on 127.0.0.1 (an ephemeral port,
// cpp-httplib on its own threads).
//
//   test::FakeOfflineApi fake;                      // listening once constructed
//   OfflineApi api(fake.baseUrl(), manager, tokens);
//   fake.signIn("token-1", deviceUuid);              // or let registerDevice sign in
//   fake.script("POST", "/entries", FakeAnswer::json(500, {{"detail", "down"}}));
//   ... run the client ...
//   fake.requests();                                 // what arrived, in order
//
// Routes are the paths after "/api/offline/v1", as sent (still percent-encoded), without the
// query. A request is answered by the first of:
//   1. a held route: the request waits until release() (cancel and time-out tests; awaitHeld
//      runs the Qt event loop until that many requests wait);
//   2. a scripted answer: script() answers the next request once, scriptAlways() every one;
//   3. the service, which behaves like the real one: one account with its token, device
//      state per device id, chain acceptance of uploaded entries (seq continuity, prev_hash
//      links, each hash recomputed from the received bytes; "need_from" on a gap, "conflicts"
//      on a clash, results with reasons), the release, the package, versioned content with
//      304, pictures, printouts with an ETag, evidence PUT and GET.
// Every setter and reader may be called from the test thread while requests run.
// httplib compresses text and "application/json" answers for a client that accepts gzip; an
// answer with its own Content-Encoding (FakeAnswer::encoded) goes as "application/octet-stream".

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kelvora::test {

struct FakeAnswer
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    // Answered only once release() is called (a request the client gives up on).
    bool hang = false;
    // The connection closes after the headers, without a body.
    bool drop = false;
    // The body is sent again and again, in chunks, until the client hangs up.
    bool endless = false;

    static FakeAnswer json(int status, const nlohmann::ordered_json &body);
    // The body as given, under that Content-Encoding: cut-short or hostile encoded answers.
    static FakeAnswer encoded(int status, std::string body, std::string encoding = "gzip");
    // A gzip stream of `decoded` zero bytes, a few hundred KiB for every 256 MiB.
    static std::string gzipBomb(std::size_t decoded);
    // {"detail": detail, "code": code}, the code left out when empty.
    static FakeAnswer error(int status, std::string detail, std::string code = {});
};

struct RecordedRequest
{
    std::string method;
    std::string path; // as sent, percent-encoded, without the query
    std::string route; // path after "/api/offline/v1"; "" for a path outside it
    std::string query; // after "?", as sent
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    bool hasHeader(std::string_view name) const;
    std::string header(std::string_view name) const; // "" when absent
};

// The server's verdict on one accepted entry.
struct FakeVerdict
{
    std::string result = "applied";
    nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
};

// One device's chain as the service holds it.
struct FakeChain
{
    std::string status = "active"; // "active", "switching" or "blocked"
    std::vector<nlohmann::ordered_json> entries; // seq 1, 2, ... in order
    std::map<std::string, FakeVerdict> verdicts; // by entry uuid

    std::int64_t lastSeq() const { return std::int64_t(entries.size()); }
    std::optional<std::string> lastHash() const;
};

// One evidence item the service knows of (from an "evidence.add" entry or addEvidence).
struct FakeEvidence
{
    std::string mime = {};
    std::string sha256 = {};
    std::int64_t bytes = 0;
    bool removed = false;
    std::optional<std::string> file = std::nullopt;
};

class FakeOfflineApi
{
public:
    using Json = nlohmann::ordered_json;
    using VerdictRule = std::function<std::optional<FakeVerdict>(const Json &entry)>;
    // Runs on a server thread once the service has made an answer (its state already
    // changed), before the answer is sent.
    using AnswerHook = std::function<void(const RecordedRequest &request, int status)>;

    FakeOfflineApi();
    ~FakeOfflineApi();
    FakeOfflineApi(const FakeOfflineApi &) = delete;
    FakeOfflineApi &operator=(const FakeOfflineApi &) = delete;

    int port() const { return _port; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // Scripted answers and holds; method in upper case, route as described above.
    void script(std::string method, std::string route, FakeAnswer answer);
    void scriptAlways(std::string method, std::string route, FakeAnswer answer);
    void clearScripts();
    void hold(std::string method, std::string route);
    void release();
    std::size_t heldCount() const;
    // Runs the Qt event loop until `count` requests wait on a hold; false after 10 s.
    bool awaitHeld(std::size_t count = 1) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view route) const;
    void clearRequests();

    // The account: register checks these; a code, when set, must be sent as well.
    void setAccount(std::string email, std::string password, std::optional<std::string> code = std::nullopt);
    // Signs the account in as if it had registered this device id with this token.
    void signIn(std::string token, std::string deviceUuid);
    std::string token() const;
    std::string currentDevice() const;

    void setDeviceStatus(const std::string &deviceUuid, std::string status);
    FakeChain chain(const std::string &deviceUuid) const;
    // As after a restore from an older backup: the service holds the chain only up to lastSeq.
    void forgetChainAfter(const std::string &deviceUuid, std::int64_t lastSeq);
    // Verdicts for accepted entries; the rule runs on a server thread. Nothing: "applied".
    void setVerdictRule(VerdictRule rule);
    void setOnAnswered(AnswerHook hook);

    void setPackage(Json package);
    void setContent(std::string version, std::string bytes);
    void setPicture(const std::string &kind, std::int64_t id, std::string bytes);
    // The ETag of a printout follows its html; the service sends it weak, W/"...".
    void setPrintout(const std::string &book, const std::string &lang, std::string html);
    static std::string printoutEtag(std::string_view html);

    void addEvidence(const std::string &uuid, FakeEvidence evidence);
    std::optional<FakeEvidence> evidence(const std::string &uuid) const;
    // Without room, uploads of new files are answered 507.
    void setEvidenceRoom(bool room);

private:
    struct Scripted
    {
        std::vector<FakeAnswer> once;
        std::optional<FakeAnswer> always;
    };

    void _handle(const httplib::Request &request, httplib::Response &response);
    void _waitWhileHeld(const std::string &key);
    std::optional<FakeAnswer> _scripted(const std::string &key);
    FakeAnswer _serve(const RecordedRequest &request);
    FakeAnswer _register(const RecordedRequest &request);
    FakeAnswer _release(const RecordedRequest &request);
    FakeAnswer _entries(const RecordedRequest &request);
    FakeAnswer _content(const RecordedRequest &request) const;
    FakeAnswer _picture(const std::string &rest) const;
    FakeAnswer _printout(const RecordedRequest &request, const std::string &book) const;
    FakeAnswer _putEvidence(const RecordedRequest &request, const std::string &uuid);
    FakeAnswer _getEvidence(const std::string &uuid) const;
    Json _deviceJson(const std::string &deviceUuid) const;
    bool _authorised(const RecordedRequest &request) const;

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;

    mutable std::mutex _mutex;
    mutable std::condition_variable _holdChanged;
    std::map<std::string, Scripted> _scripts;
    std::map<std::string, bool> _held;
    std::size_t _waiting = 0;
    std::vector<RecordedRequest> _requests;

    std::string _email = "cadet@example.org";
    std::string _password = "correct horse";
    std::optional<std::string> _code;
    std::string _token;
    std::string _device;
    int _issuedTokens = 0;
    std::map<std::string, FakeChain> _chains;
    VerdictRule _verdictRule;
    AnswerHook _onAnswered;
    std::uint64_t _releases = 0;
    Json _package = Json::object();
    std::optional<std::pair<std::string, std::string>> _contentDocument; // version, bytes
    std::map<std::string, std::string> _pictures; // "kind/id"
    std::map<std::string, std::string> _printouts; // "book?lang"
    std::map<std::string, FakeEvidence> _evidence;
    bool _evidenceRoom = true;
};

} // namespace kelvora::test
