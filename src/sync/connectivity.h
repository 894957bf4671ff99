#pragma once

// The machine's network state as the background loops need it: a report whenever the
// connection changes, and the current state on request. The desktop may have no network
// information backend at all (no NetworkManager): a state nobody can tell never holds the
// loops back.

#include <QNetworkInformation>
#include <QObject>

#include <memory>

namespace kelvora {

// What the platform's network information tells at one moment.
struct NetworkFacts
{
    bool backend = false; // a network information backend has loaded
    QNetworkInformation::Features supported = {};
    QNetworkInformation::Reachability reachability = QNetworkInformation::Reachability::Unknown;
    QNetworkInformation::TransportMedium medium = QNetworkInformation::TransportMedium::Unknown;
    bool metered = false;
};

// Connected unless the platform says there is no connection; a reachability it cannot tell
// counts as connected.
bool onlineOf(const NetworkFacts &facts);

// Where the platform names the medium: unmetered over Wi-Fi or Ethernet only. Where it tells
// only whether the connection is metered, that answer. Where it tells neither (or no backend
// loads), unmetered.
bool unmeteredOf(const NetworkFacts &facts);

class Connectivity : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool connectedNow() const = 0;
    virtual bool unmetered() const = 0;

Q_SIGNALS:
    // One report of the platform, mapped to whether there is a connection of any kind.
    // Nothing is reported when listening begins; repeated reports of one state may come.
    void connected(bool online);
};

// The desktop's network state through QNetworkInformation's default backend.
class PlatformConnectivity final : public Connectivity
{
    Q_OBJECT

public:
    explicit PlatformConnectivity(QObject *parent = nullptr);

    NetworkFacts facts() const;
    bool connectedNow() const override;
    bool unmetered() const override;

private:
    QNetworkInformation *_info = nullptr;
};

} // namespace kelvora
