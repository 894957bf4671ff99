/*
 * Asks for the officer's PIN and reports when signing is requested. The field's Return key and the
 * sign button both end in submitted, which drops the request while the step is busy or locked.
 * Those two flags change only through showState, so the owner of the step has to call it whenever
 * either one changes.
 */
#include "ui/signing/pin_step.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kField { QStringLiteral("Ohvitseri PIN"), QStringLiteral("Officer's PIN") };
const TextPair kSign { QStringLiteral("Allkirjasta"), QStringLiteral("Sign") };

// Keeps ASCII digits only, so digits of other scripts are dropped along with letters and spaces:
// "12a 34" becomes "1234". Cutting comes last, so that dropped characters take up no room.
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits.left(PinStep::maxDigits);
}

} // namespace

PinStep::PinStep(const AppLocalizations &l10n, std::function<void()> onSign, QWidget *parent)
    : QWidget(parent)
    , _onSign(std::move(onSign))
    , _heading(new PlainLabel(this))
    , _field(new QLineEdit(this))
    , _error(new ErrorText(QString(), this))
    , _sign(new BusyButton(kSign.in(l10n), [this] { submitted(); }, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _heading->setObjectName(QStringLiteral("pinHeading"));
    _heading->setFont(themeOf(this).titleMedium.font(_heading->font()));
    auto *label = new PlainLabel(kField.in(l10n), this);
    label->setBuddy(_field);
    _field->setObjectName(QStringLiteral("officerPin"));
    _field->setAccessibleName(kField.in(l10n));
    _field->setEchoMode(QLineEdit::Password);
    _field->setMaxLength(maxDigits);
    // Hints only influence on-screen keyboards; a hardware keyboard or a paste can still bring in
    // other characters, hence the filter on textEdited below.
    _field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _error->setObjectName(QStringLiteral("pinError"));
    _error->hide();
    _sign->setObjectName(QStringLiteral("sign"));
    _sign->button()->setObjectName(QStringLiteral("signButton"));
    column->addWidget(_heading);
    column->addSpacing(8);
    column->addWidget(label);
    column->addWidget(_field);
    column->addWidget(_error);
    column->addWidget(_sign);
    // textEdited fires for user edits but not for setText, so the correction does not trigger
    // itself. The comparison matters too: setText moves the cursor to the end, which would disturb
    // every edit in the middle of the PIN.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString digits = digitsOf(text);
        if (digits != text)
            _field->setText(digits);
    });
    connect(_field, &QLineEdit::returnPressed, this, &PinStep::submitted);
}

// The typed digits are left as they are. A lock disables the field and hides the button, while
// busy leaves the field enabled.
void PinStep::showState(const QString &officerName, bool busy, bool locked, const std::optional<QString> &error)
{
    _busy = busy;
    _locked = locked;
    _heading->setText(QStringLiteral("PIN – ") + officerName);
    _field->setEnabled(!locked);
    _error->showError(error.value_or(QString()));
    _sign->setVisible(!locked);
    _sign->setBusy(busy);
}

QWidget *PinStep::firstFocus() const
{
    return _field;
}

void PinStep::submitted()
{
    // Return in the field does not pass through the button, so the button's busy look alone would
    // not stop a second request.
    if (_busy || _locked || !_onSign)
        return;
    _onSign();
}

} // namespace kelvora
