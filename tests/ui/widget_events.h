#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kelvora::test {

// A key press and release delivered as the window system would: to the widget, and on to its
// parents while nobody accepts it.
inline void pressKey(QWidget *widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace kelvora::test
