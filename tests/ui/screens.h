#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace kelvora::test {

// Renders the widget offscreen at its size and, only when KELVORA_SCREENS is set, saves it
// as build/screens/<name>.png for review. Gives the rendered picture's size either way.
QSize renderScreen(QWidget *widget, const QString &name);

} // namespace kelvora::test
