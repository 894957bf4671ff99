/*
 * Pins down how the json helpers read untyped documents: which value a lookup picks, and what it
 * gives when the value is missing or of another kind. Most readers are lenient and return an empty
 * text, a zero, a null pointer or an empty list. The required and optional readers at the end are
 * stricter: they accept a missing or null value but throw a DocumentError for a wrong kind.
 * Expected values come from the fixtures or from small maps built in place.
 */
#include "documents/json_read.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// One lookup in a language map. The value is held as a Json of its own, so a row can carry a
// fixture node or a literal alike.
struct TextCase
{
    Json value;
    const char *lang;
    const char *expected;
};

TEST(JsonRead, LanguageMapTakesTheLanguageThenEnglish)
{
    const Json package = test::loadFixture("package_sample.json");
    const Json &deck = package["books"]["deck"];
    const Json &bridge = deck["familiarisation"]["sections"][1];
    const Json &drills = deck["structure"]["parts"][1]["functions"][0]["competences"][0]["groups"][0];
    // A braced list whose items are all pairs starting with a text becomes a map, so { { "en", 5 }
    // } is a map with one key. A form that is empty or not a text is passed over, which is why
    // "et" gives "Bridge" both for "" and for 5.
    const std::vector<TextCase> cases = {
        { bridge, "et", "Sild" },
        { bridge, "en", "Bridge" },
        { bridge, "fr", "Bridge" },
        { drills, "et", "" },
        { drills["tasks"][1], "en", "" }, // Estonian only: never the other way round
        { package["feedback_form"]["other"], "et", "Muu" },
        { { { "et", "" }, { "en", "Bridge" } }, "et", "Bridge" },
        { { { "et", 5 }, { "en", "Bridge" } }, "et", "Bridge" },
        { { { "en", 5 } }, "en", "" },
        { "Plain label", "et", "Plain label" },
        { 5, "en", "" },
        { nullptr, "en", "" },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.value.dump() + " " + c.lang);
        EXPECT_EQ(json::languageText(c.value, c.lang), c.expected);
    }
}

TEST(JsonRead, SuffixedTextTakesTheOtherLanguageWhenEmpty)
{
    const Json content = test::loadFixture("content_sample.json");
    const Json &task = content["books"]["deck"]["tasks"]["1.1.1"];
    const Json &pictures = task["shared"]["pictures"];
    struct Case
    {
        Json map;
        const char *key;
        const char *lang;
        const char *expected;
    };
    // Unlike a language map, suffixed keys fall back in both directions: the ship's note is asked
    // for in English and comes back in Estonian.
    const std::vector<Case> cases = {
        { pictures[0], "caption", "et", "Kaart" },
        { pictures[0], "caption", "en", "Chart" },
        { pictures[0], "caption", "fr", "Chart" },
        { pictures[1], "caption", "et", "Plotter" }, // empty Estonian form
        { pictures[4], "caption", "et", "Chart, corrected" }, // no Estonian form
        { task["ship"], "note", "en", "Kasuta ECDIS-t." },
        { task["shared"]["links"][0], "title", "et", "IMO guidelines" },
        { pictures[2], "caption", "en", "" },
        { { { "title_et", 5 }, { "title_en", "B" } }, "title", "et", "B" },
        { "not a map", "title", "et", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map.dump() + " " + c.lang);
        EXPECT_EQ(json::suffixedText(c.map, c.key, c.lang), c.expected);
    }
    // "et" selects the Estonian suffix and another language such as "ru" the English one.
    EXPECT_EQ(json::suffixedKey("intro", "et"), "intro_et");
    EXPECT_EQ(json::suffixedKey("intro", "ru"), "intro_en");
}

TEST(JsonRead, ScalarsOfTheWrongKindCountAsAbsent)
{
    // The values sit at the edges of the whole number rule: 7.0 is stored as a float and stays
    // one, and the huge value is above the largest signed 64-bit number.
    const Json map = {
        { "text", "a" },
        { "number", 7 },
        { "negative", -7 },
        { "float", 7.0 },
        { "huge", 18446744073709551615u },
        { "true", true },
        { "false", false },
        { "one", 1 },
        { "null", nullptr },
        { "list", Json::array({ 1, 2 }) },
    };
    EXPECT_EQ(json::text(map, "text"), "a");
    EXPECT_EQ(json::text(map, "number"), "");
    EXPECT_EQ(json::text(map, "missing"), "");
    // The key "0" must not reach the first item of a list, since members are looked up in maps
    // only.
    EXPECT_EQ(json::text(Json::array({ "a" }), "0"), "");

    const std::vector<std::pair<const char *, std::optional<std::int64_t>>> numbers = {
        { "number", 7 },          { "negative", -7 },       { "float", std::nullopt }, { "huge", std::nullopt },
        { "text", std::nullopt }, { "true", std::nullopt }, { "null", std::nullopt },  { "missing", std::nullopt },
    };
    for (const auto &[key, expected] : numbers) {
        SCOPED_TRACE(key);
        EXPECT_EQ(json::asWholeNumber(json::member(map, key)), expected);
        // wholeNumber gives 0 for an absent value, so a caller that must tell a stored 0 from a
        // missing one needs asWholeNumber.
        EXPECT_EQ(json::wholeNumber(map, key), expected.value_or(0));
    }

    for (const char *key : { "false", "one", "text", "null", "missing" })
        EXPECT_FALSE(json::isTrue(map, key)) << key;
    EXPECT_TRUE(json::isTrue(map, "true"));

    // Numbers keep their JSON spelling as text, so the float stays "7.0", while a truth value has
    // no text form here.
    EXPECT_EQ(json::asText(json::member(map, "number")), "7");
    EXPECT_EQ(json::asText(json::member(map, "float")), "7.0");
    EXPECT_EQ(json::asText(json::member(map, "true")), "");
    EXPECT_EQ(json::asText(nullptr), "");

    // A null member looks the same as a missing one to the callers.
    EXPECT_EQ(json::member(map, "null"), nullptr);
    EXPECT_EQ(json::member(Json::array({ 1 }), "0"), nullptr);
}

TEST(JsonRead, ListsGiveTheirMapItems)
{
    // Not every item is a pair, so this literal becomes a list. Its maps stand at index 0 and 5,
    // and the empty map counts as well.
    const Json list = { Json::object({ { "a", 1 } }), 1, "x", nullptr, Json::array(), Json::object() };
    const json::MapList items = json::mapItems(list);
    ASSERT_EQ(items.size(), 2u);
    // The items are pointers into the list, not copies, so the list has to outlive them.
    EXPECT_EQ(items[0], &list[0]);
    EXPECT_EQ(items[1], &list[5]);
    EXPECT_TRUE(json::mapItems(Json::object({ { "0", Json::object() } })).empty());
    EXPECT_TRUE(json::mapItems(Json::object({ { "list", "x" } }), "list").empty());
}

TEST(JsonRead, RequiredKindsFailNamingTheKey)
{
    const Json map
        = { { "structure", Json::array({ 1 }) }, { "empty", nullptr }, { "version", 3 }, { "forms", Json::object() } };
    // Even the required reader accepts a missing or null key and gives an empty map. The optional
    // one gives a null pointer instead, so there the caller can see the difference.
    EXPECT_TRUE(json::requiredMap(map, "missing").empty());
    EXPECT_TRUE(json::requiredMap(map, "empty").is_object());
    EXPECT_EQ(json::optionalMap(map, "empty"), nullptr);
    EXPECT_EQ(json::optionalMap(map, "forms"), &map["forms"]);
    EXPECT_EQ(json::optionalText(map, "missing"), std::nullopt);

    try {
        json::requiredMap(map, "structure");
        // FAIL returns from the test, so a call that does not throw is reported and the rest is
        // skipped.
        FAIL() << "no DocumentError";
    } catch (const json::DocumentError &error) {
        EXPECT_EQ(error.key(), "structure");
        // The message names the key, the kind that was found and the kind that was needed.
        EXPECT_STREQ(error.what(), "\"structure\" is a list where a map is required");
    }
    try {
        json::optionalText(map, "version");
        FAIL() << "no DocumentError";
    } catch (const json::DocumentError &error) {
        EXPECT_EQ(error.key(), "version");
        EXPECT_STREQ(error.what(), "\"version\" is a number where a text is required");
    }
}

} // namespace
} // namespace kelvora
