/*
 * Pins the canonical JSON writer to exact bytes and exact refusals. Accepted values sit in tables
 * next to the text they must produce, and rejected ones next to the message their CanonicalError
 * must carry. The input type keeps keys in insertion order, so sorted output has to come from the
 * writer. Two helpers build nested values, one to bury a problem deep and one to probe the depth
 * limit.
 */
#include "protocol/canonical_json.h"

#include "protocol/json_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

struct WriteCase
{
    const char *name;
    Json value;
    std::string expected;
};

// Keys sort by code unit, so B (0x42) comes before _ (0x5F) and a (0x61), and a before a1 because
// a prefix sorts first. The largest signed value must give the same digits from signed and
// unsigned storage.
TEST(CanonicalJson, WritesEachKindWithoutBlanks)
{
    const std::vector<WriteCase> cases = {
        { "empty map", Json::object(), "{}" },
        { "empty list value", { { "a", Json::array() } }, R"({"a":[]})" },
        { "scalars", { { "n", nullptr }, { "t", true }, { "f", false } }, R"({"f":false,"n":null,"t":true})" },
        { "negative", { { "i", -5 } }, R"({"i":-5})" },
        { "integer one", { { "i", 1 } }, R"({"i":1})" },
        { "largest", { { "i", std::numeric_limits<std::int64_t>::max() } }, R"({"i":9223372036854775807})" },
        { "smallest", { { "i", std::numeric_limits<std::int64_t>::min() } }, R"({"i":-9223372036854775808})" },
        { "unsigned within range",
          { { "i", std::uint64_t(std::numeric_limits<std::int64_t>::max()) } },
          R"({"i":9223372036854775807})" },
        { "nested",
          { { "l", { 1, "x", Json::object(), { { "b", 2 }, { "a", Json::array({ nullptr }) } } } } },
          R"({"l":[1,"x",{},{"a":[null],"b":2}]})" },
        { "code unit order",
          { { "b", 1 }, { "a", 2 }, { "B", 3 }, { "_", 4 }, { "a1", 5 } },
          R"({"B":3,"_":4,"a":2,"a1":5,"b":1})" },
        { "empty key first", { { "a", 1 }, { "", 2 } }, R"({"":2,"a":1})" },
        { "key escaped", { { "x\ny", 1 } }, R"({"x\ny":1})" },
        // Sorted by the raw unit 0x01, not by the backslash of its escape.
        { "keys sorted before escaping", { { "a!", 1 }, { "a\x01", 2 }, { "a", 3 } }, R"({"a":3,"a\u0001":2,"a!":1})" },
        { "top-level list", Json::array({ "a", 1 }), R"(["a",1])" },
    };
    for (const WriteCase &c : cases)
        EXPECT_EQ(canonicalString(c.value), c.expected) << c.name;
}

// nlohmann stores a parsed non-negative integer as unsigned and a negative one as signed, so this
// text reaches the writer through both kinds, at both ends of the signed range.
TEST(CanonicalJson, ReadTextKeepsWholeNumbersWhole)
{
    const Json parsed = Json::parse(R"({"z":7,"a":-7,"m":[0,9223372036854775807,-9223372036854775808]})");
    EXPECT_EQ(canonicalString(parsed), R"({"a":-7,"m":[0,9223372036854775807,-9223372036854775808],"z":7})");
}

TEST(CanonicalJson, EscapesEveryControlCharacter)
{
    const std::vector<std::string> escapes = {
        R"(\u0000)", R"(\u0001)", R"(\u0002)", R"(\u0003)", R"(\u0004)", R"(\u0005)", R"(\u0006)", R"(\u0007)",
        R"(\b)",     R"(\t)",     R"(\n)",     R"(\u000b)", R"(\f)",     R"(\r)",     R"(\u000e)", R"(\u000f)",
        R"(\u0010)", R"(\u0011)", R"(\u0012)", R"(\u0013)", R"(\u0014)", R"(\u0015)", R"(\u0016)", R"(\u0017)",
        R"(\u0018)", R"(\u0019)", R"(\u001a)", R"(\u001b)", R"(\u001c)", R"(\u001d)", R"(\u001e)", R"(\u001f)",
    };
    for (int unit = 0; unit < 0x20; ++unit) {
        // The count-and-character constructor keeps unit 0 as a real NUL, where a C string would
        // end. The letters on both sides show that the text around the escape survives.
        const std::string text = "a" + std::string(1, char(unit)) + "z";
        EXPECT_EQ(canonicalString({ { "t", text } }), R"({"t":"a)" + escapes[std::size_t(unit)] + R"(z"})")
            << "unit " << unit;
    }
}

// Quotes and backslashes do get an escape, as the first row shows. DEL (0x7F), the slash, U+2028,
// U+2029 and non-ASCII text pass through as raw bytes.
TEST(CanonicalJson, LeavesEverythingElseUnescaped)
{
    const std::vector<WriteCase> cases = {
        { "quote and backslash", { { "t", "say \"hi\" \\ bye" } }, R"({"t":"say \"hi\" \\ bye"})" },
        { "slash", { { "t", "a/b" } }, R"({"t":"a/b"})" },
        { "DEL", { { "t", "\x7f" } }, "{\"t\":\"\x7f\"}" },
        { "tab, vertical tab, DEL", { { "t", "\t\v\x7f" } }, "{\"t\":\"\\t\\u000b\x7f\"}" },
        { "line separators", { { "t", "\u2028\u2029" } }, "{\"t\":\"\u2028\u2029\"}" },
        { "non-ASCII", { { "t", "é õ 日本" } }, "{\"t\":\"é õ 日本\"}" },
        { "emoji", { { "t", "\U0001F6A2" } }, "{\"t\":\"\U0001F6A2\"}" },
        { "largest code point", { { "t", "\U0010FFFF" } }, "{\"t\":\"\U0010FFFF\"}" },
        { "escape after non-ASCII", { { "t", "é\n" } }, R"({"t":"é\n"})" },
    };
    for (const WriteCase &c : cases)
        EXPECT_EQ(canonicalString(c.value), c.expected) << c.name;
}

struct RefusalCase
{
    const char *name;
    Json value;
    std::string message;
};

// Each round adds two nesting levels: one round turns x into {"k":[1,x]}, and 20 rounds bury it
// under 40. The leading 1 makes the writer pass a good item before the bad one.
Json deep(Json inner, int levels)
{
    for (int i = 0; i < levels; ++i)
        inner = Json { { "k", Json::array({ 1, std::move(inner) }) } };
    return inner;
}

// A value with several problems must report the one met first. A map's own keys are checked in
// insertion order before its values are entered, so {"a":{"é":1},"ö":1} names ö; the values then
// follow in sorted key order, depth first. Bytes ED A0 BD ED BA A2 are the halves D83D and DEA2 of
// U+1F6A2 and still count as lone surrogates, because UTF-8 needs the four-byte form. 2^63 is the
// first unsigned value past the signed range.
TEST(CanonicalJson, RefusesWithTheFirstProblemInWritingOrder)
{
    const std::vector<RefusalCase> cases = {
        { "float one", { { "f", 1.0 } }, "floating-point number 1.0" },
        { "float fraction", { { "f", 0.5 } }, "floating-point number 0.5" },
        { "float deep", deep(Json { { "x", -2.5 } }, 20), "floating-point number -2.5" },
        { "float in list", { { "l", { 1, 2, 3.0 } } }, "floating-point number 3.0" },
        { "float parsed", Json::parse(R"({"v":2.0})"), "floating-point number 2.0" },
        { "float exponent parsed", Json::parse(R"({"v":1e2})"), "floating-point number 100.0" },
        { "not a number", { { "f", std::numeric_limits<double>::quiet_NaN() } }, "floating-point number NaN" },
        { "high surrogate last", { { "t", "ab\xED\xA0\x80" } }, "lone surrogate" },
        { "high surrogate before text", { { "t", "\xED\xAF\xBFz" } }, "lone surrogate" },
        { "low surrogate alone", { { "t", "\xED\xB0\x80" } }, "lone surrogate" },
        { "surrogate pair in three-byte halves", { { "t", "\xED\xA0\xBD\xED\xBA\xA2" } }, "lone surrogate" },
        { "stray continuation", { { "t", "a\x80" } }, "invalid UTF-8" },
        { "truncated", { { "t", "\xC3" } }, "invalid UTF-8" },
        { "truncated before ASCII", { { "t", "\xE2\x82z" } }, "invalid UTF-8" },
        { "overlong two bytes", { { "t", "\xC0\xAF" } }, "invalid UTF-8" },
        { "overlong three bytes", { { "t", "\xE0\x80\xAF" } }, "invalid UTF-8" },
        { "overlong four bytes", { { "t", "\xF0\x80\x80\xAF" } }, "invalid UTF-8" },
        { "above U+10FFFF", { { "t", "\xF4\x90\x80\x80" } }, "invalid UTF-8" },
        { "byte FF", { { "t", "\xFF" } }, "invalid UTF-8" },
        { "unsigned above signed range", { { "u", std::uint64_t(1) << 63 } }, "unsupported type uint64" },
        { "unsigned parsed", Json::parse(R"({"u":18446744073709551615})"), "unsupported type uint64" },
        { "binary", { { "b", Json::binary({ 1, 2 }) } }, "unsupported type binary" },
        { "non-ASCII key before float", { { "a", 1.5 }, { "é", 1 } }, "non-ASCII key é" },
        { "first bad key in map order", { { "ü", 1 }, { "ä", 1 } }, "non-ASCII key ü" },
        { "invalid UTF-8 key is non-ASCII", { { "\xED\xA0\x80", 1 } }, "non-ASCII key \xED\xA0\x80" },
        { "values in sorted key order", { { "b", 1.5 }, { "a", "\xED\xA0\x80" } }, "lone surrogate" },
        { "depth first", { { "a", { { "z", 2.5 } } }, { "b", "\x80" } }, "floating-point number 2.5" },
        { "outer keys before inner", { { "a", { { "é", 1 } } }, { "ö", 1 } }, "non-ASCII key ö" },
        { "list items in order", { { "l", { "\x80", 1.5 } } }, "invalid UTF-8" },
    };
    for (const RefusalCase &c : cases) {
        try {
            canonicalString(c.value);
            // Without this, a value that was written after all would pass unnoticed. The remaining
            // rows still run.
            ADD_FAILURE() << c.name << ": written";
        } catch (const CanonicalError &error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_EQ(std::string(error.what()), "CanonicalError: " + c.message) << c.name;
        }
    }
}

// Lists nested `depth` levels deep, built without the recursive copy of a braced list.
Json nestedLists(std::size_t depth)
{
    // The empty list is already one level, so the loop adds depth - 1 more: depth 3 gives [[[]]].
    Json value = Json::array();
    for (std::size_t level = 1; level < depth; ++level) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

// The writer recurses: 20,000 levels (40 KB of text) would overflow the stack.
TEST(CanonicalJson, RefusesValuesNestedDeeperThanTheLimit)
{
    const std::string refusal = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    // Every level writes one opening and one closing bracket, hence two characters per level at
    // the limit.
    EXPECT_EQ(canonicalString(nestedLists(kMaxJsonDepth)).size(), 2 * kMaxJsonDepth);
    const auto refused = [&](const std::function<std::string()> &write) {
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const CanonicalError &error) {
            EXPECT_EQ(error.message(), refusal);
        }
    };
    for (const std::size_t depth : { kMaxJsonDepth + 1, std::size_t(20000) }) {
        SCOPED_TRACE(depth);
        const Json lists = nestedLists(depth);
        Json inMap = Json::object();
        // The map is a level of its own, so the list inside is one shorter and both values have
        // the same depth.
        inMap["k"] = nestedLists(depth - 1);
        refused([&] { return canonicalString(lists); });
        refused([&] { return canonicalString(inMap); });
        refused([&] { return canonicalStringWithout(inMap, "hash"); });
    }
}

TEST(CanonicalJson, CanonicalIsTheSameBytes)
{
    const Json value = { { "t", "é\t\U0001F6A2" }, { "n", -1 } };
    EXPECT_EQ(canonical(value), canonicalString(value));
    // The comparison above would hold if both functions were wrong alike, so the bytes are spelled
    // out: é is C3 A9 and the tab is a backslash and t.
    EXPECT_EQ(canonical(value), "{\"n\":-1,\"t\":\"\xC3\xA9\\t\xF0\x9F\x9A\xA2\"}");
}

TEST(CanonicalJson, WithoutLeavesOutOnlyThatTopLevelMember)
{
    // The top-level hash holds a float, which the writer refuses, so a successful result proves
    // that the member was skipped and not written. The hash inside b has to stay.
    const Json value = { { "hash", 1.5 }, { "b", { { "hash", 1 } } }, { "a", 2 } };
    EXPECT_EQ(canonicalStringWithout(value, "hash"), R"({"a":2,"b":{"hash":1}})");
    // Naming an absent member isn't an error in itself; this throws because the float in hash is
    // now written.
    EXPECT_THROW(canonicalStringWithout(value, "absent"), CanonicalError);
    EXPECT_EQ(canonicalStringWithout({ { "a", 2 } }, "absent"), R"({"a":2})");
}

} // namespace
} // namespace kelvora
