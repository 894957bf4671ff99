/*
 * Checks the rules that turn a NetworkFacts value into two answers: whether the device is online
 * and whether its connection is unmetered. The first two tests feed hand-made facts to onlineOf
 * and unmeteredOf, so they need no network; the last compares PlatformConnectivity's own answers
 * with the same functions over the facts it reports.
 */
#include "sync/connectivity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using Feature = QNetworkInformation::Feature;
using Features = QNetworkInformation::Features;
using Medium = QNetworkInformation::TransportMedium;
using Reachability = QNetworkInformation::Reachability;

// With all three features supported, the values of a case count; a value whose feature is left out
// must not sway the answer.
const Features everything = Features(Feature::Reachability) | Feature::TransportMedium | Feature::Metered;

struct FactsCase
{
    std::string name;
    NetworkFacts facts;
    bool expected;
};

TEST(Connectivity, OnlineUnlessThePlatformKnowsThereIsNoConnection)
{
    // Only Disconnected, told by a backend that supports reachability, gives false. Local, Unknown
    // and a missing backend all read as online.
    const std::vector<FactsCase> cases {
        { "no backend", {}, true },
        { "backend without reachability", { .backend = true, .supported = Feature::Metered }, true },
        { "unknown", { .backend = true, .supported = everything, .reachability = Reachability::Unknown }, true },
        { "disconnected",
          { .backend = true, .supported = everything, .reachability = Reachability::Disconnected },
          false },
        { "local network only",
          { .backend = true, .supported = everything, .reachability = Reachability::Local },
          true },
        { "site", { .backend = true, .supported = everything, .reachability = Reachability::Site }, true },
        { "online", { .backend = true, .supported = everything, .reachability = Reachability::Online }, true },
    };
    for (const FactsCase &c : cases)
        EXPECT_EQ(onlineOf(c.facts), c.expected) << c.name;
}

TEST(Connectivity, UnmeteredOverWifiAndEthernetOrWhereNothingTellsOtherwise)
{
    // Without TransportMedium in `supported`, the metered flag decides. A supported medium that
    // reads Unknown is different: it counts as metered. The last case sets `metered` without
    // supporting it, and the flag is then ignored.
    const Features meteredOnly = Feature::Metered;
    const std::vector<FactsCase> cases {
        { "no backend", {}, true },
        { "wifi", { .backend = true, .supported = everything, .medium = Medium::WiFi }, true },
        { "ethernet", { .backend = true, .supported = everything, .medium = Medium::Ethernet }, true },
        // The medium decides where the platform names it, whatever it says of metering.
        { "wifi marked metered",
          { .backend = true, .supported = everything, .medium = Medium::WiFi, .metered = true },
          true },
        { "cellular", { .backend = true, .supported = everything, .medium = Medium::Cellular }, false },
        { "bluetooth", { .backend = true, .supported = everything, .medium = Medium::Bluetooth }, false },
        { "medium unknown", { .backend = true, .supported = everything, .medium = Medium::Unknown }, false },
        { "metered, medium not told", { .backend = true, .supported = meteredOnly, .metered = true }, false },
        { "not metered, medium not told", { .backend = true, .supported = meteredOnly, .metered = false }, true },
        { "backend tells neither", { .backend = true, .supported = Feature::Reachability, .metered = true }, true },
    };
    for (const FactsCase &c : cases)
        EXPECT_EQ(unmeteredOf(c.facts), c.expected) << c.name;
}

TEST(Connectivity, ThePlatformsStateReadsAsItsFactsSay)
{
    // Whatever backend the test machine has, or none: loading it must not fail, and a machine
    // without one reads as connected and unmetered.
    PlatformConnectivity connectivity;
    const NetworkFacts facts = connectivity.facts();
    EXPECT_EQ(connectivity.connectedNow(), onlineOf(facts));
    EXPECT_EQ(connectivity.unmetered(), unmeteredOf(facts));
    // Only a machine without a backend has an answer known beforehand; with one, the test can
    // check just that the answers agree with the facts.
    if (!facts.backend) {
        EXPECT_TRUE(connectivity.connectedNow());
        EXPECT_TRUE(connectivity.unmetered());
    }
}

} // namespace
} // namespace kelvora
