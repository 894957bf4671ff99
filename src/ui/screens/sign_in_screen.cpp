/*
 * Builds the sign-in form and turns the result of an attempt into an error line and, for two
 * outcomes, a link to a web page. submit() starts signIn(), which waits for the application state,
 * stores the answer in _outcome and _failed and then calls refresh(). refresh() derives texts,
 * visibility and enabled state from those two members and the application state, so handlers
 * change state and leave the display to it. The demo switch takes the same route: it asks the
 * state and shows what the state then holds.
 */
#include "ui/screens/sign_in_screen.h"

#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "ui/screens/screen_parts.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(signInLog, "kelvora.ui.signin")

constexpr int kLogoWidth = 140;

// In these pairs the Estonian text comes first and the English second. Where a text has %1, both
// languages need it, because the host name is put in after the language is chosen.
const TextPair kTitle { QStringLiteral("Logi sisse"), QStringLiteral("Sign in") };
const TextPair kIntro {
    QStringLiteral("Logi üks kord sisse oma %1 kontoga. Pärast seda töötab äpp ka ilma internetita."),
    QStringLiteral("Sign in once with your %1 account. After that the app works without internet."),
};
const TextPair kEmail { QStringLiteral("E-post"), QStringLiteral("Email") };
const TextPair kPassword { QStringLiteral("Parool"), QStringLiteral("Password") };
const TextPair kCode { QStringLiteral("Kood autentimisäpist või varukood"),
                       QStringLiteral("Code from your authenticator app or a backup code") };
const TextPair kSignIn { QStringLiteral("Logi sisse"), QStringLiteral("Sign in") };
const TextPair kDemo { QStringLiteral("Demoserver (ainult proovimiseks)"),
                       QStringLiteral("Demo server (for testing only)") };
const TextPair kWebPage { QStringLiteral("Ava veebileht"), QStringLiteral("Open the web page") };
const TextPair kManual { QStringLiteral("Kasutusjuhend"), QStringLiteral("User manual") };

const TextPair kAnotherDevice {
    QStringLiteral("Sinu praktikapäevik on kasutusel teises seadmes. Sünkrooni see, vabasta see veebis (Konto → "
                   "Ühenduseta äpp) ja logi siin uuesti sisse."),
    QStringLiteral("Your record book is active on another device. Sync it, then release it on the web (Account → "
                   "Offline app), and sign in here again."),
};
const TextPair kOtherAccount {
    QStringLiteral("Selles telefonis on teise konto saatmata kandeid. Logi sisse selle kontoga."),
    QStringLiteral("This phone holds entries of another account that have not been sent yet. Sign in with that "
                   "account."),
};
const TextPair kTerms { QStringLiteral("Nõustu esmalt %1 kasutustingimustega, siis logi siin sisse."),
                        QStringLiteral("Accept the terms of use on %1 first, then sign in here.") };
const TextPair kApiOff { QStringLiteral("Server ei võta äppi veel vastu."),
                         QStringLiteral("The server does not accept the app yet.") };
const TextPair kNetwork { QStringLiteral("Serveriga ei saa ühendust. Proovi uuesti, kui internet on olemas."),
                          QStringLiteral("No connection to the server. Try again when you are online.") };
const TextPair kLocked { QStringLiteral("Liiga palju katseid. Proovi hiljem uuesti."),
                         QStringLiteral("Too many attempts. Try again later.") };

} // namespace

QString signInText(const AppLocalizations &l10n, std::optional<SignInOutcome> outcome,
                   const std::optional<std::string> &message, const QString &host)
{
    if (!outcome)
        return {};
    switch (*outcome) {
    case SignInOutcome::ok:
    case SignInOutcome::needsCode:
        return {};
    case SignInOutcome::anotherDevice:
        return kAnotherDevice.in(l10n);
    case SignInOutcome::otherAccount:
        return kOtherAccount.in(l10n);
    case SignInOutcome::terms:
        return kTerms.in(l10n).arg(host);
    case SignInOutcome::apiOff:
        return kApiOff.in(l10n);
    case SignInOutcome::network:
        return kNetwork.in(l10n);
    case SignInOutcome::locked:
        return kLocked.in(l10n);
    // The text comes from the message passed in. Without one the result is empty and the error
    // line has nothing to say.
    case SignInOutcome::wrong:
    case SignInOutcome::failed:
        return message ? QString::fromStdString(*message) : QString();
    }
    // The switch has no default, so a compiler can warn when a new outcome is not handled. A value
    // that matches no case ends here with no text.
    return {};
}

QString signInLink(std::optional<SignInOutcome> outcome, const std::string &baseUrl)
{
    QString base = QString::fromStdString(baseUrl);
    // Trailing slashes go first so that the joined address has exactly one: a base ending in "//"
    // loses both, then gets "/account/offline" or a single "/".
    while (base.endsWith(u'/'))
        base.chop(1);
    // An empty optional equals no enumerator, so before the first attempt both comparisons fail
    // and the link is empty.
    if (outcome == SignInOutcome::anotherDevice)
        return base + QStringLiteral("/account/offline");
    if (outcome == SignInOutcome::terms)
        return base + u'/';
    return {};
}

// The widgets are created without texts and the closing refresh() fills them, so it has to stay
// after the last one. refresh() uses the widgets unconditionally, except _demo, so the callback
// given to StateRefresh must not run before they exist.
SignInScreen::SignInScreen(AppState &state, bool again, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _again(again)
    , _refresh(new StateRefresh(state, this, [this] { refresh(); }))
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    _title = new ScreenTitle(body);
    body->addWidget(_title);
    if (!again)
        body->addWidget(new BrandLogo(kLogoWidth, body));
    _intro = new PlainLabel(body);
    body->addWidget(_intro);
    _email = new QLineEdit(body);
    _email->setObjectName(QStringLiteral("email"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _emailLabel = addField(body, _email);
    _password = new QLineEdit(body);
    _password->setObjectName(QStringLiteral("password"));
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _passwordLabel = addField(body, _password);
    _code = new QLineEdit(body);
    _code->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _codeLabel = addField(body, _code);
    _signIn = new BusyButton({}, [this] { submit(); }, body);
    _signIn->button()->setObjectName(QStringLiteral("signIn"));
    body->addWidget(_signIn);
    _error = new ErrorText(QString(), body);
    _error->hide();
    body->addWidget(_error);
    // In the again mode _demo stays null, which is why refresh() tests it.
    if (!again) {
        _demo = new QCheckBox(body);
        _demo->setObjectName(QStringLiteral("demoServer"));
        _demo->setContentsMargins(0, 12, 0, 0);
        body->addWidget(_demo);
        // A click only asks; the box shows what the state holds.
        connect(_demo, &QCheckBox::clicked, this, [this](bool on) {
            // The box has already flipped when clicked arrives, so it is set back first. With the
            // demo server off, a click gives on = true, the box returns to unchecked, and a later
            // refresh() checks it if the switch took effect. setChecked() does not emit clicked,
            // so this cannot loop.
            _demo->setChecked(_state.demo());
            QCoro::Task<void> switching = setDemo(on);
        });
    }
    _webPage = textButton(body);
    body->addWidget(_webPage);
    _manual = textButton(body);
    _manual->setObjectName(QStringLiteral("userManualSignIn"));
    _manual->setFont(themeOf(this).bodySmall.font(_manual->font()));
    body->addWidget(_manual);

    for (QLineEdit *field : { _email, _password, _code })
        connect(field, &QLineEdit::returnPressed, this, &SignInScreen::submit);
    // The address is worked out at the click, so it follows the latest outcome.
    connect(_webPage, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> opening
            = openLink(this, _state.services().links, signInLink(_outcome, _state.services().baseUrl));
    });
    connect(_manual, &QPushButton::clicked, this, [this] {
        const QString address = manualUrl(QString::fromStdString(_state.services().baseUrl),
                                          AppLocalizations::of(this).localeName());
        QCoro::Task<void> opening = openLink(this, _state.services().links, address);
    });
    if (again)
        _email->setText(QString::fromStdString(state.cadetEmail().value_or(std::string())));
    // A disabled field still returns its text, so signIn() sends the stored address in the again
    // mode.
    _email->setEnabled(!again);
    refresh();
}

QWidget *SignInScreen::firstFocus() const
{
    // The e-mail field is disabled in the again mode and could not take the focus.
    return _again ? static_cast<QWidget *>(_password) : _email;
}

void SignInScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

// Can run at any time and any number of times: it leaves the contents of the three input fields
// alone, so typed text survives.
void SignInScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString host = _state.services().urls.signInHost();
    _title->setText(kTitle.in(l10n));
    _intro->setText(kIntro.in(l10n).arg(host));
    _emailLabel->setText(kEmail.in(l10n));
    _passwordLabel->setText(kPassword.in(l10n));
    _codeLabel->setText(kCode.in(l10n));
    // The code field appears when the state asks for a code. The needsCode outcome has no error
    // text, so the field itself is the prompt, and the next submit sends all three fields
    // together.
    _codeLabel->setVisible(_state.needsCode());
    _code->setVisible(_state.needsCode());
    _signIn->setLabel(kSignIn.in(l10n));
    _signIn->setBusy(_state.busy());
    // A thrown failure takes precedence over the outcome. Before the first attempt _failed is
    // false and _outcome empty, so the line is empty.
    _error->showError(_failed ? texts::notSaved.in(l10n) : signInText(l10n, _outcome, _state.message(), host));
    if (_demo) {
        _demo->setText(kDemo.in(l10n));
        // The box is visible while the state is fresh or on the demo server, but can be changed
        // only while fresh and not busy. With demo on and fresh off it is shown checked and
        // locked.
        _demo->setVisible(_state.fresh() || _state.demo());
        _demo->setChecked(_state.demo());
        _demo->setEnabled(_state.fresh() && !_state.busy());
    }
    _webPage->setText(kWebPage.in(l10n));
    _webPage->setVisible(!signInLink(_outcome, _state.services().baseUrl).isEmpty());
    _manual->setText(kManual.in(l10n));
}

void SignInScreen::submit()
{
    // The Enter key in the fields reaches this directly, whatever the button shows, so a second
    // attempt is stopped here.
    if (_state.busy())
        return;
    // A QCoro task starts at once and runs on after this local object is gone, so nothing waits
    // for it here.
    QCoro::Task<void> signing = signIn();
}

QCoro::Task<void> SignInScreen::signIn()
{
    const QPointer<SignInScreen> self(this);
    const QPointer<AppState> state(&_state);
    // Stays empty when the attempt throws, which is how _failed is told apart from an answer such
    // as wrong.
    std::optional<SignInOutcome> outcome;
    try {
        QCoro::Task<SignInOutcome> signing = state->signIn(_email->text().toStdString(),
                                                           _password->text().toStdString(), _code->text().toStdString());
        outcome = co_await std::move(signing);
    } catch (const std::exception &failure) {
        qCWarning(signInLog, "sign-in failed: %s", failure.what());
    } catch (...) {
    }
    // The page can be destroyed during the wait. This check has to come before any member is
    // touched.
    if (!self)
        co_return;
    _outcome = outcome;
    _failed = !outcome;
    // In the again mode success closes the page with the result true, and the coroutine returns
    // without using the page further. In the first mode ok only refreshes the form; leaving it is
    // not decided here.
    if (outcome == SignInOutcome::ok && _again) {
        if (PageStack *stack = PageStack::of(this))
            stack->finish(static_cast<QWidget *>(this), true);
        co_return;
    }
    refresh();
}

// Uses no member of the page after the wait, so it needs no guard like the one in signIn(). The
// returned bool is dropped, since the box follows the state, and a standard exception is only
// logged.
QCoro::Task<void> SignInScreen::setDemo(bool on)
{
    const QPointer<AppState> state(&_state);
    try {
        QCoro::Task<bool> switching = state->setDemo(on);
        co_await std::move(switching);
    } catch (const std::exception &failure) {
        qCWarning(signInLog, "the server was not switched: %s", failure.what());
    }
}

} // namespace kelvora
