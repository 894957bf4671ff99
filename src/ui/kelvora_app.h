#pragma once

// The main window: the page stack whose first page follows what the root shows (the waiting
// page, the key-lost and start-up error screens, or the screen of the application's phase),
// and the phase handler that keeps the pages above it consistent with the phase.

#include "app/app_state.h"
#include "ui/theme.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

namespace kelvora {

class AppRoot;
class PageStack;

class KelvoraApp : public QMainWindow
{
    Q_OBJECT

public:
    using PageMaker = std::function<QWidget *(AppState &state)>;

    struct Options
    {
        // The first page in phase home.
        PageMaker home;
        // A refused back on the lock page asks for this: the application closes.
        std::function<void()> quit;
        const Theme *theme = &Theme::light();
    };

    KelvoraApp(AppRoot &root, Options options, QWidget *parent = nullptr);
    ~KelvoraApp() override;

    PageStack &stack() const { return *_stack; }
    // What the first page shows: "waiting", "keyLost", "startupError" or the phase's name.
    QString firstPageName() const { return _firstPage; }
    // The lock page pushed over a test, or null.
    QWidget *lockPage() const { return _lockPage; }

private:
    void follow();
    void handlePhase(Phase phase);
    void showFirstPage();
    QWidget *makeFirstPage(const QString &name);

    AppRoot &_root;
    Options _options;
    PageStack *_stack;
    QPointer<AppState> _state;
    Phase _lastPhase = Phase::loading;
    QPointer<QWidget> _lockPage;
    QString _firstPage;
};

} // namespace kelvora
