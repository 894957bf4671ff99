#pragma once

// The checks that the entry draft builders share. Each fails with an ArgumentError whose text
// is the builder's plain English message.

#include "protocol/entry.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// Free text as the builders keep it: NUL characters removed, and refused when it is not UTF-8,
// since the canonical writer would refuse it only at the append.
std::string _strip(std::string text, std::string_view name);

// "<name> is not YYYY-MM-DD: <day>"
void _checkDay(std::string_view day, std::string_view name);
// A text "method" and exactly one of a whole-number "user" and a text "officer".
void _checkSigner(const nlohmann::ordered_json &signer);
// 1 to 100 elements.
void _checkList(const std::vector<std::string> &list, std::string_view name);
// 1 to 100 UTF-16 code units.
void _checkVoyage(std::string_view voyage);
// At most `maximum` code points.
void _checkMax(std::string_view text, std::size_t maximum, std::string_view name);

// The voyage, day and signer checks, in this order, after the builder's own.
EntryDraft _signed(std::string kind, const std::string &voyage, const std::string &day,
                   const nlohmann::ordered_json &signer, const std::string &bookVersion,
                   nlohmann::ordered_json payload);

// The prefix followed by 1 to 18 ASCII digits, the form of a server id reference.
bool _isIdReference(std::string_view text, std::string_view prefix);

// "(a, b, c)"
std::string _parenthesised(const std::vector<std::string> &keys);

nlohmann::ordered_json _jsonList(const std::vector<std::string> &list);

nlohmann::ordered_json _orNull(const std::optional<std::string> &text);

} // namespace kelvora
