#pragma once

// Opening web addresses in the desktop's browser, and the texts that tell the user why a link
// did not open.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace kelvora {

class AppLocalizations;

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

// What the message bar says for a result; empty for opened.
QString linkMessage(const AppLocalizations &l10n, LinkResult result);

// Opens the address for a screen and tells why it did not open in the message bar of the page
// stack the screen is shown in (nothing when there is none). Never throws.
QCoro::Task<void> openLink(QWidget *context, LinkOpener links, QString address);

// The user manual of the web service in the language: "en", or "et" for any other code.
QString manualUrl(QStringView baseUrl, QStringView languageCode);

} // namespace kelvora
