/*
 * Turns the server's JSON layouts into lists of headings and fields, and checks a typed value
 * against its field's type. The three list builders share fieldOf, which reads one key, label and
 * type; personalItems extends the result of layoutItems with generated training-officer fields.
 * Nothing is kept between calls, so a result depends only on the arguments.
 */
#include "ui/chapters/record_items.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/day.h"

#include <algorithm>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kCertificate { QStringLiteral("Tunnistus"), QStringLiteral("Certificate") };
const TextPair kTrainingOfficer { QStringLiteral("Praktikajuhendaja %1"), QStringLiteral("Training officer %1") };
// The number is written out in both texts and must change together with kMaxCharacters.
const TextPair kTooLong { QStringLiteral("Kõige rohkem 200 märki."), QStringLiteral("At most 200 characters.") };
const TextPair kBadDate { QStringLiteral("Sisesta kuupäev kujul AAAA-KK-PP."), QStringLiteral("Enter a date as YYYY-MM-DD.") };
const TextPair kBadNumber { QStringLiteral("Sisesta täisarv."), QStringLiteral("Enter a whole number.") };

constexpr qsizetype kMaxCharacters = 200;
// Serves both as the filter for the columns a layout lists and as the full set when it lists none.
// A new officer column is dropped until its key is added here.
const char *const kOfficerColumns[] = { "ship", "name", "occupation", "email" };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString byLanguage(const Json &map, QStringView lang)
{
    return map.is_object() ? fromUtf8(json::languageText(map, lang.toString().toStdString())) : QString();
}

std::string keyOf(const Json &map)
{
    return json::asText(json::member(map, "key"));
}

// A field without a type becomes "text", which fieldError checks for length only.
FieldSpec fieldOf(const Json &map, QStringView lang)
{
    const Json *type = json::member(map, "type");
    return { keyOf(map), byLanguage(map, lang), type ? json::asText(type) : std::string("text") };
}

bool isOfficerColumn(const std::string &key)
{
    return std::any_of(std::begin(kOfficerColumns), std::end(kOfficerColumns),
                       [&](const char *column) { return key == column; });
}

} // namespace

// A "groups" list takes precedence even when it is empty: the layout's plain "fields" are then not
// read, and the result is empty too.
std::vector<LayoutItem> layoutItems(const Json &layout, QStringView lang)
{
    std::vector<LayoutItem> items;
    const Json *groups = json::member(layout, "groups");
    if (groups && groups->is_array()) {
        for (const Json *group : json::mapItems(*groups)) {
            items.emplace_back(FieldHeading { byLanguage(*group, lang) });
            for (const Json *field : json::mapItems(*group, "fields"))
                items.emplace_back(fieldOf(*field, lang));
        }
        return items;
    }
    for (const Json *field : json::mapItems(layout, "fields"))
        items.emplace_back(fieldOf(*field, lang));
    return items;
}

// The "name" field is made here because it is not one of the layout's columns; its label falls
// back to a built-in text when the layout has no "name_label" map.
std::vector<FieldSpec> certificateItems(const AppLocalizations &l10n, const Json &layout, bool free, QStringView lang)
{
    std::vector<FieldSpec> items;
    if (free) {
        const Json *nameLabel = json::asMap(json::member(layout, "name_label"));
        items.push_back({ "name", nameLabel ? byLanguage(*nameLabel, lang) : kCertificate.in(l10n), "text" });
    }
    for (const Json *column : json::mapItems(layout, "columns"))
        items.push_back(fieldOf(*column, lang));
    return items;
}

std::vector<LayoutItem> personalItems(const AppLocalizations &l10n, const Json &layout, std::int64_t trainingOfficerRows,
                                      QStringView lang)
{
    // Listed columns keep the layout's order and labels. Without a list, the built-in keys double
    // as labels, untranslated.
    std::vector<std::pair<std::string, QString>> columns;
    const Json *officers = json::asMap(json::member(layout, "training_officers"));
    const Json *listed = officers ? json::member(*officers, "columns") : nullptr;
    if (listed && listed->is_array()) {
        for (const Json *column : json::mapItems(*listed))
            columns.emplace_back(keyOf(*column), byLanguage(*column, lang));
    } else {
        for (const char *column : kOfficerColumns)
            columns.emplace_back(column, QString::fromLatin1(column));
    }
    std::vector<LayoutItem> items = layoutItems(layout, lang);
    // Row 0 gives the heading "Training officer 1" and keys such as "to.0.ship". A count of zero
    // or less adds nothing.
    for (std::int64_t row = 0; row < trainingOfficerRows; ++row) {
        items.emplace_back(FieldHeading { kTrainingOfficer.in(l10n).arg(row + 1) });
        for (const auto &[key, label] : columns) {
            if (isOfficerColumn(key))
                items.emplace_back(FieldSpec { "to." + std::to_string(row) + "." + key, label, "text" });
        }
    }
    return items;
}

std::vector<FieldSpec> fieldsOf(const std::vector<LayoutItem> &items)
{
    std::vector<FieldSpec> fields;
    for (const LayoutItem &item : items) {
        if (const auto *field = std::get_if<FieldSpec>(&item))
            fields.push_back(*field);
    }
    return fields;
}

// Length is tested first, so an overlong date gets the length message.
std::optional<QString> fieldError(const AppLocalizations &l10n, const FieldSpec &field, const QString &text)
{
    const QString value = text.trimmed();
    // Counted in code points, not in QString's UTF-16 units: an emoji outside the basic plane
    // counts once, not twice. Exactly 200 passes, 201 fails.
    if (value.toUcs4().size() > kMaxCharacters)
        return kTooLong.in(l10n);
    if (value.isEmpty())
        return std::nullopt;
    if (field.type == "date" && !parseDay(QStringView(value)))
        return kBadDate.in(l10n);
    // Accepts the ASCII digits alone, so "12" and "007" pass while "-5", "1.5" and "1 000" fail.
    if (field.type == "number"
        && !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return kBadNumber.in(l10n);
    return std::nullopt;
}

} // namespace kelvora
