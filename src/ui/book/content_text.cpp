/*
 * Picks one of two JSON values by language and returns it trimmed, falling back to the other;
 * localText finds the pair by key suffix and leaves the choice to eitherText.
 */
#include "ui/book/content_text.h"

#include "protocol/text.h"
#include "documents/json_read.h"

#include <string>

namespace kelvora {

namespace {

// Points into the JSON value without copying, so the result lasts only while that value is
// unchanged.
const std::string *textOf(const nlohmann::ordered_json *value)
{
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

} // namespace

QString eitherText(const nlohmann::ordered_json *english, const nlohmann::ordered_json *estonian,
                   QStringView language)
{
    const bool estonianFirst = language == QLatin1String("et");
    const std::string *own = textOf(estonianFirst ? estonian : english);
    const std::string *other = textOf(estonianFirst ? english : estonian);
    if (own && !isBlank(*own))
        return QString::fromStdString(trimmed(*own));
    // Reached, for example, when English is "  " and Estonian is " Ankur ", which gives "Ankur".
    if (other)
        return QString::fromStdString(trimmed(*other));
    return {};
}

QString localText(const nlohmann::ordered_json &map, std::string_view key, QStringView language)
{
    if (!map.is_object())
        return {};
    const std::string name(key);
    return eitherText(json::member(map, name + "_en"), json::member(map, name + "_et"), language);
}

} // namespace kelvora
