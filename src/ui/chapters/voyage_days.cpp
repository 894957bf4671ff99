/*
 * Finds the voyages and ships that belong to a day and picks the ship a row should switch to.
 * voyagesOnDay filters by date, shipsOnDay orders its result and drops repeated ships, and dayShip
 * narrows that to ships that have a name entry. Days are compared as text, which matches calendar
 * order only while they are all in the YYYY-MM-DD form.
 */
#include "ui/chapters/voyage_days.h"

#include "protocol/text.h"
#include "ui/day.h"

#include <algorithm>
#include <charconv>

namespace kelvora {

void ShipNames::set(std::int64_t id, QString name)
{
    // A linear search keeps the order of first appearance: setting 7, 3 and then 7 again leaves 7
    // first, with its new name.
    for (Item &item : _items) {
        if (item.first == id) {
            item.second = std::move(name);
            return;
        }
    }
    _items.emplace_back(id, std::move(name));
}

// The pointer leads into the vector, so a later set that adds an id may invalidate it.
const QString *ShipNames::find(std::int64_t id) const
{
    for (const Item &item : _items) {
        if (item.first == id)
            return &item.second;
    }
    return nullptr;
}

std::optional<std::int64_t> shipIdOf(const nlohmann::ordered_json *value)
{
    if (!value)
        return std::nullopt;
    if (const std::optional<std::int64_t> number = wholeNumberOf(*value))
        return number;
    if (!value->is_string())
        return std::nullopt;
    const std::string &text = value->get_ref<const std::string &>();
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character that does not fit, so "12a" parses as 12 and is
    // refused only because `end` falls short of the text's end. A number beyond 64 bits is refused
    // through `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

std::vector<VoyageInfo> voyagesOnDay(const std::vector<VoyageInfo> &voyages, std::string_view day)
{
    std::vector<VoyageInfo> onDay;
    for (const VoyageInfo &voyage : voyages) {
        // An empty sign-on would compare as earlier than any day, hence the separate test.
        if (voyage.signOn.empty() || voyage.signOn > day)
            continue;
        const std::optional<std::string> last = voyage.lastDay();
        if (!last || *last >= day)
            onDay.push_back(voyage);
    }
    return onDay;
}

std::vector<std::int64_t> shipsOnDay(const std::vector<VoyageInfo> &voyages, std::string_view day)
{
    std::vector<VoyageInfo> onDay = voyagesOnDay(voyages, day);
    // Newest sign-on first; the stable sort leaves voyages with the same sign-on in their given
    // order, so the result does not vary.
    std::stable_sort(onDay.begin(), onDay.end(),
                     [](const VoyageInfo &a, const VoyageInfo &b) { return a.signOn > b.signOn; });
    std::vector<std::int64_t> ships;
    for (const VoyageInfo &voyage : onDay) {
        if (voyage.shipId && std::find(ships.begin(), ships.end(), *voyage.shipId) == ships.end())
            ships.push_back(*voyage.shipId);
    }
    return ships;
}

ShipNames shipNamesOf(const std::vector<VoyageInfo> &voyages)
{
    ShipNames names;
    for (const VoyageInfo &voyage : voyages) {
        if (!voyage.shipId)
            continue;
        const bool named = voyage.shipName && !voyage.shipName->empty();
        names.set(*voyage.shipId,
                  named ? QString::fromStdString(*voyage.shipName) : QString::number(*voyage.shipId));
    }
    return names;
}

std::optional<std::int64_t> dayShip(const std::vector<VoyageInfo> &voyages, const ShipNames &names,
                                    std::string_view dayText, std::optional<std::int64_t> current)
{
    const std::string day = trimmed(dayText);
    // Needed before the text comparison, which would accept "2024-02-30" as lying between two
    // sign-ons.
    if (!parseDay(std::string_view(day)))
        return std::nullopt;
    std::vector<std::int64_t> known;
    for (std::int64_t ship : shipsOnDay(voyages, day)) {
        if (names.find(ship))
            known.push_back(ship);
    }
    // No result means the row keeps its ship. With ships 4 and 9 aboard and 9 signed on last, a
    // current 4 stays, while a current 2 or none gives 9.
    if (known.empty() || (current && std::find(known.begin(), known.end(), *current) != known.end()))
        return std::nullopt;
    return known.front();
}

} // namespace kelvora
