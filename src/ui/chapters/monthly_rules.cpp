/*
 * Works out the choices and texts around monthly records from plain values, without touching
 * widgets or stored state. Voyage and month selection accept an earlier choice only while it is
 * still in the list, and otherwise fall back to a default. The text functions join their parts
 * with fixed separators and take the language as a code.
 */
#include "ui/chapters/monthly_rules.h"

#include "protocol/text.h"
#include "documents/json_read.h"
#include "l10n/app_localizations.h"

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kDeck { QStringLiteral("Tekiosakond"), QStringLiteral("Deck") };
const TextPair kEngine { QStringLiteral("Masinaosakond"), QStringLiteral("Engine") };
const TextPair kVersion { QStringLiteral("versioon "), QStringLiteral("version ") };
const TextPair kMonth { QStringLiteral("Kuu"), QStringLiteral("Month") };
const TextPair kDepartment { QStringLiteral("Osakond"), QStringLiteral("Department") };
const TextPair kNote { QStringLiteral("Märkus"), QStringLiteral("Note") };
const TextPair kReason { QStringLiteral("Paranduse põhjus"), QStringLiteral("Reason for the correction") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString departmentName(const std::string &department, QStringView lang)
{
    // The comparison is exact, and any other department is shown as its raw text.
    if (department == "deck")
        return kDeck.inLanguage(lang);
    if (department == "engine")
        return kEngine.inLanguage(lang);
    return fromUtf8(department);
}

QString monthlyVoyageText(const VoyageInfo &voyage)
{
    const std::string ship = voyage.shipName.value_or(std::string());
    // The first end that is present wins: actual sign-off, then the new ship's end, then the
    // planned sign-off. With only a planned day that day is shown; with none of them the range
    // ends in "…".
    const std::optional<std::string> end =
        voyage.signOffActual ? voyage.signOffActual : voyage.newShipEnd ? voyage.newShipEnd : voyage.signOffPlanned;
    return (ship.empty() ? QStringLiteral("—") : fromUtf8(ship)) + QStringLiteral(" · ") + fromUtf8(voyage.signOn)
        + QStringLiteral(" – ") + fromUtf8(end.value_or(std::string("…")));
}

MonthlyRowText monthlyRowText(const nlohmann::ordered_json &row, QStringView lang)
{
    MonthlyRowText text;
    text.title = fromUtf8(json::asText(json::member(row, "month"))) + QStringLiteral(" · ")
        + departmentName(json::asText(json::member(row, "department")), lang);
    QStringList parts;
    const QString signer = fromUtf8(json::asText(json::member(row, "signer_name")));
    if (!signer.isEmpty())
        parts << signer;
    if (const std::optional<std::int64_t> version = json::asWholeNumber(json::member(row, "version")))
        parts << kVersion.inLanguage(lang) + QString::number(*version);
    text.subtitle = parts.join(QStringLiteral(" · "));
    return text;
}

std::optional<VoyageInfo> monthlyVoyage(const std::vector<VoyageInfo> &begun, const std::optional<std::string> &chosen)
{
    if (begun.empty())
        return std::nullopt;
    if (chosen) {
        const auto found = std::find_if(begun.begin(), begun.end(), [&](const VoyageInfo &v) { return v.uuid == *chosen; });
        if (found != begun.end())
            return *found;
    }
    // A missing choice, or one whose uuid is no longer listed, gives the last voyage, so the
    // result is empty only for an empty list.
    return begun.back();
}

std::optional<std::string> monthlyMonth(const std::vector<std::string> &months, const std::optional<std::string> &chosen)
{
    if (months.empty())
        return std::nullopt;
    if (chosen && std::find(months.begin(), months.end(), *chosen) != months.end())
        return chosen;
    // Unlike the voyage, the default here is the first entry, so the order of the list decides it.
    return months.front();
}

std::string monthlyFirstDay(const std::string &month, const std::string &signOn)
{
    // Days compare correctly as text while both are written year, month, day with leading zeros.
    // For month M, a sign-on of M-12 is later than M-01 and is returned; a sign-on in an earlier
    // month, or an empty one, gives M-01.
    const std::string first = month + "-01";
    return signOn.empty() || signOn <= first ? first : signOn;
}

QStringList monthlyLines(const std::string &month, const QString &department, const QString &note,
                         const std::optional<QString> &reason, QStringView lang)
{
    const QString sep = QStringLiteral(": ");
    QStringList lines { kMonth.inLanguage(lang) + sep + fromUtf8(month), kDepartment.inLanguage(lang) + sep + department };
    if (!note.isEmpty())
        lines << kNote.inLanguage(lang) + sep + note;
    // An empty note is left out, but a reason that is present yields its line even when its text
    // is empty; only an absent reason drops it.
    if (reason)
        lines << kReason.inLanguage(lang) + sep + *reason;
    return lines;
}

} // namespace kelvora
