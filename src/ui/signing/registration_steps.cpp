/*
 * Builds the widgets the registration pages are put together from and turns PIN input into the
 * error to show. The two steps keep no state of the flow: clicks and Return go to callbacks given
 * at construction, and `showState` writes texts, busy flag and error back into them. Labels and
 * buttons start out empty, so `showState`, or `showTitle` for the header, must run before there is
 * anything to read. `finishRegistration` comes last and closes the page with its result.
 */
#include "ui/signing/registration_steps.h"

#include "app/app_state.h"
#include "security/officer_guard.h"
#include "ui/back_button.h"
#include "ui/page_stack.h"
#include "ui/signing/specimen_pad.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kSpecimenHeading { QStringLiteral("Allkirja näidis"), QStringLiteral("Specimen signature") };
const TextPair kSpecimenHint { QStringLiteral("Allkirjasta sõrme, hiire või pliiatsiga."),
                               QStringLiteral("Sign with your finger, a mouse or a pen.") };
const TextPair kPinHeading { QStringLiteral("Sinu PIN"), QStringLiteral("Your PIN") };
const TextPair kPinHint { QStringLiteral("6–12 numbrit. Hoitakse ainult selles seadmes; sellega allkirjastad siin."),
                          QStringLiteral("6–12 digits. Kept only on this device; you sign with it here.") };
const TextPair kRepeatPin { QStringLiteral("Korda PIN-i"), QStringLiteral("Repeat the PIN") };
const TextPair kPinTrivial { QStringLiteral("PIN on liiga lihtne."), QStringLiteral("The PIN is too simple.") };
const TextPair kPinFormat { QStringLiteral("PIN peab olema 6–12 numbrit."),
                            QStringLiteral("The PIN must be 6–12 digits.") };
const TextPair kPinsDiffer { QStringLiteral("PIN-id ei kattu."), QStringLiteral("The PINs do not match.") };

QLineEdit *pinField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(RegistrationPinStep::maxDigits);
    // The pattern also accepts too short a PIN. QLineEdit emits `returnPressed` only for input its
    // validator accepts, so with a minimum here Return on "123" would do nothing instead of
    // reaching `submit` and the error text.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

} // namespace

std::optional<TextPair> pinProblem(const QString &pin, const QString &again)
{
    // The PIN is judged by its own rules before the repeat is looked at, so a PIN that breaks them
    // gets that message even when the repeat differs too. Any code other than `pinTrivial` is
    // shown as the format error.
    if (const std::optional<std::string> code = validateOfficerPin(pin.toStdString()))
        return *code == pinTrivial ? kPinTrivial : kPinFormat;
    if (again != pin)
        return kPinsDiffer;
    return std::nullopt;
}

RegistrationHeader::RegistrationHeader(std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , _back(new BackButton(QStringLiteral("back"), this))
    , _title(new PlainLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 16, 0);
    row->setSpacing(8);
    _title->setObjectName(QStringLiteral("pageTitle"));
    row->addWidget(_back);
    row->addWidget(_title, 1);
    connect(_back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
}

void RegistrationHeader::showTitle(const QString &title)
{
    const Theme &theme = themeOf(this);
    _title->setFont(theme.titleLarge.font(font()));
    _title->setText(title);
    _title->setAccessibleName(title);
}

void LabelledField::showLabel(const QString &text) const
{
    label->setText(text);
    field->setAccessibleName(text);
}

// The label is added before the field, which puts it above. `submit` is called without a test, so
// it must hold a callable.
LabelledField addLabelledField(FormBody *body, const QString &key, std::function<void()> submit)
{
    auto *label = new PlainLabel;
    auto *field = new QLineEdit;
    field->setObjectName(key);
    label->setBuddy(field);
    label->setContentsMargins(0, 12, 0, 4);
    body->addWidget(label);
    body->addWidget(field);
    QObject::connect(field, &QLineEdit::returnPressed, field, [submit = std::move(submit)] { submit(); });
    return { label, field };
}

void addGap(FormBody *body, int pixels)
{
    // Inserts in front of the column's last item, so what stands at the end stays there: with 5
    // items the gap gets index 4.
    body->column()->insertSpacing(body->column()->count() - 1, pixels);
}

PlainLabel *addHeading(FormBody *body, const QString &key)
{
    auto *heading = new PlainLabel;
    heading->setObjectName(key);
    heading->setFont(themeOf(body).titleMedium.font(heading->font()));
    body->addWidget(heading);
    return heading;
}

// `addHeading` already adds to the body while the members are initialised, so the heading comes
// first; the rest follows in the order of the `addWidget` calls. This works because the FormBody
// base is complete before any member is built.
RegistrationSpecimenStep::RegistrationSpecimenStep(SpecimenController *controller, std::function<void()> onClear,
                                                   std::function<void()> onContinue, QWidget *parent)
    : FormBody(parent)
    , _heading(addHeading(this, QStringLiteral("specimenHeading")))
    , _hint(new PlainLabel)
    , _pad(new SpecimenPad(controller, specimenPadHeight))
    , _clear(new QPushButton)
    , _error(new ErrorText(QString()))
    , _continue(new BusyButton(QString(), std::move(onContinue)))
{
    _hint->setContentsMargins(0, 4, 0, 12);
    _pad->setObjectName(QStringLiteral("specimen-pad"));
    _clear->setObjectName(QStringLiteral("specimenClear"));
    _clear->setFlat(true);
    _clear->setAutoDefault(false);
    _error->setObjectName(QStringLiteral("error"));
    _error->hide();
    _continue->button()->setObjectName(QStringLiteral("specimenContinue"));
    addWidget(_hint);
    addWidget(_pad);
    auto *clearRow = new QWidget;
    auto *row = new QHBoxLayout(clearRow);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch();
    row->addWidget(_clear);
    addWidget(clearRow);
    addWidget(_error);
    addWidget(_continue);
    connect(_clear, &QPushButton::clicked, this, [onClear = std::move(onClear)] { onClear(); });
}

void RegistrationSpecimenStep::showState(const AppLocalizations &l10n, bool busy, const QString &error)
{
    _heading->setText(kSpecimenHeading.in(l10n));
    _hint->setText(kSpecimenHint.in(l10n));
    _pad->setAccessibleName(kSpecimenHeading.in(l10n));
    _clear->setText(clearSpecimenLabel.in(l10n));
    _continue->setLabel(registration_texts::continueLabel.in(l10n));
    _continue->setBusy(busy);
    _error->showError(error);
}

QWidget *RegistrationSpecimenStep::firstFocus() const
{
    return _continue->button();
}

// `onSave` is copied to both fields and to the button, so Return in either field does the same as
// a click. The initialisers add the heading and both fields to the body, so reordering these
// members in the header would reorder the page.
RegistrationPinStep::RegistrationPinStep(const QString &buttonKey, std::function<void()> onSave, QWidget *parent)
    : FormBody(parent)
    , _heading(addHeading(this, QStringLiteral("pinHeading")))
    , _hint(new PlainLabel)
    , _pin(addLabelledField(this, QStringLiteral("pin"), onSave))
    , _again(addLabelledField(this, QStringLiteral("pinAgain"), onSave))
    , _error(new ErrorText(QString()))
    , _save(new BusyButton(QString(), onSave))
{
    _hint->setContentsMargins(0, 4, 0, 0);
    // The fields are in the column by now, so the hint goes in at the index of the PIN's label and
    // pushes that label and all below it down by one.
    column()->insertWidget(column()->indexOf(_pin.label), _hint);
    pinField(_pin.field);
    pinField(_again.field);
    _error->setObjectName(QStringLiteral("error"));
    _error->hide();
    _save->button()->setObjectName(buttonKey);
    addWidget(_error);
    addWidget(_save);
}

void RegistrationPinStep::showState(const AppLocalizations &l10n, const QString &buttonLabel, bool busy,
                                    const QString &error)
{
    _heading->setText(kPinHeading.in(l10n));
    _hint->setText(kPinHint.in(l10n));
    _pin.showLabel(kPinHeading.in(l10n));
    _again.showLabel(kRepeatPin.in(l10n));
    _save->setLabel(buttonLabel);
    _save->setBusy(busy);
    _error->showError(error);
}

QCoro::Task<bool> finishRegistration(AppState &app, QPointer<QWidget> page, QPointer<PageStack> stack,
                                     RegistrationResult result)
{
    // The officer is already stored, so a failed refresh must not keep the page open.
    try {
        QCoro::Task<void> refreshing = app.refresh();
        co_await std::move(refreshing);
    } catch (...) {
    }
    // The wait gives the page and the stack time to be destroyed, or the page to be taken off the
    // stack; there is nothing to finish then.
    if (!page || !stack || !stack->contains(page))
        co_return false;
    stack->finish<RegistrationResult>(page, std::move(result));
    co_return true;
}

} // namespace kelvora
