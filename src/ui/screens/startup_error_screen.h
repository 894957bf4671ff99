#pragma once

// The only view when the application could not be built: the error's type and a retry, which
// is busy while it runs, so that two presses run one retry.

#include "ui/page_stack.h"

#include <QWidget>

namespace kelvora {

class AppRoot;
class BusyButton;
class PlainLabel;

class StartupErrorScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit StartupErrorScreen(AppRoot &root, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AppRoot &_root;
    PlainLabel *_text;
    PlainLabel *_errorLine;
    BusyButton *_retry;
};

} // namespace kelvora
