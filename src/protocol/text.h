#pragma once

// Texts are held as UTF-8 std::string. The record book counts lengths in UTF-16 code units
// (references, keys, uuids) or in code points (free text), as the web service does, so these
// helpers count the same way without converting.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

// The refusal of a draft builder: what() is the plain English message for the user.
class ArgumentError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// Lengths of a valid UTF-8 text.
std::size_t utf16Length(std::string_view text);
std::size_t codePointLength(std::string_view text);

// The text with every U+0000 removed, and nothing else changed.
std::string noNul(std::string text);

// Valid UTF-8 without encoded surrogates: what the canonical writer accepts.
bool isUtf8(std::string_view text);
// Throws ArgumentError "<name> is not valid UTF-8" unless isUtf8.
void requireUtf8(std::string_view text, std::string_view name);

// Empty once Unicode white space and U+FEFF are trimmed from both ends. A byte that does not
// decode counts as content.
bool isBlank(std::string_view text);
// The text without the Unicode white space and U+FEFF that isBlank ignores, at both ends.
std::string trimmed(std::string_view text);
// At most the first `count` code points of a valid UTF-8 text.
std::string firstCodePoints(std::string_view text, std::size_t count);

bool isAscii(std::string_view text);
// Exactly `length` characters, each of 0-9 and a-f.
bool isLowerHex(std::string_view text, std::size_t length);
// From `least` to `most` characters, each of 0-9.
bool isDigits(std::string_view text, std::size_t least, std::size_t most);
// The whole text is "YYYY-MM-DD" in ASCII digits; the calendar is not consulted.
bool isDayShape(std::string_view text);
// The whole text is "YYYY-MM" in ASCII digits with a month from 01 to 12.
bool isMonthShape(std::string_view text);

// A number written without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> wholeNumberOf(const nlohmann::ordered_json &value);

// The value as a message shows it: a text as it stands, null, true, false and numbers as
// written, a map as {key: value, ...} and a list as [value, ...].
std::string writtenOut(const nlohmann::ordered_json &value);

enum class Utf8Status { valid, surrogate, invalid };

struct Utf8Sequence
{
    Utf8Status status;
    std::size_t length; // in bytes, when valid
};

// The sequence that begins at text[at]. A surrogate is a well-formed three-byte encoding of
// U+D800 to U+DFFF, which UTF-8 does not allow but which an unpaired "\ud800" escape leaves.
Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at);

} // namespace kelvora
