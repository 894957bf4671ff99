/*
 * Leads through signing one entry: it loads the package and the log, checks the day against the
 * voyages, shows a summary, lets an officer be picked and the PIN entered, and appends the entry.
 * `_step` says where the flow stands, and `refresh` derives the visible view from it and from the
 * loading and failure flags, so methods change the state first and call `refresh` after. The
 * waiting steps are coroutines that may outlive the page; before they touch members after a wait,
 * they check with a QPointer or `_shown` that it is still there. `openSignFlow` pushes the page
 * and returns its answer.
 */
#include "ui/signing/sign_flow_page.h"

#include "documents/json_read.h"
#include "security/officer_guard.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/back_button.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/signing/account_pin_page.h"
#include "ui/signing/register_officer_page.h"
#include "ui/save_action.h"
#include "ui/save_steps.h"
#include "ui/signing/officer_pick.h"
#include "ui/signing/pin_step.h"
#include "ui/signing/saved_step.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kTitle { QStringLiteral("Allkiri"), QStringLiteral("Signature") };
const TextPair kLoadError { QStringLiteral("Andmeid ei saa praegu lugeda. Proovi uuesti."),
                            QStringLiteral("The data cannot be read right now. Try again.") };
const TextPair kTryAgain { QStringLiteral("Proovi uuesti"), QStringLiteral("Try again") };
const TextPair kDay { QStringLiteral("Päev"), QStringLiteral("Day") };
const TextPair kChangeDay { QStringLiteral("Muuda päeva"), QStringLiteral("Change day") };
const TextPair kFuture { QStringLiteral("Tulevast päeva ei saa valida."), QStringLiteral("A future day cannot be chosen.") };
const TextPair kUnknown { QStringLiteral("Seda reisi ei ole selles seadmes."),
                          QStringLiteral("This voyage is not on this device.") };
const TextPair kFamiliarisation {
    QStringLiteral("Lõpeta esmalt laevaga tutvumine: seni saab allkirjastada ainult laevaga tutvumist ja häirekohti."),
    QStringLiteral("Complete the familiarisation on this ship first: until then only the familiarisation and the "
                   "muster stations can be signed.")
};
// Only the start of the sentence; `problemText` adds both days and the closing bracket.
const TextPair kOutsideStart { QStringLiteral("Päev peab jääma reisi ajavahemikku ("),
                               QStringLiteral("The day must be inside the voyage (") };
const TextPair kNone { QStringLiteral("Sellel päeval ei ole kinnitatud reisi."),
                       QStringLiteral("No confirmed voyage on this day.") };
const TextPair kAskConfirm { QStringLiteral("Palu ohvitseril reis kõigepealt kinnitada"),
                             QStringLiteral("Ask an officer to confirm the voyage first") };
const TextPair kVoyage { QStringLiteral("Reis"), QStringLiteral("Voyage") };
const TextPair kContinue { QStringLiteral("Edasi"), QStringLiteral("Continue") };
const TextPair kSummary { QStringLiteral("Kokkuvõte"), QStringLiteral("Summary") };
const TextPair kCadet { QStringLiteral("Kadett"), QStringLiteral("Cadet") };
const TextPair kShip { QStringLiteral("Laev"), QStringLiteral("Ship") };
const TextPair kReason { QStringLiteral("Põhjus (kohustuslik)"), QStringLiteral("Reason (required)") };
const TextPair kReasonMissing { QStringLiteral("Sisesta põhjus."), QStringLiteral("Enter the reason.") };
const TextPair kRemark { QStringLiteral("Märkus (valikuline)"), QStringLiteral("Remark (optional)") };

const QString kNoShip = QStringLiteral("—");
const QString kOpenEnd = QStringLiteral("…");

constexpr int kRemarkLimit = 300;
constexpr int kLabelColumn = 140;

// Only 1 takes the singular, so 0 is written like 3: 1 gives "Wrong PIN, 1 try left", 3 gives
// "Wrong PIN, 3 tries left".
QString wrongPin(const AppLocalizations &l10n, int triesLeft)
{
    const QString n = QString::number(triesLeft);
    if (l10n.isEstonian())
        return QStringLiteral("Vale PIN, jäänud ") + (triesLeft == 1 ? QStringLiteral("1 katse") : n + QStringLiteral(" katset"));
    return QStringLiteral("Wrong PIN, ") + (triesLeft == 1 ? QStringLiteral("1 try") : n + QStringLiteral(" tries"))
        + QStringLiteral(" left");
}

// `check.problem` must be set, as it is read without a test; `_refreshDay` calls this only in that
// case. A code not named here falls through to the text for no confirmed voyage.
QString problemText(const AppLocalizations &l10n, const DayCheck &check)
{
    const std::string &problem = *check.problem;
    if (problem == day_problem::future)
        return kFuture.in(l10n);
    if (problem == day_problem::unknown)
        return kUnknown.in(l10n);
    if (problem == day_problem::familiarisation)
        return kFamiliarisation.in(l10n);
    if (problem == day_problem::outside)
        return kOutsideStart.in(l10n) + QString::fromStdString(check.from.value_or("")) + QStringLiteral(" – ")
            + QString::fromStdString(check.to.value_or("")) + QStringLiteral(").");
    return kNone.in(l10n);
}

QString shipOf(const VoyageInfo &voyage)
{
    return voyage.shipName && !voyage.shipName->empty() ? QString::fromStdString(*voyage.shipName) : kNoShip;
}

QString voyageLine(const VoyageInfo &voyage)
{
    const std::optional<std::string> last = voyage.lastDay();
    return shipOf(voyage) + QStringLiteral(", ") + QString::fromStdString(voyage.signOn) + QStringLiteral(" – ")
        + (last ? QString::fromStdString(*last) : kOpenEnd);
}

// Absent, or a null answer, is no.
QCoro::Task<bool> askNeedsReason(SignRequest::NeedsReason question)
{
    if (!question)
        co_return false;
    QCoro::Task<std::optional<bool>> asking = question();
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

// The save of a page that has gone: nobody is left to tell of a failure.
QCoro::Task<void> writeUnattended(SaveAction::Step write, SaveAction::Step refresh)
{
    try {
        QCoro::Task<void> writing = write();
        co_await std::move(writing);
    } catch (...) {
        co_return;
    }
    // Kept apart from the write: the entry is stored by now, and a failed refresh does not undo
    // it.
    try {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
    } catch (...) {
    }
}

// Takes the first that applies: the fixed day, the default day, the last allowed day when it lies
// before today, today. With today the 10th, a `lastDay` of the 7th opens on the 7th and one of the
// 15th on the 10th.
std::string openingDay(const SignRequest &request, const std::string &today)
{
    if (request.fixedDay)
        return *request.fixedDay;
    if (request.defaultDay)
        return *request.defaultDay;
    // Compares days as text, so both must be written in a form in which text order is date order.
    if (request.lastDay && *request.lastDay < today)
        return *request.lastDay;
    return today;
}

PlainLabel *fieldLabel(const QString &text, QWidget *buddy)
{
    auto *label = new PlainLabel(text);
    label->setBuddy(buddy);
    return label;
}

QPlainTextEdit *textField(const QString &key, const QString &name, int lines)
{
    auto *field = new QPlainTextEdit;
    field->setObjectName(key);
    field->setAccessibleName(name);
    field->setTabChangesFocus(true);
    field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 16);
    return field;
}

} // namespace

SignFlowPage::SignFlowPage(AppState &app, SignRequest request, const AppLocalizations &l10n, SignFlowParts parts,
                           QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _request(std::move(request))
    , _l10n(l10n)
    , _parts(std::move(parts))
{
    // Read once, so the day check and the limits of the date picker share the same today for as
    // long as the page lives.
    _today = ymd(_app.clocks().localNow());
    _day = openingDay(_request, _today);
    _build();
    // The text handed over by the save becomes the error of the PIN step, and an empty one clears
    // it.
    _saveAction = new SaveAction(
        this, [](bool) {},
        [this](const QString &text) {
            _pinError = text.isEmpty() ? std::nullopt : std::optional(text);
            refresh();
        });
    // Has to come last: it runs up to its first wait within this call and refreshes the page at
    // once, so the views and the day must exist. The page is not visible yet, so `_focusStep` does
    // nothing then.
    _load();
}

SignFlowPage::~SignFlowPage() = default;

// Builds every view once and up front; `refresh` later only fills and switches them, so a typed
// reason or remark survives a step back. The PIN does not, as `_clearPin` empties it.
void SignFlowPage::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 16, 0);
    header->setSpacing(8);
    _backButton = new BackButton(QStringLiteral("back"), this);
    // The title keeps its place on the saved step, which has no back button.
    QSizePolicy keepPlace = _backButton->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    _backButton->setSizePolicy(keepPlace);
    auto *title = new PlainLabel(kTitle.in(_l10n), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(themeOf(this).titleLarge.font(title->font()));
    header->addWidget(_backButton);
    header->addWidget(title, 1);
    column->addLayout(header);
    connect(_backButton, &QToolButton::clicked, this, &SignFlowPage::_back);

    _views = new QStackedWidget(this);
    column->addWidget(_views, 1);

    _loadingView = new QWidget;
    auto *loadingColumn = new QVBoxLayout(_loadingView);
    auto *spinner = new Spinner(_loadingView);
    loadingColumn->addStretch();
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    loadingColumn->addStretch();
    _views->addWidget(_loadingView);

    auto *errorBody = new FormBody;
    auto *loadError = new ErrorText(kLoadError.in(_l10n));
    loadError->setObjectName(QStringLiteral("loadError"));
    _retryButton = new FilledButton(kTryAgain.in(_l10n));
    _retryButton->setObjectName(QStringLiteral("retryLoad"));
    _retryButton->setAutoDefault(false);
    errorBody->addWidget(loadError);
    errorBody->column()->insertSpacing(errorBody->column()->count() - 1, 16);
    errorBody->addWidget(_retryButton);
    connect(_retryButton, &QPushButton::clicked, this, [this] { _retry(); });
    _errorView = errorBody;
    _views->addWidget(_errorView);

    _dayView = _buildDay();
    _views->addWidget(_dayView);
    _summaryView = _buildSummary();
    _views->addWidget(_summaryView);

    auto *officerBody = new FormBody;
    // Two of these callbacks start coroutines whose task is dropped; they go on without it and so
    // have to catch their own exceptions.
    _officerPick = new OfficerPick(_l10n,
                                   { .onChoose = [this](const OfficerChoice &choice) { _choosePin(choice); },
                                     .onSetPin = [this](const OfficerChoice &choice) { _setPin(choice); },
                                     .onRegister = [this] { _register(); } });
    officerBody->addWidget(_officerPick);
    _officerView = officerBody;
    _views->addWidget(_officerView);

    auto *pinBody = new FormBody;
    _pinStep = new PinStep(_l10n, [this] { _sign(); });
    pinBody->addWidget(_pinStep);
    _pinView = pinBody;
    _views->addWidget(_pinView);

    auto *savedBody = new FormBody;
    _savedStep = new SavedStep(_l10n, [this] { _finish(true); });
    savedBody->addWidget(_savedStep);
    _savedView = savedBody;
    _views->addWidget(_savedView);
}

QWidget *SignFlowPage::_buildDay()
{
    auto *body = new FormBody;
    auto *label = new PlainLabel(kDay.in(_l10n));
    body->addWidget(label);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    _dayText = new PlainLabel;
    _dayText->setObjectName(QStringLiteral("dayText"));
    _dayText->setFont(themeOf(this).titleLarge.font(_dayText->font()));
    _changeDay = new QPushButton(kChangeDay.in(_l10n));
    _changeDay->setObjectName(QStringLiteral("changeDay"));
    _changeDay->setFlat(true);
    _changeDay->setAutoDefault(false);
    rowLayout->addWidget(_dayText, 1);
    rowLayout->addWidget(_changeDay);
    body->addWidget(row);
    _dayProblem = new ErrorText(QString());
    _dayProblem->hide();
    body->addWidget(_dayProblem);
    _askConfirm = new PlainLabel(kAskConfirm.in(_l10n));
    _askConfirm->setObjectName(QStringLiteral("askConfirm"));
    body->addWidget(_askConfirm);
    _voyageLabel = new PlainLabel(kVoyage.in(_l10n));
    _voyageLabel->setContentsMargins(0, 16, 0, 0);
    body->addWidget(_voyageLabel);
    _voyageLine = new PlainLabel;
    _voyageLine->setObjectName(QStringLiteral("voyageLine"));
    body->addWidget(_voyageLine);
    body->column()->insertSpacing(body->column()->count() - 1, 16);
    _dayContinue = new FilledButton(kContinue.in(_l10n));
    _dayContinue->setObjectName(QStringLiteral("dayContinue"));
    _dayContinue->setAutoDefault(false);
    body->addWidget(_dayContinue);
    connect(_changeDay, &QPushButton::clicked, this, [this] { _pickDay(); });
    connect(_dayContinue, &QPushButton::clicked, this, [this] {
        // The button is shown under the same condition; testing it again keeps the summary from
        // opening without the voyage that the later steps need.
        if (!_check.problem && _voyage) {
            _step = SignStep::summary;
            refresh();
        }
    });
    return body;
}

QWidget *SignFlowPage::_buildSummary()
{
    auto *body = new FormBody;
    auto *heading = new PlainLabel(kSummary.in(_l10n));
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setFont(themeOf(this).titleMedium.font(heading->font()));
    body->addWidget(heading);

    auto *rows = new QWidget;
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setHorizontalSpacing(8);
    grid->setColumnMinimumWidth(0, kLabelColumn);
    grid->setColumnStretch(1, 1);
    _cadet = new PlainLabel;
    _cadet->setObjectName(QStringLiteral("summaryCadet"));
    _ship = new PlainLabel;
    _ship->setObjectName(QStringLiteral("summaryShip"));
    _summaryDay = new PlainLabel;
    _summaryDay->setObjectName(QStringLiteral("summaryDay"));
    const std::pair<const TextPair *, PlainLabel *> lines[] = { { &kCadet, _cadet }, { &kShip, _ship }, { &kDay, _summaryDay } };
    int at = 0;
    for (const auto &[name, value] : lines) {
        auto *label = new PlainLabel(name->in(_l10n));
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setMaximumWidth(kLabelColumn);
        grid->addWidget(label, at, 0, Qt::AlignTop);
        grid->addWidget(value, at, 1, Qt::AlignTop);
        ++at;
    }
    body->addWidget(rows);

    _summaryTitle = new PlainLabel(_request.title);
    _summaryTitle->setObjectName(QStringLiteral("summaryTitle"));
    _summaryTitle->setFont(themeOf(this).titleSmall.font(_summaryTitle->font()));
    _summaryTitle->setContentsMargins(0, 8, 0, 4);
    body->addWidget(_summaryTitle);
    auto *linesBox = new QWidget;
    _lines = new QVBoxLayout(linesBox);
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(4);
    body->addWidget(linesBox);
    auto *extrasBox = new QWidget;
    _extras = new QVBoxLayout(extrasBox);
    _extras->setContentsMargins(0, 0, 0, 0);
    body->addWidget(extrasBox);

    for (const QString &warning : _request.warnings) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 8, 0, 0);
        auto *icon = new QLabel;
        icon->setPixmap(signingIcon(SigningIcon::warning, 20, themeOf(this).colours.error, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignTop);
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        rowLayout->addWidget(new PlainLabel(warning), 1);
        body->addWidget(row);
    }

    _reason = textField(QStringLiteral("reason"), kReason.in(_l10n), 3);
    _reasonLabel = fieldLabel(kReason.in(_l10n), _reason);
    _reasonLabel->setContentsMargins(0, 16, 0, 0);
    body->addWidget(_reasonLabel);
    body->addWidget(_reason);
    _reasonMissing = new ErrorText(QString());
    _reasonMissing->setObjectName(QStringLiteral("reasonMissing"));
    _reasonMissing->hide();
    body->addWidget(_reasonMissing);

    _remark = textField(QStringLiteral("remark"), kRemark.in(_l10n), 3);
    auto *remarkLabel = fieldLabel(kRemark.in(_l10n), _remark);
    remarkLabel->setContentsMargins(0, 16, 0, 0);
    _remarkCount = new QLabel;
    _remarkCount->setObjectName(QStringLiteral("remarkCount"));
    _remarkCount->setTextFormat(Qt::PlainText);
    _remarkCount->setAlignment(Qt::AlignRight);
    _remarkCount->setForegroundRole(QPalette::PlaceholderText);
    for (QWidget *part : { static_cast<QWidget *>(remarkLabel), static_cast<QWidget *>(_remark),
                           static_cast<QWidget *>(_remarkCount) }) {
        body->addWidget(part);
        // Only after the part has joined the body: a widget shown without a parent would open as a
        // window of its own.
        part->setVisible(_request.remarkAllowed);
    }
    connect(_remark, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _remark->toPlainText();
        // Cuts what goes over the limit, pasted text included. Setting the text raises
        // `textChanged` again, and that nested call writes the counter, so this one returns: 305
        // characters become 300 and the counter reads "300 / 300". The cursor has to be moved
        // because setting the text puts it at the start.
        if (text.size() > kRemarkLimit) {
            _remark->setPlainText(text.left(kRemarkLimit));
            _remark->moveCursor(QTextCursor::End);
            return;
        }
        _remarkCount->setText(QString::number(text.size()) + QStringLiteral(" / ") + QString::number(kRemarkLimit));
    });
    _remarkCount->setText(QStringLiteral("0 / ") + QString::number(kRemarkLimit));

    body->column()->insertSpacing(body->column()->count() - 1, 16);
    _summaryContinue = new FilledButton(kContinue.in(_l10n));
    _summaryContinue->setObjectName(QStringLiteral("summaryContinue"));
    _summaryContinue->setAutoDefault(false);
    body->addWidget(_summaryContinue);
    connect(_summaryContinue, &QPushButton::clicked, this, [this] { _toOfficer(); });
    return body;
}

// Asks `isHidden`, which tells whether the control itself was hidden; `isVisible` would also be
// false while the page is not on screen. On the day view with a fixed day and a problem both
// buttons are hidden, and the back button takes the focus, as it does while loading.
QWidget *SignFlowPage::firstFocus() const
{
    const QWidget *view = _views->currentWidget();
    if (view == _errorView)
        return _retryButton;
    if (view == _dayView) {
        if (!_changeDay->isHidden())
            return _changeDay;
        if (!_dayContinue->isHidden())
            return _dayContinue;
    }
    if (view == _summaryView)
        return _reason->isHidden() ? _summaryContinue : static_cast<QWidget *>(_reason);
    if (view == _officerView)
        return _officerPick->firstFocus();
    if (view == _pinView)
        return _pinStep->firstFocus();
    if (view == _savedView)
        return _savedStep->firstFocus();
    return _backButton;
}

void SignFlowPage::backRequested()
{
    _back();
}

// Tells a waiting coroutine whether the page is still in place. `stack` has to be taken before the
// wait: if it is null, the page had no stack then or the stack has been destroyed, and the page
// counts as shown only if it has none now.
bool SignFlowPage::_shown(const QPointer<SignFlowPage> &self, const QPointer<PageStack> &stack)
{
    if (!self)
        return false;
    if (stack.isNull())
        return PageStack::of(self) == nullptr;
    return stack->pageOf(self) != nullptr;
}

QCoro::Task<void> SignFlowPage::_load()
{
    const QPointer<SignFlowPage> self(this);
    _loading = true;
    _loadFailed = false;
    refresh();
    // Kept in a local, because a throw can come after the page has gone, and members must not be
    // set before the check below.
    bool failed = false;
    try {
        // The package, the log and the voyages folded from them are read together: a malformed
        // package makes the fold throw as much as the reads.
        std::optional<Json> package = _app.services().db->loadPackage();
        std::vector<StoredEntry> entries = _app.services().log->all();
        QCoro::Task<bool> asking = askNeedsReason(_request.needsReason);
        const bool required = co_await std::move(asking);
        if (!self)
            co_return;
        PackageView view(package ? std::move(*package) : Json::object());
        std::vector<VoyageInfo> folded = voyages(view, entries);
        // Members are replaced only after the fold has gone through, so a throw before this leaves
        // the earlier data as it was.
        _reasonRequired = required;
        _view = std::move(view);
        _voyages = std::move(folded);
        _entries = std::move(entries);
        _evaluateDay();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    _loading = false;
    _loadFailed = failed;
    refresh();
}

// Passes the current voyage in and takes over what `chooseDay` returns. If that throws, both
// members stay as they were, and `_load` and `_pickDay` turn it into the error view.
void SignFlowPage::_evaluateDay()
{
    DayChoice choice = chooseDay(_request, _view, _entries, _voyages, _day, _today, _voyage);
    _check = std::move(choice.check);
    _voyage = std::move(choice.voyage);
}

QCoro::Task<void> SignFlowPage::_pickDay()
{
    if (_request.fixedDay || _busy)
        co_return;
    const std::optional<QDate> today = parseDay(_today);
    const std::optional<QDate> day = parseDay(_day);
    if (!today || !day)
        co_return;
    // The upper limit is today or `lastDay`, whichever is earlier: today the 10th with a `lastDay`
    // of the 7th gives the 7th. A `lastDay` that cannot be read sets no limit.
    QDate last = *today;
    if (const std::optional<QDate> lastDay = _request.lastDay ? parseDay(*_request.lastDay) : std::nullopt;
        lastDay && *lastDay < last)
        last = *lastDay;
    QDate first(2000, 1, 1);
    if (const std::optional<QDate> firstDay = _request.firstDay ? parseDay(*_request.firstDay) : std::nullopt;
        firstDay && *firstDay > first)
        first = *firstDay;
    // With today the 10th and a `firstDay` of the 12th the range would be upside down, and
    // `std::clamp` is undefined for that; it shrinks to the one day, the 10th.
    if (first > last)
        first = last;
    const QDate initial = std::clamp(*day, first, last);

    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    try {
        const DatePicker picker = _parts.datePicker ? _parts.datePicker : DatePicker(&pickDate);
        QCoro::Task<std::optional<QDate>> picking = picker(this, first, last, initial, QString());
        const std::optional<QDate> picked = co_await std::move(picking);
        if (!picked || !_shown(self, stack))
            co_return;
        _day = ymd(*picked);
        // A failure here is shown as a load error, so that its retry button runs `_load`, which
        // evaluates the new day again.
        try {
            _evaluateDay();
        } catch (...) {
            _loadFailed = true;
        }
        refresh();
    } catch (...) {
    }
}

QCoro::Task<void> SignFlowPage::_toOfficer()
{
    // The question below may take a while; the flag keeps a second click from starting another run
    // meanwhile.
    if (_leavingSummary || _step != SignStep::summary)
        co_return;
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    try {
        if (_request.needsReason) {
            _leavingSummary = true;
            std::optional<bool> answer;
            try {
                QCoro::Task<bool> asking = askNeedsReason(_request.needsReason);
                answer = co_await std::move(asking);
            } catch (...) {
            }
            if (!self)
                co_return;
            // Cleared before the next check, so that Continue works again if the user went back
            // during the question and returns to the summary.
            _leavingSummary = false;
            // Going back is not blocked during the question, so the step may have changed.
            if (!_shown(self, stack) || _step != SignStep::summary)
                co_return;
            // A failed question keeps the answer before.
            if (answer)
                _reasonRequired = *answer;
        }
        // Spaces alone do not count as a reason. The error set here stays until a later pass gets
        // beyond this point.
        if (_reasonRequired && _reason->toPlainText().trimmed().isEmpty()) {
            _reasonError = true;
            refresh();
            co_return;
        }
        _reasonError = false;
        _refusal.reset();
        // Drops the officers of an earlier visit, which may belong to another voyage, so they are
        // not offered while the new list loads.
        _officers.clear();
        _locks.clear();
        _step = SignStep::officer;
        refresh();
        QCoro::Task<void> loading = _loadOfficers();
        co_await std::move(loading);
    } catch (...) {
    }
}

// Reads the officers and their locks for the chosen voyage. With `select`, the key of an officer
// just registered or given a PIN, it goes straight on to the PIN step; a key that is not in the
// list leaves the officer step open.
QCoro::Task<void> SignFlowPage::_loadOfficers(std::optional<std::string> select)
{
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    if (!_voyage)
        co_return;
    // A copy, as going back and choosing another day during the waits would replace `_voyage`.
    const VoyageInfo voyage = *_voyage;
    OfficerGuard &guard = *_app.services().officerGuard;
    bool failed = false;
    // Collected in locals and taken over only when everything was read; one failed lock query
    // fails the whole list.
    OfficerList list;
    OfficerLocks locks;
    try {
        list = officerList(voyage, guard.localOfficers(voyage.uuid));
        for (const std::string &key : lockKeys(list.choices)) {
            QCoro::Task<std::optional<QDateTime>> asking = guard.lockedUntil(key);
            const std::optional<QDateTime> end = co_await std::move(asking);
            if (!_shown(self, stack))
                co_return;
            if (end)
                locks[key] = *end;
        }
    } catch (...) {
        failed = true;
    }
    if (!_shown(self, stack))
        co_return;
    _officersFailed = failed;
    if (!failed) {
        _officers = std::move(list.choices);
        _noServerOfficers = list.noServerOfficers;
        _locks = std::move(locks);
    }
    refresh();
    if (failed || !select)
        co_return;
    if (const OfficerChoice *chosen = findChoice(_officers, *select)) {
        const OfficerChoice copy = *chosen;
        _choosePin(copy);
    }
}

// Replaces `_refusal` for this officer and tells whether there is one; the caller has to refresh
// to show or remove the text.
bool SignFlowPage::_refused(const OfficerChoice &choice)
{
    _refusal.reset();
    if (_request.officerRefusal) {
        try {
            _refusal = _request.officerRefusal(choice.name);
        } catch (...) {
        }
    }
    return _refusal.has_value();
}

void SignFlowPage::_choosePin(const OfficerChoice &choice)
{
    // Also catches a selection from `_loadOfficers` that comes after the user has gone back from
    // the officer step.
    if (_busy || _step != SignStep::officer)
        return;
    if (_refused(choice)) {
        refresh();
        return;
    }
    _officer = choice;
    // A PIN typed for another officer must not carry over.
    _clearPin();
    const auto lock = _locks.find(choice.key);
    // A locked officer still gets the PIN step, with the end of the lock as its text; `_locked`
    // makes `_sign` refuse.
    _locked = lock != _locks.end();
    _pinError = _locked ? std::optional(lockedUntilLine(_l10n, lock->second)) : std::nullopt;
    _step = SignStep::pin;
    refresh();
}

// Takes the choice by value, since the list it came from can be rebuilt while the other page is
// open.
QCoro::Task<void> SignFlowPage::_setPin(OfficerChoice choice)
{
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    try {
        if (_refused(choice)) {
            refresh();
            co_return;
        }
        refresh();
        if (!_voyage || !stack)
            co_return;
        QWidget *page = _parts.accountPin ? _parts.accountPin(_app, *_voyage, choice, _view)
                                          : new AccountPinPage(_app, *_voyage, choice, _view);
        QCoro::Task<std::optional<RegistrationResult>> opening
            = stack->pushForResult<RegistrationResult>(page, page_name::accountPin);
        const std::optional<RegistrationResult> result = co_await std::move(opening);
        if (!result || !_shown(self, stack))
            co_return;
        // The list in hand was read before the PIN was set, so it is read again; the key then
        // opens the PIN step for this officer.
        QCoro::Task<void> loading = _loadOfficers(result->officerKey);
        co_await std::move(loading);
    } catch (...) {
    }
}

QCoro::Task<void> SignFlowPage::_register()
{
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    try {
        if (!_voyage || !stack)
            co_return;
        QWidget *page = _parts.registerOfficer ? _parts.registerOfficer(_app, *_voyage, _day, _request, _view)
                                               : new RegisterOfficerPage(_app, *_voyage, _day, _request, _view);
        QCoro::Task<std::optional<RegistrationResult>> opening
            = stack->pushForResult<RegistrationResult>(page, page_name::officerRegistration);
        const std::optional<RegistrationResult> result = co_await std::move(opening);
        if (!result || !_shown(self, stack))
            co_return;
        // By this result nothing is left to sign, so the flow goes to its end without the PIN
        // step, and `openSignFlow` gives true.
        if (result->alreadyConfirmed) {
            _step = SignStep::saved;
            refresh();
            co_return;
        }
        QCoro::Task<void> loading = _loadOfficers(result->officerKey);
        co_await std::move(loading);
    } catch (...) {
    }
}

QCoro::Task<void> SignFlowPage::_sign()
{
    if (!_officer || !_officer->pinVerifier || _busy || _locked || _step != SignStep::pin)
        co_return;
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    try {
        // Set before the first wait: it blocks a second signature, the back button and the choice
        // of another officer until the check and the save are through.
        _busy = true;
        _pinError.reset();
        refresh();
        const OfficerChoice officer = *_officer;
        std::string pin = _pinStep->field()->text().toStdString();
        OfficerGuard &guard = *_app.services().officerGuard;
        std::optional<PinCheck> answer;
        try {
            QCoro::Task<PinCheck> checking = guard.check(officer.key, std::move(pin), *officer.pinVerifier);
            answer = co_await std::move(checking);
        } catch (...) {
        }
        // A page closed during the check ends here, before anything is written.
        if (!_shown(self, stack))
            co_return;
        // The check itself failed, so the text says so instead of calling the PIN wrong.
        if (!answer) {
            _pinError = texts::pinNotChecked.in(_l10n);
        } else if (const auto *wrong = std::get_if<PinWrong>(&*answer)) {
            _pinError = wrongPin(_l10n, wrong->triesLeft);
        } else if (const auto *locked = std::get_if<PinLocked>(&*answer)) {
            _locked = true;
            // Noted in the list's locks as well, so that going back shows the officer as locked
            // even before the list is read again.
            _locks[officer.key] = locked->until;
            _pinError = lockedUntilLine(_l10n, locked->until);
        } else {
            // What is left is the right PIN. `_save` sets the next step or the error, and the
            // refresh at the end shows it.
            QCoro::Task<void> saving = _save(officer);
            co_await std::move(saving);
            if (!_shown(self, stack))
                co_return;
        }
    } catch (...) {
        if (!_shown(self, stack))
            co_return;
    }
    // Reached after a right, a wrong and an unchecked PIN alike, so the PIN does not stay in the
    // field.
    _busy = false;
    _clearPin();
    refresh();
}

// Runs only after the right PIN. On a page that is still shown it leads to the saved step, back to
// the summary for a missing reason, or stays on the PIN step with an error.
QCoro::Task<void> SignFlowPage::_save(OfficerChoice officer)
{
    const QPointer<SignFlowPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    // Copied before the first wait: the append and the refresh go on when the page has closed.
    const SignRequest request = _request;
    const std::string day = _day;
    const std::string voyageUuid = _voyage ? _voyage->uuid : std::string();
    const std::string reason = _reason->toPlainText().trimmed().toStdString();
    const std::string remark = request.remarkAllowed ? _remark->toPlainText().trimmed().toStdString() : std::string();
    EntryLog *log = _app.services().log.get();
    AppState *app = &_app;

    // Asked once more right before writing. A failed question stops the save here, whereas
    // `_toOfficer` goes on with the earlier answer.
    bool required = false;
    try {
        QCoro::Task<bool> asking = askNeedsReason(request.needsReason);
        required = co_await std::move(asking);
    } catch (...) {
        if (_shown(self, stack))
            _pinError = texts::notSaved.in(_l10n);
        co_return;
    }
    // The answer can have turned to yes since the summary; nothing is written then, and the user
    // is sent back to give the reason. The PIN has to be entered again.
    if (required && reason.empty()) {
        if (_shown(self, stack)) {
            _reasonRequired = true;
            _reasonError = true;
            _step = SignStep::summary;
        }
        co_return;
    }
    // Captures copies and the log, not `this`, so it can run after the page has been destroyed;
    // the log and the application state must outlive it. The draft is made inside, so an exception
    // from it counts as a failed write.
    SaveAction::Step write = [log, request, day, voyageUuid, officer, reason, remark] {
        return appendEntry(log, request.draft(day, voyageUuid, officer.signer, officer.name, reason, remark));
    };
    SaveAction::Step refresh = [app] { return app->refresh(); };
    if (!self) {
        // The page went while the question ran: the right PIN still signs.
        QCoro::Task<void> saving = writeUnattended(std::move(write), std::move(refresh));
        co_await std::move(saving);
        co_return;
    }
    QCoro::Task<SaveOutcome> saving = _saveAction->run(std::move(write), std::move(refresh));
    const SaveOutcome outcome = co_await std::move(saving);
    // Any other outcome stays on the PIN step, where the callback given to `_saveAction` puts the
    // text.
    if (outcome == SaveOutcome::saved && _shown(self, stack))
        _step = SignStep::saved;
}

void SignFlowPage::_back()
{
    if (_busy)
        return;
    switch (_step) {
    case SignStep::day:
        // A page that is loading or failed to load is on this step too, so back closes it.
        _finish(false);
        return;
    case SignStep::summary:
        _step = SignStep::day;
        break;
    case SignStep::officer:
        _step = SignStep::summary;
        // The refusal and the failure belong to the visit that ends here; a failure left set would
        // bring up the error view on the next one.
        _refusal.reset();
        _officersFailed = false;
        break;
    case SignStep::pin:
        _step = SignStep::officer;
        _pinError.reset();
        _clearPin();
        // Shows the list in hand at once; `_loadOfficers` then brings the locks up to date, which
        // wrong PINs may have changed.
        refresh();
        _loadOfficers();
        return;
    case SignStep::saved:
        _finish(true);
        return;
    }
    refresh();
}

QCoro::Task<void> SignFlowPage::_retry()
{
    try {
        // Both failures share the error view and its button, so the flags decide what is read
        // again; the page's own data goes first because the officers depend on its voyage.
        if (_loadFailed) {
            QCoro::Task<void> loading = _load();
            co_await std::move(loading);
        } else if (_officersFailed) {
            QCoro::Task<void> loading = _loadOfficers();
            co_await std::move(loading);
        }
    } catch (...) {
    }
}

// Without a page stack there is nothing to close. The answer ends up as the result of
// `openSignFlow`.
void SignFlowPage::_finish(bool saved)
{
    if (PageStack *stack = PageStack::of(this))
        stack->finish<bool>(this, saved);
}

void SignFlowPage::_clearPin()
{
    _pinStep->field()->clear();
}

// Picks the view in order of rank: loading, then failure, then the step. A failed officer list
// counts only on the officer step. Only the view about to be shown is filled, and before it is
// switched to, so changed state reaches a view when it comes up.
void SignFlowPage::refresh()
{
    QWidget *view = _savedView;
    if (_loading)
        view = _loadingView;
    else if (_loadFailed || (_step == SignStep::officer && _officersFailed))
        view = _errorView;
    else if (_step == SignStep::day)
        view = _dayView;
    else if (_step == SignStep::summary)
        view = _summaryView;
    else if (_step == SignStep::officer)
        view = _officerView;
    else if (_step == SignStep::pin)
        view = _pinView;

    _backButton->setVisible(_step != SignStep::saved);
    if (view == _dayView)
        _refreshDay();
    if (view == _summaryView)
        _refreshSummary();
    if (view == _officerView)
        _officerPick->showOfficers(_officers, _locks, _noServerOfficers, _refusal);
    if (view == _pinView)
        _pinStep->showState(_officer ? QString::fromStdString(_officer->name) : QString(), _busy, _locked, _pinError);
    _views->setCurrentWidget(view);
    // The focus moves only when the view changes; a refresh of the same view leaves it where the
    // user put it.
    if (view != _shownView) {
        _shownView = view;
        _focusStep();
    }
}

void SignFlowPage::_refreshDay()
{
    _dayText->setText(QString::fromStdString(_day));
    _changeDay->setVisible(!_request.fixedDay);
    if (_check.problem) {
        _dayProblem->setObjectName(*_check.problem == day_problem::familiarisation ? QStringLiteral("famFirst")
                                                                                   : QStringLiteral("dayProblem"));
        _dayProblem->showError(problemText(_l10n, _check));
    } else {
        _dayProblem->showError(QString());
    }
    // `_check.problem` may be empty, and an empty optional is unequal to any string, so the line
    // stays hidden without a problem.
    _askConfirm->setVisible(_check.problem == std::string(day_problem::none) && _check.askConfirm);
    // With no match or with several, no single voyage can be named here.
    const bool oneMatch = _check.matches.size() == 1;
    _voyageLabel->setVisible(oneMatch);
    _voyageLine->setVisible(oneMatch);
    if (oneMatch)
        _voyageLine->setText(voyageLine(_check.matches.front()));
    _dayContinue->setVisible(!_check.problem && _voyage);
}

void SignFlowPage::_refreshSummary()
{
    _cadet->setText(QString::fromStdString(json::text(_view.cadet(), "name")));
    _ship->setText(_voyage ? shipOf(*_voyage) : kNoShip);
    _summaryDay->setText(QString::fromStdString(_day));
    _summaryTitle->setVisible(!_request.title.isEmpty());

    QStringList lines = _request.lines;
    if (_request.linesForDay) {
        try {
            if (std::optional<QStringList> forDay = _request.linesForDay(_day))
                lines = std::move(*forDay);
        } catch (...) {
        }
    }
    if (lines != _shownLines) {
        // `takeAt` hands over the layout item, but its widget stays a child of the box, so both
        // have to be deleted.
        while (QLayoutItem *item = _lines->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &line : lines)
            _lines->addWidget(new PlainLabel(line));
        _shownLines = lines;
    }
    _lines->parentWidget()->setVisible(!lines.isEmpty());

    if (!_extrasMade && _request.summaryExtras) {
        // Set before the call, so the extras are made once even if making them fails or refreshes
        // the page, and they keep what was entered in them.
        _extrasMade = true;
        try {
            if (std::optional<std::vector<QWidget *>> extras = _request.summaryExtras(this)) {
                for (QWidget *extra : *extras)
                    _extras->addWidget(extra);
            }
        } catch (...) {
        }
    }
    _extras->parentWidget()->setVisible(_extras->count() > 0);

    // Text already typed keeps the field visible when a reason is no longer required, because
    // `_save` sends it all the same.
    const bool reasonShown = _reasonRequired || !_reason->toPlainText().isEmpty();
    _reasonLabel->setVisible(reasonShown);
    _reason->setVisible(reasonShown);
    _reasonMissing->showError(_reasonError ? kReasonMissing.in(_l10n) : QString());
}

void SignFlowPage::_focusStep()
{
    if (!isVisible())
        return;
    if (QWidget *focus = firstFocus())
        focus->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> openSignFlow(AppState &app, QWidget *context, SignRequest request, SignFlowParts parts)
{
    // The page is created only once a stack is found. No stack, or a page closed without a result,
    // gives false.
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack)
        co_return false;
    auto *page = new SignFlowPage(app, std::move(request), AppLocalizations::of(context), std::move(parts));
    QCoro::Task<std::optional<bool>> flow = stack->pushForResult<bool>(page, page_name::signFlow);
    const std::optional<bool> saved = co_await std::move(flow);
    co_return saved.value_or(false);
}

// The opener can be called repeatedly, as each call copies `parts`. `openSignFlow` keeps its own
// copies in the coroutine, so the opener itself may go while a page is open; `app` is held by
// reference and must outlive both.
OpenSignFlow signFlowOpener(AppState &app, SignFlowParts parts)
{
    return [&app, parts = std::move(parts)](QWidget *context, SignRequest request) {
        return openSignFlow(app, context, std::move(request), parts);
    };
}

} // namespace kelvora
