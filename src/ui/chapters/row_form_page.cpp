/*
 * Builds a form from a JSON layout, with a label, an input and an error line per column, and turns
 * what the user enters into a log entry. The constructor gets the start values from rowFormStart
 * and _build makes the widgets once; from then on _fields links column keys to widgets. _input
 * reads the widgets back, _validate passes that to validateRow and spreads the errors over the
 * fields, and _save goes on only when values come back. _save and _delete both end in _write,
 * which closes the page on success. Coroutines that still need the page after a wait hold a
 * QPointer to it.
 */
#include "ui/chapters/row_form_page.h"

#include "documents/json_read.h"
#include "signing/chapter_drafts.h"
#include "store/entry_log.h"
#include "app/app_state.h"
#include "app/services.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/chapter_title.h"
#include "ui/chapters/form_texts.h"
#include "ui/day.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/save_action.h"
#include "ui/save_steps.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNewRow { QStringLiteral("Uus rida"), QStringLiteral("New row") };
const TextPair kEditRow { QStringLiteral("Muuda rida"), QStringLiteral("Edit the row") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kDelete { QStringLiteral("Kustuta"), QStringLiteral("Delete") };
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kDeleteQuestion { QStringLiteral("Kas kustutada see rida?"), QStringLiteral("Delete this row?") };
const TextPair kPickDay { QStringLiteral("Vali kuupäev"), QStringLiteral("Pick a date") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Cuts each voyage down to its uuid, sign-on day and last day, the form rowEntryVoyage takes. The
// result is a copy, so the entry builders in _save and _delete can carry it without touching the
// page.
std::vector<VoyageDays> daysOf(const std::vector<VoyageInfo> &voyages)
{
    std::vector<VoyageDays> days;
    for (const VoyageInfo &voyage : voyages)
        days.push_back({ voyage.uuid, voyage.signOn, voyage.lastDay() });
    return days;
}

} // namespace

// _shipNames is computed from the member _voyages, not from the moved-from parameter, so _voyages
// must stay declared before it in the class: members are initialised in declaration order.
RowFormPage::RowFormPage(AppState &app, std::string book, std::string kind, Json layout, Json labels,
                         std::optional<RowView> row, std::vector<VoyageInfo> voyages, RowFormParts parts,
                         QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _book(std::move(book))
    , _kind(std::move(kind))
    , _layout(std::move(layout))
    , _labels(std::move(labels))
    , _row(std::move(row))
    , _voyages(std::move(voyages))
    , _shipNames(shipNamesOf(_voyages))
    , _parts(std::move(parts))
{
    if (!_parts.datePicker)
        _parts.datePicker = &pickDate;
    // Must come before _build, which looks up the label and button texts once through
    // AppLocalizations::of(this).
    if (_parts.locale)
        setLocale(*_parts.locale);
    _build(rowFormStart(_layout, _row ? _row->fields : Json::object(), _shipNames));
}

void RowFormPage::_build(const RowFormInput &start)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new ElidedLine(this);
    title->setObjectName(QStringLiteral("rowFormTitle"));
    title->setFont(themeOf(this).titleLarge.font(font()));
    title->setContentsMargins(24, 16, 24, 0);
    title->setFullText((_row ? kEditRow : kNewRow).in(l10n));
    column->addWidget(title);
    auto *body = new FormBody(this);
    column->addWidget(body, 1);

    const Json *labels = _labels.is_object() ? &_labels : nullptr;
    // The pointers reach into _layout, which must not change while they are in use; each Field
    // keeps its own copy of the key for later.
    const json::MapList columns = rowFormColumns(_layout);
    _shipKey = shipColumnKey(columns);
    _fields.reserve(columns.size());
    for (const Json *spec : columns) {
        Field field { json::text(*spec, "key"), rowColumnKind(*spec) };
        const QString key = fromUtf8(field.key);
        const QString labelText = columnLabel(*spec, lang, labels);
        auto *label = new PlainLabel(labelText);
        label->setWordWrap(true);
        label->setContentsMargins(0, 12, 0, 4);
        body->addWidget(label);
        QWidget *input = nullptr;
        const auto value = start.values.find(field.key);
        if (field.kind == RowColumnKind::text) {
            field.edit = new QLineEdit;
            const auto text = start.texts.find(field.key);
            field.edit->setText(text == start.texts.end() ? QString() : text->second);
            const std::string type = json::text(*spec, "type");
            if (type == "time" || type == "date") {
                field.edit->setPlaceholderText(type == "time" ? QStringLiteral("HH:MM") : QStringLiteral("YYYY-MM-DD"));
                field.edit->setInputMethodHints(type == "time" ? Qt::ImhTime : Qt::ImhDate);
            }
            input = field.edit;
            if (type == "date") {
                auto *line = new QWidget;
                auto *row = new QHBoxLayout(line);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(8);
                row->addWidget(field.edit, 1);
                auto *pick = new QPushButton(kPickDay.in(l10n));
                pick->setObjectName(QStringLiteral("pick-") + key);
                pick->setAccessibleName(kPickDay.in(l10n) + QStringLiteral(": ") + labelText);
                QLineEdit *edit = field.edit;
                connect(pick, &QPushButton::clicked, this, [this, edit] { _pickDay(edit); });
                row->addWidget(pick);
                body->addWidget(line);
            } else {
                body->addWidget(field.edit);
            }
            // Strips zero characters as they are typed or pasted. setText does not emit
            // textEdited, so the handler does not call itself, but it moves the cursor to the end.
            // The old position is therefore put back, held within the shorter text: three
            // characters with one zero and the cursor at 3 leave two characters and the cursor at
            // min(3, 2) = 2.
            connect(field.edit, &QLineEdit::textEdited, this, [edit = field.edit](const QString &text) {
                if (!text.contains(QChar(0)))
                    return;
                const int cursor = edit->cursorPosition();
                edit->setText(QString(text).remove(QChar(0)));
                edit->setCursorPosition(std::min(cursor, int(edit->text().size())));
            });
            connect(field.edit, &QLineEdit::returnPressed, this, [this] { _save(); });
        } else {
            field.choice = new QComboBox;
            if (field.kind == RowColumnKind::ship) {
                for (const auto &[id, name] : _shipNames)
                    field.choice->addItem(name, QVariant::fromValue<qlonglong>(id));
                const bool given = value != start.values.end() && value->second.is_number_integer();
                // A combo box selects its first item once items are added. Index -1 undoes that
                // when no ship is given, so the user has to choose instead of silently getting the
                // first ship; findData also yields -1 for an id that is not listed.
                field.choice->setCurrentIndex(
                    given ? field.choice->findData(QVariant::fromValue<qlonglong>(value->second.get<std::int64_t>())) : -1);
            } else {
                // Not null here: rowColumnKind answers choice only when this same lookup finds a
                // map.
                const Json *choices = json::asMap(json::member(*spec, "choices"));
                for (const auto &[choiceKey, text] : choices->items())
                    field.choice->addItem(layoutText(text, lang), fromUtf8(choiceKey));
                const bool given = value != start.values.end() && value->second.is_string();
                field.choice->setCurrentIndex(given ? field.choice->findData(fromUtf8(value->second.get<std::string>())) : -1);
            }
            input = field.choice;
            body->addWidget(field.choice);
        }
        input->setObjectName(QStringLiteral("field-") + key);
        input->setAccessibleName(labelText.isEmpty() ? key : labelText);
        label->setBuddy(input);
        field.error = new ErrorText(QString());
        field.error->setObjectName(QStringLiteral("field-") + key + QStringLiteral("-error"));
        field.error->showError(QString());
        body->addWidget(field.error);
        _fields.push_back(field);
    }
    // Connected after the loop for two reasons: the ship box exists by now wherever its column
    // stands, and the day filled in at the start does not trigger _dayChanged, which could replace
    // the ship of the row being edited. textChanged is used, not textEdited, so a day set by the
    // picker counts too.
    if (_shipKey) {
        if (Field *day = _field("day"); day && day->edit)
            connect(day->edit, &QLineEdit::textChanged, this, &RowFormPage::_dayChanged);
    }

    _pageError = new ErrorText(QString());
    _pageError->setObjectName(QStringLiteral("formError"));
    _pageError->showError(QString());
    body->addWidget(_pageError);
    _saveButton = new BusyButton(kSave.in(l10n), [this] { _save(); });
    _saveButton->button()->setObjectName(QStringLiteral("save"));
    body->addWidget(_saveButton);
    if (_row) {
        _deleteButton = new QPushButton(kDelete.in(l10n));
        _deleteButton->setObjectName(QStringLiteral("delete"));
        _deleteButton->setAccessibleName(kDelete.in(l10n));
        connect(_deleteButton, &QPushButton::clicked, this, [this] { _delete(); });
        body->column()->insertSpacing(body->column()->count() - 1, 8);
        body->addWidget(_deleteButton);
    }
    // Made last, as its callbacks use the buttons and the page error created above. Delete is
    // disabled while a save runs; the isBusy checks in _save and _delete cover the other ways in,
    // such as the Return key in a text input.
    _saving = new SaveAction(
        this,
        [this](bool busy) {
            _saveButton->setBusy(busy);
            if (_deleteButton)
                _deleteButton->setEnabled(!busy);
        },
        [this](const QString &error) { _pageError->showError(error); });
}

QWidget *RowFormPage::firstFocus() const
{
    if (_fields.empty())
        return _saveButton->button();
    const Field &first = _fields.front();
    return first.edit ? static_cast<QWidget *>(first.edit) : first.choice;
}

bool RowFormPage::busy() const
{
    return _saving->isBusy();
}

RowFormPage::Field *RowFormPage::_field(std::string_view key)
{
    for (Field &field : _fields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

// A text column is reported even when empty; a ship or choice column without a selection is left
// out, and validateRow takes the gap as nothing chosen. Ships go in as integers and choices as
// keys, the same types rowFormStart gives.
RowFormInput RowFormPage::_input() const
{
    RowFormInput input;
    for (const Field &field : _fields) {
        if (field.edit) {
            input.texts[field.key] = field.edit->text();
            continue;
        }
        const QVariant data = field.choice->currentIndex() < 0 ? QVariant() : field.choice->currentData();
        if (!data.isValid())
            continue;
        if (field.kind == RowColumnKind::ship)
            input.values[field.key] = std::int64_t(data.toLongLong());
        else
            input.values[field.key] = data.toString().toStdString();
    }
    return input;
}

std::optional<std::int64_t> RowFormPage::_dayShip() const
{
    const RowFormInput input = _input();
    const auto day = input.texts.find(std::string_view("day"));
    if (day == input.texts.end() || !_shipKey)
        return std::nullopt;
    std::optional<std::int64_t> current;
    if (const auto ship = input.values.find(*_shipKey); ship != input.values.end() && ship->second.is_number_integer())
        current = ship->second.get<std::int64_t>();
    return dayShip(_voyages, _shipNames, day->second.toStdString(), current);
}

// Runs at each change of the day text, half-typed days included, so when _dayShip gives no ship
// the current selection is left alone.
void RowFormPage::_dayChanged()
{
    const std::optional<std::int64_t> ship = _dayShip();
    Field *field = _shipKey ? _field(*_shipKey) : nullptr;
    if (!ship || !field || !field->choice)
        return;
    field->choice->setCurrentIndex(field->choice->findData(QVariant::fromValue<qlonglong>(*ship)));
}

std::optional<Json> RowFormPage::_validate()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const RowCheck check = validateRow(_kind, _layout, _input(), _voyages, _shipNames);
    // Each field gets its result, an empty text where there is no error, so one pass both shows
    // new errors and removes old ones.
    for (Field &field : _fields) {
        const TextPair *error = check.errors.find(field.key);
        field.error->showError(error ? error->in(l10n) : QString());
    }
    return check.values;
}

QCoro::Task<void> RowFormPage::_pickDay(QLineEdit *edit)
{
    // The page may be closed while the picker is open. self is tested before edit is touched,
    // since edit is a child widget and goes with the page.
    QPointer<RowFormPage> self(this);
    try {
        const QDate today = _app.clocks().localNow().date();
        const std::optional<QDate> typed = parseDay(QStringView(edit->text()).trimmed());
        const QDate first(2000, 1, 1);
        const QDate last(2100, 1, 1);
        // Starts at the typed day if it parses, else today, held within the range given to the
        // picker: a typed day in 1995 opens at the first day of 2000.
        QDate initial = typed ? *typed : today;
        initial = std::clamp(initial, first, last);
        const DatePicker picker = _parts.datePicker;
        QCoro::Task<std::optional<QDate>> picking = picker(this, first, last, initial, kPickDay.in(this));
        const std::optional<QDate> picked = co_await std::move(picking);
        if (!self || !picked || !picked->isValid())
            co_return;
        edit->setText(QString::fromStdString(ymd(*picked)));
    } catch (...) {
    }
}

// Empty when no package is loaded or reading it throws a std::exception. Neither stops a save or a
// delete; the entry is then built with an empty version.
std::string RowFormPage::_bookVersion() const
{
    const std::optional<Json> &package = _app.package();
    if (!package)
        return {};
    try {
        return PackageView(*package).bookVersion(_book);
    } catch (const std::exception &) {
        return {};
    }
}

// The Save button and Return in a text input both come here, so a call during a running save is
// turned away first. The old page error is cleared before the check, and a row that fails it ends
// here with the errors on its fields.
QCoro::Task<void> RowFormPage::_save()
{
    try {
        if (_saving->isBusy())
            co_return;
        _pageError->showError(QString());
        const std::optional<Json> values = _validate();
        if (!values)
            co_return;
        const std::string day = json::text(*values, "day");
        // An edit keeps the ref of its row, so the entry is about the same row. A new row gets a
        // fresh UUID, made outside the builder so that the ref is fixed before the write starts.
        const std::string ref = _row ? _row->ref : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        JsonFields fields;
        for (const auto &[key, value] : values->items())
            fields.set(key, value);
        const std::string book = _book;
        const std::string kind = _kind;
        const std::string version = _bookVersion();
        const std::string today = ymd(_app.clocks().localNow());
        const std::vector<VoyageDays> voyages = daysOf(_voyages);
        EntryLog *log = _app.services().log.get();
        // The builder captures copies of the locals and not the page, which may be gone when it
        // runs. The voyage is worked out inside it so that log->all() is read at that time and not
        // at the click.
        QCoro::Task<void> writing = _write([=] {
            const std::optional<std::string> voyage = rowEntryVoyage(day, log->all(), ref, voyages);
            return saveBookRow(book, kind, ref, fields, voyage, today, version);
        });
        co_await std::move(writing);
    } catch (...) {
    }
}

// Works from the stored row, not from the inputs, so unsaved edits and their errors do not matter.
QCoro::Task<void> RowFormPage::_delete()
{
    QPointer<RowFormPage> self(this);
    try {
        if (!_row || _saving->isBusy())
            co_return;
        const AppLocalizations &l10n = AppLocalizations::of(this);
        QCoro::Task<bool> asking = ask(this, Question { .title = QString(),
                                                        .text = kDeleteQuestion.in(l10n),
                                                        .cancel = kCancel.in(l10n),
                                                        .confirm = kDelete.in(l10n) });
        const bool yes = co_await std::move(asking);
        // By the time the answer comes the page can be gone or a save can be running. self is
        // tested before _saving, because _saving is a member of the page.
        if (!yes || !self || _saving->isBusy())
            co_return;
        const PageStack *stack = PageStack::of(this);
        if (!stack || !stack->pageOf(this))
            co_return;
        const std::string book = _book;
        const std::string ref = _row->ref;
        const std::string day = _row->day;
        const std::string version = _bookVersion();
        const std::string today = ymd(_app.clocks().localNow());
        const std::vector<VoyageDays> voyages = daysOf(_voyages);
        EntryLog *log = _app.services().log.get();
        QCoro::Task<void> writing = _write([=] {
            const std::optional<std::string> voyage = rowEntryVoyage(day, log->all(), ref, voyages);
            return deleteBookRow(book, ref, voyage, today, version);
        });
        co_await std::move(writing);
    } catch (...) {
    }
}

// Shared end of _save and _delete. SaveAction gets two steps, the append and the refresh of the
// app state. The first holds copies of log and build, the second a QPointer to the state, so
// neither reads the page's members.
QCoro::Task<void> RowFormPage::_write(std::function<EntryDraft()> build)
{
    const QPointer<RowFormPage> self(this);
    EntryLog *log = _app.services().log.get();
    const QPointer<AppState> state(&_app);
    QCoro::Task<SaveOutcome> saving = _saving->run([log, build]() { return appendEntry(log, build); },
                                                   [state]() { return refreshState(state); });
    const SaveOutcome outcome = co_await std::move(saving);
    // The page stays open unless the entry was saved, so the input is kept after a failure. self
    // is tested because the page may have been closed during the wait.
    if (outcome != SaveOutcome::saved || !self)
        co_return;
    if (PageStack *stack = PageStack::of(self))
        stack->finish(self.data(), true);
}

} // namespace kelvora
