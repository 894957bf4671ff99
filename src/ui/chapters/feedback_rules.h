#pragma once

// What the feedback chapter computes from the package and the officer's page: the criteria
// of the school's feedback form, the check of the page, the default day of the signature and
// the sign request of "feedback.sign".

#include "documents/ordered_map.h"
#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "ui/chapters/ratings_form.h"
#include "ui/signing/sign_request.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;

// What the officer gave on the feedback page.
struct FeedbackInput
{
    // In criteria order.
    OrderedMap<std::string> grades = {};
    // Trimmed, only the non-empty ones.
    OrderedMap<std::string> comments = {};
    std::string other = {};
    std::string reason = {};
};

namespace feedback_grade {
inline const QString exceeds = QStringLiteral("exceeds");
inline const QString meets = QStringLiteral("meets");
inline const QString below = QStringLiteral("below");
} // namespace feedback_grade

// The form's "criteria" maps with a text "key", labelled in the language (else "en").
std::vector<RatingChoice> feedbackCriteria(const nlohmann::ordered_json &form, QStringView lang);
// "exceeds", "meets" and "below" with their names.
std::vector<RatingChoice> feedbackGrades(const AppLocalizations &l10n);
// The name of a grade key; any other value as it is.
QString feedbackGradeName(const AppLocalizations &l10n, const QString &grade);

// "Grade every criterion." or "A “below” needs a comment."; none when the page may close.
std::optional<QString> feedbackError(const AppLocalizations &l10n, const std::vector<RatingChoice> &criteria,
                                     const std::map<QString, QString> &grades,
                                     const std::map<QString, QString> &comments);

// The day 60 days after a "YYYY-MM-DD" day; none for none or a text that is no day.
std::optional<std::string> plusDays(const std::optional<std::string> &day);

// The latest day the book's confirmed voyages reach, each cut at the cap (today, or the
// limit when it is not after today); none without such a voyage.
std::optional<std::string> lastVoyageDay(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                         std::string_view today, const std::optional<std::string> &limit);

// The signature's default day for the assignment: the latest voyage day, no later than 60 days
// after the assignment's end.
std::optional<std::string> feedbackDefaultDay(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                              std::string_view today, const FeedbackView &view);

// The rater names of the assignment's versions, in package order.
std::vector<QString> feedbackRaters(const FeedbackView &view);

struct FeedbackRequestParts
{
    std::string book = {};
    QString title = {};
    std::string bookVersion = {};
    std::optional<std::string> defaultDay = {};
    // The form's "other" label in the current language.
    QString otherLabel = {};
};

// The "feedback.sign" request for the input: its lines, the warning about local signatures,
// the refusal of an officer who signed before and gave no reason, and the builder with the
// version that officer's feedback replaces.
SignRequest feedbackRequest(const AppLocalizations &l10n, const FeedbackView &view,
                            const std::vector<RatingChoice> &criteria, const FeedbackInput &input,
                            const FeedbackRequestParts &parts);

} // namespace kelvora
