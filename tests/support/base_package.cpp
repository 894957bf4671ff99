/*
 * Builds rule-test packages by copying a fixture and changing single keys, so each caller owns its
 * result.
 */
#include "support/base_package.h"

#include "support/fixtures.h"

namespace kelvora::test {

nlohmann::ordered_json basePackage()
{
    // The file is read on the first call only; returning by value keeps a test's changes out of
    // the shared original.
    static const nlohmann::ordered_json package = loadFixture("rules_package.json");
    return package;
}

nlohmann::ordered_json packageWithShips()
{
    nlohmann::ordered_json package = basePackage();
    nlohmann::ordered_json dawn = package["voyages"][0];
    dawn["uuid"] = "voyage-dawn";
    dawn["sign_on"] = "2023-10-01";
    dawn["officers"] = nlohmann::ordered_json::array();
    // Copied after dawn was changed, so wind and shipless inherit its sign-on date and empty
    // officer list.
    nlohmann::ordered_json wind = dawn;
    wind["uuid"] = "voyage-wind";
    wind["ship"] = { { "id", 502 }, { "name", "Kelvora Wind" } };
    nlohmann::ordered_json shipless = dawn;
    shipless["uuid"] = "voyage-shipless";
    shipless.erase("ship");
    package["voyages"].insert(package["voyages"].end(), { dawn, wind, shipless });
    return package;
}

void addVoyageSigningOnLater(nlohmann::ordered_json &package)
{
    // A copy, so the push below cannot disturb what it was made from.
    nlohmann::ordered_json late = package["voyages"][0];
    late["uuid"] = "voyage-late";
    late["ship"] = { { "id", 502 }, { "name", "Kelvora Wind" } };
    late["sign_on"] = "later";
    late.erase("period_id");
    late["officers"] = nlohmann::ordered_json::array();
    package["voyages"].push_back(std::move(late));
}

} // namespace kelvora::test
