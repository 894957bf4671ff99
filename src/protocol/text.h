#pragma once

// Texts are held as UTF-8 std::string. The record book counts lengths in UTF-16 code units
// (references, keys, uuids) or in code points (free text), as the web service does, so these
// helpers count the same way without converting.

#include <cstddef>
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

std::string withoutNul(std::string text);

bool isAscii(std::string_view text);
// Exactly `length` characters, each of 0-9 and a-f.
bool isLowerHex(std::string_view text, std::size_t length);
// The whole text is "YYYY-MM-DD" in ASCII digits; the calendar is not consulted.
bool isDayShape(std::string_view text);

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
