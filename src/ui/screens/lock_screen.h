#pragma once

// Asks for the app PIN whenever the application opens or locks; also the lock page over an
// open test. The check and its lock-out live in the state; the screen puts the answer into
// words. "Forgot the PIN?" offers to sign out.

#include "security/pin_check.h"
#include "l10n/app_localizations.h"
#include "ui/page_stack.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QPushButton;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class StateRefresh;

// The lock screen's error line: the last check's text first, else the message.
QString lockText(const AppLocalizations &l10n, const std::optional<PinCheck> &check,
                 const std::optional<TextPair> &message);

class LockScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit LockScreen(AppState &state, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QCoro::Task<void> open();
    QCoro::Task<void> openWithBiometrics();
    QCoro::Task<void> forgotPin();

    AppState &_state;
    StateRefresh *_refresh;
    PlainLabel *_heading;
    PlainLabel *_pinLabel;
    QLineEdit *_pin;
    BusyButton *_open;
    QPushButton *_biometrics;
    ErrorText *_error;
    QPushButton *_forgot;
    std::optional<PinCheck> _check;
    std::optional<TextPair> _message;
};

} // namespace kelvora
