#pragma once

// The application's life-cycle as AppState sees it. On the desktop the window says it: hidden
// or minimised is "hidden", shown again is "resumed".

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace kelvora {

enum class Lifecycle { resumed, inactive, hidden, paused, detached };

class LifecycleSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(kelvora::Lifecycle event);
};

// The main window's visibility as life-cycle events.
class WindowLifecycle final : public LifecycleSource
{
    Q_OBJECT

public:
    explicit WindowLifecycle(QWindow &window, QObject *parent = nullptr);

    static Lifecycle eventOf(QWindow::Visibility visibility);
};

} // namespace kelvora
