#pragma once

// The page through which an officer signs one request on the cadet's device: the day, a
// summary, the officer, the officer's PIN, and "Saved". It appends exactly one signed entry
// when the PIN is right, and closes with true when that entry was saved, false when it was
// left. Officers who cannot sign yet get a device PIN on the registration and account PIN
// pages, which the flow opens over itself and which end with a RegistrationResult.

#include "documents/package_view.h"
#include "signing/book_state.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "ui/date_picker.h"
#include "ui/page_stack.h"
#include "ui/signing/day_check.h"
#include "ui/signing/officer_choices.h"
#include "ui/signing/registration_result.h"
#include "ui/signing/sign_request.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kelvora {

class AppLocalizations;
class AppState;
class ErrorText;
class FilledButton;
class OfficerPick;
class PinStep;
class PlainLabel;
class SaveAction;
class SavedStep;

// What the flow is given besides the application state: the day picker and the two pages it
// opens (each pushed with pushForResult<RegistrationResult>; an empty one opens the real
// registration or account PIN page).
struct SignFlowParts
{
    using RegisterOfficerPage = std::function<QWidget *(AppState &app, const VoyageInfo &voyage, const std::string &day,
                                                        const SignRequest &request, const PackageView &view)>;
    using AccountPinPage = std::function<QWidget *(AppState &app, const VoyageInfo &voyage,
                                                   const OfficerChoice &officer, const PackageView &view)>;

    DatePicker datePicker = &pickDate;
    RegisterOfficerPage registerOfficer = {};
    AccountPinPage accountPin = {};
};

enum class SignStep { day, summary, officer, pin, saved };

class SignFlowPage : public QWidget, public PageFocus, public BackHandler
{
    Q_OBJECT

public:
    SignFlowPage(AppState &app, SignRequest request, const AppLocalizations &l10n, SignFlowParts parts = {},
                 QWidget *parent = nullptr);
    ~SignFlowPage() override;

    QWidget *firstFocus() const override;
    // One step back; from the first step (and from "Saved") the page closes. Nothing while busy.
    void backRequested() override;

    SignStep step() const { return _step; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    const std::string &day() const { return _day; }
    const std::optional<VoyageInfo> &voyage() const { return _voyage; }

private:
    QCoro::Task<void> _load();
    void _evaluateDay();
    QCoro::Task<void> _pickDay();
    QCoro::Task<void> _toOfficer();
    QCoro::Task<void> _loadOfficers(std::optional<std::string> select = std::nullopt);
    void _choosePin(const OfficerChoice &choice);
    QCoro::Task<void> _setPin(OfficerChoice choice);
    QCoro::Task<void> _register();
    QCoro::Task<void> _sign();
    QCoro::Task<void> _save(OfficerChoice officer);
    void _back();
    QCoro::Task<void> _retry();

    bool _refused(const OfficerChoice &choice);
    void _finish(bool saved);
    void _clearPin();
    // The page is alive and still on the stack it was on when `stack` was taken.
    static bool _shown(const QPointer<SignFlowPage> &self, const QPointer<PageStack> &stack);

    void _build();
    QWidget *_buildDay();
    QWidget *_buildSummary();
    void refresh();
    void _refreshDay();
    void _refreshSummary();
    void _focusStep();

    AppState &_app;
    const SignRequest _request;
    const AppLocalizations &_l10n;
    SignFlowParts _parts;

    bool _loading = true;
    bool _loadFailed = false;
    // The officers could not be read: the officer step shows the load error instead.
    bool _officersFailed = false;
    SignStep _step = SignStep::day;
    PackageView _view;
    std::vector<VoyageInfo> _voyages;
    std::vector<StoredEntry> _entries;
    std::string _today;
    std::string _day;
    DayCheck _check;
    std::optional<VoyageInfo> _voyage;
    bool _reasonRequired = false;
    bool _reasonError = false;
    std::vector<OfficerChoice> _officers;
    bool _noServerOfficers = false;
    OfficerLocks _locks;
    std::optional<OfficerChoice> _officer;
    std::optional<QString> _refusal;
    std::optional<QString> _pinError;
    bool _locked = false;
    bool _busy = false;
    // "Continue" on the summary asks the request again; a second press waits for it.
    bool _leavingSummary = false;

    QToolButton *_backButton = nullptr;
    QStackedWidget *_views = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_errorView = nullptr;
    QPushButton *_retryButton = nullptr;
    QWidget *_dayView = nullptr;
    QWidget *_summaryView = nullptr;
    QWidget *_officerView = nullptr;
    QWidget *_pinView = nullptr;
    QWidget *_savedView = nullptr;

    PlainLabel *_dayText = nullptr;
    QPushButton *_changeDay = nullptr;
    ErrorText *_dayProblem = nullptr;
    PlainLabel *_askConfirm = nullptr;
    PlainLabel *_voyageLabel = nullptr;
    PlainLabel *_voyageLine = nullptr;
    FilledButton *_dayContinue = nullptr;

    PlainLabel *_cadet = nullptr;
    PlainLabel *_ship = nullptr;
    PlainLabel *_summaryDay = nullptr;
    PlainLabel *_summaryTitle = nullptr;
    QVBoxLayout *_lines = nullptr;
    QVBoxLayout *_extras = nullptr;
    bool _extrasMade = false;
    QStringList _shownLines;
    PlainLabel *_reasonLabel = nullptr;
    QPlainTextEdit *_reason = nullptr;
    ErrorText *_reasonMissing = nullptr;
    QPlainTextEdit *_remark = nullptr;
    QLabel *_remarkCount = nullptr;
    FilledButton *_summaryContinue = nullptr;

    OfficerPick *_officerPick = nullptr;
    PinStep *_pinStep = nullptr;
    SavedStep *_savedStep = nullptr;
    SaveAction *_saveAction = nullptr;
    // The view shown at the last refresh: a new one takes the focus.
    QWidget *_shownView = nullptr;
};

// Pushes the signing flow for the request over the context's page and gives true when it saved
// an entry, false when it was left (or closed otherwise).
QCoro::Task<bool> openSignFlow(AppState &app, QWidget *context, SignRequest request, SignFlowParts parts = {});

// openSignFlow over this application state, as the value screens are given.
OpenSignFlow signFlowOpener(AppState &app, SignFlowParts parts = {});

} // namespace kelvora
