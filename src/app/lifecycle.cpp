/*
 * Turns each visibility change of the window into one life-cycle event for whoever is connected to
 * the signal.
 */
#include "app/lifecycle.h"

namespace kelvora {

WindowLifecycle::WindowLifecycle(QWindow &window, QObject *parent)
    : LifecycleSource(parent)
{
    // With this as context the connection ends when either object goes, so the lambda never runs
    // on a destroyed one.
    connect(&window, &QWindow::visibilityChanged, this,
            [this](QWindow::Visibility visibility) { Q_EMIT changed(eventOf(visibility)); });
}

Lifecycle WindowLifecycle::eventOf(QWindow::Visibility visibility)
{
    switch (visibility) {
    case QWindow::Hidden:
    case QWindow::Minimized:
        return Lifecycle::hidden;
    case QWindow::Windowed:
    case QWindow::Maximized:
    case QWindow::FullScreen:
    case QWindow::AutomaticVisibility:
        return Lifecycle::resumed;
    }
    return Lifecycle::inactive;
}

} // namespace kelvora
