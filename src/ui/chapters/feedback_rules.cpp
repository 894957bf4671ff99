/*
 * Computes what the feedback flow needs between the form page and the signature: the criteria and
 * grades to choose from, the check of the filled page, the suggested day and the finished sign
 * request. The functions keep no state; today's day and the language come in as arguments. Days
 * stay "YYYY-MM-DD" texts, which sort as text in calendar order, and become a QDate just to add
 * days. The same criteria list serves the check and the request, so grades and comments are looked
 * up by criterion key throughout.
 */
#include "ui/chapters/feedback_rules.h"

#include "documents/json_read.h"
#include "signing/chapter_drafts.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/ratings_texts.h"
#include "ui/day.h"

#include <QDate>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kExceeds { QStringLiteral("Ületab ootusi"), QStringLiteral("Exceeds expectations") };
const TextPair kMeets { QStringLiteral("Vastab ootustele"), QStringLiteral("Meets expectations") };
const TextPair kBelow { QStringLiteral("Ei vasta ootustele"), QStringLiteral("Does not meet expectations") };
const TextPair kBelowNeedsComment { QStringLiteral("Hinnang „ei vasta ootustele“ vajab kommentaari."),
                                    QStringLiteral("A “below” needs a comment.") };
const TextPair kReason { QStringLiteral("Põhjus (vajalik, kui parandad varem enda allkirjastatud tagasisidet)"),
                         QStringLiteral("Reason (needed when you correct a feedback you signed before)") };
const TextPair kRefusal {
    QStringLiteral("Kirjuta paranduse põhjus: oled selle tagasisidevormi varem allkirjastanud. Mine tagasi ja täida see."),
    QStringLiteral("Give the reason for the correction: you signed this feedback form before. Go back and fill it in.")
};

// Enters through plusDays as the limit of the suggested day in feedbackDefaultDay.
constexpr qint64 kFeedbackWindowDays = 60;

// A missing day becomes an empty text, so a period without an end still gives a line such as
// "2024-01-01 – ".
QString text(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

} // namespace

std::vector<RatingChoice> feedbackCriteria(const Json &form, QStringView lang)
{
    std::vector<RatingChoice> criteria;
    for (const Json *item : json::mapItems(form, "criteria")) {
        // Grades and comments are stored under this key, so an item without a text key could not
        // be graded and is left out.
        const auto key = item->find("key");
        if (key == item->end() || !key->is_string())
            continue;
        const std::string code = lang.toString().toStdString();
        // Stays empty when neither language has a text. The criterion is still listed and still
        // needs a grade.
        QString label;
        const auto local = item->find(code);
        const auto english = item->find("en");
        if (local != item->end() && local->is_string())
            label = QString::fromStdString(local->get<std::string>());
        else if (english != item->end() && english->is_string())
            label = QString::fromStdString(english->get<std::string>());
        criteria.push_back({ QString::fromStdString(key->get<std::string>()), label });
    }
    return criteria;
}

std::vector<RatingChoice> feedbackGrades(const AppLocalizations &l10n)
{
    return { { feedback_grade::exceeds, kExceeds.in(l10n) },
             { feedback_grade::meets, kMeets.in(l10n) },
             { feedback_grade::below, kBelow.in(l10n) } };
}

QString feedbackGradeName(const AppLocalizations &l10n, const QString &grade)
{
    for (const RatingChoice &choice : feedbackGrades(l10n))
        if (choice.key == grade)
            return choice.label;
    // An unknown grade is shown by its raw key instead of vanishing from the text the officer
    // signs.
    return grade;
}

// Runs in two passes: first a grade for every criterion, then the comments. The order matters,
// because grades.at() in the second pass throws for a missing key. An empty criteria list passes.
std::optional<QString> feedbackError(const AppLocalizations &l10n, const std::vector<RatingChoice> &criteria,
                                     const std::map<QString, QString> &grades,
                                     const std::map<QString, QString> &comments)
{
    for (const RatingChoice &criterion : criteria)
        if (!grades.contains(criterion.key))
            return ratings_texts::gradeEvery.in(l10n);
    for (const RatingChoice &criterion : criteria) {
        if (grades.at(criterion.key) != feedback_grade::below)
            continue;
        const auto comment = comments.find(criterion.key);
        // A comment of nothing but spaces counts as missing.
        if (comment == comments.end() || comment->second.trimmed().isEmpty())
            return kBelowNeedsComment.in(l10n);
    }
    return std::nullopt;
}

std::optional<std::string> plusDays(const std::optional<std::string> &day)
{
    if (!day)
        return std::nullopt;
    const std::optional<QDate> date = parseDay(*day);
    if (!date)
        return std::nullopt;
    // Counts calendar days: "2024-01-01" gives "2024-03-01", as February 2024 has 29 days.
    return ymd(date->addDays(kFeedbackWindowDays));
}

std::optional<std::string> lastVoyageDay(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                         std::string_view today, const std::optional<std::string> &limit)
{
    // The earlier of today and the limit. With today "2024-05-10", a limit of "2024-03-01" gives
    // "2024-03-01", while "2024-06-01" or no limit gives today.
    const std::string cap = limit && *limit <= today ? *limit : std::string(today);
    std::optional<std::string> latest;
    for (const VoyageInfo &voyage : voyages) {
        if (voyage.book != book || !voyage.confirmed || voyage.signOn.empty())
            continue;
        // The first end that is known wins: actual sign-off, then the end by a new ship, then the
        // planned sign-off. A voyage with none of them counts as still running and reaches the
        // cap.
        std::string end = voyage.signOffActual.value_or(voyage.newShipEnd.value_or(voyage.signOffPlanned.value_or(cap)));
        if (end > cap)
            end = cap;
        // Drops a voyage that begins after the cap. With the cap "2024-03-01" and a sign-on of
        // "2024-03-10", the end is cut to "2024-03-01", which lies before the sign-on.
        if (end < voyage.signOn)
            continue;
        if (!latest || end > *latest)
            latest = end;
    }
    return latest;
}

// When the assignment has no end, or one that is no day, plusDays gives none and today alone is
// the cap.
std::optional<std::string> feedbackDefaultDay(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                              std::string_view today, const FeedbackView &view)
{
    return lastVoyageDay(voyages, book, today, plusDays(view.end));
}

std::vector<QString> feedbackRaters(const FeedbackView &view)
{
    std::vector<QString> raters;
    for (const auto &[name, version] : view.versions)
        raters.push_back(QString::fromStdString(name));
    return raters;
}

SignRequest feedbackRequest(const AppLocalizations &l10n, const FeedbackView &view,
                            const std::vector<RatingChoice> &criteria, const FeedbackInput &input,
                            const FeedbackRequestParts &parts)
{
    SignRequest request;
    request.kind = "feedback.sign";
    request.book = parts.book;
    request.title = parts.title;
    request.lines.append(text(view.start) + QStringLiteral(" – ") + text(view.end));
    // Collects the keys of all criteria, also of those without a grade, because the draft gets the
    // full list next to the grades.
    std::vector<std::string> keys;
    for (const RatingChoice &criterion : criteria) {
        const std::string key = criterion.key.toStdString();
        keys.push_back(key);
        const std::string *grade = input.grades.find(key);
        if (!grade)
            continue;
        // A criterion "Safety" graded "below" with the comment "Late" reads in English "Safety:
        // Does not meet expectations – Late".
        QString line = criterion.label + QStringLiteral(": ") + feedbackGradeName(l10n, QString::fromStdString(*grade));
        if (const std::string *comment = input.comments.find(key))
            line += QStringLiteral(" – ") + QString::fromStdString(*comment);
        request.lines.append(line);
    }
    if (!input.other.empty())
        request.lines.append(parts.otherLabel + QStringLiteral(": ") + QString::fromStdString(input.other));
    if (!input.reason.empty())
        request.lines.append(kReason.in(l10n) + QStringLiteral(": ") + QString::fromStdString(input.reason));
    request.remarkAllowed = false;
    // Signatures still waiting warn the officer but do not stop the request.
    if (!view.waiting.empty())
        request.warnings.append(ratings_texts::alreadySigned.in(l10n));
    request.defaultDay = parts.defaultDay;

    const QString refusal = kRefusal.in(l10n);
    // Whether a reason is needed depends on the officer, who is not known while the request is
    // built, so the check is handed over as a function. It holds copies of the view, the text and
    // the reason, because it can run after the arguments of this call are gone. A base above 0
    // means this officer has a version to replace.
    request.officerRefusal = [view, refusal, reason = input.reason](const std::string &officer) -> std::optional<QString> {
        if (view.base(officer) > 0 && reason.empty())
            return refusal;
        return std::nullopt;
    };
    // Also works on copies, for the same reason. The base is looked up again for the officer
    // passed in, so the draft replaces that officer's own version, not another's. An assignment
    // with the id "7" is signed as "assignment:7". The last two arguments are not used.
    request.buildNamedDraft = [view, input, keys, version = parts.bookVersion](
                                  const std::string &day, const std::string &voyage, const Json &signer,
                                  const std::string &officer, const std::string &, const std::string &) {
        return signFeedback("assignment:" + view.id, input.grades, input.comments, input.other, input.reason,
                            view.base(officer), keys, voyage, day, signer, version);
    };
    return request;
}

} // namespace kelvora
