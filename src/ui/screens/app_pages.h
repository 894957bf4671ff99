#pragma once

// The application's screens wired to each other: the home screen with the real pages it
// opens. The window and the end-to-end tests build the application through it.

#include <QWidget>

namespace kelvora {

class AppState;

QWidget *makeHomeScreen(AppState &state);

} // namespace kelvora
