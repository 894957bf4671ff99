/*
 * Turns a voyage's sea-service data into form texts, values to save and lines to show, and keeps
 * no state between calls. serviceStartText gives the text a field opens with; serviceSave trims
 * and checks the edited texts and blanks those that isServiceCalculated finds equal to the
 * calculation. For signing, serviceFieldsOnDay filters the values of a day and serviceLines puts
 * them into words, both guided by the keys from serviceFieldsOf. A null layout is accepted
 * throughout: it keeps all seven fields and yields empty column texts.
 */
#include "ui/chapters/service_rules.h"

#include "protocol/text.h"
#include "documents/json_read.h"
#include "ui/chapters/form_texts.h"

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Counted in code points, not bytes, so "päevad" counts as 6. The number is also written out in
// both languages of tooLong, so change them together.
constexpr std::size_t kMaxFieldLength = 200;

const TextPair monthsUnit { QStringLiteral("kuud"), QStringLiteral("months") };
const TextPair daysUnit { QStringLiteral("päevad"), QStringLiteral("days") };
const TextPair calculatedText { QStringLiteral("(arvutatud)"), QStringLiteral("(calculated)") };
const TextPair tooLong { QStringLiteral("Kõige rohkem 200 märki."), QStringLiteral("At most 200 characters.") };
const TextPair notWhole { QStringLiteral("Sisesta täisarv."), QStringLiteral("Enter a whole number.") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Comparing and saving both go through this one trim, so a text judged equal to the calculated
// value is the same text that would have been saved.
std::string trimmedText(const QString &text)
{
    return trimmed(text.toStdString());
}

// Points into `texts`, and is null when the form has no such field; same and pairPart read that as
// an empty text.
const QString *textAt(const ServiceTexts &texts, std::string_view key)
{
    return texts.find(key);
}

// The calculated values hold the key and the field's trimmed text equals that value.
bool same(const OrderedMap<std::string> &calculated, const ServiceTexts &texts, std::string_view key)
{
    const std::string *value = calculated.find(key);
    if (!value)
        return false;
    const QString *text = textAt(texts, key);
    return trimmedText(text ? *text : QString()) == *value;
}

// One half of the months and days pair. A calculated half must still show its value, and a half
// without a calculation must be empty, since a number typed there means the pair was entered by
// hand.
bool pairPart(const OrderedMap<std::string> &calculated, const ServiceTexts &texts, std::string_view key)
{
    if (calculated.contains(key))
        return same(calculated, texts, key);
    const QString *text = textAt(texts, key);
    return trimmedText(text ? *text : QString()).empty();
}

// The empty map for a null layout lets serviceColumn look up a column without a null check of its
// own.
const Json &columnsOf(const Json *layout)
{
    return layout ? json::mapOr(json::member(*layout, "columns")) : json::emptyMap();
}

} // namespace

const std::vector<std::string> &serviceFieldKeys()
{
    // The order here is the order of the lines in serviceLines, and the keys must match the names
    // tested in isServiceNumberKey and serviceFieldLabel.
    static const std::vector<std::string> keys = { "imo",  "power",        "position",  "months",
                                                   "days", "watch_months", "watch_days" };
    return keys;
}

bool isServiceNumberKey(std::string_view key)
{
    return key == "months" || key == "days" || key == "watch_months" || key == "watch_days";
}

std::vector<std::string> serviceFieldsOf(const Json *layout)
{
    // A copy, because the shared static list must not lose "power" for other layouts.
    std::vector<std::string> keys = serviceFieldKeys();
    const std::string *power = layout ? json::textOf(json::member(*layout, "power")) : nullptr;
    // The erase relies on "power" being in serviceFieldKeys: without it, find would return end(),
    // which erase must not be given.
    if (power && *power == "none")
        keys.erase(std::find(keys.begin(), keys.end(), "power"));
    return keys;
}

QString serviceColumn(const Json *layout, std::string_view column, QStringView lang)
{
    const Json *value = json::member(columnsOf(layout), column);
    return value ? layoutText(*value, lang) : QString();
}

QString serviceFieldLabel(const Json *layout, std::string_view key, QStringView lang)
{
    // Joins a column text and a unit: a "service" column reading "Sea time" gives "Sea time –
    // months". A column the layout lacks leaves the part before the dash empty.
    const auto span = [&](std::string_view column, const TextPair &unit) {
        return serviceColumn(layout, column, lang) + QStringLiteral(" – ") + unit.inLanguage(lang);
    };
    if (key == "imo")
        return serviceColumn(layout, "ship", lang);
    if (key == "power" || key == "position")
        return serviceColumn(layout, key, lang);
    if (key == "months")
        return span("service", monthsUnit);
    if (key == "days")
        return span("service", daysUnit);
    if (key == "watch_months")
        return span("watch", monthsUnit);
    if (key == "watch_days")
        return span("watch", daysUnit);
    return fromUtf8(std::string(key));
}

QString serviceValueText(const Json &fields, std::string_view key)
{
    return fromUtf8(json::asText(json::member(fields, key)));
}

bool isServiceCalculated(const OrderedMap<std::string> &calculated, const ServiceTexts &texts, std::string_view key)
{
    // Months and days alone are judged as a pair; the two watch fields are each compared on their
    // own.
    if (key != "months" && key != "days")
        return same(calculated, texts, key);
    if (!calculated.contains(key))
        return false;
    // With months calculated as "5" and no calculated days, the texts "5" and "" count as
    // calculated. Typing "12" for days makes pairPart false for days, so months is then saved as
    // "5" instead of being blanked.
    return pairPart(calculated, texts, "months") && pairPart(calculated, texts, "days");
}

ServiceSave serviceSave(const OrderedMap<std::string> &calculated, const ServiceTexts &texts)
{
    ServiceSave save;
    for (const auto &[key, text] : texts) {
        const std::string value = trimmedText(text);
        // Length is tested first, so a number field with 300 letters reports tooLong and not
        // notWhole. An empty number field passes, which is how a figure is cleared.
        if (codePointLength(value) > kMaxFieldLength)
            save.errors.set(key, tooLong);
        else if (isServiceNumberKey(key) && !value.empty()
                 && !isDigits(value, 1, std::numeric_limits<std::size_t>::max()))
            save.errors.set(key, notWhole);
        // The whole of `texts` is passed, not just this field, because months and days depend on
        // each other. Number fields are stored as digit texts, not as JSON numbers.
        save.values.set(key, isServiceCalculated(calculated, texts, key) ? std::string() : value);
    }
    // One bad field discards all values, so a caller never holds a partly valid form to save.
    if (!save.errors.empty())
        save.values = {};
    return save;
}

QString serviceStartText(const Json *layout, const VoyageInfo &voyage, const ServiceView &view, std::string_view key)
{
    QString text = serviceValueText(view.fields, key);
    // An empty calculated "imo" stays empty here. Filling in the voyage's IMO would put a text in
    // the field that serviceSave stores whenever it differs from the calculated one.
    if (text.isEmpty() && key == "imo" && !view.calculated.contains("imo"))
        text = fromUtf8(voyage.imo.value_or(std::string()));
    if (text.isEmpty() && key == "position" && layout)
        text = fromUtf8(json::asText(json::member(*layout, "position_default")));
    return text;
}

JsonFields serviceFieldsOnDay(const Json *layout, const ServiceView &view, std::string_view day)
{
    const std::vector<std::string> keys = serviceFieldsOf(layout);
    // Held in a local so that the value outlives the loop over its items.
    const Json onDay = view.fieldsOn(day);
    JsonFields fields;
    if (!onDay.is_object())
        return fields;
    for (const auto &[key, value] : onDay.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            continue;
        // wholeNumberOf is tested for having a result, not for its value, so a 0 is kept, while
        // null, true, 2.5 and "" are dropped. An empty result tells the service section that there
        // is nothing to confirm.
        if ((value.is_string() && !value.get_ref<const std::string &>().empty()) || wholeNumberOf(value))
            fields.set(key, value);
    }
    return fields;
}

QString serviceVoyageTitle(const VoyageInfo &voyage)
{
    return fromUtf8(voyage.shipName.value_or(std::string())) + QStringLiteral(" · ") + fromUtf8(voyage.signOn)
        + QStringLiteral(" – ") + fromUtf8(voyage.lastDay().value_or(std::string()));
}

QString serviceSpan(const Json &fields, std::string_view monthsKey, std::string_view daysKey, QStringView lang)
{
    QStringList parts;
    const QString months = serviceValueText(fields, monthsKey);
    const QString days = serviceValueText(fields, daysKey);
    if (!months.isEmpty())
        parts << months + QLatin1Char(' ') + monthsUnit.inLanguage(lang);
    if (!days.isEmpty())
        parts << days + QLatin1Char(' ') + daysUnit.inLanguage(lang);
    return parts.join(QLatin1Char(' '));
}

QStringList serviceLines(const Json *layout, const VoyageInfo &voyage, const JsonFields &onDay,
                         const OrderedMap<std::string> &calculated, QStringView lang)
{
    const std::string ship = voyage.shipName.value_or(std::string());
    QStringList lines;
    lines << (ship.empty() ? QStringLiteral("—") : fromUtf8(ship)) + QStringLiteral(", ") + fromUtf8(voyage.signOn)
            + QStringLiteral(" – ") + fromUtf8(voyage.lastDay().value_or(std::string("…")));
    // The lines follow the layout's key order, not that of `onDay`. A key the layout leaves out
    // gets no line, even if `onDay` holds it.
    for (const std::string &key : serviceFieldsOf(layout)) {
        const Json *value = onDay.find(key);
        if (!value)
            continue;
        QString line = serviceFieldLabel(layout, key, lang) + QStringLiteral(": ") + fromUtf8(json::asText(value));
        if (calculated.contains(key))
            line += calculatedMark(lang);
        lines << line;
    }
    return lines;
}

QString calculatedMark(QStringView lang)
{
    return QLatin1Char(' ') + calculatedText.inLanguage(lang);
}

} // namespace kelvora
