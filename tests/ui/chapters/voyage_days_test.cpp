/*
 * Checks how a calendar day is turned into the voyages and ships it belongs to. The functions
 * build on the same list: voyages that cover the day, their ships with the latest sign-on first,
 * display names by ship id, and finally the ship a page should switch to. Days are passed as ISO
 * texts, and an empty result of the last step means that nothing should change.
 */
#include "ui/chapters/voyage_days.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Ids = std::vector<std::int64_t>;

// Fills in the actual sign-off only. Planned ends and a change of ship are set by the caller
// afterwards, since they matter just when no actual sign-off exists.
VoyageInfo voyage(std::string uuid, std::string signOn, std::optional<std::string> signOff,
                  std::optional<std::int64_t> ship, std::optional<std::string> name = {})
{
    VoyageInfo v;
    v.uuid = std::move(uuid);
    v.signOn = std::move(signOn);
    v.signOffActual = std::move(signOff);
    v.shipId = ship;
    v.shipName = std::move(name);
    return v;
}

// Keeps the order of the list, so comparing the ids also checks the order of the result.
std::vector<std::string> uuids(const std::vector<VoyageInfo> &voyages)
{
    std::vector<std::string> ids;
    for (const VoyageInfo &v : voyages)
        ids.push_back(v.uuid);
    return ids;
}

// Two overlapping voyages on two ships, an open one after them, and one that never signed on.
std::vector<VoyageInfo> fleet()
{
    std::vector<VoyageInfo> voyages = {
        voyage("first", "2024-01-10", "2024-03-31", 11, "Aurora"),
        voyage("second", "2024-03-01", "2024-05-31", 22, "Borealis"),
        voyage("open", "2024-06-15", std::nullopt, 33),
        voyage("never", "", std::nullopt, 44, "Ghost"),
    };
    // With no actual sign-off, the planned one is the last day.
    VoyageInfo planned = voyage("planned", "2024-09-01", std::nullopt, 55, "Comet");
    planned.signOffPlanned = "2024-09-30";
    voyages.push_back(planned);
    // Two candidate ends: the move to a new ship on 5 November comes before the planned sign-off
    // on 31 December and has to win.
    VoyageInfo moved = voyage("moved", "2024-11-01", std::nullopt, 66, "Delta");
    moved.newShipEnd = "2024-11-05";
    moved.signOffPlanned = "2024-12-31";
    voyages.push_back(moved);
    return voyages;
}

TEST(VoyagesOnDay, SignOnToLastDayInclusiveInListOrder)
{
    // Sign-on day and last day both belong to the voyage, so 31 March still finds "first" and 30
    // September still finds "planned". "open" has no end and matches even in 2030. "never" has an
    // empty sign-on and must match no day, although an empty text sorts before every date.
    const struct
    {
        const char *day;
        std::vector<std::string> uuids;
    } cases[] = {
        { "2024-01-09", {} },
        { "2024-01-10", { "first" } },
        { "2024-03-15", { "first", "second" } },
        { "2024-03-31", { "first", "second" } },
        { "2024-06-01", {} },
        { "2030-01-01", { "open" } },
        { "2024-09-30", { "open", "planned" } },
        { "2024-10-01", { "open" } },
        { "2024-11-05", { "open", "moved" } },
        { "2024-11-06", { "open" } },
        { "", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(uuids(voyagesOnDay(fleet(), c.day)), c.uuids);
    }
}

TEST(ShipsOnDay, LatestSignOnFirstEachShipOnce)
{
    std::vector<VoyageInfo> voyages = fleet();
    // A second voyage on ship 11 that overlaps the first, and one without a ship id.
    voyages.push_back(voyage("again", "2024-02-01", "2024-04-30", 11, "Aurora"));
    voyages.push_back(voyage("shipless", "2024-03-20", "2024-03-25", std::nullopt, "Raft"));
    // On 15 March the sign-ons in falling order are 1 March (22), 1 February (11) and 10 January
    // (11), which gives 22, 11 once the repeat is dropped. On 22 March the voyage without a ship
    // id has the latest sign-on but adds nothing.
    const struct
    {
        const char *day;
        Ids ships;
    } cases[] = {
        { "2024-01-20", { 11 } },
        { "2024-02-15", { 11 } },
        { "2024-03-15", { 22, 11 } },
        { "2024-03-22", { 22, 11 } },
        { "2024-04-15", { 22, 11 } },
        { "2024-06-01", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(shipsOnDay(voyages, c.day), c.ships);
    }
}

TEST(ShipNamesOf, FirstPlaceLaterNameAndTheIdForANameless)
{
    const std::vector<VoyageInfo> voyages = {
        voyage("a", "2024-01-01", "2024-01-31", 11, "Aurora"), voyage("b", "2024-02-01", "2024-02-28", 22),
        voyage("c", "2024-03-01", "2024-03-31", std::nullopt, "Raft"),
        voyage("d", "2024-04-01", "2024-04-30", 11, "Aurora II"), voyage("e", "2024-05-01", "2024-05-31", 33, ""),
    };
    const ShipNames names = shipNamesOf(voyages);
    // Ship 11 keeps the place of its first voyage but takes the name of its later one. A missing
    // name and an empty one are both replaced by the id, and a voyage without a ship id has no
    // entry.
    const std::vector<ShipNames::Item> expected = {
        { 11, QStringLiteral("Aurora II") }, { 22, QStringLiteral("22") }, { 33, QStringLiteral("33") } };
    EXPECT_EQ(std::vector<ShipNames::Item>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.find(44), nullptr);
}

TEST(DayShip, TheDayOfAnotherShipSwitchesAndTheShipAboardStays)
{
    const std::vector<VoyageInfo> voyages = fleet();
    ShipNames names = shipNamesOf(voyages);
    // `current` is the ship already selected. If it was aboard that day the answer is empty, even
    // when another ship signed on later, so the user's choice is not overruled. "2024-02-30" lies
    // between the first voyage's dates when compared as text, so it has to be refused as a date
    // before the search.
    const struct
    {
        const char *name;
        const char *day;
        std::optional<std::int64_t> current, ship;
    } cases[] = {
        { "two ships: the later sign-on", "2024-03-15", std::nullopt, 22 },
        { "the earlier ship was aboard and stays", "2024-03-15", 11, std::nullopt },
        { "the later ship was aboard and stays", "2024-03-15", 22, std::nullopt },
        { "a day on another ship switches", "2024-01-20", 22, 11 },
        { "spaces around the day", "  2024-01-20\t", std::nullopt, 11 },
        { "no voyage that day", "2024-06-01", 11, std::nullopt },
        { "not a day", "2024-02-30", std::nullopt, std::nullopt },
        { "half a day", "2024-01", std::nullopt, std::nullopt },
        { "empty", "", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dayShip(voyages, names, c.day, c.current), c.ship);
    }
}

TEST(DayShip, OnlyShipsThePageKnows)
{
    const std::vector<VoyageInfo> voyages = fleet();
    ShipNames onlyAurora;
    onlyAurora.set(11, QStringLiteral("Aurora"));
    // Ship 22 has the later sign-on but is unknown to the page, so the search goes on to 11. On 15
    // May 22 is the sole ship, and no answer is left.
    EXPECT_EQ(dayShip(voyages, onlyAurora, "2024-03-15", std::nullopt), 11);
    EXPECT_EQ(dayShip(voyages, onlyAurora, "2024-05-15", std::nullopt), std::nullopt);
    EXPECT_EQ(dayShip(voyages, ShipNames {}, "2024-03-15", std::nullopt), std::nullopt);
}

} // namespace
} // namespace kelvora
