/*
 * Moves evidence files through OfflineApi::raw, which hands back whatever status the server gave,
 * so the meaning of each status is settled here. An upload turns the status, and for 200 and 404
 * also the code text in the JSON body, into a PutOutcome; a download yields the bytes of a 200.
 * What neither accepts goes to throwErrorOf. The class keeps a reference to the API object, which
 * must outlive it and its running tasks.
 */
#include "api/evidence_transport.h"

#include "api/answer_text.h"
#include "api/api_error.h"
#include "api/offline_api.h"
#include "api/uri_component.h"
#include "documents/json_read.h"

namespace kelvora {

std::string_view toString(PutOutcome outcome)
{
    switch (outcome) {
    case PutOutcome::stored:
        return "PutOutcome.stored";
    case PutOutcome::alreadyStored:
        return "PutOutcome.alreadyStored";
    case PutOutcome::removed:
        return "PutOutcome.removed";
    case PutOutcome::mismatch:
        return "PutOutcome.mismatch";
    case PutOutcome::tooBig:
        return "PutOutcome.tooBig";
    case PutOutcome::wrongType:
        return "PutOutcome.wrongType";
    case PutOutcome::notYetKnown:
        return "PutOutcome.notYetKnown";
    case PutOutcome::noRoom:
        return "PutOutcome.noRoom";
    }
    return "PutOutcome";
}

std::string EvidenceContract::filePath(std::string_view uuid)
{
    return "/evidence/" + pathSegment(uuid);
}

EvidenceTransport::EvidenceTransport(OfflineApi &api)
    : _api(api)
{ }

std::optional<std::string> EvidenceTransport::_code(const RawResponse &response)
{
    // A body that is not a JSON object gives no code, and put() then takes a 200 as alreadyStored
    // and a 404 as an error.
    const std::optional<nlohmann::ordered_json> object = jsonObject(utf8Text(response.body));
    const nlohmann::ordered_json *code = object ? json::member(*object, "code") : nullptr;
    if (code && code->is_string())
        return code->get<std::string>();
    return std::nullopt;
}

// Each task is made first and awaited after: GCC 12 can destroy a temporary argument of a
// call inside a co_await expression twice.

QCoro::Task<PutOutcome> EvidenceTransport::put(std::string uuid, QByteArray bytes, std::string mime)
{
    QCoro::Task<RawResponse> request
        = _api.raw("PUT", EvidenceContract::filePath(uuid), std::move(bytes), QByteArray::fromStdString(mime));
    const RawResponse response = co_await std::move(request);
    switch (response.status) {
    case 200:
        co_return _code(response) == "removed" ? PutOutcome::removed : PutOutcome::alreadyStored;
    case 201:
    case 204:
        co_return PutOutcome::stored;
    case 404:
        // A 404 with another code, or with none, leaves the switch and throws, so a wrong address
        // is not mistaken for evidence the server has yet to learn of.
        if (_code(response) == "unknown")
            co_return PutOutcome::notYetKnown;
        break;
    case 409:
        co_return PutOutcome::mismatch;
    case 413:
        co_return PutOutcome::tooBig;
    case 415:
        co_return PutOutcome::wrongType;
    case 507:
        co_return PutOutcome::noRoom;
    default:
        break;
    }
    throwErrorOf(response);
}

QCoro::Task<QByteArray> EvidenceTransport::get(std::string uuid, std::int64_t listedBytes)
{
    // Checked before the cast because the listed size becomes the cap on the body: a listing of
    // 5000 lets at most 5000 bytes through.
    if (listedBytes < 0)
        throw NetworkError("the listed size of the file is negative");
    QCoro::Task<RawResponse> request
        = _api.raw("GET", EvidenceContract::filePath(uuid), std::nullopt, {}, qsizetype(listedBytes));
    RawResponse response = co_await std::move(request);
    if (response.status != 200)
        throwErrorOf(response);
    co_return std::move(response.body);
}

} // namespace kelvora
