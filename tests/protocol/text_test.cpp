/*
 * Tests the text helpers that work on UTF-8 bytes: counting, cleaning, validating, matching
 * shapes, and turning JSON values into whole numbers or readable text. Most tests run a table of
 * inputs with expected results, chosen at the edges of what each helper accepts. Literals with the
 * s suffix keep embedded NUL bytes, which a plain literal would cut off.
 */
#include "protocol/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
    // U+1F6A2 takes four bytes in UTF-8, a surrogate pair in UTF-16 and one code point. The last
    // row adds up to 1 + 2 + 1 + 2 = 6 units but only 4 code points.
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

TEST(Text, RemovesEveryNulAndNothingElse)
{
    EXPECT_EQ(noNul("\0a\0\0b\0"s), "ab");
    EXPECT_EQ(noNul(" é \t\n"), " é \t\n");
    EXPECT_EQ(noNul("\0\0"s), "");
}

TEST(Text, BlankIsOnlyWhiteSpaceAndByteOrderMarks)
{
    struct Case
    {
        std::string text;
        bool blank;
    };
    // A malformed byte counts as content, so a text with one is not blank even when the rest is
    // spaces.
    const std::vector<Case> cases = {
        { "", true },        { " \t\n\r\v\f", true }, { "\u00A0", true },
        { "\u3000", true },  { "\uFEFF", true },      { "\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F", true },
        { " x ", false },    { "\u200B", false }, // zero-width space is not white space
        { "\u180E", false }, { "\0"s, false }, // callers strip NUL characters first
        { " \xFF ", false }, { "\xC2", false }, // half of U+00A0
    };
    for (const Case &c : cases)
        EXPECT_EQ(isBlank(c.text), c.blank) << testing::PrintToString(c.text);
}

TEST(Text, RefusesTextsThatAreNotUtf8)
{
    for (const std::string &text : { ""s, "plain"s, "é日\U0001F6A2"s, "\0"s })
        EXPECT_NO_THROW(requireUtf8(text, "name")) << testing::PrintToString(text);
    // In order: a byte UTF-8 never uses, a lead byte with nothing after it, an encoded surrogate,
    // and an overlong form of "/". The message must begin with the name passed in, here "remark".
    for (const std::string &text : { "\xFF"s, "ok\xC3"s, "\xED\xA0\x80"s, "\xC0\xAF"s }) {
        EXPECT_FALSE(isUtf8(text)) << testing::PrintToString(text);
        try {
            requireUtf8(text, "remark");
            ADD_FAILURE() << testing::PrintToString(text);
        } catch (const ArgumentError &error) {
            EXPECT_STREQ(error.what(), "remark is not valid UTF-8");
        }
    }
}

TEST(Text, TellsWholeNumbersFromOtherValues)
{
    using Json = nlohmann::ordered_json;
    struct Case
    {
        Json value;
        std::optional<std::int64_t> number;
    };
    // The number kind decides, not the value: 2.0 and 1e2 parse as floats and give nothing, though
    // both are whole. 9223372036854775808 is one above INT64_MAX, so it gives nothing instead of
    // wrapping to a negative number.
    const std::vector<Case> cases = {
        { Json(0), 0 },
        { Json(-7), -7 },
        { Json::parse("9223372036854775807"), INT64_MAX },
        { Json::parse("-9223372036854775808"), INT64_MIN },
        { Json::parse("9223372036854775808"), std::nullopt },
        { Json::parse("2.0"), std::nullopt },
        { Json::parse("1e2"), std::nullopt },
        { Json("3"), std::nullopt },
        { Json(true), std::nullopt },
        { Json(nullptr), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(wholeNumberOf(c.value), c.number) << c.value.dump();
}

TEST(Text, WritesValuesOutForMessages)
{
    using Json = nlohmann::ordered_json;
    // Strings lose their quotes at every level, so the text "5" reads like the number 5. The keys
    // keep their order because the value is an ordered_json.
    EXPECT_EQ(writtenOut(Json::parse(R"({"user":"5","method":"offline_pin","n":[1,null,true,2.5,{}]})")),
              "{user: 5, method: offline_pin, n: [1, null, true, 2.5, {}]}");
    EXPECT_EQ(writtenOut(Json(nullptr)), "null");
    EXPECT_EQ(writtenOut(Json("plain")), "plain");
}

TEST(Text, MatchesWholeTextPatterns)
{
    EXPECT_TRUE(isLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcdeF", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcde", 16));
    // A final line feed must fail: some regular expression engines let "$" match just before it.
    EXPECT_FALSE(isLowerHex("0123456789abcdef\n", 16));
    EXPECT_TRUE(isLowerHex("", 0));

    // Only the shape of a day is tested, so month 13 and day 45 pass.
    for (const char *day : { "2024-05-01", "0000-00-00", "2024-13-45" })
        EXPECT_TRUE(isDayShape(day)) << day;
    for (const char *day :
         { "2024-5-01", "2024-05-01\n", "2024/05/01", "20240-5-01", "2024-05-0a", "", "２０２４-05-01" })
        EXPECT_FALSE(isDayShape(day)) << day;

    // Unlike the day check, this one limits the month to 01 to 12; the year may be any four
    // digits.
    for (const char *month : { "2024-01", "2024-12", "0000-09" })
        EXPECT_TRUE(isMonthShape(month)) << month;
    for (const char *month : { "2024-00", "2024-13", "2024-1", "2024-01\n", "24-01", "2024-1a", "2024/01", "" })
        EXPECT_FALSE(isMonthShape(month)) << month;

    // The two numbers are the least and greatest length. Eighteen nines still fit into a signed
    // 64-bit integer, whereas some numbers of nineteen digits do not.
    EXPECT_TRUE(isDigits("0", 1, 18));
    EXPECT_TRUE(isDigits(std::string(18, '9'), 1, 18));
    EXPECT_FALSE(isDigits(std::string(19, '9'), 1, 18));
    EXPECT_FALSE(isDigits("", 1, 18));
    EXPECT_FALSE(isDigits("12\n", 1, 18));
    EXPECT_FALSE(isDigits("１", 1, 18));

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
    // The rows sit on both sides of each limit. E0 9F BF and F0 8F BF BF are overlong forms, and
    // F4 90 80 80 would be U+110000, one past the last code point. A surrogate is reported only
    // when its three bytes are complete: ED A0 alone is merely invalid.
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
        // The zeros given for refused sequences are placeholders and are not compared.
        if (c.status == Utf8Status::valid) {
            EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.text);
        }
    }
    // The position counts bytes, and the length is that of the sequence there, not of the rest of
    // the text.
    EXPECT_EQ(utf8SequenceAt("ab\xC3\xA9", 2).length, 2u);
}

} // namespace
} // namespace kelvora
