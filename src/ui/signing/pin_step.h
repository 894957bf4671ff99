#pragma once

// The PIN step of the signing flow: the chosen officer's PIN field and "Sign". The flow checks
// and saves; the step only shows what it is told.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace kelvora {

class AppLocalizations;
class BusyButton;
class ErrorText;
class PlainLabel;

class PinStep : public QWidget
{
    Q_OBJECT

public:
    // The most digits an officer PIN has.
    static constexpr int maxDigits = 12;

    PinStep(const AppLocalizations &l10n, std::function<void()> onSign, QWidget *parent = nullptr);

    // Locked: the field is disabled and there is no "Sign"; busy: "Sign" shows its spinner.
    void showState(const QString &officerName, bool busy, bool locked, const std::optional<QString> &error);
    // Digits only (anything else is dropped as typed), at most 12, masked.
    QLineEdit *field() const { return _field; }
    QWidget *firstFocus() const;

private:
    void submitted();

    std::function<void()> _onSign;
    bool _busy = false;
    bool _locked = false;
    PlainLabel *_heading;
    QLineEdit *_field;
    ErrorText *_error;
    BusyButton *_sign;
};

} // namespace kelvora
