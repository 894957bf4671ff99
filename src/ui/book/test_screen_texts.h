#pragma once

// What the test screen says, as pure functions of the drawing, the answers and the mark, so
// that each can be checked on its own.

#include "signing/tests_on_device.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

class AppLocalizations;

// "Test · task <no>", or "Test result" once there is one.
QString testTitle(const AppLocalizations &l10n, const QString &taskNo, bool result);
// "<q> questions, <p> right to pass.": q the questions one attempt asks.
QString testFormLine(const AppLocalizations &l10n, std::int64_t questions, std::int64_t passMark);
// "Not answered: <n> (counts as wrong)"; empty while every question has an answer.
QString unansweredLine(const AppLocalizations &l10n, std::int64_t unanswered);
// "<correct> / <total> · <p> right to pass".
QString scoreLine(const AppLocalizations &l10n, const TestMark &mark, std::int64_t passMark);
QString testVerdict(const AppLocalizations &l10n, const TestMark &mark);

// "<i>. <text>", i counted from 1 and the text the question in the language.
QString questionLine(std::size_t index, const DrawnQuestion &drawn, QStringView language);

// The text of the option shown at the position; "" for a position the order does not have.
QString optionText(const DrawnQuestion &drawn, std::size_t position, QStringView language);

enum class QuestionVerdict { notAnswered, right, wrong };

// Right when the answer is the position the right option is shown at.
QuestionVerdict verdictOf(const DrawnQuestion &drawn, std::optional<std::int64_t> chosen);
QString verdictText(const AppLocalizations &l10n, QuestionVerdict verdict);

// How an option shows in the result: the right one with a filled check, a wrong choice with a
// cross, every other with an empty circle; the notes under the chosen and the right option.
enum class OptionMark { right, wrongChoice, other };

struct ShownOption
{
    QString text;
    OptionMark mark = OptionMark::other;
    bool chosen = false;
    bool right = false;

    bool operator==(const ShownOption &) const = default;
};

std::vector<ShownOption> shownOptions(const DrawnQuestion &drawn, std::optional<std::int64_t> chosen,
                                      QStringView language);

// "Your answer" and "Right answer", in this order, for the options that carry them.
QStringList optionNotes(const AppLocalizations &l10n, const ShownOption &option);

} // namespace kelvora
