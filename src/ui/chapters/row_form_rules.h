#pragma once

// The rules of the row form on which the cadet adds or edits a row of the publication, cargo
// and steering logs: which columns it shows, what it starts with, and what Save accepts. The
// layout is the school's; a layout of the wrong shape gives no columns, never an error.

#include "documents/json_read.h"
#include "documents/ordered_map.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/voyage_days.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

enum class RowColumnKind { text, ship, choice };

// A "ship" type first, then a map of "choices", else free text.
RowColumnKind rowColumnKind(const nlohmann::ordered_json &column);

// The layout's map columns filled by the cadet ("fill" "cadet") that have a text key, in order.
// The items point into the layout, which must outlive them.
json::MapList rowFormColumns(const nlohmann::ordered_json &layout);
json::MapList rowFormColumns(const nlohmann::ordered_json &&layout) = delete;

// The key of the last ship column of the form; none when it has none.
std::optional<std::string> shipColumnKey(const json::MapList &columns);

// What the form's inputs hold: the text of each text column, and the value of each ship (an
// integer) and choice column (a choice key); a column without a value is absent.
struct RowFormInput
{
    std::map<std::string, QString, std::less<>> texts = {};
    std::map<std::string, nlohmann::ordered_json, std::less<>> values = {};

    bool operator==(const RowFormInput &) const = default;
};

// The inputs for a row's fields (an empty map for a new row): a ship the names know, else the
// one ship when the names hold exactly one; a choice that is one of the choices; a text as it
// is written.
RowFormInput rowFormStart(const nlohmann::ordered_json &layout, const nlohmann::ordered_json &fields,
                          const ShipNames &shipNames);

struct RowCheck
{
    // By column key; empty when the row may be saved.
    OrderedMap<TextPair> errors = {};
    // Every column's value (a text, or an integer ship id), in column order; set only when
    // there is no error.
    std::optional<nlohmann::ordered_json> values = {};
};

// The checks of Save, column by column: a ship is chosen, a required choice is made, a text is
// given where required, not too long, a day or a clock time where the column asks for one;
// then a steering row's end differs from its start, the day lies in a voyage of the book, and
// the ship was aboard on that day.
RowCheck validateRow(std::string_view kind, const nlohmann::ordered_json &layout, const RowFormInput &input,
                     const std::vector<VoyageInfo> &voyages, const ShipNames &shipNames);

} // namespace kelvora
