#pragma once

// Reading answers that the calls do not take as they are: error bodies, JSON bodies, and the
// detail texts made from them.

#include "api/raw_response.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD; the result is valid UTF-8.
std::string utf8Text(const QByteArray &bytes);

// The text cut to its first 200 UTF-16 code units.
std::string shortText(std::string_view text);

// The text as a JSON object; nothing for text that is not JSON (or breaks the depth and
// number limits) and for JSON of another kind.
std::optional<nlohmann::ordered_json> jsonObject(std::string_view text);

// The error a call throws for an answer it does not accept: detail from the body's text
// "detail" (else the body cut short), code from its text "code", kind by status.
[[noreturn]] void throwErrorOf(const RawResponse &response);

} // namespace kelvora
