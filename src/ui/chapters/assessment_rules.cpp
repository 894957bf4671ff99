/*
 * Reads the JSON texts of an assessment form into criteria, grade choices and wording, checks the
 * ratings entered, and builds the request an officer signs. Ratings are text under the criterion's
 * key and are parsed to integers where a grade is checked or stored. The checks stand apart from
 * the building: officerAssessmentRequest calls neither kelvoraRefusal nor kelvoraComplete, so a
 * caller that relies on them has to run them first.
 */
#include "ui/chapters/assessment_rules.h"

#include "documents/json_read.h"
#include "signing/chapter_drafts.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/ratings_texts.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNoCriteria { QStringLiteral("Selles vormis pole hinnatavaid kriteeriume, seega ei saa seda allkirjastada."),
                             QStringLiteral("This form has no criteria to grade, so it cannot be signed.") };
const TextPair kOutsideScale { QStringLiteral("Selle vormi skaalal on hindeid väljaspool 1–5, seega ei saa seda salvestada."),
                               QStringLiteral("This form's scale has grades outside 1–5, so it cannot be saved.") };
const TextPair kDropped { QStringLiteral("Vormis on hinne kriteeriumile, mida vormis enam ei ole, seega ei saa seda allkirjastada."),
                          QStringLiteral("The form has a grade for a criterion it no longer lists, so it cannot be signed.") };

// Returns a reference into texts or to the static empty object, so callers can search the result
// without a null check. The static keeps the fallback alive after the return; texts must outlive
// the other.
const Json &sideOf(const Json &texts, const char *side)
{
    static const Json empty = Json::object();
    if (!texts.is_object())
        return empty;
    const auto found = texts.find(side);
    return found != texts.end() && found->is_object() ? *found : empty;
}

} // namespace

std::vector<RatingChoice> assessmentCriteria(const Json &texts, const char *side, QStringView lang)
{
    std::vector<RatingChoice> criteria;
    const std::string code = lang.toString().toStdString();
    for (const Json *item : json::mapItems(sideOf(texts, side), "criteria")) {
        const auto no = item->find("no");
        if (no == item->end())
            continue;
        QString key;
        // A key may be text or a number, and "3" and 3 both give the key "3", the form in which
        // ratings are looked up. Numbers go through dump() because get<std::string>() throws on
        // them. An item with any other kind of key is left out.
        if (no->is_string())
            key = QString::fromStdString(no->get<std::string>());
        else if (no->is_number())
            key = QString::fromStdString(no->dump());
        else
            continue;
        QString label;
        // The requested language comes first, then English. With neither, the criterion stays in
        // the list with an empty label, so it still has to be graded.
        for (const std::string &language : { code, std::string("en") }) {
            const auto text = item->find(language);
            if (text != item->end() && text->is_string()) {
                label = QString::fromStdString(text->get<std::string>());
                break;
            }
        }
        criteria.push_back({ key, label });
    }
    return criteria;
}

std::vector<RatingChoice> assessmentScale(const Json &texts)
{
    std::vector<RatingChoice> options;
    const auto scale = texts.is_object() ? texts.find("scale") : texts.end();
    // Absent and malformed differ: without a "scale" the choices are 5 down to 1, while a scale
    // that is not an array gives none.
    if (!texts.is_object() || scale == texts.end()) {
        for (int value = 5; value >= 1; --value)
            options.push_back({ QString::number(value), QString::number(value) });
        return options;
    }
    if (!scale->is_array())
        return options;
    for (const Json &value : *scale) {
        // Keeps integers in the order of the form: [5, 4.5, 3] gives 5 and 3. Values outside 1–5
        // pass here and are refused by kelvoraRefusal once chosen.
        if (!value.is_number_integer())
            continue;
        const QString text = QString::fromStdString(value.dump());
        options.push_back({ text, text });
    }
    return options;
}

QString assessmentText(const Json &texts, const char *side, const char *key, QStringView lang)
{
    const Json &form = sideOf(texts, side);
    const auto found = form.find(key);
    return found == form.end() ? QString() : layoutText(*found, lang);
}

OrderedMap<std::int64_t> gradesOf(const std::map<QString, QString> &values)
{
    OrderedMap<std::int64_t> grades;
    // Text that is no whole number is left out and not stored as zero: "4" gives 4, "" gives no
    // entry. The range is not checked here.
    for (const auto &[key, value] : values) {
        bool ok = false;
        const qlonglong grade = value.toLongLong(&ok);
        if (ok)
            grades.set(key.toStdString(), grade);
    }
    return grades;
}

std::optional<QString> kelvoraRefusal(const AppLocalizations &l10n, const std::vector<RatingChoice> &criteria,
                                      const std::map<QString, QString> &ratings, bool sign)
{
    // Comes before the test of sign, so it holds for saving too: "0", "6" and "" are each refused.
    // A criterion without any rating is no reason to refuse.
    for (const auto &[key, value] : ratings) {
        bool ok = false;
        const qlonglong grade = value.toLongLong(&ok);
        if (!ok || grade < 1 || grade > 5)
            return kOutsideScale.in(l10n);
    }
    if (!sign)
        return std::nullopt;
    if (criteria.empty())
        return kNoCriteria.in(l10n);
    // Goes from ratings to criteria, the opposite way to kelvoraComplete. officerAssessmentRequest
    // walks the criteria alone, so a rating for an unlisted one would silently be missing from
    // what is signed.
    for (const auto &[key, value] : ratings) {
        const bool listed = std::any_of(criteria.begin(), criteria.end(),
                                        [&key](const RatingChoice &criterion) { return criterion.key == key; });
        if (!listed)
            return kDropped.in(l10n);
    }
    return std::nullopt;
}

bool kelvoraComplete(const std::vector<RatingChoice> &criteria, const std::map<QString, QString> &ratings,
                     const QString &studyGroup)
{
    // A key in the map is enough, whatever its value. Without criteria the loop finds nothing
    // missing and the study group alone decides; kelvoraRefusal handles that case when signing.
    for (const RatingChoice &criterion : criteria)
        if (!ratings.contains(criterion.key))
            return false;
    return !studyGroup.trimmed().isEmpty();
}

QString wrongAppPin(const AppLocalizations &l10n, int triesLeft)
{
    const QString n = QString::number(triesLeft);
    // Exactly 1 takes the singular; 0 reads "0 tries left."
    if (l10n.isEstonian())
        return triesLeft == 1 ? QStringLiteral("Vale PIN. Jäänud 1 katse.") : QStringLiteral("Vale PIN. Jäänud %1 katset.").arg(n);
    return triesLeft == 1 ? QStringLiteral("Wrong PIN. 1 try left.") : QStringLiteral("Wrong PIN. %1 tries left.").arg(n);
}

QString voyageSummary(const VoyageInfo &voyage)
{
    // A missing and an empty ship name both show as a dash, and a voyage without a last day ends
    // in an ellipsis.
    const QString ship = voyage.shipName && !voyage.shipName->empty() ? QString::fromStdString(*voyage.shipName)
                                                                        : QStringLiteral("—");
    const std::optional<std::string> last = voyage.lastDay();
    return ship + QStringLiteral(", ") + QString::fromStdString(voyage.signOn) + QStringLiteral(" – ")
        + (last ? QString::fromStdString(*last) : QStringLiteral("…"));
}

SignRequest officerAssessmentRequest(const AppLocalizations &l10n, const Json &texts, const AssessmentView &view,
                                     const VoyageInfo &voyage, const std::map<QString, QString> &ratings,
                                     const QString &notes, const OfficerRequestParts &parts)
{
    const std::vector<RatingChoice> criteria = assessmentCriteria(texts, assessment_side::officer, parts.lang);
    SignRequest request;
    request.kind = "assessment.sign";
    request.book = parts.book;
    request.title = assessmentText(texts, assessment_side::officer, "title", parts.lang);
    request.lines.append(voyageSummary(voyage));
    OrderedMap<std::int64_t> grades;
    std::vector<std::string> keys;
    // keys takes every criterion, grades only those whose rating parses, so an ungraded one still
    // reaches signAssessment by its key. Its line then ends after the colon.
    for (const RatingChoice &criterion : criteria) {
        const QString grade = ratings.contains(criterion.key) ? ratings.at(criterion.key) : QString();
        request.lines.append(criterion.key + QStringLiteral(". ") + criterion.label + QStringLiteral(": ") + grade);
        keys.push_back(criterion.key.toStdString());
        bool ok = false;
        const qlonglong value = grade.toLongLong(&ok);
        if (ok)
            grades.set(criterion.key.toStdString(), value);
    }
    // Blank notes add no line, but the draft still receives them as an empty string.
    const QString trimmed = notes.trimmed();
    if (!trimmed.isEmpty())
        request.lines.append(assessmentText(texts, assessment_side::officer, "notes", parts.lang) + QStringLiteral(": ")
                             + trimmed);
    request.remarkAllowed = false;
    // A signature already made or still waiting only adds a warning; the request is built all the
    // same.
    if (view.officer.status == "signed" || !view.officer.waiting.empty())
        request.warnings.append(ratings_texts::alreadySigned.in(l10n));
    request.voyageUuid = voyage.uuid;
    request.firstDay = parts.days.first;
    request.lastDay = parts.days.last;
    // The grades, keys and notes are captured as copies, so the draft matches the lines above even
    // if the ratings change before it is built. The day, voyage and signer are those given at the
    // call, not the values set on the request.
    request.buildDraft = [grades, keys, notes = trimmed.toStdString(), version = parts.bookVersion](
                             const std::string &day, const std::string &voyageUuid, const Json &signer,
                             const std::string &, const std::string &) {
        return signAssessment(grades, notes, keys, voyageUuid, day, signer, version);
    };
    return request;
}

} // namespace kelvora
