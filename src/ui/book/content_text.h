#pragma once

// The texts of a task's downloaded material in the language in force. The content keeps a
// text under two keys, one per language; a text missing or blank in one language is taken
// from the other.

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <string_view>

namespace kelvora {

// The value of the language ("et" takes the Estonian one, every other language the English
// one) when it is a text that is not blank; else the other value when it is a text; else "".
// Trimmed either way. A value that is not a text (a number, a map, null) counts as missing.
QString eitherText(const nlohmann::ordered_json *english, const nlohmann::ordered_json *estonian,
                   QStringView language);

// eitherText of the map's key + "_en" and key + "_et"; "" when the map is no map.
QString localText(const nlohmann::ordered_json &map, std::string_view key, QStringView language);

} // namespace kelvora
