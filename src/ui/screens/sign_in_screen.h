#pragma once

// The form with which the cadet signs in with the web service's account: the first page in
// phase sign-in, and a page over the home screen in the again mode, whose e-mail is fixed and
// which closes on success. Before any account is stored it also switches to the demo server.

#include "app/account_outcomes.h"
#include "ui/page_stack.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kelvora {

class AppLocalizations;
class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class StateRefresh;

// What the error line says after a sign-in: the outcome's text, the server's detail for
// `wrong` and `failed`, and nothing for none, `ok` and `needsCode`. `host` is the web
// service's host name.
QString signInText(const AppLocalizations &l10n, std::optional<SignInOutcome> outcome,
                   const std::optional<std::string> &message, const QString &host);

// The web page an outcome points to, or empty: the device page for `anotherDevice`, the home
// page for `terms`.
QString signInLink(std::optional<SignInOutcome> outcome, const std::string &baseUrl);

class SignInScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    SignInScreen(AppState &state, bool again, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void submit();
    QCoro::Task<void> signIn();
    QCoro::Task<void> setDemo(bool on);

    AppState &_state;
    const bool _again;
    StateRefresh *_refresh;
    PlainLabel *_title;
    PlainLabel *_intro;
    PlainLabel *_emailLabel;
    QLineEdit *_email;
    PlainLabel *_passwordLabel;
    QLineEdit *_password;
    PlainLabel *_codeLabel;
    QLineEdit *_code;
    BusyButton *_signIn;
    ErrorText *_error;
    QCheckBox *_demo = nullptr;
    QPushButton *_webPage;
    QPushButton *_manual;
    std::optional<SignInOutcome> _outcome;
    // The sign-in itself failed (not an answer of the server).
    bool _failed = false;
};

} // namespace kelvora
