/*
 * Lets the user edit the sea-service figures of one voyage and saves them as one log entry. The
 * constructor makes a set of widgets for each key the layout keeps, and _current gathers their
 * texts again whenever they are needed. Both the "(calculated)" marks and the save weigh those
 * texts against _calc, the calculated values the page was opened with. _texts sets the words that
 * depend on the language, at the end of construction and on each locale change. _save checks the
 * fields, appends the entry, refreshes the app state and then closes the page.
 */
#include "ui/chapters/service_form_page.h"

#include "store/entry_log.h"
#include "signing/chapter_drafts.h"
#include "documents/package_view.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/day.h"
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

const TextPair kTitle { QStringLiteral("Täida andmed"), QStringLiteral("Fill in the figures") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kCalculated { QStringLiteral("(arvutatud)"), QStringLiteral("(calculated)") };

} // namespace

// The layout and the voyage are moved into members, so the body has to use _layout and _voyage,
// not the parameters. The view is read only here, for _calc and the start texts.
ServiceFormPage::ServiceFormPage(AppState &state, std::string book, nlohmann::ordered_json layout, VoyageInfo voyage,
                                 ServiceView view, QWidget *parent)
    : QWidget(parent)
    , _app(state)
    , _book(std::move(book))
    , _layout(std::move(layout))
    , _voyage(std::move(voyage))
    , _calc(view.calculated)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *body = new FormBody(this);
    column->addWidget(body, 1);

    _title = new PlainLabel;
    _title->setFont(themeOf(this).titleLarge.font(font()));
    body->addWidget(_title);
    _voyageLine = new PlainLabel(serviceVoyageTitle(_voyage));
    _voyageLine->setContentsMargins(0, 4, 0, 8);
    body->addWidget(_voyageLine);

    const std::vector<std::string> keys = serviceFieldsOf(&_layout);
    _fields.reserve(keys.size());
    for (const std::string &key : keys) {
        const QString name = QStringLiteral("service-") + QString::fromStdString(key);
        auto *label = new PlainLabel;
        label->setContentsMargins(0, 12, 0, 4);
        auto *edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setText(serviceStartText(&_layout, _voyage, view, key));
        edit->setInputMethodHints(isServiceNumberKey(key) ? Qt::ImhDigitsOnly : Qt::ImhNone);
        label->setBuddy(edit);
        auto *calculated = new PlainLabel;
        calculated->setObjectName(name + QStringLiteral("-calculated"));
        calculated->setFont(themeOf(this).bodySmall.font(font()));
        auto *error = new ErrorText(QString());
        error->setObjectName(name + QStringLiteral("-error"));
        error->showError(QString());
        body->addWidget(label);
        body->addWidget(edit);
        body->addWidget(calculated);
        body->addWidget(error);
        _fields.push_back({ key, label, edit, calculated, error });
    }
    // Connected after all fields are filled and stored, so the start texts do not set off
    // _showCalculated on a half-built list.
    for (Field &field : _fields) {
        QLineEdit *edit = field.edit;
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString &text) {
            // Zero characters are dropped from the input. setText emits textChanged again with the
            // clean text, and that nested call updates the marks, hence the return. The cursor is
            // read first because setText moves it to the end, then limited to the new length:
            // three characters with one zero and the cursor at 3 become two characters with the
            // cursor at 2.
            if (text.contains(QChar(0))) {
                QString clean = text;
                clean.remove(QChar(0));
                const int cursor = edit->cursorPosition();
                edit->setText(clean);
                edit->setCursorPosition(std::min(cursor, int(clean.size())));
                return;
            }
            _showCalculated();
        });
        // Enter in a field saves like the button does.
        connect(edit, &QLineEdit::returnPressed, this, [this] { _save(); });
    }
    _pageError = new ErrorText(QString());
    _pageError->setObjectName(QStringLiteral("serviceFormError"));
    _pageError->showError(QString());
    _saveButton = new BusyButton(QString(), [this] { _save(); });
    _saveButton->button()->setObjectName(QStringLiteral("service-save"));
    body->addWidget(_pageError);
    body->addWidget(_saveButton);
    _saving = new SaveAction(this, _saveButton, _pageError);
    // Comes last, since it writes to the title, the fields and the save button.
    _texts();
}

QWidget *ServiceFormPage::firstFocus() const
{
    // With no field in the layout, the save button takes the focus.
    return _fields.empty() ? static_cast<QWidget *>(_saveButton->button()) : _fields.front().edit;
}

void ServiceFormPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only labels and marks are rewritten; what was typed stays.
    if (event->type() == QEvent::LocaleChange)
        _texts();
}

void ServiceFormPage::_texts()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    _title->setText(kTitle.in(l10n));
    for (Field &field : _fields) {
        const QString label = serviceFieldLabel(&_layout, field.key, lang);
        field.label->setText(label);
        // A blank label would leave the field without a name for a screen reader, so the key
        // stands in.
        field.edit->setAccessibleName(label.trimmed().isEmpty() ? QString::fromStdString(field.key) : label);
    }
    _saveButton->setLabel(kSave.in(l10n));
    _showCalculated();
}

ServiceTexts ServiceFormPage::_current() const
{
    ServiceTexts texts;
    for (const Field &field : _fields)
        texts.set(field.key, field.edit->text());
    return texts;
}

void ServiceFormPage::_showCalculated()
{
    const ServiceTexts texts = _current();
    const QString mark = kCalculated.in(this);
    // All marks are worked out again after any edit, because isServiceCalculated is given the
    // texts of all fields and not just the edited one.
    for (Field &field : _fields) {
        const bool calculated = isServiceCalculated(_calc, texts, field.key);
        field.calculated->setText(mark);
        field.calculated->setVisible(calculated);
    }
}

QCoro::Task<void> ServiceFormPage::_save()
{
    try {
        // Enter reaches this function without going through the button, so a save that is already
        // running has to be checked for here.
        if (_saving->isBusy())
            co_return;
        const AppLocalizations &l10n = AppLocalizations::of(this);
        const ServiceSave save = serviceSave(_calc, _current());
        // Goes over all fields, including those without an error, so that messages from an earlier
        // attempt disappear.
        for (Field &field : _fields) {
            const TextPair *error = save.errors.find(field.key);
            field.error->showError(error ? error->in(l10n) : QString());
        }
        _pageError->showError(QString());
        if (!save.errors.empty())
            co_return;
        // Without a package the version is an empty string.
        const std::string version =
            _app.package() ? PackageView(*_app.package()).bookVersion(_book) : std::string();
        const std::string day = ymd(_app.clocks().localNow());
        // From here on, what the save steps need is copied into locals. The page can be deleted
        // while the save is awaited, so the callbacks capture these copies and not this.
        const std::string voyage = _voyage.uuid;
        const JsonFields values = save.values;
        EntryLog *log = _app.services().log.get();
        const QPointer<ServiceFormPage> self(this);
        const QPointer<AppState> state(&_app);
        QCoro::Task<SaveOutcome> saving = _saving->run(
            [log, values, voyage, day, version]() {
                return appendEntry(log, saveService(values, voyage, day, version));
            },
            [state]() { return refreshState(state); });
        const SaveOutcome outcome = co_await std::move(saving);
        // The page stays open with its texts unless the outcome is saved. self is null if the page
        // was deleted during the wait, and then no member may be touched.
        if (outcome != SaveOutcome::saved || !self)
            co_return;
        // The true is the result handed to whoever pushed the page. Outside a page stack there is
        // nothing to finish.
        if (PageStack *stack = PageStack::of(self))
            stack->finish(self.data(), true);
    } catch (...) {
    }
}

} // namespace kelvora
