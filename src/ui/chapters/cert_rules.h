#pragma once

// What the steering certificate computes from a snapshot: the modes, their minimums and labels,
// the hours read from the typed texts, and the texts of the totals and warnings.

#include "documents/ordered_map.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora {

// "compass_day", "compass_night", "sight", "port".
const std::vector<std::string> &steeringModes();

// The steering layout's "minimums" entries with a text key and a whole-number value; when there
// are none, compass_day 10, compass_night 10, sight 5 and port 5.
OrderedMap<std::int64_t> certMinimums(const nlohmann::ordered_json *steeringLayout);

// The modes, in order, that have a minimum and whose hours (absent counts 0) are below it.
std::vector<std::string> underMinimums(const OrderedMap<std::int64_t> &hours, const OrderedMap<std::int64_t> &minimums);

// The hour field of each mode in layout order: the "fields" maps whose "key" is "hours." and a mode.
std::vector<std::pair<std::string, const nlohmann::ordered_json *>> certHourFields(const nlohmann::ordered_json &layout);

// The chapter entry's "summary" when its "cert_layout" is "oxu" and the summary is a map.
const nlohmann::ordered_json *oxuSummary(const nlohmann::ordered_json &chapterEntry);

// The summary's label of the mode when it has one; else the field's "no" and text, trimmed;
// the mode's key without a field.
QString certLabel(std::string_view mode, const nlohmann::ordered_json *field, const nlohmann::ordered_json *summary,
                  QStringView lang);

// The trimmed text as a whole number of digits; none otherwise.
std::optional<std::int64_t> certHoursOf(const QString &text);
// Whole hours from 0 to 999, as signing takes them.
bool isCertHours(std::optional<std::int64_t> hours);

// The section title: "title" of the chapter entry's "cert_" + language map, else "cert_en".
QString certSectionTitle(const nlohmann::ordered_json &chapterEntry, QStringView lang);

// "value unit", trimmed.
QString certValue(std::int64_t hours, const QString &unit);

std::int64_t certTotal(const OrderedMap<std::int64_t> &hours);
QString certTotalLine(std::int64_t total, QStringView lang);
// The under-10 line, then one line per mode below its minimum; `labels` by mode.
QStringList certWarnings(const OrderedMap<std::int64_t> &hours, const OrderedMap<std::int64_t> &minimums,
                         const OrderedMap<QString> &labels, QStringView lang);

} // namespace kelvora
