/*
 * Builds the voyage page and carries typed values to an entry in the log or back to the caller.
 * The constructor makes the widgets, fills them from the given voyage and only then connects the
 * signals. Saving reads the fields once, runs them through the form rules, keeps the errors in
 * _errors and, when there are none, either finishes the page with the changes or appends an entry
 * through SaveAction. The notes on voyages that would end are rebuilt from the package and the log
 * entries loaded at the start. Code after a co_await must check that the page still lives.
 */
#include "ui/screens/voyage_form.h"

#include "documents/package_view.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/save_action.h"
#include "ui/save_steps.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitleNew { QStringLiteral("Uus reis"), QStringLiteral("New voyage") };
const TextPair kTitleEdit { QStringLiteral("Reisi muutmine"), QStringLiteral("Edit the voyage") };
const TextPair kTitleCheck { QStringLiteral("Reisi kinnitamine"), QStringLiteral("Confirm the voyage") };
const TextPair kCheckLine { QStringLiteral("Kontrolli reisi andmeid. Paranda need vajaduse korral."),
                            QStringLiteral("Check the voyage details. Correct them if needed.") };
const TextPair kShipName { QStringLiteral("Laeva nimi"), QStringLiteral("Ship name") };
const TextPair kImo { QStringLiteral("IMO number"), QStringLiteral("IMO number") };
const TextPair kCompany { QStringLiteral("Ettevõte"), QStringLiteral("Company") };
const TextPair kCompanyImo { QStringLiteral("Ettevõtte IMO (valikuline)"), QStringLiteral("Company IMO (optional)") };
const TextPair kSignOn { QStringLiteral("Peale munsterdamine (AAAA-KK-PP)"), QStringLiteral("Sign-on (YYYY-MM-DD)") };
const TextPair kSignOff { QStringLiteral("Kavandatud maha munsterdamine (AAAA-KK-PP)"),
                          QStringLiteral("Planned sign-off (YYYY-MM-DD)") };
const TextPair kPractice1 { QStringLiteral("1. praktika"), QStringLiteral("Practice 1") };
const TextPair kPractice2 { QStringLiteral("2. praktika"), QStringLiteral("Practice 2") };
const TextPair kContinue { QStringLiteral("Edasi"), QStringLiteral("Continue") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kCalendar { QStringLiteral("Kalender"), QStringLiteral("Calendar") };

// These bounds limit only the calendar. A typed day is checked for its form and for the order of
// the two days, not against this range.
const QDate kFirstPickable(2000, 1, 1);
const QDate kLastPickable(2100, 1, 1);

// Without a voyage the edit flag has no effect: there is nothing to edit, so the page proposes.
VoyageFormMode modeOf(const std::optional<VoyageInfo> &voyage, bool edit)
{
    if (!voyage)
        return VoyageFormMode::propose;
    return edit ? VoyageFormMode::edit : VoyageFormMode::check;
}

// An app without a package gets an empty view, so callers can ask for books and voyages without a
// check of their own.
PackageView packageOf(const AppState &app)
{
    return app.package() ? PackageView(*app.package()) : PackageView();
}

} // namespace

VoyageFormPage::VoyageFormPage(AppState &app, std::optional<VoyageInfo> voyage, bool edit)
    : VoyageFormPage(app, std::move(voyage), edit, Parts {})
{ }

// _mode is worked out from _initial and not from the parameter, which has been moved from by then.
// This needs _initial to stay declared before _mode in the class, because members are initialised
// in declaration order.
VoyageFormPage::VoyageFormPage(AppState &app, std::optional<VoyageInfo> voyage, bool edit, Parts parts,
                               QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _initial(std::move(voyage))
    , _mode(modeOf(_initial, edit))
    , _parts(std::move(parts))
    , _refreshTimer(new QTimer(this))
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _title = new PlainLabel(this);
    _title->setObjectName(QStringLiteral("voyageFormTitle"));
    _title->setFont(themeOf(this).titleLarge.font(font()));
    _title->setContentsMargins(24, 16, 24, 0);
    _title->setWordWrap(true);
    page->addWidget(_title);
    auto *body = new FormBody(this);
    page->addWidget(body, 1);

    _checkLine = new PlainLabel(kCheckLine.in(this));
    _checkLine->setWordWrap(true);
    _checkLine->setMinimumWidth(1);
    body->addWidget(_checkLine);
    // The line exists in every mode so that refresh can set its text without asking; only check
    // mode shows it.
    _checkLine->setHidden(_mode != VoyageFormMode::check);

    _ship = _addField(body, "shipName", false);
    _imo = _addField(body, "imo", true);
    _company = _addField(body, "companyName", false);
    _companyImo = _addField(body, "companyImo", true);
    // The calendar buttons must exist before their fields, because _addField puts each into the
    // same row as its edit.
    _pickSignOn = new QPushButton;
    _pickSignOn->setObjectName(QStringLiteral("pickSignOn"));
    _pickSignOff = new QPushButton;
    _pickSignOff->setObjectName(QStringLiteral("pickSignOff"));
    _signOn = _addField(body, "signOn", false, _pickSignOn);
    _signOff = _addField(body, "signOffPlanned", false, _pickSignOff);
    for (TextField *day : { &_signOn, &_signOff }) {
        day->edit->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
        day->edit->setInputMethodHints(Qt::ImhDate);
    }
    for (auto [field, button] : { std::pair { &_signOn, _pickSignOn }, std::pair { &_signOff, _pickSignOff } }) {
        // The lambda captures the edit itself, not the loop's pair, which is gone when the button
        // is clicked.
        QLineEdit *edit = field->edit;
        connect(button, &QPushButton::clicked, this, [this, edit] { _pick(edit); });
    }

    _notesBox = new QWidget;
    _notes = new QVBoxLayout(_notesBox);
    _notes->setContentsMargins(0, 12, 0, 0);
    _notes->setSpacing(8);
    _notesBox->setVisible(false);
    body->addWidget(_notesBox);

    _bookError = new ErrorText(QString());
    _bookError->setObjectName(QStringLiteral("bookError"));
    _bookError->showError(QString());
    body->addWidget(_bookError);

    auto *segments = new QWidget;
    segments->setObjectName(QStringLiteral("practice"));
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 16, 0, 0);
    segmentRow->setSpacing(0);
    _practice = new QButtonGroup(this);
    _practice->setExclusive(true);
    _practice1 = new QPushButton;
    _practice1->setObjectName(QStringLiteral("practice1"));
    _practice2 = new QPushButton;
    _practice2->setObjectName(QStringLiteral("practice2"));
    for (QPushButton *segment : { _practice1, _practice2 }) {
        segment->setCheckable(true);
        segmentRow->addWidget(segment, 1);
    }
    // The ids are the practice numbers themselves: fields() turns checkedId back into 1 or 2.
    _practice->addButton(_practice1, 1);
    _practice->addButton(_practice2, 2);
    // An exclusive group emits this for the segment that goes off as well as for the one that goes
    // on, and each call repaints both.
    connect(_practice, &QButtonGroup::idToggled, this, &VoyageFormPage::_paintPractice);
    body->addWidget(segments);

    _generalError = new ErrorText(QString());
    _generalError->setObjectName(QStringLiteral("voyageFormError"));
    _generalError->showError(QString());
    body->addWidget(_generalError);
    _saveButton = new BusyButton(QString(), [this] { _save(); });
    _saveButton->button()->setObjectName(QStringLiteral("saveVoyage"));
    body->addWidget(_saveButton);
    _saving = new SaveAction(this, _saveButton, _generalError);

    // The fields are filled before textChanged is connected, so that these calls do not each
    // rebuild the notes; the refresh at the end does it once.
    const VoyageFields initial = _initial ? VoyageFields::of(*_initial) : VoyageFields {};
    _ship.edit->setText(initial.shipName);
    _imo.edit->setText(initial.imo);
    _company.edit->setText(initial.companyName);
    _companyImo.edit->setText(initial.companyImo);
    _signOn.edit->setText(initial.signOn);
    _signOff.edit->setText(initial.signOffPlanned);
    (initial.practice == 2 ? _practice2 : _practice1)->setChecked(true);
    _paintPractice();

    // Enter in any text field saves like the button. The busy check in _save keeps the two ways
    // from running two saves.
    for (TextField *field : { &_ship, &_imo, &_company, &_companyImo, &_signOn, &_signOff })
        connect(field->edit, &QLineEdit::returnPressed, this, [this] { _save(); });
    // The end notes depend on just these three fields. Check mode shows no notes, so it needs no
    // connection.
    if (_mode != VoyageFormMode::check) {
        for (TextField *typed : { &_ship, &_imo, &_signOn })
            connect(typed->edit, &QLineEdit::textChanged, this, &VoyageFormPage::_refreshNotes);
    }

    // A single shot of 0 ms gathers a burst of changes: three changed signals in one pass of the
    // event loop restart the same timer and give one refresh.
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setInterval(0);
    connect(_refreshTimer, &QTimer::timeout, this, &VoyageFormPage::refresh);
    connect(&_app, &AppState::changed, this, &VoyageFormPage::_scheduleRefresh);
    // Must come before refresh, which reads _entries for the notes. The entries are loaded this
    // once and not again when the app state changes.
    _loadEntries();
    refresh();
}

// Makes the label, edit and error text of one field and adds them to the body in that order. The
// key becomes the edit's object name and, with "Error" added, that of the error text: "imo" gives
// "imo" and "imoError". The returned struct only points at the widgets; the layouts give them
// their parents.
VoyageFormPage::TextField VoyageFormPage::_addField(FormBody *body, const char *key, bool digits,
                                                   QPushButton *calendar)
{
    TextField field;
    const QString name = QString::fromLatin1(key);
    field.label = new PlainLabel;
    field.label->setWordWrap(true);
    field.label->setContentsMargins(0, 12, 0, 4);
    field.edit = new QLineEdit;
    field.edit->setObjectName(name);
    field.label->setBuddy(field.edit);
    if (digits) {
        field.edit->setMaxLength(7);
        // Lets through up to seven digits, so an empty or half-typed number is accepted here.
        // Whether the number is complete is decided by validateVoyage on save.
        field.edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}")),
                                                                 field.edit));
        field.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    field.error = new ErrorText(QString());
    field.error->setObjectName(name + QStringLiteral("Error"));
    field.error->showError(QString());
    body->addWidget(field.label);
    if (calendar) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(field.edit, 1);
        line->addWidget(calendar);
        body->addWidget(row);
    } else {
        body->addWidget(field.edit);
    }
    body->addWidget(field.error);
    return field;
}

// Check mode shows no end notes and so skips the read. In the other modes a failed read leaves
// _entries empty and the page usable.
void VoyageFormPage::_loadEntries()
{
    if (_mode == VoyageFormMode::check)
        return;
    try {
        _entries = _app.services().log->all();
    } catch (...) {
        // Only the end notes need the log: without it they name no voyage.
    }
}

QWidget *VoyageFormPage::firstFocus() const
{
    return _ship.edit;
}

// Hands out the texts untrimmed. If no segment were checked, checkedId would be -1 and the
// practice 1.
VoyageFields VoyageFormPage::fields() const
{
    return {
        .shipName = _ship.edit->text(),
        .imo = _imo.edit->text(),
        .companyName = _company.edit->text(),
        .companyImo = _companyImo.edit->text(),
        .signOn = _signOn.edit->text(),
        .signOffPlanned = _signOff.edit->text(),
        .practice = _practice->checkedId() == 2 ? 2 : 1,
    };
}

void VoyageFormPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A locale event can arrive while the constructor is still running. _saveButton is the last
    // widget refresh needs to be created, so once it is set the others are too.
    if (event->type() == QEvent::LocaleChange && _saveButton)
        refresh();
}

void VoyageFormPage::_scheduleRefresh()
{
    _refreshTimer->start();
}

// Sets every text again in the current language and brings errors and notes up to date. It never
// writes to the edits' contents, so a change in the app state cannot overwrite what the user has
// typed.
void VoyageFormPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const TextPair &title = _mode == VoyageFormMode::propose ? kTitleNew
        : _mode == VoyageFormMode::edit                       ? kTitleEdit
                                                              : kTitleCheck;
    _title->setText(title.in(l10n));
    _checkLine->setText(kCheckLine.in(l10n));
    const std::pair<TextField *, const TextPair *> labels[] = {
        { &_ship, &kShipName }, { &_imo, &kImo },       { &_company, &kCompany },
        { &_companyImo, &kCompanyImo }, { &_signOn, &kSignOn }, { &_signOff, &kSignOff },
    };
    for (const auto &[field, label] : labels) {
        field->label->setText(label->in(l10n));
        field->edit->setAccessibleName(label->in(l10n));
    }
    for (QPushButton *button : { _pickSignOn, _pickSignOff }) {
        button->setText(kCalendar.in(l10n));
        button->setAccessibleName(kCalendar.in(l10n));
    }
    // Both buttons carry the same word, so the description tells a screen reader which of the two
    // days each one sets.
    _pickSignOn->setAccessibleDescription(kSignOn.in(l10n));
    _pickSignOff->setAccessibleDescription(kSignOff.in(l10n));
    _practice1->setText(kPractice1.in(l10n));
    _practice2->setText(kPractice2.in(l10n));
    _saveButton->setLabel((_mode == VoyageFormMode::check ? kContinue : kSave).in(l10n));
    // Shows the errors of the last save again, now in the current language. Nothing is validated
    // here, so a corrected field keeps its message until the next save.
    _showErrors(_errors);
    _refreshNotes();
}

void VoyageFormPage::_paintPractice()
{
    // The chosen segment in the primary colours: the stock checked look is hard to tell apart.
    const Theme &theme = themeOf(this);
    for (QPushButton *segment : { _practice1, _practice2 }) {
        // Starts from the parent's palette each time; starting from the segment's own would leave
        // the primary colours on a segment that is no longer chosen.
        QPalette palette = segment->parentWidget()->palette();
        if (segment->isChecked()) {
            palette.setColor(QPalette::Button, theme.colours.primary);
            palette.setColor(QPalette::ButtonText, theme.colours.onPrimary);
        }
        segment->setPalette(palette);
    }
}

// Walks over the places, not the errors, so that a place whose rule is no longer broken gets an
// empty message and is cleared.
void VoyageFormPage::_showErrors(const std::vector<FieldError> &errors)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::pair<const char *, ErrorText *> places[] = {
        { voyage_error::ship, _ship.error },       { voyage_error::imo, _imo.error },
        { voyage_error::company, _company.error }, { voyage_error::companyImo, _companyImo.error },
        { voyage_error::signOn, _signOn.error },   { voyage_error::signOff, _signOff.error },
        { voyage_error::book, _bookError },
    };
    for (const auto &[key, place] : places) {
        QString message;
        // The last error with the key would win, but validateVoyage yields at most one for each
        // field.
        for (const FieldError &error : errors) {
            if (error.key == key)
                message = error.message.in(l10n);
        }
        // Leaves a place alone when it already shows the right thing. The text alone is not
        // enough: a place can be visible while its message is empty, and it then has to be set
        // again.
        if (place->text() != message || place->isVisible() != !message.isEmpty())
            place->showError(message);
    }
}

// Throws the old note lines away and builds new ones from the fields as they stand, which happens
// on each change of ship name, IMO number or sign-on in the modes that have notes.
void VoyageFormPage::_refreshNotes()
{
    std::vector<EndNote> notes;
    if (_mode != VoyageFormMode::check) {
        try {
            notes = endsNotes(voyages(packageOf(_app), _entries), fields(), AppLocalizations::of(this));
        } catch (...) {
            // A package whose days cannot be folded names no voyage that the new one ends.
        }
    }
    // takeAt only detaches the item and hands it to the caller. The widget and its layout item are
    // separate objects, and both have to be deleted.
    while (QLayoutItem *item = _notes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Theme &theme = themeOf(this);
    for (const EndNote &note : notes) {
        auto *line = new PlainLabel(note.text);
        line->setObjectName(QStringLiteral("endsEarlier-") + QString::fromStdString(note.voyageUuid));
        line->setWordWrap(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, theme.colours.secondary);
        line->setPalette(palette);
        _notes->addWidget(line);
    }
    // Hiding the whole box also removes its top margin of 12 when there is no note.
    _notesBox->setVisible(!notes.empty());
}

// Opens the calendar for one day field and writes the chosen day into it. The page may be closed
// while the calendar is open, so nothing of it may be used after the wait until the guards have
// been checked.
QCoro::Task<void> VoyageFormPage::_pick(QLineEdit *field)
{
    try {
        const QPointer<VoyageFormPage> self(this);
        const QPointer<QLineEdit> target(field);
        const QDate today = _app.clocks().localNow().date();
        // A text that is not a day, an empty one included, opens the calendar on today by the
        // app's clock.
        const QDate initial = parseDay(field->text().trimmed()).value_or(today);
        // A copy in the coroutine frame, which does not depend on the page's _parts living through
        // the wait.
        const DatePicker picker = _parts.datePicker;
        QCoro::Task<std::optional<QDate>> picking = picker(this, kFirstPickable, kLastPickable, initial, QString());
        const std::optional<QDate> picked = co_await std::move(picking);
        // No day picked leaves the field as it was.
        if (!self || !target || !picked)
            co_return;
        // The page can still exist after it has left its stack, and a late choice is then dropped.
        // A page shown without a stack takes the day.
        const PageStack *stack = PageStack::of(this);
        if (stack && !stack->pageOf(this))
            co_return;
        // Setting the text emits textChanged, so a picked sign-on refreshes the end notes just as
        // a typed one does.
        target->setText(QString::fromStdString(ymd(*picked)));
    } catch (...) {
    }
}

// Validates, then goes by mode: check hands the changes back, edit and propose each prepare a
// draft builder for one shared saving path. The caller drops the task, so exceptions end in the
// catch here.
QCoro::Task<void> VoyageFormPage::_save()
{
    try {
        if (_saving->isBusy())
            co_return;
        // One snapshot serves both the validation and the draft, so typing that goes on during the
        // save cannot slip unchecked values into the entry.
        const VoyageFields typed = fields();
        const PackageView view = packageOf(_app);
        std::vector<FieldError> errors = validateVoyage(typed);
        // Only a new voyage needs the cadet's book from the package; an edit takes the book from
        // the voyage itself.
        if (_mode == VoyageFormMode::propose && view.cadetBook().empty())
            errors.push_back(missingBook());
        // Kept, even when empty, because refresh shows this list again later.
        _errors = errors;
        _showErrors(_errors);
        // A message from an earlier save goes away even if this attempt stops at a field error.
        _generalError->showError(QString());
        if (!errors.empty())
            co_return;
        PageStack *stack = PageStack::of(this);
        if (_mode == VoyageFormMode::check) {
            // An officer who corrects nothing hands back an empty set of changes, which still
            // counts as a finished check.
            if (stack)
                stack->finish(this, voyageChanges(*_initial, typed));
            co_return;
        }
        std::function<EntryDraft()> build;
        if (_mode == VoyageFormMode::edit) {
            const JsonFields changes = voyageChanges(*_initial, typed);
            // Nothing differs from the voyage, so no entry is written and the page ends with
            // false.
            if (changes.empty()) {
                if (stack)
                    stack->finish(this, false);
                co_return;
            }
            // The builder owns copies of all it needs, because it runs inside the save and must
            // not reach back into the page. The book version is the one in the package when the
            // save was pressed.
            build = [uuid = _initial->uuid, changes, version = view.voyageBookVersion(_initial->book)] {
                return updateVoyage(uuid, changes, version);
            };
        } else {
            const std::string book = view.cadetBook();
            // The book is not empty here: missingBook has stopped the save otherwise.
            build = [typed, book, version = view.bookVersion(book)] {
                const auto text = [](const QString &value) { return value.trimmed().toStdString(); };
                // The uuid is made when the draft is built, so each run of the builder names a new
                // voyage.
                const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
                return proposeVoyage(uuid, text(typed.shipName), text(typed.imo), text(typed.companyName),
                                     text(typed.companyImo), text(typed.signOn), text(typed.signOffPlanned), book,
                                     typed.practice, version);
            };
        }
        // Needed after the wait: the page can be destroyed while the entry is being written.
        const QPointer<VoyageFormPage> self(this);
        EntryLog *log = _app.services().log.get();
        const QPointer<AppState> state(&_app);
        // The two steps hold the log and a guarded pointer to the state but not the page, so
        // closing the page does not pull anything from under them.
        QCoro::Task<SaveOutcome> saving = _saving->run([log, build] { return appendEntry(log, build); },
                                                       [state] { return refreshState(state); });
        const SaveOutcome outcome = co_await std::move(saving);
        // Any outcome but saved keeps the page open with the typed values in place.
        if (outcome != SaveOutcome::saved || !self)
            co_return;
        // Looks the stack up again, since the pointer taken before the wait may be out of date.
        if (PageStack *shown = PageStack::of(self))
            shown->finish(self.data(), true);
    } catch (...) {
    }
}

} // namespace kelvora
