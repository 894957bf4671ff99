#pragma once

// The settings page the home screen opens: the language, videos over mobile data, the change
// of the app PIN, moving the record book to a new phone, signing out, and the manual. The
// actions belong to the application state and the PIN guard; the page asks where it must and
// shows what they answered. Nothing of it outlives the page.

#include "app/account_outcomes.h"
#include "ui/page_stack.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class Spinner;

class SettingsScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    explicit SettingsScreen(AppState &state, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

    void refresh();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    void chooseLanguage(const char *code);
    QCoro::Task<void> _changePin();
    QCoro::Task<void> _setVideosOnMobile(bool on);
    QCoro::Task<void> _move();
    QCoro::Task<void> _signOut();
    // The text of a move's outcome; none where the outcome shows otherwise or nothing happened.
    std::optional<QString> _moveText(MoveOutcome outcome) const;

    AppState &_state;
    bool _refreshScheduled = false;

    std::optional<QString> _pinError;
    bool _pinChanged = false;
    bool _checkingPin = false;
    std::optional<MoveOutcome> _lastMove;
    bool _signingOut = false;
    bool _signOutFailed = false;
    bool _signOutNotSaved = false;

    PlainLabel *_title;
    PlainLabel *_languageTitle;
    QRadioButton *_english;
    QRadioButton *_estonian;
    QCheckBox *_biometrics;
    QCheckBox *_videos;
    PlainLabel *_videosLine;
    PlainLabel *_pinTitle;
    PlainLabel *_oldPinLabel;
    QLineEdit *_oldPin;
    PlainLabel *_newPinLabel;
    QLineEdit *_newPin;
    PlainLabel *_repeatLabel;
    QLineEdit *_repeat;
    ErrorText *_pinErrorText;
    PlainLabel *_pinChangedText;
    BusyButton *_savePin;
    QPushButton *_moveStart;
    Spinner *_moveSpinner;
    PlainLabel *_moveProgress;
    ErrorText *_moveError;
    QPushButton *_signOutButton;
    Spinner *_signOutSpinner;
    ErrorText *_signOutError;
    PlainLabel *_aboutTitle;
    PlainLabel *_version;
    QPushButton *_manual;
};

} // namespace kelvora
