/*
 * Maps a status to a kind, a kind to its name, and a kind to the exception class thrown for it. An
 * error answer passes through kindForStatus and then throwApiError. The three switches have to be
 * extended together when a kind is added.
 */
#include "api/api_error.h"

namespace kelvora {

std::string_view kindName(ApiErrorKind kind)
{
    // There is no default label, so a compiler can warn when a kind lacks its case. The return
    // after the switch serves values outside the enumerators.
    switch (kind) {
    case ApiErrorKind::BadRequest:
        return "BadRequest";
    case ApiErrorKind::Unauthorized:
        return "Unauthorized";
    case ApiErrorKind::Forbidden:
        return "Forbidden";
    case ApiErrorKind::ApiOff:
        return "ApiOff";
    case ApiErrorKind::ConflictError:
        return "ConflictError";
    case ApiErrorKind::PayloadTooLarge:
        return "PayloadTooLarge";
    case ApiErrorKind::TooManyRequests:
        return "TooManyRequests";
    case ApiErrorKind::UnexpectedStatus:
        return "UnexpectedStatus";
    case ApiErrorKind::ServerError:
        return "ServerError";
    case ApiErrorKind::NetworkError:
        return "NetworkError";
    }
    return "ApiError";
}

// Never gives NetworkError, which stands for failures that have no status to map.
ApiErrorKind kindForStatus(int status)
{
    switch (status) {
    case 400:
        return ApiErrorKind::BadRequest;
    case 401:
        return ApiErrorKind::Unauthorized;
    case 403:
        return ApiErrorKind::Forbidden;
    case 404:
        return ApiErrorKind::ApiOff;
    case 409:
        return ApiErrorKind::ConflictError;
    case 413:
        return ApiErrorKind::PayloadTooLarge;
    case 429:
        return ApiErrorKind::TooManyRequests;
    default:
        // Statuses without a case split at 500: 302 and 418 are UnexpectedStatus, 500 and 503 are
        // ServerError. A success status passed here is UnexpectedStatus too.
        return status < 500 ? ApiErrorKind::UnexpectedStatus : ApiErrorKind::ServerError;
    }
}

// Builds the full text once and keeps it as a member. "Forbidden", detail "no access" and code
// "locked" give "Forbidden(no access, locked)"; without a code the comma goes as well. The body
// reads the members because the parameters have been moved from.
ApiError::ApiError(ApiErrorKind kind, std::string detail, std::optional<std::string> code)
    : _kind(kind)
    , _detail(std::move(detail))
    , _code(std::move(code))
{
    _text = std::string(kindName(_kind)) + "(" + _detail;
    if (_code)
        _text += ", " + *_code;
    _text += ")";
}

// Throws the concrete class for the kind, so that a caller can catch one sort of failure by type.
void throwApiError(ApiErrorKind kind, std::string detail, std::optional<std::string> code)
{
    switch (kind) {
    case ApiErrorKind::BadRequest:
        throw BadRequest(std::move(detail), std::move(code));
    case ApiErrorKind::Unauthorized:
        throw Unauthorized(std::move(detail), std::move(code));
    case ApiErrorKind::Forbidden:
        throw Forbidden(std::move(detail), std::move(code));
    case ApiErrorKind::ApiOff:
        throw ApiOff(std::move(detail), std::move(code));
    case ApiErrorKind::ConflictError:
        throw ConflictError(std::move(detail), std::move(code));
    case ApiErrorKind::PayloadTooLarge:
        throw PayloadTooLarge(std::move(detail), std::move(code));
    case ApiErrorKind::TooManyRequests:
        throw TooManyRequests(std::move(detail), std::move(code));
    case ApiErrorKind::UnexpectedStatus:
        throw UnexpectedStatus(std::move(detail), std::move(code));
    case ApiErrorKind::ServerError:
        throw ServerError(std::move(detail), std::move(code));
    case ApiErrorKind::NetworkError:
        throw NetworkError(std::move(detail), std::move(code));
    }
    // Reached only by a value outside the enumerators. It has to throw as well, because
    // throwErrorOf is [[noreturn]] and ends with this call.
    throw UnexpectedStatus(std::move(detail), std::move(code));
}

} // namespace kelvora
