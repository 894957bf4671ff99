/*
 * Registers the bundled resources once and turns a relative name into a resource path.
 */
#include "ui/ui_resources.h"

// Stays outside the namespace, where Q_INIT_RESOURCE cannot be used.
static void registerUiResources()
{
    Q_INIT_RESOURCE(kelvora_ui);
}

namespace kelvora {

QString uiResource(const QString &name)
{
    static const bool registered = (registerUiResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/") + name;
}

} // namespace kelvora
