#pragma once

#include <stdexcept>
#include <string>

namespace kelvora {

// A failure of a sync round that the client finds itself, not an answer of the server:
// "entry_too_large" (detail: the entry's uuid) or "need_from_loop" (detail: the "need_from"
// value). what() is "SyncError(code, detail)".
class SyncError : public std::exception
{
public:
    SyncError(std::string code, std::string detail);

    const std::string &code() const noexcept { return _code; }
    const std::string &detail() const noexcept { return _detail; }
    const char *what() const noexcept override { return _text.c_str(); }

private:
    std::string _code;
    std::string _detail;
    std::string _text;
};

} // namespace kelvora
