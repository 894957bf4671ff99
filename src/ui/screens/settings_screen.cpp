/*
 * Builds the settings page once and afterwards updates it in place through refresh(). The switches
 * and buttons start coroutines on AppState or the PIN guard; their results land in a few fields
 * such as _pinError, _lastMove and _signOutFailed, which refresh() turns into texts and
 * visibility. Changes of the state, the language and the font go through scheduleRefresh(), which
 * merges bursts into one run. Showing a stored value must not store it again, so refresh()
 * silences the switches while it sets them. Coroutines that touch the page after a wait test a
 * QPointer first.
 */
#include "ui/screens/settings_screen.h"

#include "security/app_pin.h"
#include "security/pin_guard.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "ui/screens/home_tile.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <type_traits>
#include <variant>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Seaded"), QStringLiteral("Settings") };
const TextPair kLanguage { QStringLiteral("Keel"), QStringLiteral("Language") };
const TextPair kBiometrics { QStringLiteral("Ava ka sõrmejälje või näoga"),
                             QStringLiteral("Also open with fingerprint or face") };
const TextPair kVideos { QStringLiteral("Saada videoid ka mobiilse andmesidega"),
                         QStringLiteral("Send videos also over mobile data") };
const TextPair kVideosLine { QStringLiteral("Väljas: videod ootavad Wi-Fi-t. Fotod saadetakse iga ühendusega."),
                             QStringLiteral("Off: videos wait for Wi-Fi. Photos are sent on any connection.") };
const TextPair kPinTitle { QStringLiteral("Muuda äpi PIN-i"), QStringLiteral("Change the app PIN") };
const TextPair kOldPin { QStringLiteral("Vana PIN"), QStringLiteral("Old PIN") };
const TextPair kNewPin { QStringLiteral("Uus PIN"), QStringLiteral("New PIN") };
const TextPair kRepeat { QStringLiteral("PIN uuesti"), QStringLiteral("PIN again") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kPinFormat { QStringLiteral("PIN peab olema 4 kuni 12 numbrit."),
                            QStringLiteral("The PIN must be 4 to 12 digits.") };
const TextPair kPinsDiffer { QStringLiteral("Need kaks PIN-i on erinevad."), QStringLiteral("The two PINs are different.") };
// The singular needs its own pair, as the noun differs in both languages.
const TextPair kWrongPinOne { QStringLiteral("Vale PIN. Jäänud 1 katse."), QStringLiteral("Wrong PIN. 1 try left.") };
const TextPair kWrongPin { QStringLiteral("Vale PIN. Jäänud %1 katset."), QStringLiteral("Wrong PIN. %1 tries left.") };
const TextPair kPinLocked { QStringLiteral("Liiga palju valesid PIN-e. Proovi uuesti kell %1."),
                            QStringLiteral("Too many wrong PINs. Try again at %1.") };
const TextPair kPinChanged { QStringLiteral("PIN on muudetud."), QStringLiteral("The PIN was changed.") };
const TextPair kMoveStart { QStringLiteral("Koli uude telefoni"), QStringLiteral("Move to a new phone") };
const TextPair kMoving { QStringLiteral("Kanded saadetakse…"), QStringLiteral("Sending entries…") };
const TextPair kMoveTitle { QStringLiteral("Uude telefoni kolimine"), QStringLiteral("Move to a new phone") };
const TextPair kMoveQuestion {
    QStringLiteral("See telefon saadab kõik oma kanded ja vabastatakse. Selle andmed kustutatakse. Seejärel logi sisse "
                   "uues telefonis."),
    QStringLiteral("This phone sends all its entries and is then released. Its data is deleted. Then sign in on your "
                   "new phone.")
};
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kContinue { QStringLiteral("Jätka"), QStringLiteral("Continue") };
const TextPair kMoveNotSent {
    QStringLiteral("Mõnda kannet ei õnnestunud saata. Ühenda telefon internetiga ja proovi uuesti."),
    QStringLiteral("Some entries could not be sent. Connect to the internet and try again.")
};
const TextPair kMoveFilesNotSent {
    QStringLiteral("Mõned fotod või videod on veel saatmata. Sünkrooni esmalt Wi-Fi kaudu või luba videod mobiilse "
                   "andmesidega (üleval)."),
    QStringLiteral("Some photos or videos are not sent yet. Sync on Wi-Fi first, or allow videos over mobile data "
                   "above.")
};
const TextPair kMoveRefused { QStringLiteral("Server ei võtnud mõnda kannet vastu. Pöördu oma kooli poole."),
                              QStringLiteral("Some entries were refused by the server. Ask your school.") };
const TextPair kMoveNetwork { QStringLiteral("Ühendus puudub. Proovi uuesti."), QStringLiteral("No connection. Try again.") };
const TextPair kMoveFailed { QStringLiteral("Sünkroonimine ei lõppenud. Proovi uuesti."),
                             QStringLiteral("Sync did not finish. Try again.") };
const TextPair kSignOut { QStringLiteral("Logi välja"), QStringLiteral("Sign out") };
const TextPair kSignOutEntries { QStringLiteral("Mõned kanded pole veel serverisse jõudnud. Sünkrooni enne."),
                                 QStringLiteral("Some entries have not reached the server yet. Sync first.") };
const TextPair kSignOutFiles { QStringLiteral("Mõned fotod või videod on veel saatmata: sünkrooni esmalt Wi-Fi kaudu."),
                               QStringLiteral("Some photos or videos are not sent yet: sync on Wi-Fi first.") };
const TextPair kAbout { QStringLiteral("Teave"), QStringLiteral("About") };
const TextPair kManual { QStringLiteral("Kasutusjuhend"), QStringLiteral("User manual") };

constexpr int kSectionGap = 24;
constexpr int kLineGap = 8;

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Sets no maximum length, so a PIN that is too long reaches validatePin() whole and is not
// silently cut. The field has no parent until the form body takes it.
QLineEdit *pinField(const QString &key)
{
    auto *field = new QLineEdit;
    field->setObjectName(key);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

// Gives the text for a refused PIN: with triesLeft 2 it is "Wrong PIN. 2 tries left." A correct
// PIN has no text and gives an empty string.
QString pinAnswerText(const PinCheck &answer, const AppLocalizations &l10n)
{
    if (const auto *wrong = std::get_if<PinWrong>(&answer))
        return wrong->triesLeft == 1 ? kWrongPinOne.in(l10n) : kWrongPin.in(l10n).arg(wrong->triesLeft);
    if (const auto *locked = std::get_if<PinLocked>(&answer))
        return kPinLocked.in(l10n).arg(clockTime(locked->until));
    return {};
}

// The task is taken by value, so this coroutine owns it and the caller may drop the returned task
// at once. Exceptions end here; without this they would stay in a task that nobody reads.
template<typename T> QCoro::Task<void> ignoringFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A setting that did not store shows its old value at the next refresh.
    }
}

} // namespace

// Creates the widgets from top to bottom in page order, mostly without text; the final refresh()
// fills them. Handlers are connected while the switches still hold their default values, and the
// blockers in refresh() keep the first real values from firing them.
SettingsScreen::SettingsScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    _title = new PlainLabel;
    _title->setContentsMargins(24, 16, 16, 0);
    page->addWidget(_title);
    auto *body = new FormBody;
    page->addWidget(body, 1);
    QVBoxLayout *column = body->column();

    _languageTitle = new PlainLabel;
    body->addWidget(_languageTitle);
    // An index of count() - 1 inserts ahead of the column's last item, which therefore stays last.
    // With 5 items the gap goes in at index 4 and the former last item moves to 5. The other gaps
    // below work the same way.
    column->insertSpacing(column->count() - 1, kLineGap);
    _english = new QRadioButton(QStringLiteral("English"));
    _estonian = new QRadioButton(QStringLiteral("Eesti"));
    // The group keeps exactly one of the two languages checked once one has been chosen.
    auto *languages = new QButtonGroup(this);
    languages->addButton(_english);
    languages->addButton(_estonian);
    body->addWidget(_english);
    body->addWidget(_estonian);
    // Switching the language toggles both radio buttons, one off and one on; the test lets just
    // the newly checked one act.
    connect(_english, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            chooseLanguage("en");
    });
    connect(_estonian, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            chooseLanguage("et");
    });

    column->insertSpacing(column->count() - 1, kSectionGap);
    _biometrics = new QCheckBox;
    body->addWidget(_biometrics);
    // The returned task is dropped, and the coroutine runs on until the setting is stored or has
    // failed.
    connect(_biometrics, &QCheckBox::toggled, this,
            [this](bool on) { ignoringFailure(_state.setBiometrics(on)); });
    _videos = new QCheckBox;
    _videos->setObjectName(QStringLiteral("videosOnMobile"));
    body->addWidget(_videos);
    _videosLine = new PlainLabel;
    body->addWidget(_videosLine);
    connect(_videos, &QCheckBox::toggled, this, [this](bool on) { _setVideosOnMobile(on); });

    column->insertSpacing(column->count() - 1, kSectionGap);
    body->addWidget(divider());
    column->insertSpacing(column->count() - 1, kSectionGap);
    _pinTitle = new PlainLabel;
    body->addWidget(_pinTitle);
    // The struct holds references to the pointer members, so the loop below assigns _oldPinLabel,
    // _oldPin and the others through it. The rows appear in the order of this table.
    const struct
    {
        PlainLabel *&label;
        QLineEdit *&field;
        QString key;
    } fields[] = {
        { _oldPinLabel, _oldPin, QStringLiteral("oldPin") },
        { _newPinLabel, _newPin, QStringLiteral("newPin") },
        { _repeatLabel, _repeat, QStringLiteral("pinAgain") },
    };
    for (const auto &field : fields) {
        field.label = new PlainLabel;
        field.field = pinField(field.key);
        // The buddy ties the label to its field, which gives assistive technologies a name for it.
        field.label->setBuddy(field.field);
        column->insertSpacing(column->count() - 1, kLineGap);
        body->addWidget(field.label);
        body->addWidget(field.field);
        // Return in any of the three fields starts the change; _changePin() itself turns away a
        // second start.
        connect(field.field, &QLineEdit::returnPressed, this, [this] { _changePin(); });
    }
    _pinErrorText = new ErrorText(QString());
    _pinErrorText->setObjectName(QStringLiteral("pinError"));
    body->addWidget(_pinErrorText);
    _pinChangedText = new PlainLabel;
    _pinChangedText->setObjectName(QStringLiteral("pinChanged"));
    _pinChangedText->hide();
    body->addWidget(_pinChangedText);
    _savePin = new BusyButton(QString(), [this] { _changePin(); });
    _savePin->setObjectName(QStringLiteral("pinSave"));
    body->addWidget(_savePin);

    column->insertSpacing(column->count() - 1, kSectionGap);
    body->addWidget(divider());
    column->insertSpacing(column->count() - 1, kSectionGap);
    _moveStart = new QPushButton;
    _moveStart->setObjectName(QStringLiteral("moveStart"));
    body->addWidget(_moveStart);
    connect(_moveStart, &QPushButton::clicked, this, [this] { _move(); });
    {
        // No member points to this row. refresh() finds it as the parent of _moveProgress, so that
        // label has to stay a direct child of it.
        auto *progress = new QWidget;
        auto *row = new QHBoxLayout(progress);
        row->setContentsMargins(0, kLineGap, 0, 0);
        _moveSpinner = new Spinner;
        _moveProgress = new PlainLabel;
        row->addWidget(_moveSpinner, 0, Qt::AlignVCenter);
        row->addWidget(_moveProgress, 1);
        body->addWidget(progress);
        // Hidden until refresh() finds a move under way.
        progress->setVisible(false);
        _moveProgress->setObjectName(QStringLiteral("moveProgress"));
    }
    _moveError = new ErrorText(QString());
    _moveError->setObjectName(QStringLiteral("moveError"));
    body->addWidget(_moveError);
    column->insertSpacing(column->count() - 1, kSectionGap);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(kLineGap);
        _signOutButton = new QPushButton;
        _signOutButton->setObjectName(QStringLiteral("signOut"));
        _signOutSpinner = new Spinner;
        _signOutSpinner->hide();
        row->addWidget(_signOutButton, 1);
        row->addWidget(_signOutSpinner, 0, Qt::AlignVCenter);
        // This row is a bare layout and not a widget, so it goes into the column directly, again
        // ahead of the last item.
        column->insertLayout(column->count() - 1, row);
        connect(_signOutButton, &QPushButton::clicked, this, [this] { _signOut(); });
    }
    _signOutError = new ErrorText(QString());
    _signOutError->setObjectName(QStringLiteral("signOutError"));
    body->addWidget(_signOutError);

    column->insertSpacing(column->count() - 1, kSectionGap);
    body->addWidget(divider());
    column->insertSpacing(column->count() - 1, kSectionGap);
    _aboutTitle = new PlainLabel;
    body->addWidget(_aboutTitle);
    column->insertSpacing(column->count() - 1, kLineGap);
    // Set once, since the line has no translated part.
    _version = new PlainLabel(QStringLiteral("Kelvora %1 (dev)").arg(QString::fromUtf8(appVersion)));
    body->addWidget(_version);
    column->insertSpacing(column->count() - 1, kLineGap);
    _manual = new QPushButton;
    _manual->setObjectName(QStringLiteral("userManual"));
    _manual->setFlat(true);
    // Inserted by hand to pass the left alignment, which keeps the button at its own width and not
    // that of the column.
    body->column()->insertWidget(body->column()->count() - 1, _manual, 0, Qt::AlignLeft);
    connect(_manual, &QPushButton::clicked, this, [this] {
        // Services and language are read at the click, so the link follows a language chosen after
        // the page was built.
        const Services &services = _state.services();
        openLink(this, services.links,
                 manualUrl(QString::fromStdString(services.baseUrl), QString::fromStdString(_state.locale())));
    });

    // Many changes can arrive together, so they lead to a scheduled refresh and not to a direct
    // one.
    connect(&_state, &AppState::changed, this, &SettingsScreen::scheduleRefresh);
    refresh();
}

// The focus starts on the language in use; a locale other than "et" counts as English, as it does
// in refresh().
QWidget *SettingsScreen::firstFocus() const
{
    return _state.locale() == "et" ? _estonian : _english;
}

// Merges requests: the first sets the flag and queues a run, and further ones return until it has
// begun. Three changes in a row thus cost one refresh.
void SettingsScreen::scheduleRefresh()
{
    if (_refreshScheduled)
        return;
    _refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run, so that a change made during refresh() queues another one and is
        // not lost.
        _refreshScheduled = false;
        refresh();
    });
}

// Sets texts, fonts, switches and errors from the state and the stored results. It can run at any
// moment, also in the middle of a move, a sign-out or a PIN check.
void SettingsScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const Theme &theme = themeOf(this);
    _title->setText(kTitle.in(l10n));
    _title->setFont(theme.titleLarge.font(font()));
    for (PlainLabel *heading : { _languageTitle, _pinTitle, _aboutTitle })
        heading->setFont(theme.titleMedium.font(font()));
    _languageTitle->setText(kLanguage.in(l10n));
    {
        // Both buttons are silenced, because checking one unchecks the other. Without this the
        // toggled handler would take a mere display of the language for a choice by the user.
        const QSignalBlocker englishQuiet(_english);
        const QSignalBlocker estonianQuiet(_estonian);
        (_state.locale() == "et" ? _estonian : _english)->setChecked(true);
    }
    _biometrics->setVisible(_state.biometricsSupported());
    _biometrics->setText(kBiometrics.in(l10n));
    {
        // Without the blocker, showing the stored value would send it back to be stored.
        const QSignalBlocker quiet(_biometrics);
        _biometrics->setChecked(_state.biometricsEnabled());
    }
    _videos->setText(kVideos.in(l10n));
    {
        // Silenced for the same reason as the biometrics box.
        const QSignalBlocker quiet(_videos);
        _videos->setChecked(_state.videosOnMobile());
    }
    _videosLine->setText(kVideosLine.in(l10n));

    _pinTitle->setText(kPinTitle.in(l10n));
    _oldPinLabel->setText(kOldPin.in(l10n));
    _newPinLabel->setText(kNewPin.in(l10n));
    _repeatLabel->setText(kRepeat.in(l10n));
    const QString error = _pinError.value_or(QString());
    // showError() is called when the text differs or the visibility is wrong; the label should be
    // hidden exactly when the text is empty. An unchanged error is therefore not shown anew at
    // each refresh: with the same text and a visible label both tests are false.
    if (_pinErrorText->text() != error || _pinErrorText->isHidden() != error.isEmpty())
        _pinErrorText->showError(error);
    _pinChangedText->setText(kPinChanged.in(l10n));
    _pinChangedText->setVisible(_pinChanged);
    _savePin->setLabel(kSave.in(l10n));
    _savePin->setBusy(_checkingPin);

    // Read from the state and not kept in the page, so a page opened during a move shows it too.
    const bool moving = _state.moving();
    _moveStart->setText(kMoveStart.in(l10n));
    _moveStart->setEnabled(!moving);
    _moveProgress->setText(kMoving.in(l10n));
    _moveSpinner->setAccessibleName(kMoving.in(l10n));
    // A sign-out has its own spinner, so the "Sending entries…" row stays hidden during one even
    // if moving() is true.
    _moveProgress->parentWidget()->setVisible(moving && !_signingOut);
    // The outcome is stored, not its text, so the message follows a language change. An outcome
    // without a text gives an empty string, which hides the error.
    const QString moveText = _lastMove ? _moveText(*_lastMove).value_or(QString()) : QString();
    if (_moveError->text() != moveText || _moveError->isHidden() != moveText.isEmpty())
        _moveError->showError(moveText);
    _signOutButton->setText(kSignOut.in(l10n));
    // A move and a sign-out exclude each other here; _signOut() tests the same two conditions
    // again.
    _signOutButton->setEnabled(!moving && !_signingOut);
    _signOutSpinner->setAccessibleName(kSignOut.in(l10n));
    _signOutSpinner->setVisible(_signingOut);
    QString signOutText;
    // An exception takes precedence over a plain refusal. For a refusal the counts of evidence
    // decide: 2 waiting and 1 not saved make 3, so the text names photos or videos; a sum of 0
    // leaves entries as the reason.
    if (_signOutNotSaved)
        signOutText = texts::notSaved.in(l10n);
    else if (_signOutFailed)
        signOutText = (_state.evidenceWaiting() + _state.evidenceNotSaved() == 0 ? kSignOutEntries : kSignOutFiles).in(l10n);
    if (_signOutError->text() != signOutText || _signOutError->isHidden() != signOutText.isEmpty())
        _signOutError->showError(signOutText);

    _aboutTitle->setText(kAbout.in(l10n));
    _manual->setText(kManual.in(l10n));
    // The icon is drawn for the current primary colour and pixel ratio, so it is made again at
    // each refresh.
    _manual->setIcon(QIcon(homeIcon(QStringLiteral("icons/book.svg"), theme.colours.primary, devicePixelRatioF())));
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made before it was placed in the window, the page read the texts of no language yet.
    refresh();
}

// A font change matters as well, because refresh() derives the heading fonts from the font of the
// page.
void SettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        scheduleRefresh();
}

void SettingsScreen::chooseLanguage(const char *code)
{
    // Choosing the language already in use stores nothing. The comparison is by content, as
    // locale() is compared with a C string.
    if (_state.locale() == code)
        return;
    ignoringFailure(_state.setLanguage(code));
}

// Failures are swallowed by the wrapper, so the caller may drop this task. Nothing of the page is
// used after the wait.
QCoro::Task<void> SettingsScreen::_setVideosOnMobile(bool on)
{
    QCoro::Task<void> storing = _state.setVideosOnMobile(on);
    QCoro::Task<void> guarded = ignoringFailure(std::move(storing));
    co_await std::move(guarded);
}

// Checks the new PIN and its repetition first, then asks the guard about the old PIN, and stores
// the new one after a PinOk. Each path ends in refresh(), unless the page has gone or a check was
// already running.
QCoro::Task<void> SettingsScreen::_changePin()
{
    // Two checks at once would count two wrong PINs as one.
    if (_checkingPin)
        co_return;
    const QPointer<SettingsScreen> self(this);
    // All three texts are copied before the wait, so typing during the check does not alter what
    // is stored.
    const std::string oldPin = _oldPin->text().toStdString();
    const std::string newPin = _newPin->text().toStdString();
    const std::string repeat = _repeat->text().toStdString();
    // A borrowed pointer: the services own the guard, and it has to stay alive through both waits
    // below.
    PinGuard *guard = _state.services().pinGuard.get();
    // The result of the last attempt goes first, so an old error or "The PIN was changed." does
    // not stand beside a new one.
    _pinError.reset();
    _pinChanged = false;
    // validatePin() answers with an error, so a filled result means a bad PIN. Testing the new PIN
    // before the old one means that a slip in it uses up none of the counted tries.
    if (validatePin(newPin)) {
        const AppLocalizations &l10n = AppLocalizations::of(this);
        _pinError = kPinFormat.in(l10n);
        refresh();
        co_return;
    }
    // Also settled before the guard is asked, for the same reason.
    if (repeat != newPin) {
        const AppLocalizations &l10n = AppLocalizations::of(this);
        _pinError = kPinsDiffer.in(l10n);
        refresh();
        co_return;
    }
    // Set before the first wait, as it is what turns away a second start; refresh() shows it on
    // the save button.
    _checkingPin = true;
    refresh();
    // Results are collected in locals and copied to the members at the end, once the page is known
    // to exist.
    std::optional<QString> error;
    std::optional<PinCheck> refused;
    bool changed = false;
    try {
        QCoro::Task<PinCheck> checking = guard->check(oldPin);
        const PinCheck answer = co_await std::move(checking);
        // If the page went away during the check, the new PIN is not stored.
        if (!self)
            co_return;
        if (std::holds_alternative<PinOk>(answer)) {
            QCoro::Task<void> storing = guard->setPin(newPin);
            co_await std::move(storing);
            // Reached after the new PIN was stored; if storing throws, this stays false and the
            // handler below sets the error.
            changed = true;
        } else {
            refused = answer;
        }
    } catch (...) {
        if (self)
            error = texts::pinNotChecked.in(this);
    }
    if (!self)
        co_return;
    if (refused)
        error = pinAnswerText(*refused, AppLocalizations::of(this));
    // Cleared after success, refusal and exception alike, or the save button would stay busy.
    _checkingPin = false;
    _pinError = error;
    _pinChanged = changed;
    // The fields are emptied after a success alone; after a refusal they keep their text for a
    // correction.
    if (changed) {
        _oldPin->clear();
        _newPin->clear();
        _repeat->clear();
    }
    refresh();
}

// Maps an outcome to its error text. A finished move and one that was already running have none,
// so they give nullopt and no error shows.
std::optional<QString> SettingsScreen::_moveText(MoveOutcome outcome) const
{
    const TextPair *text = nullptr;
    switch (outcome) {
    case MoveOutcome::notSent:
        text = &kMoveNotSent;
        break;
    case MoveOutcome::filesNotSent:
        text = &kMoveFilesNotSent;
        break;
    case MoveOutcome::refused:
        text = &kMoveRefused;
        break;
    case MoveOutcome::network:
        text = &kMoveNetwork;
        break;
    case MoveOutcome::failed:
        text = &kMoveFailed;
        break;
    case MoveOutcome::done:
    case MoveOutcome::busy:
        break;
    }
    if (!text)
        return std::nullopt;
    return text->in(this);
}

// Asks for confirmation, starts the move and keeps the outcome for refresh(). An exception from
// the dialog or from the move counts as MoveOutcome::failed.
QCoro::Task<void> SettingsScreen::_move()
{
    if (_state.moving())
        co_return;
    const QPointer<SettingsScreen> self(this);
    AppState *state = &_state;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    Question question { kMoveTitle.in(l10n),     kMoveQuestion.in(l10n),         kCancel.in(l10n),
                        kContinue.in(l10n),      QStringLiteral("moveCancel"), QStringLiteral("moveContinue") };
    MoveOutcome outcome = MoveOutcome::failed;
    try {
        QCoro::Task<bool> asking = ask(this, std::move(question));
        const bool yes = co_await std::move(asking);
        // Tested again because the page may have closed, or another move may have begun, while the
        // question was open.
        if (!yes || !self || state->moving())
            co_return;
        // The error of an earlier move disappears before the new one starts.
        _lastMove.reset();
        // A QCoro task starts running when it is called, so the move is already under way here and
        // the refresh before the wait can show its progress.
        QCoro::Task<MoveOutcome> moving = state->moveToNewPhone();
        if (self)
            refresh();
        outcome = co_await std::move(moving);
    } catch (...) {
        outcome = MoveOutcome::failed;
    }
    if (!self)
        co_return;
    // Stored for success too; _moveText() then yields no text.
    _lastMove = outcome;
    refresh();
}

// Signs out and sorts the result into three cases: an exception sets _signOutNotSaved, a false
// answer sets _signOutFailed, and a true answer sets neither.
QCoro::Task<void> SettingsScreen::_signOut()
{
    if (_signingOut || _state.moving())
        co_return;
    const QPointer<SettingsScreen> self(this);
    // Set before the call, so that refreshes during the sign-out show its spinner and disable the
    // button.
    _signingOut = true;
    _signOutFailed = false;
    _signOutNotSaved = false;
    bool cleared = false;
    bool failed = false;
    try {
        QCoro::Task<bool> signingOut = _state.signOut();
        // The call may already have run in part, so the page is tested even before the wait.
        if (self)
            refresh();
        cleared = co_await std::move(signingOut);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Cleared on failure as well, which makes the button usable for another try.
    _signingOut = false;
    _signOutNotSaved = failed;
    // At most one of the two flags is set: an exception leaves cleared false, and the test of
    // failed keeps that from counting as a refusal.
    _signOutFailed = !failed && !cleared;
    refresh();
}

} // namespace kelvora
