/*
 * Checks an address, then the connection, then hands it to the desktop, and reports the first step
 * that stops it. The check and the launcher are passed in as functions, so the same path serves
 * the desktop's own and any others. Failures of either come back as results, not exceptions.
 */
#include "app/link_opener.h"

#include <QDesktopServices>
#include <QNetworkInformation>

namespace kelvora {

namespace {

QCoro::Task<bool> desktopLaunch(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

} // namespace

LinkOpener::LinkOpener(ConnectivityCheck connected, Launcher external)
    : _connected(std::move(connected))
    , _external(std::move(external))
{ }

LinkOpener LinkOpener::forDesktop()
{
    return LinkOpener(&desktopConnected, &desktopLaunch);
}

QCoro::Task<LinkResult> LinkOpener::open(QString address) const
{
    // Copies: the opener may go while the check or the launch is awaited.
    const ConnectivityCheck connected = _connected;
    const Launcher external = _external;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address typed without its scheme is invalid here, as is a file address.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return LinkResult::invalid;

    bool online = true;
    try {
        online = co_await connected();
    } catch (...) {
        // A check that fails proves nothing about the network, so the launch is still tried.
        online = true;
    }
    if (!online)
        co_return LinkResult::offline;

    try {
        co_return (co_await external(url)) ? LinkResult::opened : LinkResult::failed;
    } catch (...) {
        co_return LinkResult::failed;
    }
}

QCoro::Task<bool> desktopConnected()
{
    // The backend is loaded once for the process; later calls find the instance.
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        co_return true;
    const QNetworkInformation *information = QNetworkInformation::instance();
    // Unknown or merely local reachability counts as connected.
    co_return !information || information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

} // namespace kelvora
