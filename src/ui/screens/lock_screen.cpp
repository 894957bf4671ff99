/*
 * Builds the PIN page and turns the answers of AppState into its texts. A PIN, a biometric unlock
 * and a sign-out each run as a coroutine that waits for the state. The PIN check and the sign-out
 * then put their result into _check or _message and call refresh(), which rebuilds the visible
 * texts from those two fields and from the state. StateRefresh calls the same refresh() after the
 * state reports a change. The screen may be destroyed while a coroutine waits, so those that touch
 * members afterwards test a QPointer first.
 */
#include "ui/screens/lock_screen.h"

#include "app/app_state.h"
#include "l10n/shared_texts.h"
#include "l10n/standard_labels.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(lockLog, "kelvora.ui.lock")

constexpr int kLogoWidth = 140;

// The Estonian text comes first in each pair and the English one second; both are plain strings,
// so a swapped pair would still compile.
const TextPair kHeading { QStringLiteral("Sisesta äpi PIN"), QStringLiteral("Enter your app PIN") };
const TextPair kPin { QStringLiteral("PIN"), QStringLiteral("PIN") };
const TextPair kOpen { QStringLiteral("Ava"), QStringLiteral("Open") };
const TextPair kBiometrics { QStringLiteral("Kasuta sõrmejälge või nägu"), QStringLiteral("Use fingerprint or face") };
const TextPair kForgot { QStringLiteral("Unustasid PIN-i?"), QStringLiteral("Forgot the PIN?") };
// One remaining try has its own pair because the noun changes in both languages: "katse" against
// "katset", "try" against "tries".
const TextPair kWrongOne { QStringLiteral("Vale PIN. Jäänud 1 katse."), QStringLiteral("Wrong PIN. 1 try left.") };
// Both languages need the %1, since arg() puts the number there.
const TextPair kWrong { QStringLiteral("Vale PIN. Jäänud %1 katset."), QStringLiteral("Wrong PIN. %1 tries left.") };
const TextPair kLocked { QStringLiteral("Liiga palju valesid PIN-e. Proovi uuesti kell %1."),
                         QStringLiteral("Too many wrong PINs. Try again at %1.") };
const TextPair kForgotText {
    QStringLiteral("Välja logida ja uuesti sisse logida saad ainult siis, kui kõik kanded on serverisse saadetud."),
    QStringLiteral("You can sign out and sign in again only when every entry has been sent to the server."),
};
const TextPair kSignOut { QStringLiteral("Logi välja"), QStringLiteral("Sign out") };
const TextPair kNotSent { QStringLiteral("Mõned kanded pole veel serverisse jõudnud. Sünkrooni enne."),
                          QStringLiteral("Some entries have not reached the server yet. Sync first.") };

} // namespace

// A check that is neither wrong nor locked falls through to the message, and with no message
// either the result is an empty string.
QString lockText(const AppLocalizations &l10n, const std::optional<PinCheck> &check,
                 const std::optional<TextPair> &message)
{
    if (check) {
        // With triesLeft 3 the English text is "Wrong PIN. 3 tries left."; with 1 the singular
        // pair is taken and no number is filled in.
        if (const auto *wrong = std::get_if<PinWrong>(&*check))
            return wrong->triesLeft == 1 ? kWrongOne.in(l10n) : kWrong.in(l10n).arg(wrong->triesLeft);
        if (const auto *locked = std::get_if<PinLocked>(&*check))
            return kLocked.in(l10n).arg(clockTime(locked->until));
    }
    return message ? message->in(l10n) : QString();
}

// StateRefresh is created before the widgets exist, yet refresh() cannot run too early: a change
// of the state merely starts a timer, which fires from the event loop after the constructor has
// returned.
LockScreen::LockScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _refresh(new StateRefresh(state, this, [this] { refresh(); }))
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    auto *title = new ScreenTitle(body);
    title->setText(QStringLiteral("Kelvora"));
    title->setAlignment(Qt::AlignHCenter);
    body->addWidget(title);
    body->addWidget(new BrandLogo(kLogoWidth, body));
    _heading = new PlainLabel(body);
    _heading->setFont(themeOf(this).titleMedium.font(_heading->font()));
    _heading->setAlignment(Qt::AlignHCenter);
    body->addWidget(_heading);
    _pin = pinField(body);
    _pinLabel = addField(body, _pin);
    // The task object is dropped at the end of the lambda; a QCoro coroutine runs on without it
    // until it finishes.
    _open = new BusyButton({}, [this] { QCoro::Task<void> opening = open(); }, body);
    body->addWidget(_open);
    _biometrics = new QPushButton(body);
    _biometrics->setIcon(QIcon::fromTheme(QStringLiteral("fingerprint")));
    body->addWidget(_biometrics);
    _error = new ErrorText(QString(), body);
    _error->hide();
    body->addWidget(_error);
    _forgot = textButton(body);
    body->addWidget(_forgot);

    // The PIN field stays enabled during a check, so Return has to test busy() itself, or a second
    // check could start beside the first.
    connect(_pin, &QLineEdit::returnPressed, this, [this] {
        if (!_state.busy())
            QCoro::Task<void> opening = open();
    });
    // No busy test is needed here, because refresh() disables this button while the state is busy.
    connect(_biometrics, &QPushButton::clicked, this, [this] { QCoro::Task<void> opening = openWithBiometrics(); });
    connect(_forgot, &QPushButton::clicked, this, [this] { QCoro::Task<void> asking = forgotPin(); });
    // The labels and buttons were made without text; this first call fills them.
    refresh();
}

QWidget *LockScreen::firstFocus() const
{
    return _pin;
}

void LockScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

// Safe to repeat at any time: it reads the state and the two stored results and changes neither.
void LockScreen::refresh()
{
    _heading->setText(kHeading.in(this));
    _pinLabel->setText(kPin.in(this));
    _open->setLabel(kOpen.in(this));
    _open->setBusy(_state.busy());
    _biometrics->setText(kBiometrics.in(this));
    // Support by the device is not enough; biometrics must also be switched on.
    _biometrics->setVisible(_state.biometricsSupported() && _state.biometricsEnabled());
    _biometrics->setEnabled(!_state.busy());
    // The line is composed anew from _check and _message, which hold no finished text, so a
    // language change translates an error already on show.
    _error->showError(lockText(AppLocalizations::of(this), _check, _message));
    _forgot->setText(kForgot.in(this));
}

// Sends the typed PIN to the state and keeps the answer for lockText(). A check that throws leaves
// the local answer empty, which is told apart from a wrong PIN below.
QCoro::Task<void> LockScreen::open()
{
    // The screen can be gone when the wait ends, so no member may be used after it until this
    // pointer has been tested.
    const QPointer<LockScreen> self(this);
    const QPointer<AppState> state(&_state);
    std::optional<PinCheck> check;
    try {
        QCoro::Task<PinCheck> unlocking = state->unlock(_pin->text().toStdString());
        check = co_await std::move(unlocking);
    } catch (const std::exception &failure) {
        qCWarning(lockLog, "the PIN could not be checked: %s", failure.what());
    } catch (...) {
    }
    if (!self)
        co_return;
    // The field is emptied whatever the answer was, so the next try starts from nothing.
    _pin->clear();
    // An empty answer is stored too. After "Wrong PIN. 2 tries left." a check that throws clears
    // _check, and lockText() then reaches the message set below instead of repeating the old
    // count.
    _check = check;
    if (!check)
        _message = texts::pinNotChecked;
    refresh();
}

// Nothing of the screen is used after the wait, so no QPointer is needed. Neither a false answer
// nor a logged failure changes the error line.
QCoro::Task<void> LockScreen::openWithBiometrics()
{
    try {
        QCoro::Task<bool> unlocking = _state.unlockWithBiometrics();
        co_await std::move(unlocking);
    } catch (const std::exception &failure) {
        qCWarning(lockLog, "biometric unlock failed: %s", failure.what());
    }
}

// Asks first, then signs out. Cancelling leaves the screen as it was; a sign-out that answers
// false sets the message about unsent entries.
QCoro::Task<void> LockScreen::forgotPin()
{
    const QPointer<LockScreen> self(this);
    const QPointer<AppState> state(&_state);
    try {
        // This reference is used just to build the question, before the first wait.
        const AppLocalizations &l10n = AppLocalizations::of(this);
        QCoro::Task<bool> asking = ask(this, { kForgot.in(l10n), kForgotText.in(l10n), texts::cancel.in(l10n),
                                               kSignOut.in(l10n), QStringLiteral("forgotCancel"),
                                               QStringLiteral("forgotSignOut") });
        const bool signOut = co_await std::move(asking);
        // The dialog can stay open for long, so both the screen and the state are tested again
        // before the sign-out starts.
        if (!signOut || !self || !state)
            co_return;
        QCoro::Task<bool> signingOut = state->signOut();
        const bool cleared = co_await std::move(signingOut);
        // Signed out, the phase is sign-in and this screen has gone.
        if (cleared || !self)
            co_return;
        // Stored as a pair and not as finished text, so that refresh() can show it in either
        // language.
        _message = kNotSent;
    } catch (const std::exception &failure) {
        qCWarning(lockLog, "sign-out failed: %s", failure.what());
        // After an exception the earlier error line stays as it is.
        co_return;
    }
    if (self)
        refresh();
}

} // namespace kelvora
