/*
 * Checks how a JSON layout of rule groups becomes headings, item titles and the content of a
 * signing request. colregGroups and colregItemKeys sift the layout, and the heading, title and
 * label functions word it with language fallbacks. colregSigning joins the sifted items with the
 * ticked keys into matching keys and lines, plus warnings for items signed before. Malformed parts
 * of a layout are expected to drop out quietly.
 */
#include "ui/chapters/colreg_items.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

const AppLocalizations &et()
{
    return lookupAppLocalizations(u"et");
}

const AppLocalizations &en()
{
    return lookupAppLocalizations(u"en");
}

Json layout()
{
    // Good entries are mixed with ones that must drop out: a number as key, loose strings where
    // maps belong, r1 repeated in a second group, and items given as a map. The expected keys and
    // counts below rest on these oddities, so changing an entry here shifts them.
    return Json::parse(R"({
        "columns": {"rule": {"en": "Rule", "et": "Reegel"}},
        "groups": [
            {"en": "Part A", "et": "Osa A", "title_en": "General", "title_et": "Üldist", "sub": "Rules 1-3",
             "items": [
                {"key": "r1", "label_en": "Application", "label_et": "Rakendamine"},
                {"key": "r2", "label_en": "Responsibility"},
                {"key": 3, "label_en": "Numbered"},
                "stray",
                {"key": "r4"}
             ]},
            "stray group",
            {"title": "Steering", "items": [{"key": "r1", "label_en": "Again"}, {"key": "r5", "label_en": 5}]},
            {"items": {"key": "r6"}}
        ]
    })");
}

TEST(ColregItems, TextKeysInLayoutOrderEachOnce)
{
    // r5 stays although its label is a number, because the key alone decides. r6 is not reached,
    // since its items value is a map and not a list.
    EXPECT_EQ(colregItemKeys(layout()), (Keys { "r1", "r2", "r4", "r5" }));
    const Json shape = layout();
    const std::vector<ColregGroup> groups = colregGroups(shape);
    // Four entries give three groups, as the loose string is no group. Steering holds just r5,
    // because Part A took r1 first, and the last group is kept although it has no usable items.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].items.size(), 1u);
    EXPECT_TRUE(groups[2].items.empty());
}

TEST(ColregItems, HostileLayoutsGiveNoItems)
{
    // The shape breaks at a different depth from value to value: the top level is a list, a text,
    // an empty map or null, then groups is a map, then items is a text.
    for (const Json &hostile : { Json::array({ layout() }), Json("groups"), Json::object(), Json(nullptr),
                                 Json { { "groups", Json::object({ { "items", Json::array() } }) } },
                                 Json { { "groups", Json::array({ Json { { "items", "r1" } } }) } } }) {
        SCOPED_TRACE(hostile.dump());
        EXPECT_TRUE(colregItemKeys(hostile).empty());
        // r1 is ticked, yet nothing is signed, because keys come from the sifted layout and not
        // from the ticked ones.
        EXPECT_TRUE(colregSigning(en(), hostile, { "r1" }, {}).keys.empty());
    }
}

TEST(ColregItems, GroupHeadingsByLanguageWithTheirFallbacks)
{
    // A heading joins name, title and subtitle with a dash and skips missing parts. English stands
    // in for Estonian but not the reverse: with en "Part B" and sub_et "Alam", Estonian reads
    // "Part B – Alam" and English just "Part B". The number 12 is printed as text, while a list
    // counts as missing.
    const struct
    {
        const char *name;
        Json group;
        const char *en, *et;
    } cases[] = {
        { "name, own title and plain subtitle", layout()["groups"][0], "Part A – General – Rules 1-3",
          "Osa A – Üldist – Rules 1-3" },
        { "a plain title alone", Json { { "title", "Steering" } }, "Steering", "Steering" },
        { "English title before the plain one", Json { { "title_en", "Lights" }, { "title", "Valgus" } }, "Lights",
          "Lights" },
        { "an English name for Estonian", Json { { "en", "Part B" }, { "sub_et", "Alam" } }, "Part B", "Part B – Alam" },
        { "a name that is no text, a number title", Json { { "en", Json::array({ 1 }) }, { "title_en", 12 } }, "12", "12" },
        { "nothing", Json::object(), "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colregGroupHeading(c.group, u"en"), QString::fromUtf8(c.en));
        EXPECT_EQ(colregGroupHeading(c.group, u"et"), QString::fromUtf8(c.et));
    }
}

TEST(ColregItems, ItemTitlesAndLabelsWithTheRuleText)
{
    const Json shape = layout();
    // With columns as a text there is no rule word to find, so the title is the bare item label.
    const Json noRule = Json { { "columns", "rule" } };
    const struct
    {
        const char *name;
        // Held by reference, so shape and noRule have to stay alive as long as the table does.
        const Json &layout;
        Json item;
        const char *lang;
        // The two differ when an item has no usable label: the title stops at "Rule", while the
        // label adds the key, "Rule r4", so that a signature line still tells which item it
        // covers.
        const char *title, *label;
    } cases[] = {
        { "own language", shape, { { "key", "r1" }, { "label_en", "Application" }, { "label_et", "Rakendamine" } },
          "et", "Reegel Rakendamine", "Reegel Rakendamine" },
        { "English for Estonian", shape, { { "key", "r2" }, { "label_en", "Responsibility" } }, "et",
          "Reegel Responsibility", "Reegel Responsibility" },
        { "no label: the key in a signature", shape, { { "key", "r4" } }, "en", "Rule", "Rule r4" },
        { "a plain label does not count", shape, { { "key", "r4" }, { "label", "Plain" } }, "en", "Rule", "Rule r4" },
        { "a number label", shape, { { "key", "r5" }, { "label_en", 5 } }, "en", "Rule 5", "Rule 5" },
        { "columns that are no map", noRule, { { "key", "r1" }, { "label_en", "Application" } }, "en", "Application",
          "Application" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colregItemTitle(c.layout, c.item, QString::fromUtf8(c.lang)), QString::fromUtf8(c.title));
        EXPECT_EQ(colregItemLabel(c.layout, c.item, QString::fromUtf8(c.lang)), QString::fromUtf8(c.label));
    }
}

TEST(ColregSigning, TickedItemsInLayoutOrderWithWarningsForTheSignedOnes)
{
    const auto signedBefore = [](std::string_view key) { return key == "r4"; };
    // The ticked keys include one that the layout does not hold, and it vanishes from the result.
    // Order follows the layout, so r1 precedes r4.
    const ColregSigning two = colregSigning(en(), layout(), { "r4", "r1", "gone" }, signedBefore);
    EXPECT_EQ(two.keys, (Keys { "r1", "r4" }));
    EXPECT_EQ(two.lines, QStringList({ QStringLiteral("Rule Application"), QStringLiteral("Rule r4") }));
    EXPECT_EQ(two.warnings, QStringList({ QStringLiteral("Rule r4 already signed – will be kept as also signed") }));

    const ColregSigning estonian = colregSigning(et(), layout(), { "r4", "r1" }, signedBefore);
    EXPECT_EQ(estonian.lines, QStringList({ QStringLiteral("Reegel Rakendamine"), QStringLiteral("Reegel r4") }));
    EXPECT_EQ(estonian.warnings,
              QStringList({ QStringLiteral("Reegel r4 on juba allkirjastatud – jääb alles kui „ka allkirjastatud“") }));

    const ColregSigning none = colregSigning(en(), layout(), {}, signedBefore);
    EXPECT_TRUE(none.keys.empty());
    EXPECT_TRUE(none.lines.isEmpty());

    // A key repeated in the layout is signed once, under its first label.
    const ColregSigning repeated = colregSigning(en(), layout(), { "r1" }, {});
    EXPECT_EQ(repeated.keys, (Keys { "r1" }));
    EXPECT_EQ(repeated.lines, QStringList({ QStringLiteral("Rule Application") }));
    // The callback passed here is empty, which has to mean that nothing was signed before.
    EXPECT_TRUE(repeated.warnings.isEmpty());
}

TEST(ColregSigning, TheButtonCountsTheTickedItems)
{
    EXPECT_EQ(colregSignLabel(2).en, QStringLiteral("Sign the ticked items (2) (officer)"));
    EXPECT_EQ(colregSignLabel(0).et, QStringLiteral("Allkirjasta märgitud punktid (0) (ohvitser)"));
}

} // namespace
} // namespace kelvora
