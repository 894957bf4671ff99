/*
 * Turns a drawn question, the chosen answers and a mark into the words and marks of the test,
 * keeping no state between calls. Two numberings meet here: a position counts the options as
 * shown, and drawn.order maps it to the option's index in the question. Answers are positions
 * while the correct option is an index, so rightPosition translates it for both verdictOf and
 * shownOptions, which therefore agree on the right option.
 */
#include "ui/book/test_screen_texts.h"

#include "l10n/app_localizations.h"
#include "documents/json_read.h"
#include "ui/book/content_text.h"

#include <QStringList>

namespace kelvora {

namespace {

// In each pair the Estonian text stands first, the English second. arg() fills the lowest number
// left, so callers pass their values in the order of the placeholders.
const TextPair kTitle { QStringLiteral("Test · ülesanne %1"), QStringLiteral("Test · task %1") };
const TextPair kResultTitle { QStringLiteral("Testi tulemus"), QStringLiteral("Test result") };
const TextPair kFormLine { QStringLiteral("%1 küsimust, sooritamiseks %2 õiget."),
                           QStringLiteral("%1 questions, %2 right to pass.") };
const TextPair kFormLineOneQuestion { QStringLiteral("%1 küsimus, sooritamiseks %2 õiget."),
                                      QStringLiteral("%1 question, %2 right to pass.") };
const TextPair kUnanswered { QStringLiteral("Vastamata: %1 (loetakse valeks)"),
                             QStringLiteral("Not answered: %1 (counts as wrong)") };
const TextPair kScore { QStringLiteral("%1 / %2 · sooritamiseks %3 õiget"),
                        QStringLiteral("%1 / %2 · %3 right to pass") };
const TextPair kPassed { QStringLiteral("Sooritatud"), QStringLiteral("Passed") };
const TextPair kNotPassed { QStringLiteral("Sooritamata"), QStringLiteral("Not passed") };
const TextPair kNotAnswered { QStringLiteral("Vastamata"), QStringLiteral("Not answered") };
const TextPair kRight { QStringLiteral("Õige"), QStringLiteral("Right") };
const TextPair kWrong { QStringLiteral("Vale"), QStringLiteral("Wrong") };
const TextPair kYourAnswer { QStringLiteral("Sinu vastus"), QStringLiteral("Your answer") };
const TextPair kRightAnswer { QStringLiteral("Õige vastus"), QStringLiteral("Right answer") };

// Estonian counts one right answer in the nominative: "sooritamiseks 1 õige".
QString withPassMark(const AppLocalizations &l10n, QString text, std::int64_t passMark)
{
    // Works on the unfilled template: the patterns contain %2 or %3, so after arg() nothing would
    // match. The form line has its pass mark at %2 and the score line at %3, and no template holds
    // both phrases. One question with a pass mark of 1 reads "1 küsimus, sooritamiseks 1 õige."
    if (passMark == 1 && l10n.isEstonian())
        text.replace(QStringLiteral("%2 õiget"), QStringLiteral("%2 õige")).replace(QStringLiteral("%3 õiget"),
                                                                                    QStringLiteral("%3 õige"));
    return text;
}

// Finds where the right option is shown: with order {2, 0, 1} and correct 0 it is position 1.
// Empty when the order lacks the correct index.
std::optional<std::size_t> rightPosition(const DrawnQuestion &drawn)
{
    for (std::size_t k = 0; k < drawn.order.size(); ++k) {
        if (drawn.order[k] == drawn.question.correct)
            return k;
    }
    return std::nullopt;
}

} // namespace

QString testTitle(const AppLocalizations &l10n, const QString &taskNo, bool result)
{
    return result ? kResultTitle.in(l10n) : kTitle.in(l10n).arg(taskNo);
}

QString testFormLine(const AppLocalizations &l10n, std::int64_t questions, std::int64_t passMark)
{
    const TextPair &pair = questions == 1 ? kFormLineOneQuestion : kFormLine;
    return withPassMark(l10n, pair.in(l10n), passMark).arg(questions).arg(passMark);
}

QString unansweredLine(const AppLocalizations &l10n, std::int64_t unanswered)
{
    return unanswered >= 1 ? kUnanswered.in(l10n).arg(unanswered) : QString();
}

QString scoreLine(const AppLocalizations &l10n, const TestMark &mark, std::int64_t passMark)
{
    return withPassMark(l10n, kScore.in(l10n), passMark).arg(mark.correct).arg(mark.total).arg(passMark);
}

QString testVerdict(const AppLocalizations &l10n, const TestMark &mark)
{
    return (mark.passed ? kPassed : kNotPassed).in(l10n);
}

QString questionLine(std::size_t index, const DrawnQuestion &drawn, QStringView language)
{
    return QString::number(index + 1) + QStringLiteral(". ") + localText(drawn.question.raw, "question", language);
}

QString optionText(const DrawnQuestion &drawn, std::size_t position, QStringView language)
{
    // Two lookups, each checked first: the position in the order, then the index found there in
    // the options. A negative index is ruled out before the cast, which would make it a huge
    // number.
    if (position >= drawn.order.size())
        return {};
    const std::int64_t index = drawn.order[position];
    if (index < 0 || std::size_t(index) >= drawn.question.options.size())
        return {};
    const nlohmann::ordered_json &option = drawn.question.options[std::size_t(index)];
    if (!option.is_object())
        return {};
    return eitherText(json::member(option, "en"), json::member(option, "et"), language);
}

QuestionVerdict verdictOf(const DrawnQuestion &drawn, std::optional<std::int64_t> chosen)
{
    if (!chosen)
        return QuestionVerdict::notAnswered;
    const std::optional<std::size_t> right = rightPosition(drawn);
    // Compares shown positions, not option indices: with order {2, 0, 1} and correct 0, the answer
    // 1 is right and 0 is wrong. Without a right position every given answer is wrong.
    return right && std::int64_t(*right) == *chosen ? QuestionVerdict::right : QuestionVerdict::wrong;
}

QString verdictText(const AppLocalizations &l10n, QuestionVerdict verdict)
{
    switch (verdict) {
    case QuestionVerdict::notAnswered:
        return kNotAnswered.in(l10n);
    case QuestionVerdict::right:
        return kRight.in(l10n);
    case QuestionVerdict::wrong:
        return kWrong.in(l10n);
    }
    return {};
}

std::vector<ShownOption> shownOptions(const DrawnQuestion &drawn, std::optional<std::int64_t> chosen,
                                      QStringView language)
{
    const std::optional<std::size_t> right = rightPosition(drawn);
    std::vector<ShownOption> options;
    options.reserve(drawn.order.size());
    for (std::size_t k = 0; k < drawn.order.size(); ++k) {
        ShownOption option { .text = optionText(drawn, k, language) };
        option.chosen = chosen && *chosen == std::int64_t(k);
        // An empty optional never equals k, so no option is right then. Right is tested before
        // chosen below, so a correct choice gets the check and not the cross.
        option.right = right == k;
        option.mark = option.right ? OptionMark::right : option.chosen ? OptionMark::wrongChoice : OptionMark::other;
        options.push_back(std::move(option));
    }
    return options;
}

QStringList optionNotes(const AppLocalizations &l10n, const ShownOption &option)
{
    QStringList notes;
    // A correct choice carries both notes, a wrong one only the first.
    if (option.chosen)
        notes << kYourAnswer.in(l10n);
    if (option.right)
        notes << kRightAnswer.in(l10n);
    return notes;
}

} // namespace kelvora
