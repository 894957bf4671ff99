/*
 * Registers a new officer through four steps in one stacked widget. Handlers change the page's
 * members and call refresh, which writes texts, visibility, errors and the current step from them;
 * _go makes the moves between steps. The details stay in their widgets and members until _save
 * reads them, the ship step settles the check and corrections, and the specimen step leaves a PNG.
 * Encoding and saving are coroutines: they set the busy flag and hold a QPointer to the page,
 * since it may be destroyed while they wait.
 */
#include "ui/signing/register_officer_page.h"

#include "protocol/text.h"
#include "signing/ranks.h"
#include "store/entry_log.h"
#include "security/officer_guard.h"
#include "db/rows.h"
#include "app/app_state.h"
#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/signing/registration_result.h"
#include "ui/signing/registration_rules.h"
#include "ui/signing/specimen_pad.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kTitle { QStringLiteral("Ohvitseri registreerimine"), QStringLiteral("Register an officer") };
const TextPair kName { QStringLiteral("Nimi"), QStringLiteral("Name") };
const TextPair kRank { QStringLiteral("Ametikoht laeval"), QStringLiteral("Rank") };
const TextPair kDepartment { QStringLiteral("Osakond"), QStringLiteral("Department") };
const TextPair kDeck { QStringLiteral("Tekiosakond"), QStringLiteral("Deck") };
const TextPair kEngine { QStringLiteral("Masinaosakond"), QStringLiteral("Engine") };
const TextPair kCocNo { QStringLiteral("Kutsetunnistuse number"), QStringLiteral("CoC number") };
const TextPair kCocState { QStringLiteral("Kutsetunnistuse väljaandnud riik"), QStringLiteral("CoC issuing state") };
const TextPair kEmail { QStringLiteral("E-post"), QStringLiteral("Email") };
const TextPair kPhone { QStringLiteral("Telefon (valikuline)"), QStringLiteral("Phone (optional)") };
const TextPair kShipHeading { QStringLiteral("Laeva andmete kontroll"), QStringLiteral("Ship check") };
const TextPair kShipCheckLine { QStringLiteral("Kontrolli reisi andmeid. Paranda need vajaduse korral."),
                                QStringLiteral("Check the voyage details. Correct them if needed.") };
const TextPair kShipAskLine { QStringLiteral("Kas need reisi andmed on õiged?"),
                              QStringLiteral("Are these voyage details right?") };
const TextPair kDetailsRight { QStringLiteral("Andmed on õiged"), QStringLiteral("Details are right") };
const TextPair kCorrectDetails { QStringLiteral("Paranda andmed"), QStringLiteral("Correct the details") };
const TextPair kDetailsWrong { QStringLiteral("Andmed on valed"), QStringLiteral("Details are wrong") };
const TextPair kRegister { QStringLiteral("Registreeri"), QStringLiteral("Register") };
const TextPair kFillRequired { QStringLiteral("Täida kõik kohustuslikud väljad."),
                               QStringLiteral("Fill in all required fields.") };
const TextPair kEmailInvalid { QStringLiteral("E-posti aadress ei ole korrektne."),
                               QStringLiteral("Email is not valid.") };
const TextPair kCorrectionsRefused { QStringLiteral("Mõned andmed ei ole korrektsed."),
                                     QStringLiteral("Some details are not valid.") };
const TextPair kDayOutside { QStringLiteral("Päev peab jääma reisi ajavahemikku (%1 – %2)."),
                             QStringLiteral("The day must be inside the voyage (%1 – %2).") };

// Keyed by the names in shipFieldKeys, except "practice", which gets its label from the fallback
// in fieldLabel. A new key without an entry would be labelled as practice too.
const std::vector<std::pair<std::string_view, TextPair>> kFieldLabels = {
    { "ship_name", { QStringLiteral("Laeva nimi"), QStringLiteral("Ship name") } },
    { "imo", { QStringLiteral("IMO number"), QStringLiteral("IMO number") } },
    { "company_name", { QStringLiteral("Ettevõte"), QStringLiteral("Company") } },
    { "company_imo", { QStringLiteral("Ettevõtte IMO (valikuline)"), QStringLiteral("Company IMO (optional)") } },
    { "sign_on", { QStringLiteral("Peale munsterdamine (AAAA-KK-PP)"), QStringLiteral("Sign-on (YYYY-MM-DD)") } },
    { "sign_off_planned",
      { QStringLiteral("Kavandatud maha munsterdamine (AAAA-KK-PP)"), QStringLiteral("Planned sign-off (YYYY-MM-DD)") } },
};
const TextPair kPracticeLabel { QStringLiteral("Praktika (1 või 2)"), QStringLiteral("Practice (1 or 2)") };

// The loop binds by reference, so the result refers to the static table; a copy would dangle after
// the return.
const TextPair &fieldLabel(std::string_view key)
{
    for (const auto &[name, label] : kFieldLabels)
        if (name == key)
            return label;
    return kPracticeLabel;
}

// Anchored, so the whole text must match: exactly one @, no white space, and a dot after the @
// with a character on either side. Text with no such dot fails.
const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")));
    return pattern;
}

std::string trimmedText(const QLineEdit *field)
{
    return trimmed(field->text().toStdString());
}

QComboBox *addList(FormBody *body, PlainLabel *&label, const QString &key)
{
    label = new PlainLabel;
    label->setContentsMargins(0, 12, 0, 4);
    auto *list = new QComboBox;
    list->setObjectName(key);
    label->setBuddy(list);
    body->addWidget(label);
    body->addWidget(list);
    return list;
}

} // namespace

// _needsConfirm and _base read the members _voyage and _request, because the parameters are
// already moved from. Members initialise in declaration order, so these two must stay declared
// after the ones they read.
RegisterOfficerPage::RegisterOfficerPage(AppState &app, VoyageInfo voyage, std::string day, SignRequest request,
                                         PackageView packageView, QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _voyage(std::move(voyage))
    , _day(std::move(day))
    , _request(std::move(request))
    , _packageView(std::move(packageView))
    , _needsConfirm(needsConfirm(_voyage))
    , _base(shipBase(_voyage, _request))
    , _specimen(new SpecimenController(this))
{
    // refresh uses the widgets without null checks, so they must exist first.
    _build();
    refresh();
}

RegisterOfficerPage::~RegisterOfficerPage() = default;

void RegisterOfficerPage::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new RegistrationHeader([this] { _back(); });
    column->addWidget(_header);
    _steps = new QStackedWidget;
    column->addWidget(_steps, 1);

    // The pages are added in the order of the Step values, because refresh uses int(_step) as the
    // stack index: details 0, ship 1, specimen 2, pin 3.
    _steps->addWidget(_buildDetails());
    _steps->addWidget(_buildShip());
    _specimenStep = new RegistrationSpecimenStep(
        _specimen,
        [this] {
            _specimen->clear();
            // After a step back from the PIN an encoded image may still be held; it must go with
            // the drawing it was made from.
            _specimenPng.reset();
        },
        [this] { _specimenDone(); });
    _steps->addWidget(_specimenStep);
    _pinStep = new RegistrationPinStep(QStringLiteral("register"), [this] { _save(); });
    _steps->addWidget(_pinStep);
}

FormBody *RegisterOfficerPage::_buildDetails()
{
    auto *body = new FormBody;
    const auto done = [this] { _detailsDone(); };
    _name = addLabelledField(body, QStringLiteral("name"), done);
    _rankList = addList(body, _rankLabel, QStringLiteral("rank"));
    for (std::string_view rank : officerRanks)
        _rankList->addItem(QString::fromUtf8(rank.data(), qsizetype(rank.size())));
    // The first item added to an empty list becomes current. Clearing that shows the placeholder
    // and matches _rank, which is still unset.
    _rankList->setCurrentIndex(-1);
    _departmentList = addList(body, _departmentLabel, QStringLiteral("department-"));
    // The item data is the value that gets stored; the visible text is left for refresh, so it can
    // change with the language.
    _departmentList->addItem(QString(), QStringLiteral("Deck"));
    _departmentList->addItem(QString(), QStringLiteral("Engine"));
    _departmentList->setCurrentIndex(-1);
    _cocNo = addLabelledField(body, QStringLiteral("cocNo"), done);
    _cocState = addLabelledField(body, QStringLiteral("cocState"), done);
    _email = addLabelledField(body, QStringLiteral("email"), done);
    _email.field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _phone = addLabelledField(body, QStringLiteral("phone"), done);
    _phone.field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _detailsError = new ErrorText(QString());
    _detailsError->setObjectName(QStringLiteral("error"));
    _detailsError->hide();
    body->addWidget(_detailsError);
    _detailsContinue = new BusyButton(QString(), done);
    _detailsContinue->button()->setObjectName(QStringLiteral("detailsContinue"));
    body->addWidget(_detailsContinue);
    // activated reports a choice by the user, not a setCurrentIndex call, so the refresh in the
    // handlers does not trigger them again.
    connect(_rankList, &QComboBox::activated, this, &RegisterOfficerPage::_chooseRank);
    connect(_departmentList, &QComboBox::activated, this, &RegisterOfficerPage::_chooseDepartment);
    return body;
}

// Gives each voyage field a read-only line and an input, between which refresh switches by
// _editing. _fields follows the order of shipFieldKeys, as readCorrections pairs texts with keys
// by index.
FormBody *RegisterOfficerPage::_buildShip()
{
    auto *body = new FormBody;
    _shipHeading = addHeading(body, QStringLiteral("shipHeading"));
    _shipLine = new PlainLabel;
    _shipLine->setContentsMargins(0, 4, 0, 8);
    body->addWidget(_shipLine);
    const std::vector<std::string> starts = shipStartTexts(_voyage, _base);
    const auto corrected = [this] { _correctedDetails(); };
    for (std::size_t i = 0; i < shipFieldKeys.size(); ++i) {
        const QString key = QString::fromUtf8(shipFieldKeys[i].data(), qsizetype(shipFieldKeys[i].size()));
        auto *line = new PlainLabel;
        line->setObjectName(QStringLiteral("shipLine-") + key);
        line->setContentsMargins(0, 4, 0, 0);
        body->addWidget(line);
        LabelledField input = addLabelledField(body, QStringLiteral("ship-") + key, corrected);
        input.field->setText(QString::fromStdString(starts[i]));
        // The same text fills the input and is kept for comparison; if they differed, an untouched
        // field would count as a correction.
        _fields.push_back({ std::string(shipFieldKeys[i]), starts[i], input, line });
    }
    _shipError = new ErrorText(QString());
    _shipError->setObjectName(QStringLiteral("error"));
    _shipError->hide();
    body->addWidget(_shipError);
    _shipContinue = new BusyButton(QString(), corrected);
    _shipContinue->button()->setObjectName(QStringLiteral("shipContinue"));
    body->addWidget(_shipContinue);
    _shipRight = new BusyButton(QString(), [this] { _detailsRight(); });
    _shipRight->button()->setObjectName(QStringLiteral("shipRight"));
    body->addWidget(_shipRight);
    _shipOther = new QPushButton;
    _shipOther->setObjectName(_needsConfirm ? QStringLiteral("shipCorrect") : QStringLiteral("shipWrong"));
    _shipOther->setAutoDefault(false);
    addGap(body, 8);
    body->addWidget(_shipOther);
    // A voyage that needs no confirmation cannot be edited here. Only the answer is kept, as
    // "corrected" with no corrections, and it goes into the registration draft.
    connect(_shipOther, &QPushButton::clicked, this, [this] {
        if (_needsConfirm)
            _startEditing();
        else
            _shipDone("corrected", {});
    });
    return body;
}

void RegisterOfficerPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _header->showTitle(kTitle.in(l10n));

    _name.showLabel(kName.in(l10n));
    _rankLabel->setText(kRank.in(l10n));
    _rankList->setAccessibleName(kRank.in(l10n));
    _rankList->setPlaceholderText(kRank.in(l10n));
    _departmentLabel->setText(kDepartment.in(l10n));
    _departmentList->setAccessibleName(kDepartment.in(l10n));
    _departmentList->setPlaceholderText(kDepartment.in(l10n));
    _departmentList->setItemText(0, kDeck.in(l10n));
    _departmentList->setItemText(1, kEngine.in(l10n));
    // Looks up the stored value, not the translated text; -1 shows the placeholder. This is also
    // how the list follows a department that _chooseRank set.
    const int department = _department ? _departmentList->findData(QString::fromStdString(*_department)) : -1;
    _departmentList->setCurrentIndex(department);
    _departmentList->setObjectName(QStringLiteral("department-") + QString::fromStdString(_department.value_or("")));
    _cocNo.showLabel(kCocNo.in(l10n));
    _cocState.showLabel(kCocState.in(l10n));
    _email.showLabel(kEmail.in(l10n));
    _phone.showLabel(kPhone.in(l10n));
    // The four steps share _error, so each shows it only while it is current.
    _detailsError->showError(_step == Step::details ? _error : QString());
    _detailsContinue->setLabel(registration_texts::continueLabel.in(l10n));

    _shipHeading->setText(kShipHeading.in(l10n));
    _shipLine->setText((_needsConfirm ? kShipCheckLine : kShipAskLine).in(l10n));
    for (const Field &field : _fields) {
        const QString label = fieldLabel(field.key).in(l10n);
        field.line->setText(label + QStringLiteral(": ") + QString::fromStdString(field.initial));
        // An empty field has no line when read-only, but its input does appear while editing, so
        // that a value can be added.
        field.line->setVisible(!_editing && !field.initial.empty());
        field.input.showLabel(label);
        field.input.label->setVisible(_editing);
        field.input.field->setVisible(_editing);
    }
    _shipError->showError(_step == Step::ship ? _error : QString());
    _shipContinue->setLabel(registration_texts::continueLabel.in(l10n));
    _shipContinue->setVisible(_editing);
    _shipRight->setLabel(kDetailsRight.in(l10n));
    _shipRight->setVisible(!_editing);
    _shipOther->setText((_needsConfirm ? kCorrectDetails : kDetailsWrong).in(l10n));
    _shipOther->setVisible(!_editing);

    _specimenStep->showState(l10n, _busy, _step == Step::specimen ? _error : QString());
    _pinStep->showState(l10n, kRegister.in(l10n), _busy, _step == Step::pin ? _error : QString());
    _steps->setCurrentIndex(int(_step));
}

void RegisterOfficerPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        refresh();
}

QWidget *RegisterOfficerPage::firstFocus() const
{
    switch (_step) {
    case Step::details:
        return _name.field;
    case Step::ship:
        return _editing ? static_cast<QWidget *>(_fields.front().input.field) : _shipRight->button();
    case Step::specimen:
        return _specimenStep->firstFocus();
    case Step::pin:
        return _pinStep->firstFocus();
    }
    return nullptr;
}

// The error is cleared before the refresh, or the next step would show the last one's message.
// Focus comes last, because its target lies on the page that the refresh makes current.
void RegisterOfficerPage::_go(Step step)
{
    _step = step;
    _error.clear();
    refresh();
    if (QWidget *focus = firstFocus())
        focus->setFocus(Qt::OtherFocusReason);
}

// Ignored while busy, as the coroutines go on from the step they started in. Going back keeps what
// was entered, since the widgets and members stay.
void RegisterOfficerPage::_back()
{
    if (_busy)
        return;
    switch (_step) {
    case Step::details:
        if (PageStack *stack = PageStack::of(this); stack && stack->top() == this)
            stack->pop();
        return;
    case Step::ship:
        _go(Step::details);
        return;
    case Step::specimen:
        _go(Step::ship);
        return;
    case Step::pin:
        _go(Step::specimen);
        return;
    }
}

void RegisterOfficerPage::_chooseRank(int index)
{
    if (index < 0 || index >= int(officerRanks.size()))
        return;
    _rank = std::string(officerRanks[std::size_t(index)]);
    // A rank with a department of its own overrides the earlier choice; any other rank leaves it
    // as it was.
    if (std::optional<std::string> department = ranks::departmentOf(*_rank))
        _department = std::move(department);
    refresh();
}

void RegisterOfficerPage::_chooseDepartment(int index)
{
    if (index < 0)
        return;
    _department = _departmentList->itemData(index).toString().toStdString();
    refresh();
}

void RegisterOfficerPage::_detailsDone()
{
    // From a later step a call would throw the user back to the ship check.
    if (_step != Step::details)
        return;
    // The phone is optional and not tested. This comes before the email pattern, so that an empty
    // email is reported as missing, not as invalid.
    const bool missing = trimmedText(_name.field).empty() || trimmedText(_cocNo.field).empty()
        || trimmedText(_cocState.field).empty() || trimmedText(_email.field).empty() || !_rank || !_department;
    if (missing) {
        _error = kFillRequired.in(this);
        refresh();
        return;
    }
    if (!emailPattern().match(QString::fromStdString(trimmedText(_email.field))).hasMatch()) {
        _error = kEmailInvalid.in(this);
        refresh();
        return;
    }
    _go(Step::ship);
}

void RegisterOfficerPage::_startEditing()
{
    // Nothing sets this back, so after a step back the inputs return with what was typed.
    _editing = true;
    _error.clear();
    refresh();
    _fields.front().input.field->setFocus(Qt::OtherFocusReason);
}

// Accepting the shown details also accepts the corrections in _base. Without a confirmation to
// make there is no day test.
void RegisterOfficerPage::_detailsRight()
{
    if (_needsConfirm)
        _confirmShip(_base);
    else
        _shipDone("confirmed", {});
}

void RegisterOfficerPage::_correctedDetails()
{
    if (_step != Step::ship || !_editing)
        return;
    std::vector<std::string> starts, typed;
    for (const Field &field : _fields) {
        starts.push_back(field.initial);
        typed.push_back(field.input.field->text().toStdString());
    }
    const JsonFields corrections = readCorrections(_base, starts, typed);
    // Trying the builder now reports bad values on this step, and not as a failed save after the
    // PIN.
    if (!correctionsAccepted(_voyage, corrections, _day)) {
        _error = kCorrectionsRefused.in(this);
        refresh();
        return;
    }
    _confirmShip(corrections);
}

// The day is tested against the corrected dates, so a corrected sign-on can put it outside the
// voyage.
void RegisterOfficerPage::_confirmShip(const JsonFields &corrections)
{
    if (const std::optional<VoyageRange> range = dayOutside(_voyage, corrections, _day)) {
        _error = kDayOutside.in(this).arg(QString::fromStdString(range->start), QString::fromStdString(range->end));
        refresh();
        return;
    }
    // Depends on the corrections held, not on whether the officer typed: one correction taken over
    // unchanged from the request still gives "corrected".
    _shipDone(corrections.empty() ? "confirmed" : "corrected", corrections);
}

// Replaces the result of an earlier pass, so no old corrections remain after going back.
void RegisterOfficerPage::_shipDone(std::string check, JsonFields corrections)
{
    _shipCheck = std::move(check);
    _corrections = std::move(corrections);
    _go(Step::specimen);
}

QCoro::Task<void> RegisterOfficerPage::_specimenDone()
{
    if (_busy || _step != Step::specimen)
        co_return;
    const QPointer<RegisterOfficerPage> self(this);
    const QString drawError = registration_texts::drawSignature.in(this);
    if (_specimen->isEmpty()) {
        _error = drawError;
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    std::optional<QString> png;
    try {
        QCoro::Task<QString> encoding = _specimen->toPngBase64();
        png = co_await std::move(encoding);
    } catch (...) {
        // A failed encoding ends with the same error as an empty drawing.
        png.reset();
    }
    // Once the page is gone no member may be touched, not even _busy.
    if (!self)
        co_return;
    _busy = false;
    _specimenPng = png;
    if (!png || png->isEmpty()) {
        _specimenPng.reset();
        _error = drawError;
        refresh();
        co_return;
    }
    _go(Step::pin);
}

// Stores the new officer with its entries and hands the result to the signing flow. After a
// failure the page stays on the PIN step, where a new attempt can start.
QCoro::Task<void> RegisterOfficerPage::_save()
{
    if (_busy || _step != Step::pin)
        co_return;
    const QPointer<RegisterOfficerPage> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    // What is needed after the wait is held in locals, because the page may be gone by then; app
    // refers to the state object itself, not to the page.
    AppState &app = _app;
    const QString pin = _pinStep->pin()->text();
    if (const std::optional<TextPair> problem = pinProblem(pin, _pinStep->pinAgain()->text())) {
        _error = problem->in(this);
        refresh();
        co_return;
    }
    _busy = true;
    _error.clear();
    refresh();

    // Joins the officer record, the registration, the confirmation and the returned key. Each
    // attempt draws a new one.
    const std::string officerUuid = EntryLog::randomId();
    const bool confirms = _needsConfirm;
    // Narrower than confirms: when the request is for something else on an unconfirmed voyage,
    // confirms is true and this is false, so the request remains to be done.
    const bool alreadyConfirmed = confirmsThisVoyage(_voyage, _request);
    bool stored = false;
    // Building the drafts is inside too, so that an exception there also ends in the not-saved
    // error and clears busy.
    try {
        const std::string bookVersion = _packageView.voyageBookVersion(_voyage.book);
        const std::string name = trimmedText(_name.field);
        std::vector<EntryDraft> drafts { registerOfficer(
            officerUuid, name, _rank.value_or(""), _department.value_or(""), trimmedText(_email.field),
            trimmedText(_cocNo.field), trimmedText(_cocState.field), trimmedText(_phone.field),
            _specimenPng.value_or(QString()).toStdString(), _shipCheck, _voyage.uuid, bookVersion) };
        // In the same list as the registration, so the two are stored together or not at all.
        if (confirms)
            drafts.push_back(confirmVoyage(_voyage.uuid, _corrections, _day,
                                           Json { { "officer", officerUuid }, { "method", "offline_pin" } },
                                           bookVersion));
        LocalOfficer officer { officerUuid,   name, _rank.value_or(""), _department.value_or(""), _voyage.uuid, "",
                               std::nullopt, _app.clocks().epochSeconds() };
        Services &services = app.services();
        QCoro::Task<std::vector<Json>> storing = storeOfficer(*services.officerGuard, *services.log, std::move(officer),
                                                              pin.toStdString(), std::move(drafts));
        co_await std::move(storing);
        // Reached only when the storing threw nothing; the empty catch leaves it false.
        stored = true;
    } catch (...) {
    }
    if (!stored) {
        if (self) {
            _busy = false;
            _error = texts::notSaved.in(this);
            refresh();
        }
        co_return;
    }

    // Busy to the end: back stays ignored while the state refreshes.
    QCoro::Task<bool> finishing = finishRegistration(app, QPointer<QWidget>(self.data()), stack, RegistrationResult { "officer:" + officerUuid, alreadyConfirmed });
    // Runs even when the page is gone, because the officer is already stored; the page and stack
    // pointers may then be null.
    co_await std::move(finishing);
}

} // namespace kelvora
