#pragma once

// Opening web addresses in the desktop's browser.

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

namespace kelvora {

enum class LinkResult { opened, offline, invalid, failed };

class LinkOpener
{
public:
    // Whether the device is connected; may throw, which counts as connected.
    using ConnectivityCheck = std::function<QCoro::Task<bool>()>;
    // Asks the desktop to open the address; false or a throw is a failure.
    using Launcher = std::function<QCoro::Task<bool>(QUrl)>;

    LinkOpener(ConnectivityCheck connected, Launcher external);

    // Over the system's network information and the desktop's URL handler.
    static LinkOpener forDesktop();

    // Only http and https addresses with a host open; nothing remembers a link that did not.
    QCoro::Task<LinkResult> open(QString address) const;

private:
    ConnectivityCheck _connected;
    Launcher _external;
};

// The connectivity check of the desktop: not connected only when the system's network
// information says so; without a backend (no network manager) the device counts as connected.
QCoro::Task<bool> desktopConnected();

} // namespace kelvora
