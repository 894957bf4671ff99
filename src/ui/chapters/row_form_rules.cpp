/*
 * Turns a JSON column layout into form inputs and those back into a checked row, with no widgets
 * and no stored state. rowFormColumns is the gate: it passes only columns with a text key, and
 * keyOf relies on that. rowFormStart gives the values a form opens with, and validateRow takes the
 * same RowFormInput shape back on Save. It first judges each column alone, then compares columns
 * with each other and with the voyages, using only those that have passed so far.
 */
#include "ui/chapters/row_form_rules.h"

#include "protocol/text.h"
#include "ui/chapters/clock_times.h"
#include "ui/day.h"

#include <algorithm>
#include <array>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kDefaultMaxLength = 200;
// Text and choice columns with these keys must not be empty, whatever the layout says; a key the
// layout lacks is not asked for. Ship columns are not looked up here, as validateRow demands a
// ship in each of them.
constexpr std::array<std::string_view, 6> kRequired = { "day", "title", "op", "mode", "start", "end" };

const TextPair kChooseOne { QStringLiteral("Vali üks."), QStringLiteral("Choose one.") };
const TextPair kRequiredText { QStringLiteral("Kohustuslik."), QStringLiteral("Required.") };
const TextPair kNoShipKnown { QStringLiteral("Selle praktikapäeviku laevu ei ole selles seadmes veel teada – "
                                             "sünkrooni kõigepealt."),
                              QStringLiteral("No ship of this record book is known on this device yet – sync first.") };
const TextPair kBadDay { QStringLiteral("Sisesta kuupäev kujul AAAA-KK-PP."),
                         QStringLiteral("Enter a date as YYYY-MM-DD.") };
const TextPair kBadTime { QStringLiteral("Sisesta kellaaeg kujul HH:MM."), QStringLiteral("Enter the time as HH:MM.") };
const TextPair kSameTimes { QStringLiteral("Lõpuaeg peab erinema algusajast."),
                            QStringLiteral("The end time must differ from the start time.") };
const TextPair kNoVoyage { QStringLiteral("See päev ei jää ühegi selle praktikapäeviku reisi sisse."),
                           QStringLiteral("This day is in no voyage of this record book.") };
const TextPair kNotAboard { QStringLiteral("Sa ei olnud sel päeval selle laeva pardal."),
                            QStringLiteral("You were not aboard that ship on that day.") };

bool isRequired(std::string_view key)
{
    return std::find(kRequired.begin(), kRequired.end(), key) != kRequired.end();
}

// Dereferences without a test, so it may be given only columns that came through rowFormColumns.
// The reference leads into the layout.
const std::string &keyOf(const Json &column)
{
    return *json::textOf(json::member(column, "key"));
}

// A negative or non-integer "max" is no limit the school could have meant: the default holds.
std::int64_t maxLengthOf(const Json &column)
{
    const std::optional<std::int64_t> max = json::asWholeNumber(json::member(column, "max"));
    return max && *max >= 0 ? *max : kDefaultMaxLength;
}

bool isChoice(const Json &column, const Json &value)
{
    const Json *choices = json::asMap(json::member(column, "choices"));
    return choices && value.is_string() && choices->contains(value.get_ref<const std::string &>());
}

// A missing value and a JSON null both come back as a null pointer, so callers have one case for
// nothing chosen.
const Json *valueOf(const RowFormInput &input, std::string_view key)
{
    const auto it = input.values.find(key);
    return it == input.values.end() || it->second.is_null() ? nullptr : &it->second;
}

// Stops at the first error: empty, then too long, then malformed. An empty optional text returns
// before the format tests, so an optional date may stay blank. With no "max", 200 code points pass
// and 201 fail; "õ" counts as one although it takes two bytes in UTF-8.
std::optional<TextPair> textError(const Json &column, const std::string &key, const std::string &value)
{
    if (value.empty())
        return isRequired(key) ? std::optional(kRequiredText) : std::nullopt;
    const std::int64_t max = maxLengthOf(column);
    if (std::int64_t(codePointLength(value)) > max) {
        return TextPair { QStringLiteral("Kõige rohkem %1 märki.").arg(max),
                          QStringLiteral("At most %1 characters.").arg(max) };
    }
    const std::string type = json::text(column, "type");
    if (type == "date" && !parseDay(std::string_view(value)))
        return kBadDay;
    if (type == "time" && !isClockTime(value))
        return kBadTime;
    return std::nullopt;
}

} // namespace

RowColumnKind rowColumnKind(const Json &column)
{
    if (json::text(column, "type") == "ship")
        return RowColumnKind::ship;
    if (json::asMap(json::member(column, "choices")))
        return RowColumnKind::choice;
    return RowColumnKind::text;
}

json::MapList rowFormColumns(const Json &layout)
{
    json::MapList columns;
    for (const Json *column : json::mapItems(layout, "columns")) {
        if (json::text(*column, "fill") == "cadet" && json::textOf(json::member(*column, "key")))
            columns.push_back(column);
    }
    return columns;
}

std::optional<std::string> shipColumnKey(const json::MapList &columns)
{
    // The loop does not stop at the first hit, so of two ship columns the later one wins.
    // validateRow demands a ship in both but compares just this one with the voyages.
    std::optional<std::string> key;
    for (const Json *column : columns) {
        if (rowColumnKind(*column) == RowColumnKind::ship)
            key = keyOf(*column);
    }
    return key;
}

RowFormInput rowFormStart(const Json &layout, const Json &fields, const ShipNames &shipNames)
{
    RowFormInput input;
    for (const Json *column : rowFormColumns(layout)) {
        const std::string &key = keyOf(*column);
        const Json *field = json::member(fields, key);
        switch (rowColumnKind(*column)) {
        case RowColumnKind::ship: {
            // The single known ship is filled in only when the field gives no id. With ship 7 as
            // the only name, no id becomes 7, while a stored id 9 stays 9, is not found in
            // shipNames and leaves the input absent.
            std::optional<std::int64_t> ship = shipIdOf(field);
            if (!ship && shipNames.size() == 1)
                ship = shipNames.begin()->first;
            if (ship && shipNames.find(*ship))
                input.values[key] = *ship;
            break;
        }
        case RowColumnKind::choice:
            if (field && isChoice(*column, *field))
                input.values[key] = *field;
            break;
        case RowColumnKind::text:
            input.texts[key] = QString::fromStdString(json::asText(field));
            break;
        }
    }
    return input;
}

RowCheck validateRow(std::string_view kind, const Json &layout, const RowFormInput &input,
                     const std::vector<VoyageInfo> &voyages, const ShipNames &shipNames)
{
    const json::MapList columns = rowFormColumns(layout);
    RowCheck check;
    Json values = Json::object();
    for (const Json *column : columns) {
        const std::string &key = keyOf(*column);
        switch (rowColumnKind(*column)) {
        case RowColumnKind::ship: {
            const Json *ship = valueOf(input, key);
            // Any whole number passes here; whether the ship fits the day is tested after the
            // loop. With no ship names there is nothing to choose from, so the error asks for a
            // sync instead.
            if (ship && wholeNumberOf(*ship))
                values[key] = *wholeNumberOf(*ship);
            else
                check.errors.set(key, shipNames.empty() ? kNoShipKnown : kChooseOne);
            break;
        }
        case RowColumnKind::choice: {
            const Json *choice = valueOf(input, key);
            if (choice && isChoice(*column, *choice)) {
                values[key] = *choice;
            } else {
                // An open choice is stored as an empty text, so the key is in the row even when
                // nothing was picked.
                values[key] = "";
                if (isRequired(key))
                    check.errors.set(key, kChooseOne);
            }
            break;
        }
        case RowColumnKind::text: {
            const auto text = input.texts.find(key);
            const std::string value = text == input.texts.end() ? std::string() : trimmed(text->second.toStdString());
            if (const std::optional<TextPair> error = textError(*column, key, value))
                check.errors.set(key, *error);
            values[key] = value;
            break;
        }
        }
    }
    const auto onPage = [&columns](std::string_view key) {
        return std::any_of(columns.begin(), columns.end(), [key](const Json *c) { return keyOf(*c) == key; });
    };
    // Looks at the errors at the time of the call, so a column rejected by one test below is left
    // out of the next.
    const auto valid = [&](std::string_view key) { return onPage(key) && !check.errors.contains(key); };

    // Both times must have passed their own checks, so a malformed time keeps its own message. For
    // equal times, such as 08:00 and 08:00, the error goes to the end field.
    if (kind == "steering" && valid("start") && valid("end")
        && !durationMinutes(json::member(values, "start"), json::member(values, "end")))
        check.errors.set("end", kSameTimes);

    // day points into values, and so does ship below, so values must not change until the move at
    // the end.
    const std::string *day = valid("day") ? json::textOf(json::member(values, "day")) : nullptr;
    if (day && voyagesOnDay(voyages, *day).empty())
        check.errors.set("day", kNoVoyage);

    const std::optional<std::string> shipKey = shipColumnKey(columns);
    const Json *ship = shipKey && valid(*shipKey) ? json::member(values, *shipKey) : nullptr;
    // day stays non-null after the test above rejects it, so valid("day") is asked again; a day
    // outside the voyages then gets its own error without a second one on the ship. An empty
    // aboard list accepts the ship; with only 7 aboard, ship 9 is rejected.
    if (day && valid("day") && ship && wholeNumberOf(*ship)) {
        const std::vector<std::int64_t> aboard = shipsOnDay(voyages, *day);
        const std::int64_t id = ship->get<std::int64_t>();
        if (!aboard.empty() && std::find(aboard.begin(), aboard.end(), id) == aboard.end())
            check.errors.set(*shipKey, kNotAboard);
    }

    if (check.errors.empty())
        check.values = std::move(values);
    return check;
}

} // namespace kelvora
