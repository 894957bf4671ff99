#pragma once

// The parts both registration pages share: the top bar with its back button, the specimen
// step, the PIN step, their texts and the PIN rules as the officer reads them. The pages
// decide; these only show what they are told.

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/signing/registration_result.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include <QLineEdit>
#include <QPushButton>
class QToolButton;

namespace kelvora {

class AppState;
class PageStack;

class SpecimenController;
class SpecimenPad;

namespace registration_texts {
inline const TextPair continueLabel { QStringLiteral("Edasi"), QStringLiteral("Continue") };
inline const TextPair drawSignature { QStringLiteral("Joonista oma allkiri."), QStringLiteral("Draw your signature.") };
} // namespace registration_texts

// The error of the PIN step for a new officer PIN and its repeat; none when both pass.
std::optional<TextPair> pinProblem(const QString &pin, const QString &again);

// Once a page's officer is stored: refreshes the application state (a failure is ignored, and
// the refresh runs even when the page has gone), then closes the page with its result. False
// when the page or its stack went meanwhile.
QCoro::Task<bool> finishRegistration(AppState &app, QPointer<QWidget> page, QPointer<PageStack> stack,
                                     RegistrationResult result);

// The page's title with the back button ("back") before it.
class RegistrationHeader : public QWidget
{
    Q_OBJECT

public:
    explicit RegistrationHeader(std::function<void()> onBack, QWidget *parent = nullptr);

    void showTitle(const QString &title);
    QToolButton *backButton() const { return _back; }

private:
    QToolButton *_back;
    PlainLabel *_title;
};

// A field with its label above it, the label its buddy and the field's name.
struct LabelledField
{
    PlainLabel *label;
    QLineEdit *field;

    void showLabel(const QString &text) const;
};
// Adds both to the body; Return in the field runs `submit`.
LabelledField addLabelledField(FormBody *body, const QString &key, std::function<void()> submit);

// 16 px, or the given gap, before the next child of the body.
void addGap(FormBody *body, int pixels = 16);
// A heading of the body, named as one for assistive technologies.
PlainLabel *addHeading(FormBody *body, const QString &key);

// "Specimen signature": the pad ("specimen-pad"), "Clear" at its right, the error and
// "Continue".
class RegistrationSpecimenStep : public FormBody
{
    Q_OBJECT

public:
    RegistrationSpecimenStep(SpecimenController *controller, std::function<void()> onClear,
                             std::function<void()> onContinue, QWidget *parent = nullptr);

    void showState(const AppLocalizations &l10n, bool busy, const QString &error);
    SpecimenPad *pad() const { return _pad; }
    QWidget *firstFocus() const;

private:
    PlainLabel *_heading;
    PlainLabel *_hint;
    SpecimenPad *_pad;
    QPushButton *_clear;
    ErrorText *_error;
    BusyButton *_continue;
};

// "Your PIN": the PIN ("pin") and its repeat ("pinAgain"), digits only, at most 12, masked;
// the error and the page's button, whose key and label the page gives.
class RegistrationPinStep : public FormBody
{
    Q_OBJECT

public:
    static constexpr int maxDigits = 12;

    RegistrationPinStep(const QString &buttonKey, std::function<void()> onSave, QWidget *parent = nullptr);

    void showState(const AppLocalizations &l10n, const QString &buttonLabel, bool busy, const QString &error);
    QLineEdit *pin() const { return _pin.field; }
    QLineEdit *pinAgain() const { return _again.field; }
    QWidget *firstFocus() const { return _pin.field; }

private:
    PlainLabel *_heading;
    PlainLabel *_hint;
    LabelledField _pin;
    LabelledField _again;
    ErrorText *_error;
    BusyButton *_save;
};

} // namespace kelvora
