/*
 * Shows a form built from a list of headings and fields, and saves what the user changed as one
 * log entry. The constructor fills the inputs from the given values, _typed notes when a field was
 * last edited, and _save checks the fields and compares them with those values. The changed texts
 * and their edit times go to the builder, whose result is appended to the log before the app state
 * is refreshed. The page then finishes with true after a save, or with false when nothing changed.
 */
#include "ui/chapters/fields_form_page.h"

#include "store/entry_log.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/elements.h"
#include "ui/save_action.h"
#include "ui/save_steps.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kNothingChanged { QStringLiteral("Midagi ei muutunud."), QStringLiteral("Nothing changed.") };

} // namespace

FieldsFormPage::FieldsFormPage(AppState &state, QString title, std::vector<LayoutItem> items, Values values,
                               Builder build, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _items(std::move(items))
    , _values(std::move(values))
    , _build(std::move(build))
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ElidedTitle(title, this));
    auto *body = new FormBody(this);
    column->addWidget(body, 1);

    _fields.reserve(_items.size());
    for (const LayoutItem &item : _items) {
        if (const auto *heading = std::get_if<FieldHeading>(&item)) {
            body->addWidget(new SectionTitle(heading->text));
            continue;
        }
        const FieldSpec &spec = std::get<FieldSpec>(item);
        const QString key = QString::fromStdString(spec.key);
        auto *label = new PlainLabel(spec.label);
        label->setWordWrap(true);
        label->setContentsMargins(0, 12, 0, 4);
        auto *edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("field-") + key);
        // A field without a label is announced by its key, so that a screen reader has something
        // to say.
        edit->setAccessibleName(spec.label.isEmpty() ? key : spec.label);
        label->setBuddy(edit);
        const auto value = _values.find(spec.key);
        const QString text = value == _values.end() ? QString() : QString::fromStdString(value->second);
        edit->setText(text);
        if (spec.type == "date") {
            edit->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
            edit->setInputMethodHints(Qt::ImhDate);
        } else if (spec.type == "number") {
            edit->setInputMethodHints(Qt::ImhDigitsOnly);
        }
        auto *error = new ErrorText(QString());
        error->setObjectName(QStringLiteral("field-") + key + QStringLiteral("-error"));
        error->showError(QString());
        body->addWidget(label);
        body->addWidget(edit);
        body->addWidget(error);
        // The text shown at the start is kept as the last seen one, against which _typed
        // recognises a real edit.
        _fields.push_back({ spec, edit, error, text });
    }
    // Connected in a second loop because the handlers hold references into _fields. A vector that
    // still grew could move its elements, so nothing may be added to or removed from _fields after
    // this.
    for (Field &field : _fields) {
        connect(field.edit, &QLineEdit::textEdited, this, [this, &field](const QString &text) { _typed(field, text); });
        connect(field.edit, &QLineEdit::returnPressed, this, [this] { _save(); });
    }
    _pageError = new ErrorText(QString());
    _pageError->setObjectName(QStringLiteral("formError"));
    _pageError->showError(QString());
    _saveButton = new BusyButton(kSave.in(l10n), [this] { _save(); });
    _saveButton->button()->setObjectName(QStringLiteral("save"));
    body->addWidget(_pageError);
    body->addWidget(_saveButton);
    // Comes last, as it takes the button and the error text made above.
    _saving = new SaveAction(this, _saveButton, _pageError);
}

// Renews the caption of the save button. The title and the field labels were handed in as finished
// texts and stay as they are.
void FieldsFormPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && _saveButton)
        _saveButton->setLabel(kSave.in(this));
}

QWidget *FieldsFormPage::firstFocus() const
{
    // A page without fields, for example one with headings alone, puts the focus on the save
    // button.
    return _fields.empty() ? static_cast<QWidget *>(_saveButton->button()) : _fields.front().edit;
}

// The time of the last edit in epoch seconds, or none for a field the user has not typed in.
std::optional<std::int64_t> FieldsFormPage::editTime(const std::string &key) const
{
    const auto found = _editTimes.find(key);
    return found == _editTimes.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
}

void FieldsFormPage::_typed(Field &field, const QString &text)
{
    QString clean = text;
    // Takes null characters out of the input. setText() does not emit textEdited, so this does not
    // call the handler again.
    if (clean.contains(QChar(0))) {
        clean.remove(QChar(0));
        // Read before setText(), which moves the cursor to the end. The shorter text may need a
        // smaller position: a cursor at 3 in a text cut to 2 characters goes to 2.
        const int cursor = field.edit->cursorPosition();
        field.edit->setText(clean);
        field.edit->setCursorPosition(std::min(cursor, int(clean.size())));
    }
    // If the null character was the whole edit, the text is as before and the old edit time stays.
    if (clean == field.seen)
        return;
    field.seen = clean;
    _editTimes[field.spec.key] = _state.clocks().epochSeconds();
}

QCoro::Task<void> FieldsFormPage::_save()
{
    try {
        // Return in a field also leads here, so a second press during a running save must not
        // append the entry twice.
        if (_saving->isBusy())
            co_return;
        const AppLocalizations &l10n = AppLocalizations::of(this);
        OrderedMap<std::string> changed;
        OrderedMap<std::int64_t> times;
        bool failed = false;
        // Goes through all fields even after an error, so the user sees every message at once.
        // Unchanged fields are checked too, and an old value that fails the check also blocks the
        // save.
        for (const Field &field : _fields) {
            const QString text = field.edit->text().trimmed();
            const std::optional<QString> error = fieldError(l10n, field.spec, text);
            field.error->showError(error.value_or(QString()));
            failed = failed || error.has_value();
            const auto value = _values.find(field.spec.key);
            // Both sides are trimmed, so "12 " against "12" is no change. A field without a stored
            // value compares as empty, and clearing a stored one is recorded as a change to an
            // empty text.
            const QString old = value == _values.end() ? QString() : QString::fromStdString(value->second).trimmed();
            if (text == old)
                continue;
            changed.set(field.spec.key, text.toStdString());
            const auto typed = _editTimes.find(field.spec.key);
            // A field that differs without a recorded edit gets the current time, so each changed
            // key has a time.
            times.set(field.spec.key, typed == _editTimes.end() ? _state.clocks().epochSeconds() : typed->second);
        }
        _pageError->showError(QString());
        if (failed)
            co_return;
        PageStack *stack = PageStack::of(this);
        // Nothing is appended to the log here. The page closes with false, which tells the caller
        // that no save took place.
        if (changed.empty()) {
            if (stack) {
                stack->messages()->showMessage(kNothingChanged.in(l10n));
                stack->finish(this, false);
            }
            co_return;
        }
        // The page can be destroyed during the save. The callbacks therefore hold copies of the
        // builder, the changes and the times instead of the page, and the app state through a
        // guarded pointer. The log is a plain pointer that is not owned here and must outlive the
        // append.
        const QPointer<FieldsFormPage> self(this);
        const Builder build = _build;
        EntryLog *log = _state.services().log.get();
        const QPointer<AppState> state(&_state);
        QCoro::Task<SaveOutcome> saving = _saving->run(
            [build, changed, times, log]() { return appendEntry(log, build(changed, times)); },
            [state]() { return refreshState(state); });
        const SaveOutcome outcome = co_await std::move(saving);
        // On another outcome the page stays open with the typed texts, so the user can try again.
        if (outcome != SaveOutcome::saved || !self)
            co_return;
        // Looked up anew, because the page may have left its stack during the wait.
        if (PageStack *shown = PageStack::of(self))
            shown->finish(self.data(), true);
    } catch (...) {
    }
}

} // namespace kelvora
