/*
 * Checks how bilingual content and the texts around a test are put together: the choice between an
 * English and an Estonian value, count lines with their one-item forms, and the marking of
 * answers. A DrawnQuestion pairs a question with an order, a list of indices into its options, and
 * answers are given as positions in that order. The judging tests share one builder for such a
 * question, and the last one breaks parts of what it returns. Texts are compared in full, so a
 * changed translation shows up here as well.
 */
#include "ui/book/content_text.h"
#include "ui/book/test_screen_texts.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Both stay at namespace scope because the case tables below keep pointers to them.
const AppLocalizationsEn en;
const AppLocalizationsEt et;

TEST(EitherText, TakesTheLanguageInForceThenTheOtherTrimmed)
{
    // The two values are Json rather than text so that a case can pass a number, an object, an
    // array or a JSON null. A blank or non-text value counts as absent and the other language
    // steps in: with "et" in force, an Estonian value of a space, a tab and a no-break space gives
    // "Ship".
    const struct
    {
        const char *what;
        Json english;
        Json estonian;
        const char *language;
        const char *expected;
    } cases[] = {
        { "estonian in force", " Ship ", "Laev", "et", "Laev" },
        { "estonian blank", " Ship ", " \t\u00a0", "et", "Ship" },
        { "english in force", "Ship", "Laev", "en", "Ship" },
        { "any other language reads english", "Ship", "Laev", "fi", "Ship" },
        { "english blank", "  ", " Laev ", "en", "Laev" },
        { "both blank", " ", "  ", "en", "" },
        { "neither a text", 5, Json::object(), "et", "" },
        { "own not a text", Json::array({ "Ship" }), "Laev", "en", "Laev" },
        { "byte order mark and spaces", "\ufeff Ship\n", nullptr, "en", "Ship" },
        { "markup stays text", "<img src=x>", nullptr, "en", "<img src=x>" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString language = QString::fromLatin1(c.language);
        EXPECT_EQ(eitherText(&c.english, &c.estonian, language), QString::fromUtf8(c.expected));
    }
    // In the table nullptr builds a JSON null; here the pointers themselves are null, and the
    // result is still an empty text.
    EXPECT_EQ(eitherText(nullptr, nullptr, u"et"), QString());
}

TEST(LocalText, ReadsTheSuffixedKeysOfAMap)
{
    // The blank "note_et" makes the Estonian lookup fall back to "note_en", while "title" has no
    // English key at all and falls back the other way.
    const Json map = { { "note_en", "Moor" }, { "note_et", " " }, { "title_et", "Pealkiri" } };
    EXPECT_EQ(localText(map, "note", u"et"), QStringLiteral("Moor"));
    EXPECT_EQ(localText(map, "title", u"en"), QStringLiteral("Pealkiri"));
    EXPECT_EQ(localText(map, "missing", u"en"), QString());
    // An array is not searched for a map inside it, and a text equal to a key is not taken for the
    // key.
    EXPECT_EQ(localText(Json::array({ map }), "note", u"en"), QString());
    EXPECT_EQ(localText(Json("note_en"), "note", u"en"), QString());
}

TEST(TestScreenTexts, CountsWithTheirOneItemForms)
{
    // The question count and the pass mark choose their forms separately: 4 and 1 in Estonian give
    // the plural "küsimust" beside the singular "õige". The score stays at 3 of 10 in each case,
    // so the ending of its line depends on the pass mark alone.
    const struct
    {
        const AppLocalizations *l10n;
        std::int64_t questions;
        std::int64_t passMark;
        const char *formLine;
        const char *score;
    } cases[] = {
        { &en, 10, 8, "10 questions, 8 right to pass.", "3 / 10 · 8 right to pass" },
        { &et, 10, 8, "10 küsimust, sooritamiseks 8 õiget.", "3 / 10 · sooritamiseks 8 õiget" },
        { &en, 1, 1, "1 question, 1 right to pass.", "3 / 10 · 1 right to pass" },
        { &et, 1, 1, "1 küsimus, sooritamiseks 1 õige.", "3 / 10 · sooritamiseks 1 õige" },
        { &et, 4, 1, "4 küsimust, sooritamiseks 1 õige.", "3 / 10 · sooritamiseks 1 õige" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formLine);
        EXPECT_EQ(testFormLine(*c.l10n, c.questions, c.passMark), QString::fromUtf8(c.formLine));
        EXPECT_EQ(scoreLine(*c.l10n, { 3, 10, false }, c.passMark), QString::fromUtf8(c.score));
    }
    // With nothing unanswered there is no line, not a line that says 0.
    EXPECT_EQ(unansweredLine(en, 0), QString());
    EXPECT_EQ(unansweredLine(en, 1), QStringLiteral("Not answered: 1 (counts as wrong)"));
    EXPECT_EQ(unansweredLine(et, 7), QStringLiteral("Vastamata: 7 (loetakse valeks)"));
    // The last argument switches to the title of the result, which leaves the exercise number out.
    EXPECT_EQ(testTitle(et, QStringLiteral("2.4"), false), QStringLiteral("Test · ülesanne 2.4"));
    EXPECT_EQ(testTitle(et, QStringLiteral("2.4"), true), QStringLiteral("Testi tulemus"));
    EXPECT_EQ(testVerdict(et, { 8, 10, true }), QStringLiteral("Sooritatud"));
    EXPECT_EQ(testVerdict(en, { 7, 10, false }), QStringLiteral("Not passed"));
}

// `correct` is an index into the options as written (0 Red, 1 Green, 2 White), not a shown
// position. The blanks around the English question let the callers check that it is trimmed.
DrawnQuestion drawnQuestion(std::vector<std::int64_t> order, std::int64_t correct = 1)
{
    TestQuestion question { .id = 3,
                            .src = "shared",
                            .raw = { { "question_en", " Which light? " }, { "question_et", "Milline tuli?" } },
                            .correct = correct };
    for (const char *text : { "Red", "Green", "White" })
        question.options.push_back({ { "en", text }, { "et", std::string(text) + " (et)" } });
    return { question, std::move(order) };
}

// The right option (index 1, "Green") is shown at position 2.
TEST(TestScreenTexts, JudgesAnswersByTheirShownPosition)
{
    // Position 0 shows option 2 (White) and position 1 shows option 0 (Red).
    const DrawnQuestion drawn = drawnQuestion({ 2, 0, 1 });
    // The question index counts from 0 and the printed number from 1, so index 9 prints "10.".
    EXPECT_EQ(questionLine(0, drawn, u"en"), QStringLiteral("1. Which light?"));
    EXPECT_EQ(questionLine(9, drawn, u"et"), QStringLiteral("10. Milline tuli?"));
    // `chosen` is a shown position. Choosing 2 reads order[2] = 1, the correct index, so the
    // verdict is right; choosing 0 reads order[0] = 2 and is wrong. The right option keeps its
    // mark and its last flag even when it was not chosen or nothing was.
    const struct
    {
        std::optional<std::int64_t> chosen;
        QuestionVerdict verdict;
        std::vector<ShownOption> options;
    } cases[] = {
        { 2, QuestionVerdict::right,
          { { QStringLiteral("White"), OptionMark::other, false, false },
            { QStringLiteral("Red"), OptionMark::other, false, false },
            { QStringLiteral("Green"), OptionMark::right, true, true } } },
        { 0, QuestionVerdict::wrong,
          { { QStringLiteral("White"), OptionMark::wrongChoice, true, false },
            { QStringLiteral("Red"), OptionMark::other, false, false },
            { QStringLiteral("Green"), OptionMark::right, false, true } } },
        { std::nullopt, QuestionVerdict::notAnswered,
          { { QStringLiteral("White"), OptionMark::other, false, false },
            { QStringLiteral("Red"), OptionMark::other, false, false },
            { QStringLiteral("Green"), OptionMark::right, false, true } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen ? *c.chosen : -1);
        EXPECT_EQ(verdictOf(drawn, c.chosen), c.verdict);
        EXPECT_EQ(shownOptions(drawn, c.chosen, u"en"), c.options);
    }
    EXPECT_EQ(verdictText(et, QuestionVerdict::wrong), QStringLiteral("Vale"));
    // The notes follow the flags, with the reader's own answer named before the right one; the
    // option's text plays no part and stays empty here.
    EXPECT_EQ(optionNotes(en, { {}, OptionMark::right, true, true }),
              (QStringList { QStringLiteral("Your answer"), QStringLiteral("Right answer") }));
    EXPECT_EQ(optionNotes(et, { {}, OptionMark::right, false, true }), QStringList { QStringLiteral("Õige vastus") });
    EXPECT_EQ(optionNotes(et, { {}, OptionMark::other, false, false }), QStringList {});
}

// Content that no parser checked: options that are no maps, a right option that is not in the
// order, positions beyond it.
TEST(TestScreenTexts, AMalformedQuestionGivesEmptyTextsAndNoRightAnswer)
{
    // Three options exist, so 7 and -1 in the order point at none of them, and the correct index 5
    // is never shown.
    DrawnQuestion drawn = drawnQuestion({ 0, 7, -1 }, 5);
    drawn.question.options[0] = Json::array({ "Red" });
    drawn.question.raw = Json::array();
    // The number is printed even when the question has no text.
    EXPECT_EQ(questionLine(0, drawn, u"en"), QStringLiteral("1. "));
    EXPECT_EQ(optionText(drawn, 0, u"en"), QString());
    EXPECT_EQ(optionText(drawn, 1, u"en"), QString());
    EXPECT_EQ(optionText(drawn, 2, u"en"), QString());
    // Position 3 lies past the end of the three-entry order, unlike positions 1 and 2, whose
    // entries exist but lead to no option.
    EXPECT_EQ(optionText(drawn, 3, u"en"), QString());
    EXPECT_EQ(verdictOf(drawn, 0), QuestionVerdict::wrong);
    for (const ShownOption &option : shownOptions(drawn, 1, u"en"))
        EXPECT_FALSE(option.right);
}

} // namespace
} // namespace kelvora
