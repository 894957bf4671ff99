#pragma once

// The package every rule test starts from (tests/fixtures/rules_package.json): one book
// "deck" with tasks 1.1 to 1.3, familiarisation items F1 and F2 with muster stations, an
// empty book state, and one applied voyage "voyage-star" on ship 501 with two officers,
// Jaan Mets (user 77, officer "officer-mets") and Peeter Kask (officer "officer-kask").
// A test changes the one key its case is about:
//   Json package = test::basePackage();
//   package["voyages"][0]["status"] = "proposed";

#include <nlohmann/json.hpp>

#include <cstdint>

namespace kelvora::test {

inline constexpr const char *deckBook = "deck";
inline constexpr const char *starVoyage = "voyage-star";
inline constexpr std::int64_t starShip = 501;

// A fresh copy of the base package.
nlohmann::ordered_json basePackage();

// The base package with three more voyages: "voyage-dawn", earlier on ship 501; "voyage-wind"
// on ship 502; and "voyage-shipless", which the server knows without a ship id.
nlohmann::ordered_json packageWithShips();

// Adds "voyage-late", applied on ship 502 with the sign-on "later": the voyages of such a
// package cannot be folded, since the new-ship end of "voyage-star" needs the day before it.
void addVoyageSigningOnLater(nlohmann::ordered_json &package);

} // namespace kelvora::test
