/*
 * Checks the gate for JSON from outside: a scan that measures bracket depth in the raw text, and a
 * parser that refuses unfit texts with JsonLimitError but keeps key order and number kinds.
 */
#include "protocol/json_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

TEST(JsonLimits, MeasuresNestingOutsideStrings)
{
    struct Case
    {
        std::string text;
        std::size_t depth;
    };
    // Brackets inside strings do not count, and an escaped quote does not end a string. Surplus
    // closers never take the depth below 0, so the "[" after four "]" still gives 1.
    const std::vector<Case> cases = {
        { "1", 0 },
        { "[]", 1 },
        { R"({"a":[{"b":[]}],"c":{}})", 4 },
        { R"(["[[[{{{", "\"[["])", 1 },
        { R"(["\\", [[]]])", 3 },
        { "]]]][", 1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
}

TEST(JsonLimits, RefusesWhatWouldHurtLaterReaders)
{
    const std::string atLimit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parseOutsideJson(atLimit).is_array());

    const std::string deep(200000, '[');
    // The first text is one level over the limit. The NUL texts carry explicit lengths because a
    // plain literal would end at its first NUL.
    const std::vector<std::string> refused = {
        '[' + atLimit + ']', deep + std::string(200000, ']'), deep, "[1e400]", "-1e400", "{", "", "[1,]",
        // A NUL byte is no part of any JSON text, before the value, after it or inside a string.
        std::string("{}\0junk", 7), std::string("{}\0", 3), std::string("\0{}", 3),
        std::string("{\"a\":\"x\0y\"}", 11), std::string("[1,\0 2]", 7),
    };
    for (const std::string &text : refused)
        EXPECT_THROW(parseOutsideJson(text), JsonLimitError) << text.substr(0, 20);
}

TEST(JsonLimits, KeepsOrderAndNumberKinds)
{
    const auto parsed = parseOutsideJson(R"({"b":1,"a":1.5,"c":-2})");
    EXPECT_EQ(parsed.begin().key(), "b");
    EXPECT_TRUE(parsed["b"].is_number_integer());
    EXPECT_TRUE(parsed["a"].is_number_float());
}

} // namespace
} // namespace kelvora
