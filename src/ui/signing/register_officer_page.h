#pragma once

// An officer who is not among the voyage's officers registers on the device in four steps:
// details, a check of the voyage's ship details (corrected where the voyage still needs an
// officer's confirmation), a specimen signature and a device PIN. Saving stores the officer,
// the "officer.register" entry and, for a voyage that needs it, the officer's signed
// "voyage.confirm" in one transaction, and ends with the new officer's key.

#include "documents/package_view.h"
#include "signing/drafts.h"
#include "signing/voyages.h"
#include "ui/page_stack.h"
#include "ui/signing/registration_steps.h"
#include "ui/signing/sign_request.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QStackedWidget;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class RegistrationHeader;
class RegistrationPinStep;
class RegistrationSpecimenStep;
class SpecimenController;

class RegisterOfficerPage : public QWidget, public PageFocus, public BackHandler
{
    Q_OBJECT

public:
    enum class Step { details, ship, specimen, pin };

    // `day` is the sign day chosen in the signing flow.
    RegisterOfficerPage(AppState &app, VoyageInfo voyage, std::string day, SignRequest request,
                        PackageView packageView, QWidget *parent = nullptr);
    ~RegisterOfficerPage() override;

    QWidget *firstFocus() const override;
    void backRequested() override { _back(); }

    Step step() const { return _step; }
    bool busy() const { return _busy; }
    // What the ship step settled: "confirmed" or "corrected", and the corrections.
    const std::string &shipCheck() const { return _shipCheck; }
    const JsonFields &corrections() const { return _corrections; }

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Field
    {
        std::string key;
        std::string initial;
        LabelledField input;
        PlainLabel *line;
    };

    void _go(Step step);
    void _back();
    void _detailsDone();
    void _chooseRank(int index);
    void _chooseDepartment(int index);
    void _startEditing();
    void _detailsRight();
    void _correctedDetails();
    void _confirmShip(const JsonFields &corrections);
    void _shipDone(std::string check, JsonFields corrections);
    QCoro::Task<void> _specimenDone();
    QCoro::Task<void> _save();

    void _build();
    FormBody *_buildDetails();
    FormBody *_buildShip();
    void refresh();

    AppState &_app;
    const VoyageInfo _voyage;
    const std::string _day;
    const SignRequest _request;
    const PackageView _packageView;
    const bool _needsConfirm;
    const JsonFields _base;

    Step _step = Step::details;
    QString _error;
    bool _busy = false;
    std::optional<std::string> _rank;
    std::optional<std::string> _department;
    bool _editing = false;
    JsonFields _corrections;
    std::string _shipCheck = "confirmed";
    SpecimenController *_specimen;
    std::optional<QString> _specimenPng;

    RegistrationHeader *_header = nullptr;
    QStackedWidget *_steps = nullptr;

    LabelledField _name {};
    PlainLabel *_rankLabel = nullptr;
    QComboBox *_rankList = nullptr;
    PlainLabel *_departmentLabel = nullptr;
    QComboBox *_departmentList = nullptr;
    LabelledField _cocNo {};
    LabelledField _cocState {};
    LabelledField _email {};
    LabelledField _phone {};
    ErrorText *_detailsError = nullptr;
    BusyButton *_detailsContinue = nullptr;

    PlainLabel *_shipHeading = nullptr;
    PlainLabel *_shipLine = nullptr;
    std::vector<Field> _fields;
    ErrorText *_shipError = nullptr;
    BusyButton *_shipContinue = nullptr;
    BusyButton *_shipRight = nullptr;
    QPushButton *_shipOther = nullptr;

    RegistrationSpecimenStep *_specimenStep = nullptr;
    RegistrationPinStep *_pinStep = nullptr;
};

} // namespace kelvora
