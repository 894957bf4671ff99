/*
 * Checks, measures, trims and prints UTF-8 text without converting it to another encoding.
 * utf8SequenceAt is the strict decoding step: the validity, blank and trimming loops call it and
 * move on by the length it reports. A failed sequence has length 0, so those loops must test the
 * status before they use the length. The counting functions and firstCodePoints only tell lead
 * bytes from continuation bytes, so their results hold for valid UTF-8 alone.
 */
#include "protocol/text.h"

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Needs the length of a sequence that utf8SequenceAt called valid, as nothing is checked here. The
// bytes C3 A9 with length 2 give 0x03 << 6 | 0x29, which is 0xE9.
char32_t codePointOf(std::string_view text, std::size_t at, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[at + i])); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

// Unicode White_Space and the byte-order mark: what trimming removes.
bool isTrimmed(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

// Appends to one shared buffer and recurses once per nesting level, so the value's depth costs
// stack. Strings lose their quotes and escapes at every level, so the result cannot be parsed
// back: {"a":["x",1]} becomes {a: [x, 1]}.
void writeOut(const nlohmann::ordered_json &value, std::string &out)
{
    if (value.is_string()) {
        out += value.get_ref<const std::string &>();
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            out += first ? "" : ", ";
            first = false;
            out += key;
            out += ": ";
            writeOut(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            out += first ? "" : ", ";
            first = false;
            writeOut(item, out);
        }
        out += ']';
    } else {
        // Null, booleans and numbers are left here, and their JSON form needs no quotes.
        out += value.dump();
    }
}

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Leads from 0xF0 start four-byte sequences, whose code points need a surrogate pair in
        // UTF-16. The letter "a" followed by U+1F600 is five bytes and counts 1 + 2 = 3 units.
        if (!isContinuation(byte))
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::size_t codePointLength(std::string_view text)
{
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

std::string noNul(std::string text)
{
    std::erase(text, '\0');
    return text;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, at);
        if (sequence.status != Utf8Status::valid)
            return false;
        at += sequence.length;
    }
    return true;
}

void requireUtf8(std::string_view text, std::string_view name)
{
    if (!isUtf8(text))
        throw ArgumentError(std::string(name) + " is not valid UTF-8");
}

bool isBlank(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, at);
        // The status has to be tested first: with length 0, codePointOf would take its four-byte
        // branch and could read past the end.
        if (sequence.status != Utf8Status::valid || !isTrimmed(codePointOf(text, at, sequence.length)))
            return false;
        at += sequence.length;
    }
    return true;
}

std::string trimmed(std::string_view text)
{
    // Trimmable code points are whole sequences, so the first and last kept bytes are found
    // by walking the sequences once.
    std::size_t begin = text.size();
    // The range starts out empty, with begin at the size and end at 0. It stays so when nothing is
    // kept, and the last line then returns an empty string.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, at);
        // A byte that does not decode is stepped over alone and kept as content; advancing by its
        // reported length of 0 would never end.
        const std::size_t length = sequence.status == Utf8Status::valid ? sequence.length : 1;
        if (sequence.status != Utf8Status::valid || !isTrimmed(codePointOf(text, at, length))) {
            // The first kept sequence fixes begin and each later one moves end, so blanks in the
            // middle survive: " a b " ends with begin 1 and end 4, giving "a b".
            begin = std::min(begin, at);
            end = at + length;
        }
        at += length;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string firstCodePoints(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        // Steps over a lead byte and its continuation bytes together, so the cut never splits a
        // sequence. For "aéb" and a count of 2, `at` goes to 1, then 3, and "aé" is returned.
        do
            ++at;
        while (at < text.size() && isContinuation(static_cast<unsigned char>(text[at])));
    }
    return std::string(text.substr(0, at));
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLowerHex(std::string_view text, std::size_t length)
{
    return text.size() == length
        && std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool isDigits(std::string_view text, std::size_t least, std::size_t most)
{
    // all_of is true for an empty range, so an empty text passes when `least` is 0.
    return text.size() >= least && text.size() <= most && std::all_of(text.begin(), text.end(), isDigit);
}

bool isDayShape(std::string_view text)
{
    if (text.size() != 10)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7 ? text[i] != '-' : !isDigit(text[i]))
            return false;
    }
    return true;
}

bool isMonthShape(std::string_view text)
{
    // The size is tested first, which keeps the later substr and index accesses within the text.
    if (text.size() != 7 || !isDigits(text.substr(0, 4), 4, 4) || text[4] != '-' || !isDigits(text.substr(5), 2, 2))
        return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

std::optional<std::int64_t> wholeNumberOf(const nlohmann::ordered_json &value)
{
    if (value.is_number_unsigned()) {
        // nlohmann reads every non-negative whole number as unsigned.
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775808 is one above the signed maximum and gives none, where a bare cast
        // would turn it negative.
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    // is_number_integer is also true for unsigned values, so the unsigned branch has to come first
    // to catch the large ones. A value stored as floating point, even 1.0, fails both tests.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::string writtenOut(const nlohmann::ordered_json &value)
{
    std::string out;
    writeOut(value, out);
    return out;
}

Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at)
{
    // Bytes past the end read as NUL, which is no continuation byte, so a sequence cut off by the
    // end fails as invalid without a length check. As a lead, that NUL would count as valid, so
    // callers keep `at` below the size.
    const auto byteAt
        = [&](std::size_t i) { return static_cast<unsigned char>(at + i < text.size() ? text[at + i] : '\0'); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80)
        return { Utf8Status::valid, 1 };

    // The second byte's range depends on the lead: it rules out overlong forms, surrogates
    // and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads from 0xF5 lie above U+10FFFF. They
    // end in the last branch, as does a continuation byte with no lead before it.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { Utf8Status::invalid, 0 };
    }

    const unsigned char second = byteAt(1);
    if (second < low || second > high)
        return { Utf8Status::invalid, 0 };
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byteAt(i)))
            return { Utf8Status::invalid, 0 };
    }
    // Comes after the continuation checks, so only a complete three-byte form is reported as a
    // surrogate. ED A0 80 encodes U+D800 and is one; ED 9F BF encodes U+D7FF and is valid.
    if (lead == 0xED && second >= 0xA0)
        return { Utf8Status::surrogate, 0 };
    return { Utf8Status::valid, length };
}

} // namespace kelvora
