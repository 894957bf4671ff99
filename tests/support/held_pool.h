#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace kelvora::test {

// Keeps the shared thread pool busy, so that a background worker (the reserve's writer) waits
// in its queue until release(): a test can act while a making is sure to be in progress.
class HeldPool
{
public:
    HeldPool()
        : _previousMax(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { _gate.acquire(); });
    }
    ~HeldPool()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(_previousMax);
    }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;

    void release()
    {
        if (!_released) {
            _released = true;
            _gate.release();
        }
    }

private:
    int _previousMax;
    QSemaphore _gate;
    bool _released = false;
};

} // namespace kelvora::test
