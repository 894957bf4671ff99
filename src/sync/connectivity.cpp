/*
 * Reduces the platform's network facts to two answers, online and unmetered, in free functions
 * that work on a plain snapshot. PlatformConnectivity takes a fresh snapshot for each question and
 * each reachability change. Without a backend it connects no signal and answers from default
 * facts, which count as online and unmetered.
 */
#include "sync/connectivity.h"

namespace kelvora {

using Feature = QNetworkInformation::Feature;
using Medium = QNetworkInformation::TransportMedium;
using Reachability = QNetworkInformation::Reachability;

bool onlineOf(const NetworkFacts &facts)
{
    if (!facts.backend || !facts.supported.testFlag(Feature::Reachability))
        return true;
    return facts.reachability != Reachability::Disconnected;
}

bool unmeteredOf(const NetworkFacts &facts)
{
    if (!facts.backend)
        return true;
    // The medium wins over the metered flag: Wi-Fi that is marked metered still gives true, and an
    // Unknown medium gives false.
    if (facts.supported.testFlag(Feature::TransportMedium))
        return facts.medium == Medium::WiFi || facts.medium == Medium::Ethernet;
    if (facts.supported.testFlag(Feature::Metered))
        return !facts.metered;
    return true;
}

PlatformConnectivity::PlatformConnectivity(QObject *parent)
    : Connectivity(parent)
{
    // Loading again once a backend is in place keeps the one already loaded.
    if (QNetworkInformation::loadDefaultBackend())
        _info = QNetworkInformation::instance();
    if (!_info)
        return;
    connect(_info, &QNetworkInformation::reachabilityChanged, this, [this] { Q_EMIT connected(onlineOf(facts())); });
}

NetworkFacts PlatformConnectivity::facts() const
{
    if (!_info)
        return {};
    return {
        .backend = true,
        .supported = _info->supportedFeatures(),
        .reachability = _info->reachability(),
        .medium = _info->transportMedium(),
        .metered = _info->isMetered(),
    };
}

bool PlatformConnectivity::connectedNow() const
{
    return onlineOf(facts());
}

bool PlatformConnectivity::unmetered() const
{
    return unmeteredOf(facts());
}

} // namespace kelvora
