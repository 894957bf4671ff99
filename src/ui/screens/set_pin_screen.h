#pragma once

// Asks for the app PIN once after the first sign-in. The rules live in the state; the screen
// puts its answer into words.

#include "ui/page_stack.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QLineEdit;

namespace kelvora {

class AppLocalizations;
class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class StateRefresh;

// The text of an error code of AppState::setPin; empty for none. A code the screen does not
// know is a failure of the save itself.
QString setPinErrorText(const AppLocalizations &l10n, const std::optional<std::string> &code);

class SetPinScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit SetPinScreen(AppState &state, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QCoro::Task<void> save();

    AppState &_state;
    StateRefresh *_refresh;
    PlainLabel *_title;
    PlainLabel *_text;
    PlainLabel *_pinLabel;
    QLineEdit *_pin;
    PlainLabel *_repeatLabel;
    QLineEdit *_repeat;
    QCheckBox *_biometrics;
    BusyButton *_save;
    ErrorText *_error;
    // The last error code; "failed" when the save itself failed.
    std::optional<std::string> _code;
};

} // namespace kelvora
