#include "protocol/text.h"

#include <algorithm>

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

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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

std::string withoutNul(std::string text)
{
    std::erase(text, '\0');
    return text;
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

Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at)
{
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
    if (lead == 0xED && second >= 0xA0)
        return { Utf8Status::surrogate, 0 };
    return { Utf8Status::valid, length };
}

} // namespace kelvora
