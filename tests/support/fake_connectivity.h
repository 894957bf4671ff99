#pragma once

// Stands for the desktop's network state: the test reports connection changes as the platform
// would, and sets what the current state reads.

#include "sync/connectivity.h"

namespace kelvora::test {

class FakeConnectivity final : public Connectivity
{
public:
    void report(bool online)
    {
        _online = online;
        Q_EMIT connected(online);
    }

    void setUnmetered(bool unmetered) { _unmetered = unmetered; }

    bool connectedNow() const override { return _online; }
    bool unmetered() const override { return _unmetered; }

private:
    bool _online = true;
    bool _unmetered = true;
};

} // namespace kelvora::test
