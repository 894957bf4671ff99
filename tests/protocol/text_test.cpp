#include "protocol/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using namespace std::string_literals;

TEST(Text, CountsUtf16UnitsAndCodePoints)
{
    struct Case
    {
        std::string text;
        std::size_t units;
        std::size_t codePoints;
    };
    const std::vector<Case> cases = {
        { "", 0, 0 },
        { "abc", 3, 3 },
        { "a\0b"s, 3, 3 },
        { "é", 1, 1 },
        { "日本", 2, 2 },
        { "\U0001F6A2", 2, 1 },
        { "a\U0001F6A2é\U0010FFFF", 6, 4 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
        EXPECT_EQ(codePointLength(c.text), c.codePoints) << c.text;
    }
}

TEST(Text, RemovesEveryNul)
{
    EXPECT_EQ(withoutNul("\0a\0\0b\0"s), "ab");
    EXPECT_EQ(withoutNul("é"), "é");
}

TEST(Text, MatchesWholeTextPatterns)
{
    EXPECT_TRUE(isLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcdeF", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcde", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcdef\n", 16));
    EXPECT_TRUE(isLowerHex("", 0));

    for (const char *day : { "2024-05-01", "0000-00-00", "2024-13-45" })
        EXPECT_TRUE(isDayShape(day)) << day;
    for (const char *day :
         { "2024-5-01", "2024-05-01\n", "2024/05/01", "20240-5-01", "2024-05-0a", "", "２０２４-05-01" })
        EXPECT_FALSE(isDayShape(day)) << day;

    EXPECT_TRUE(isAscii("plain \x7f"));
    EXPECT_FALSE(isAscii("é"));
}

TEST(Text, TellsUtf8SequencesApart)
{
    struct Case
    {
        std::string text;
        Utf8Status status;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        { "a", Utf8Status::valid, 1 },
        { "\xC2\x80", Utf8Status::valid, 2 },
        { "\xED\x9F\xBF", Utf8Status::valid, 3 }, // U+D7FF
        { "\xEE\x80\x80", Utf8Status::valid, 3 }, // U+E000
        { "\xF0\x90\x80\x80", Utf8Status::valid, 4 }, // U+10000
        { "\xF4\x8F\xBF\xBF", Utf8Status::valid, 4 }, // U+10FFFF
        { "\xED\xA0\x80", Utf8Status::surrogate, 0 },
        { "\xED\xBF\xBF", Utf8Status::surrogate, 0 },
        { "\xED\xA0", Utf8Status::invalid, 0 },
        { "\xC1\xBF", Utf8Status::invalid, 0 },
        { "\xE0\x9F\xBF", Utf8Status::invalid, 0 },
        { "\xF0\x8F\xBF\xBF", Utf8Status::invalid, 0 },
        { "\xF4\x90\x80\x80", Utf8Status::invalid, 0 },
        { "\xF5\x80\x80\x80", Utf8Status::invalid, 0 },
        { "\xBF", Utf8Status::invalid, 0 },
        { "\xE2\x82", Utf8Status::invalid, 0 },
        { "\xE2\x82\x41", Utf8Status::invalid, 0 },
    };
    for (const Case &c : cases) {
        const Utf8Sequence sequence = utf8SequenceAt(c.text, 0);
        EXPECT_EQ(sequence.status, c.status) << testing::PrintToString(c.text);
        if (c.status == Utf8Status::valid) {
            EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.text);
        }
    }
    EXPECT_EQ(utf8SequenceAt("ab\xC3\xA9", 2).length, 2u);
}

} // namespace
} // namespace kelvora
