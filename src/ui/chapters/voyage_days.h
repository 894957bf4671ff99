#pragma once

// Which voyages and ships a day of a row belongs to, and the names of the ships. Days are
// "YYYY-MM-DD" texts compared as plain text.

#include "signing/voyages.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora {

// Ship ids with their names, in the order the ids first appeared.
class ShipNames
{
public:
    using Item = std::pair<std::int64_t, QString>;

    // An id that is already there keeps its place and takes the new name.
    void set(std::int64_t id, QString name);
    const QString *find(std::int64_t id) const;

    bool empty() const { return _items.empty(); }
    std::size_t size() const { return _items.size(); }
    std::vector<Item>::const_iterator begin() const { return _items.begin(); }
    std::vector<Item>::const_iterator end() const { return _items.end(); }

private:
    std::vector<Item> _items;
};

// A ship id as a row holds it: a whole number, or a text that is exactly one (digits with an
// optional minus sign); anything else gives none.
std::optional<std::int64_t> shipIdOf(const nlohmann::ordered_json *value);

// The voyages, in their order, that signed on (a sign-on that is not empty) on or before the
// day and whose last day is none or on or after it.
std::vector<VoyageInfo> voyagesOnDay(const std::vector<VoyageInfo> &voyages, std::string_view day);

// The distinct ship ids of the voyages on the day, the ship of the latest sign-on first.
std::vector<std::int64_t> shipsOnDay(const std::vector<VoyageInfo> &voyages, std::string_view day);

// Every voyage with a ship id; a voyage without a name names the ship by its id, and a later
// voyage's name replaces an earlier one's.
ShipNames shipNamesOf(const std::vector<VoyageInfo> &voyages);

// The ship a row form switches to when its day text changes: of the known ships aboard on the
// day (the text trimmed, and a real day), the one of the latest sign-on, unless the current
// ship is among them; none when the day is no day, no known ship was aboard, or the current
// ship was.
std::optional<std::int64_t> dayShip(const std::vector<VoyageInfo> &voyages, const ShipNames &names,
                                    std::string_view dayText, std::optional<std::int64_t> current);

} // namespace kelvora
