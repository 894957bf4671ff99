/*
 * Collects a PIN twice and a biometrics choice and hands them to AppState::setPin(). save() waits
 * for the answer, keeps its error code in _code and calls refresh(), which translates the code
 * into the error line. The two PINs are not compared or measured here. StateRefresh also calls
 * refresh(), so the save button follows the busy flag of the state.
 */
#include "ui/screens/set_pin_screen.h"

#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(setPinLog, "kelvora.ui.setpin")

const TextPair kTitle { QStringLiteral("Vali äpi PIN"), QStringLiteral("Choose an app PIN") };
const TextPair kText { QStringLiteral("Äpp küsib seda PIN-i iga kord, kui see avatakse. 4 kuni 12 numbrit."),
                       QStringLiteral("The app asks for this PIN every time it opens. 4 to 12 digits.") };
const TextPair kPin { QStringLiteral("PIN"), QStringLiteral("PIN") };
const TextPair kRepeat { QStringLiteral("PIN uuesti"), QStringLiteral("PIN again") };
const TextPair kBiometrics { QStringLiteral("Ava ka sõrmejälje või näoga"),
                             QStringLiteral("Also open with fingerprint or face") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kPinFormat { QStringLiteral("PIN peab olema 4 kuni 12 numbrit."),
                            QStringLiteral("The PIN must be 4 to 12 digits.") };
const TextPair kPinMismatch { QStringLiteral("Need kaks PIN-i on erinevad."),
                              QStringLiteral("The two PINs are different.") };

} // namespace

// The code, not its text, is what the screen stores, so this runs again at each refresh and
// follows the language.
QString setPinErrorText(const AppLocalizations &l10n, const std::optional<std::string> &code)
{
    if (!code)
        return {};
    if (*code == "pin_format")
        return kPinFormat.in(l10n);
    if (*code == "pin_mismatch")
        return kPinMismatch.in(l10n);
    // Codes other than the two above end here, including the "failed" that save() sets after an
    // exception.
    return texts::notSaved.in(l10n);
}

// The order of creation is also the order on the page and, by Qt's default, the order of the Tab
// key.
SetPinScreen::SetPinScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _refresh(new StateRefresh(state, this, [this] { refresh(); }))
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    _title = new ScreenTitle(body);
    body->addWidget(_title);
    _text = new PlainLabel(body);
    body->addWidget(_text);
    _pin = pinField(body);
    _pin->setObjectName(QStringLiteral("pin"));
    _pinLabel = addField(body, _pin);
    _repeat = pinField(body);
    _repeat->setObjectName(QStringLiteral("pinRepeat"));
    _repeatLabel = addField(body, _repeat);
    _biometrics = new QCheckBox(body);
    _biometrics->setContentsMargins(0, 12, 0, 0);
    body->addWidget(_biometrics);
    _save = new BusyButton({}, [this] { QCoro::Task<void> saving = save(); }, body);
    _save->button()->setObjectName(QStringLiteral("savePin"));
    body->addWidget(_save);
    _error = new ErrorText(QString(), body);
    _error->hide();
    body->addWidget(_error);

    // Return in the first field moves on to the second; in the second it saves.
    connect(_pin, &QLineEdit::returnPressed, _repeat, [this] { _repeat->setFocus(Qt::TabFocusReason); });
    // The fields stay enabled while a save runs, so Return needs its own busy test to keep a
    // second save from starting.
    connect(_repeat, &QLineEdit::returnPressed, this, [this] {
        if (!_state.busy())
            QCoro::Task<void> saving = save();
    });
    refresh();
}

QWidget *SetPinScreen::firstFocus() const
{
    return _pin;
}

void SetPinScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

void SetPinScreen::refresh()
{
    _title->setText(kTitle.in(this));
    _text->setText(kText.in(this));
    _pinLabel->setText(kPin.in(this));
    _repeatLabel->setText(kRepeat.in(this));
    _biometrics->setText(kBiometrics.in(this));
    // Without support by the device the box is hidden, and save() then ignores its tick.
    _biometrics->setVisible(_state.biometricsSupported());
    _save->setLabel(kSave.in(this));
    _save->setBusy(_state.busy());
    _error->showError(setPinErrorText(AppLocalizations::of(this), _code));
}

// Passes both fields as typed and waits for the verdict. The fields are not cleared afterwards, so
// after an error the user can correct what is there.
QCoro::Task<void> SetPinScreen::save()
{
    // The wait may outlast the screen; this pointer tells afterwards whether the members still
    // exist.
    const QPointer<SetPinScreen> self(this);
    const QPointer<AppState> state(&_state);
    // Support is tested along with the tick, so a hidden box counts as off.
    const bool biometrics = _state.biometricsSupported() && _biometrics->isChecked();
    // Empty means that the PIN was set. setPin() fills in a code for a refused PIN, and the
    // handlers below do so for an exception.
    std::optional<std::string> code;
    try {
        QCoro::Task<std::optional<std::string>> setting
            = state->setPin(_pin->text().toStdString(), _repeat->text().toStdString(), biometrics);
        code = co_await std::move(setting);
    } catch (const std::exception &failure) {
        qCWarning(setPinLog, "the PIN was not set: %s", failure.what());
        code = "failed";
    } catch (...) {
        code = "failed";
    }
    if (!self)
        co_return;
    // An empty code is stored as well, which removes the error of an earlier attempt.
    _code = std::move(code);
    refresh();
}

} // namespace kelvora
