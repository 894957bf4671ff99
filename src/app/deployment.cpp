/*
 * Picks each base address at run time, the environment's value before the built-in one.
 */
#include "app/deployment.h"

#include <QUrl>

#include <QtGlobal>

namespace kelvora {

namespace {

QString fromEnvironment(const char *name, const char *builtIn)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

} // namespace

QString BaseUrls::signInHost() const
{
    // Scheme, port and path are left out, and an address that QUrl cannot parse gives an empty
    // host.
    return QUrl(production).host();
}

BaseUrls deploymentUrls()
{
    return { .production = fromEnvironment("KELVORA_PRODUCTION_URL", KELVORA_PRODUCTION_URL),
             .demo = fromEnvironment("KELVORA_DEMO_URL", KELVORA_DEMO_URL) };
}

} // namespace kelvora
