#pragma once

// The window's content until the root view with its screens takes over: a waiting page, the
// key-lost page, the start-up error page with its retry, and one plain page per phase.

#include <QWidget>

class QStackedWidget;

namespace kelvora {

class AppRoot;
class BusyButton;
class PlainLabel;

class StartupRoot : public QWidget
{
    Q_OBJECT

public:
    explicit StartupRoot(AppRoot &root, QWidget *parent = nullptr);

    // The page shown now: "waiting", "keyLost", "startupError" or the phase's name.
    QString pageName() const;

private:
    void refresh();
    QWidget *textPage(const QString &name, const QString &title, const QString &text);

    AppRoot &_root;
    QStackedWidget *_pages;
    QWidget *_waiting;
    QWidget *_keyLost;
    QWidget *_error;
    PlainLabel *_errorLine;
    BusyButton *_retry;
    QWidget *_phasePage;
    PlainLabel *_phaseLabel;
};

} // namespace kelvora
