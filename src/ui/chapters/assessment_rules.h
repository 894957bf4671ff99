#pragma once

// What the assessments chapter reads of the book's "assessments" layout, and what it checks of
// a cadet's form before saving it.

#include "documents/ordered_map.h"
#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "ui/chapters/chapter_section.h"
#include "ui/chapters/ratings_form.h"
#include "ui/signing/sign_request.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

class AppLocalizations;

namespace assessment_side {
inline constexpr const char *kelvora = "kelvora";
inline constexpr const char *officer = "officer";
} // namespace assessment_side

// The side's criteria with a "no", labelled in the language (else "en"); a side or a list that
// is missing or of another type gives none.
std::vector<RatingChoice> assessmentCriteria(const nlohmann::ordered_json &texts, const char *side, QStringView lang);
// The whole numbers of "scale" in order, labelled in decimal; 5 to 1 without "scale".
std::vector<RatingChoice> assessmentScale(const nlohmann::ordered_json &texts);
// The layout text `key` ("title" or "notes") of the side.
QString assessmentText(const nlohmann::ordered_json &texts, const char *side, const char *key, QStringView lang);

// A grade given as decimal text, as the chips carry it.
OrderedMap<std::int64_t> gradesOf(const std::map<QString, QString> &values);

// What is wrong with a cadet's form that no try can mend (no criteria to sign, grades outside
// 1 to 5, a grade of a criterion the layout has dropped): the text says so. None when the save
// may go on.
std::optional<QString> kelvoraRefusal(const AppLocalizations &l10n, const std::vector<RatingChoice> &criteria,
                                      const std::map<QString, QString> &ratings, bool sign);
// Signing needs every criterion graded and a study group.
bool kelvoraComplete(const std::vector<RatingChoice> &criteria, const std::map<QString, QString> &ratings,
                     const QString &studyGroup);

// "Wrong PIN. 3 tries left." with the one-item form for 1.
QString wrongAppPin(const AppLocalizations &l10n, int triesLeft);

// "<ship or —>, <sign-on> – <last day or …>".
QString voyageSummary(const VoyageInfo &voyage);

struct OfficerRequestParts
{
    std::string book = {};
    std::string bookVersion = {};
    DayRange days = {};
    QString lang = {};
};

// The "assessment.sign" request of an officer's grades and notes.
SignRequest officerAssessmentRequest(const AppLocalizations &l10n, const nlohmann::ordered_json &texts,
                                     const AssessmentView &view, const VoyageInfo &voyage,
                                     const std::map<QString, QString> &ratings, const QString &notes,
                                     const OfficerRequestParts &parts);

} // namespace kelvora
