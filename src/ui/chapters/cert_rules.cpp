/*
 * Reads the steering certificate's labels, minimums and hour fields from layout JSON, and parses,
 * adds up and judges the hours. Sums, shortfalls and warnings follow the order of steeringModes(),
 * while certHourFields keeps the layout's own order. Nothing is kept between calls, and the JSON
 * pointers handed out lead into the caller's JSON, which has to outlive them.
 */
#include "ui/chapters/cert_rules.h"

#include "protocol/text.h"
#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_texts.h"

#include <limits>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kTotal { QStringLiteral("Kokku roolis: "), QStringLiteral("Total at the wheel: ") };
const TextPair kUnderTenBefore { QStringLiteral("Kokku alla 10 roolitunni ("),
                                 QStringLiteral("Under 10 hours at the wheel in total (") };
const TextPair kUnderTenAfter {
    QStringLiteral(" h). Kapten võib seadmes siiski allkirjastada; praktikapäevikus märgitakse see."),
    QStringLiteral(" h). The master may still sign on the device; the record book notes it.")
};
const TextPair kBelowMinimum { QStringLiteral(": alla soovitusliku miinimumi "),
                               QStringLiteral(": under the recommended minimum of ") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

const std::vector<std::string> &steeringModes()
{
    // Built on the first call and then kept, so callers may hold the reference. The order here is
    // also the order of the signed lines and warnings.
    static const std::vector<std::string> modes = { "compass_day", "compass_night", "sight", "port" };
    return modes;
}

OrderedMap<std::int64_t> certMinimums(const Json *steeringLayout)
{
    OrderedMap<std::int64_t> minimums;
    const Json *given = steeringLayout ? json::asMap(json::member(*steeringLayout, "minimums")) : nullptr;
    if (given) {
        for (const auto &[key, value] : given->items()) {
            if (const std::optional<std::int64_t> hours = wholeNumberOf(value))
                minimums.set(key, *hours);
        }
    }
    // The defaults replace an empty set as a whole and never fill gaps: a layout that gives only
    // sight 8 leaves the other three modes without a minimum, and so without a warning.
    if (minimums.empty()) {
        minimums.set("compass_day", 10);
        minimums.set("compass_night", 10);
        minimums.set("sight", 5);
        minimums.set("port", 5);
    }
    return minimums;
}

std::vector<std::string> underMinimums(const OrderedMap<std::int64_t> &hours, const OrderedMap<std::int64_t> &minimums)
{
    std::vector<std::string> under;
    for (const std::string &mode : steeringModes()) {
        const std::int64_t *minimum = minimums.find(mode);
        const std::int64_t *value = hours.find(mode);
        // The comparison is strict: with a minimum of 5, 4 hours is under and 5 is not.
        if (minimum && (value ? *value : 0) < *minimum)
            under.push_back(mode);
    }
    return under;
}

std::vector<std::pair<std::string, const Json *>> certHourFields(const Json &layout)
{
    std::vector<std::pair<std::string, const Json *>> fields;
    for (const Json *field : json::mapItems(layout, "fields")) {
        const std::string *key = json::textOf(json::member(*field, "key"));
        if (!key || key->rfind("hours.", 0) != 0)
            continue;
        // The prefix has six characters, so "hours.sight" gives "sight". An unknown mode is
        // dropped, but a mode named by two fields comes back twice.
        const std::string mode = key->substr(6);
        for (const std::string &known : steeringModes()) {
            if (known == mode)
                fields.emplace_back(mode, field);
        }
    }
    return fields;
}

const Json *oxuSummary(const Json &chapterEntry)
{
    const std::string *kind = json::textOf(json::member(chapterEntry, "cert_layout"));
    if (!kind || *kind != "oxu")
        return nullptr;
    return json::asMap(json::member(chapterEntry, "summary"));
}

QString certLabel(std::string_view mode, const Json *field, const Json *summary, QStringView lang)
{
    if (summary) {
        const Json *modes = json::asMap(json::member(*summary, "modes"));
        if (const Json *label = modes ? json::asMap(json::member(*modes, mode)) : nullptr)
            return layoutText(*label, lang);
    }
    if (!field)
        return fromUtf8(std::string(mode));
    // With no number or no text the joining space would be left at one end, hence the trimming.
    return (fromUtf8(json::asText(json::member(*field, "no"))) + QLatin1Char(' ') + layoutText(*field, lang))
        .trimmed();
}

std::optional<std::int64_t> certHoursOf(const QString &text)
{
    const std::string value = trimmed(text.toStdString());
    // Eighteen nines still fit into 64 signed bits, so the limit keeps std::stoll from throwing.
    // Empty text gives none rather than 0.
    if (!isDigits(value, 1, 18))
        return std::nullopt;
    return std::stoll(value);
}

bool isCertHours(std::optional<std::int64_t> hours)
{
    return hours && *hours >= 0 && *hours <= 999;
}

QString certSectionTitle(const Json &chapterEntry, QStringView lang)
{
    const Json *texts = json::asMap(json::member(chapterEntry, "cert_" + lang.toString().toStdString()));
    // Only a missing map leads to English; a language map without a title does not.
    if (!texts)
        texts = json::asMap(json::member(chapterEntry, "cert_en"));
    return texts ? fromUtf8(json::asText(json::member(*texts, "title"))) : QString();
}

QString certValue(std::int64_t hours, const QString &unit)
{
    return (QString::number(hours) + QLatin1Char(' ') + unit).trimmed();
}

std::int64_t certTotal(const OrderedMap<std::int64_t> &hours)
{
    std::int64_t total = 0;
    for (const std::string &mode : steeringModes()) {
        // Hours from the package may be any whole number: the total saturates, never overflows.
        const std::int64_t *value = hours.find(mode);
        // On overflow the builtin leaves a wrapped sum in total, which has to be replaced. Two
        // numbers overflow only when their signs agree, so the sign of the value tells which limit
        // was passed.
        if (value && __builtin_add_overflow(total, *value, &total))
            total = *value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return total;
}

QString certTotalLine(std::int64_t total, QStringView lang)
{
    return kTotal.inLanguage(lang) + QString::number(total) + QStringLiteral(" h");
}

QStringList certWarnings(const OrderedMap<std::int64_t> &hours, const OrderedMap<std::int64_t> &minimums,
                         const OrderedMap<QString> &labels, QStringView lang)
{
    QStringList lines;
    const std::int64_t total = certTotal(hours);
    // Separate from the minimums: compass_day 10 alone makes a total of 10 and skips this line,
    // yet with the default minimums the other three modes still bring one line each.
    if (total < 10)
        lines << kUnderTenBefore.inLanguage(lang) + QString::number(total) + kUnderTenAfter.inLanguage(lang);
    for (const std::string &mode : underMinimums(hours, minimums)) {
        const QString *label = labels.find(mode);
        // The minimum is read without a check because underMinimums lists only modes that have
        // one.
        lines << (label ? *label : fromUtf8(mode)) + kBelowMinimum.inLanguage(lang)
                + QString::number(*minimums.find(mode)) + QStringLiteral(" h");
    }
    return lines;
}

} // namespace kelvora
