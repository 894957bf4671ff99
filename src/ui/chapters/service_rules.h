#pragma once

// What the sea-service chapter computes from a snapshot: the fields a layout keeps, their
// labels, which typed values stand for the calculated ones, the checks of the form, and the
// texts of the card and of the officer's confirmation.

#include "signing/chapter_state.h"
#include "signing/drafts.h"
#include "signing/voyages.h"
#include "documents/ordered_map.h"
#include "l10n/app_localizations.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// "imo", "power", "position", "months", "days", "watch_months", "watch_days".
const std::vector<std::string> &serviceFieldKeys();
// The last four: they hold whole numbers.
bool isServiceNumberKey(std::string_view key);

// The field keys in order, without "power" when the layout's "power" is the text "none".
std::vector<std::string> serviceFieldsOf(const nlohmann::ordered_json *layout);

// The layout's column text of the key, with "months" or "days" after the service and watch
// columns; an unknown key labels itself.
QString serviceFieldLabel(const nlohmann::ordered_json *layout, std::string_view key, QStringView lang);
// The layout's text under "columns" (ship, power, position, service, watch).
QString serviceColumn(const nlohmann::ordered_json *layout, std::string_view column, QStringView lang);

// A field's value as text: a text as it is, a number in its decimal form, else "".
QString serviceValueText(const nlohmann::ordered_json &fields, std::string_view key);

// The current text of each field of the form, by key.
using ServiceTexts = OrderedMap<QString>;

// Whether the field's text stands for its calculated value, so that it is saved empty and the
// calculation stays live. Months and days count as calculated only together: each calculated
// one holds its value, and one that is not calculated is empty.
bool isServiceCalculated(const OrderedMap<std::string> &calculated, const ServiceTexts &texts, std::string_view key);

// What Save makes of the form: an error per field that has one, else the values to save (every
// field of the form in order, the calculated ones as "").
struct ServiceSave
{
    OrderedMap<TextPair> errors;
    JsonFields values;
};
ServiceSave serviceSave(const OrderedMap<std::string> &calculated, const ServiceTexts &texts);

// The text a form field starts with: the record's value; an empty "imo" that is not calculated
// takes the voyage's IMO, an empty "position" the layout's "position_default".
QString serviceStartText(const nlohmann::ordered_json *layout, const VoyageInfo &voyage, const ServiceView &view,
                         std::string_view key);

// The values an officer confirms for the day: of fieldsOn(day), the layout's fields that hold a
// non-empty text or a whole number.
JsonFields serviceFieldsOnDay(const nlohmann::ordered_json *layout, const ServiceView &view, std::string_view day);

// Ship name, " · ", sign-on, " – " and last day; empty parts stay empty.
QString serviceVoyageTitle(const VoyageInfo &voyage);

// "5 months 12 days" of the two keys, leaving out an empty one; "" when both are empty.
QString serviceSpan(const nlohmann::ordered_json &fields, std::string_view monthsKey, std::string_view daysKey,
                    QStringView lang);

// The confirmation's lines for the day: the voyage ("—" for no ship name, "…" for no last day),
// then "label: value" of each field of the layout in `onDay`, calculated values marked.
QStringList serviceLines(const nlohmann::ordered_json *layout, const VoyageInfo &voyage, const JsonFields &onDay,
                         const OrderedMap<std::string> &calculated, QStringView lang);

// " (calculated)" in the language.
QString calculatedMark(QStringView lang);

} // namespace kelvora
