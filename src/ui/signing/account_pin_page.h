#pragma once

// An officer with an account on the school's web service but no device PIN sets one here:
// the page confirms who they are, takes a specimen signature only when the package has none
// for them, takes the PIN twice, and stores the officer on the device with an unsigned
// "officer.register" entry in one transaction. It ends with the new officer's key.

#include "documents/package_view.h"
#include "signing/book_state.h"
#include "signing/voyages.h"
#include "ui/page_stack.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>

class QPushButton;
class QStackedWidget;

namespace kelvora {

class AppState;
class BusyButton;
class PlainLabel;
class RegistrationHeader;
class RegistrationPinStep;
class RegistrationSpecimenStep;
class SpecimenController;

class AccountPinPage : public QWidget, public PageFocus, public BackHandler
{
    Q_OBJECT

public:
    enum class Step { me, specimen, pin };

    AccountPinPage(AppState &app, VoyageInfo voyage, OfficerChoice officer, PackageView packageView,
                   QWidget *parent = nullptr);
    ~AccountPinPage() override;

    QWidget *firstFocus() const override;
    void backRequested() override { _back(); }

    Step step() const { return _step; }
    bool busy() const { return _busy; }

protected:
    void changeEvent(QEvent *event) override;

private:
    bool _needSpecimen() const;
    void _go(Step step);
    void _back();
    void _confirmMe();
    QCoro::Task<void> _specimenDone();
    QCoro::Task<void> _save();
    void _build();
    void refresh();

    AppState &_app;
    const VoyageInfo _voyage;
    const OfficerChoice _officer;
    const PackageView _packageView;
    Step _step = Step::me;
    QString _error;
    bool _busy = false;
    SpecimenController *_specimen;
    QString _specimenPng;

    RegistrationHeader *_header = nullptr;
    QStackedWidget *_steps = nullptr;
    PlainLabel *_name = nullptr;
    PlainLabel *_rank = nullptr;
    PlainLabel *_meLine = nullptr;
    BusyButton *_meButton = nullptr;
    RegistrationSpecimenStep *_specimenStep = nullptr;
    RegistrationPinStep *_pinStep = nullptr;
};

} // namespace kelvora
