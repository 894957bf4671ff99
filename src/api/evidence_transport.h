#pragma once

#include "api/answer_limits.h"
#include "api/raw_response.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

class OfflineApi;

enum class PutOutcome { stored, alreadyStored, removed, mismatch, tooBig, wrongType, notYetKnown, noRoom };

// "PutOutcome." followed by the member's name.
std::string_view toString(PutOutcome outcome);

struct EvidenceContract
{
    // "/evidence/" + the uuid encoded as a URI component; pathSegment refuses "", "." and "..".
    static std::string filePath(std::string_view uuid);
};

// Evidence files between the device and the server: one PUT per own file, one GET per server
// photo. Both need a token and have the long time limit; neither can be cancelled.
class EvidenceTransport
{
public:
    explicit EvidenceTransport(OfflineApi &api);

    // Throws the ApiError of every answer that has no outcome, and of every transport failure.
    QCoro::Task<PutOutcome> put(std::string uuid, QByteArray bytes, std::string mime);
    // The file bytes of a 200; every other answer throws its ApiError. A file larger than its
    // listed size is refused as it arrives, and a negative listed size before anything is sent,
    // each as a NetworkError.
    QCoro::Task<QByteArray> get(std::string uuid, std::int64_t listedBytes = kEvidencePhotoCap);

    // The text "code" of the JSON object in the body, else nothing.
    static std::optional<std::string> _code(const RawResponse &response);

private:
    OfflineApi &_api;
};

} // namespace kelvora
