#pragma once

// Every failure of a call of the web service is one of ten kinds. Callers catch a kind by its
// type (`catch (const Forbidden &)`) or catch ApiError and look at kind() and code().

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

enum class ApiErrorKind {
    BadRequest,
    Unauthorized,
    Forbidden,
    ApiOff,
    ConflictError,
    PayloadTooLarge,
    TooManyRequests,
    UnexpectedStatus,
    ServerError,
    NetworkError,
};

std::string_view kindName(ApiErrorKind kind);

// The kind of an HTTP status that a call does not accept.
ApiErrorKind kindForStatus(int status);

// Never thrown itself; what() is "Kind(detail)" or "Kind(detail, code)".
class ApiError : public std::exception
{
public:
    ApiErrorKind kind() const noexcept { return _kind; }
    const std::string &detail() const noexcept { return _detail; }
    const std::optional<std::string> &code() const noexcept { return _code; }
    const char *what() const noexcept override { return _text.c_str(); }

protected:
    ApiError(ApiErrorKind kind, std::string detail, std::optional<std::string> code);

private:
    ApiErrorKind _kind;
    std::string _detail;
    std::optional<std::string> _code;
    std::string _text;
};

template<ApiErrorKind K> class ApiErrorOf final : public ApiError
{
public:
    explicit ApiErrorOf(std::string detail, std::optional<std::string> code = std::nullopt)
        : ApiError(K, std::move(detail), std::move(code))
    { }
};

using BadRequest = ApiErrorOf<ApiErrorKind::BadRequest>;
using Unauthorized = ApiErrorOf<ApiErrorKind::Unauthorized>;
using Forbidden = ApiErrorOf<ApiErrorKind::Forbidden>;
using ApiOff = ApiErrorOf<ApiErrorKind::ApiOff>;
using ConflictError = ApiErrorOf<ApiErrorKind::ConflictError>;
using PayloadTooLarge = ApiErrorOf<ApiErrorKind::PayloadTooLarge>;
using TooManyRequests = ApiErrorOf<ApiErrorKind::TooManyRequests>;
using UnexpectedStatus = ApiErrorOf<ApiErrorKind::UnexpectedStatus>;
using ServerError = ApiErrorOf<ApiErrorKind::ServerError>;
using NetworkError = ApiErrorOf<ApiErrorKind::NetworkError>;

// Throws the error of that kind, so that a catch of the kind's type sees it.
[[noreturn]] void throwApiError(ApiErrorKind kind, std::string detail, std::optional<std::string> code = std::nullopt);

} // namespace kelvora
