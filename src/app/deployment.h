#pragma once

// The web service's two base addresses. The build sets them (the CMake cache variables
// KELVORA_PRODUCTION_URL and KELVORA_DEMO_URL); environment variables of the same names,
// read at start, take their place, so that a test or a staging set-up points the application
// elsewhere without a new build.

#include <QString>

namespace kelvora {

struct BaseUrls
{
    QString production;
    QString demo;

    // The host shown in the sign-in texts: the production address's host.
    QString signInHost() const;

    bool operator==(const BaseUrls &) const = default;
};

// The built-in addresses, each replaced by its environment variable when that is set and not empty.
BaseUrls deploymentUrls();

} // namespace kelvora
