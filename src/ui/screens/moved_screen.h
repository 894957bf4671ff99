#pragma once

// Shown once the record book was moved to a new phone: this phone is released, and it may be
// signed in again.

#include "ui/page_stack.h"

#include <QWidget>

namespace kelvora {

class AppState;
class BusyButton;
class PlainLabel;

class MovedScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit MovedScreen(AppState &state, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AppState &_state;
    PlainLabel *_title;
    PlainLabel *_text;
    BusyButton *_signIn;
};

} // namespace kelvora
