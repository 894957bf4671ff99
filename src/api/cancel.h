#pragma once

#include <QObject>

#include <memory>

namespace kelvora {

// The one-shot signal behind a Cancel; the request machinery aborts its reply on fired().
class CancelSignal : public QObject
{
    Q_OBJECT

public:
    bool requested() const noexcept { return _requested; }
    void fire();

Q_SIGNALS:
    void fired();

private:
    bool _requested = false;
};

// The abort handle of one request. Copies share the signal, so the caller keeps one copy and
// hands another to the call. Firing it before the request is sent stops it from going out;
// firing it while the request is in flight aborts the connection.
class Cancel
{
public:
    Cancel();

    // Fires the signal; later calls do nothing.
    void call() const { _signal->fire(); }
    bool requested() const noexcept { return _signal->requested(); }

    CancelSignal *signal() const noexcept { return _signal.get(); }

private:
    std::shared_ptr<CancelSignal> _signal;
};

} // namespace kelvora
