#pragma once

// The first screen of a new installation: both headings in their own language, and a button
// for each language. Choosing one stores it and moves the phase to sign-in.

#include "ui/page_stack.h"

#include <QWidget>

class QPushButton;

namespace kelvora {

class AppState;
class ErrorText;

class LanguageScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit LanguageScreen(AppState &state, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

private:
    void choose(const char *code);

    AppState &_state;
    QPushButton *_english;
    QPushButton *_estonian;
    ErrorText *_error;
};

} // namespace kelvora
