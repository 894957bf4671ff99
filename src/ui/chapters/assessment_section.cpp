/*
 * Shows one block per begun voyage, with the cadet's form and the officer's form, and saves or
 * signs them. A refresh gathers layout texts, voyages and views into one snapshot, loads the cadet
 * forms from it and then fills the blocks; edits travel back from the widgets into the two form
 * maps, keyed by voyage uuid. Redraws read just the snapshot and those maps, so both must be up to
 * date before a block is shown. The cadet's save is a coroutine that checks the form, asks for the
 * PIN when signing, appends to the log and refreshes. An officer's form is instead turned into a
 * request and handed to the frame's signing flow.
 */
#include "ui/chapters/assessment_section.h"

#include "security/pin_guard.h"
#include "signing/chapter_drafts.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/assessment_rules.h"
#include "ui/chapters/begun_voyages.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/ratings_form.h"
#include "ui/chapters/ratings_texts.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/screens/screen_parts.h"
#include "ui/theme.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNone { QStringLiteral("Selle praktikapäeviku kinnitatud reise veel ei ole."),
                       QStringLiteral("No confirmed voyage of this record book yet.") };
const TextPair kLocked { QStringLiteral("Sinu vormi ei saa salvestada – see on juba allkirjastatud."),
                         QStringLiteral("Your form can't be saved – it is already signed.") };
const TextPair kWebDraft { QStringLiteral("Selle vormi mustand on veebis; selle hindeid selles seadmes ei ole. Siin salvestamine asendab selle."),
                           QStringLiteral("A draft of this form is on the web; its grades are not on this device. Saving here replaces it.") };
const TextPair kStudyGroup { QStringLiteral("Õppegrupp"), QStringLiteral("Study group") };
const TextPair kSaveDraft { QStringLiteral("Salvesta mustand"), QStringLiteral("Save draft") };
const TextPair kSignPin { QStringLiteral("Allkirjasta rakenduse PIN-iga"), QStringLiteral("Sign with the app PIN") };
const TextPair kIncomplete { QStringLiteral("Allkirjastamiseks hinda iga kriteeriumit ja täida õppegrupp."),
                             QStringLiteral("Grade every criterion and fill in the study group to sign.") };
const TextPair kCheckFailed { QStringLiteral("PIN-i ei õnnestunud kontrollida. Proovi uuesti."),
                              QStringLiteral("The PIN could not be checked. Try again.") };
// %1 takes the clock time at which the lock ends, filled in by _saveKelvora.
const TextPair kLockedOut { QStringLiteral("Liiga palju valesid PIN-e. Proovi uuesti kell %1."),
                            QStringLiteral("Too many wrong PINs. Try again at %1.") };
const TextPair kNotSaved { QStringLiteral("Ei salvestatud – proovi uuesti"), QStringLiteral("Not saved – try again") };
const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };
const TextPair kOfficerSign { QStringLiteral("Allkirjasta vorm (ohvitser)"), QStringLiteral("Sign the form (officer)") };
const TextPair kDialogTitle { QStringLiteral("Allkirjasta oma rakenduse PIN-iga"), QStringLiteral("Sign with your app PIN") };
const TextPair kPin { QStringLiteral("PIN"), QStringLiteral("PIN") };
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kSign { QStringLiteral("Allkirjasta"), QStringLiteral("Sign") };

constexpr int kNotesLimit = 2000;
constexpr int kGroupLimit = 40;
constexpr int kPadding = 16;

// The label starts without text, which _show sets in the current language. The caller adds label
// and field to the layout itself, label first.
PlainLabel *fieldLabel(QWidget *field, QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setContentsMargins(0, 12, 0, 4);
    label->setBuddy(field);
    return label;
}

// The title of a card beside its status chip.
struct CardHead
{
    PlainLabel *title;
    StatusChip *chip;
};

// The title takes all the spare width, so the chip keeps its own size at the right edge, aligned
// to the top when the title is taller. Both stay empty until _show fills them.
CardHead cardHead(QFrame *card, QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    auto *title = new PlainLabel(card);
    title->setFont(themeOf(card).titleMedium.font(card->font()));
    auto *chip = new StatusChip(QString(), card);
    row->addWidget(title, 1);
    row->addWidget(chip, 0, Qt::AlignTop);
    column->addLayout(row);
    return { title, chip };
}

QFrame *card(const QString &key, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(key);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// The colour comes from a palette role rather than a fixed value, so the line follows the palette
// in use.
PlainLabel *secondaryLine(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The three elements of one voyage: its heading, the cadet's card and the officer's card.
class VoyageBlock : public QWidget
{
public:
    // Builds the widgets without any wording, since the texts depend on the language and are
    // written by _show on each redraw. The uuid goes into the object names, which keeps the fields
    // of one voyage apart from those of another. The order of the addWidget calls is the order on
    // screen.
    VoyageBlock(const QString &uuid, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        heading = new SectionTitle(QString(), this);
        column->addWidget(heading);

        kelvoraCard = card(QStringLiteral("kelvora-") + uuid, this);
        auto *own = new QVBoxLayout(kelvoraCard);
        own->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        own->setSpacing(6);
        kelvoraHead = cardHead(kelvoraCard, own);
        kelvoraLine = secondaryLine(kelvoraCard);
        own->addWidget(kelvoraLine);
        kelvoraLocked = new StateNotes({}, kelvoraCard);
        own->addWidget(kelvoraLocked);
        webDraft = new PlainLabel(kelvoraCard);
        own->addWidget(webDraft);
        kelvoraRatings = new RatingsForm(QStringLiteral("rate-") + uuid, kelvoraCard);
        own->addWidget(kelvoraRatings);
        kelvoraNotes = new LimitedTextEdit(kNotesLimit, 3, kelvoraCard);
        kelvoraNotes->setObjectName(QStringLiteral("kelvoraNotes-") + uuid);
        kelvoraNotesLabel = fieldLabel(kelvoraNotes, kelvoraCard);
        own->addWidget(kelvoraNotesLabel);
        own->addWidget(kelvoraNotes);
        group = new QLineEdit(kelvoraCard);
        group->setObjectName(QStringLiteral("kelvoraGroup-") + uuid);
        group->setMaxLength(kGroupLimit);
        groupLabel = fieldLabel(group, kelvoraCard);
        own->addWidget(groupLabel);
        own->addWidget(group);
        // The two buttons share a container so that _show can hide both, with their top margin, in
        // one call once the form is closed.
        buttons = new QWidget(kelvoraCard);
        auto *buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 12, 0, 0);
        save = new QPushButton(buttons);
        save->setObjectName(QStringLiteral("kelvoraSave-") + uuid);
        save->setAutoDefault(false);
        signButton = new FilledButton(QString(), buttons);
        signButton->setObjectName(QStringLiteral("kelvoraSign-") + uuid);
        // The outlined button stands beside the filled one at its height, so the two read as a pair.
        save->setMinimumHeight(signButton->sizeHint().height());
        buttonRow->addWidget(save);
        buttonRow->addWidget(signButton);
        buttonRow->addStretch(1);
        own->addWidget(buttons);
        column->addWidget(kelvoraCard);

        officerCard = card(QStringLiteral("officer-") + uuid, this);
        auto *theirs = new QVBoxLayout(officerCard);
        theirs->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        theirs->setSpacing(6);
        officerHead = cardHead(officerCard, theirs);
        officerLine = secondaryLine(officerCard);
        theirs->addWidget(officerLine);
        officerWaiting = new StateNotes({}, officerCard);
        theirs->addWidget(officerWaiting);
        officerRatings = new RatingsForm(QStringLiteral("orate-") + uuid, officerCard);
        theirs->addWidget(officerRatings);
        officerNotes = new LimitedTextEdit(kNotesLimit, 3, officerCard);
        officerNotes->setObjectName(QStringLiteral("officerNotes-") + uuid);
        officerNotesLabel = fieldLabel(officerNotes, officerCard);
        theirs->addWidget(officerNotesLabel);
        theirs->addWidget(officerNotes);
        officerError = new ErrorText(QString(), officerCard);
        officerError->showError(QString());
        theirs->addWidget(officerError);
        column->addWidget(officerCard);
    }

    // Made once the block sits in the window, so that its label takes the window's language.
    void addOfficerButton(QPushButton *button)
    {
        officerSign = button;
        // The cast holds because the constructor gives this card a QVBoxLayout; another kind of
        // layout there would make it undefined behaviour.
        static_cast<QVBoxLayout *>(officerCard->layout())->addSpacing(8);
        officerCard->layout()->addWidget(button);
    }

    // These pointers do not own anything: each widget is a child of the block or of one of its
    // cards, and Qt deletes it with its parent.
    SectionTitle *heading;
    QFrame *kelvoraCard;
    CardHead kelvoraHead;
    PlainLabel *kelvoraLine;
    StateNotes *kelvoraLocked;
    PlainLabel *webDraft;
    RatingsForm *kelvoraRatings;
    PlainLabel *kelvoraNotesLabel;
    LimitedTextEdit *kelvoraNotes;
    PlainLabel *groupLabel;
    QLineEdit *group;
    QWidget *buttons;
    QPushButton *save;
    FilledButton *signButton;
    QFrame *officerCard;
    CardHead officerHead;
    PlainLabel *officerLine;
    StateNotes *officerWaiting;
    RatingsForm *officerRatings;
    PlainLabel *officerNotesLabel;
    LimitedTextEdit *officerNotes;
    ErrorText *officerError;
    // Null until the first _show, which uses this to add the button once and not again on every
    // redraw.
    QPushButton *officerSign = nullptr;
};

// A form can be changed while nothing is stored or just a draft is. With any other status _show
// disables the fields, takes the chips' handler away and hides the buttons.
bool editable(const FormView &view)
{
    return view.status == "none" || view.status == "draft";
}

QString text(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

// The PIN is taken by value, so the coroutine holds its own string while suspended and does not
// depend on the caller's. The guard is a plain pointer and must stay alive until the check ends.
QCoro::Task<PinCheck> checkPin(PinGuard *guard, std::string pin)
{
    QCoro::Task<PinCheck> checking = guard->check(std::move(pin));
    co_return co_await std::move(checking);
}

// Drops the JSON that the append returns, as the caller needs just success or failure. A failure
// arrives as an exception through co_await, which _saveKelvora turns into the "not saved" message.
QCoro::Task<void> appendDraft(EntryLog *log, EntryDraft draft)
{
    QCoro::Task<nlohmann::ordered_json> appending = log->append(std::move(draft));
    co_await std::move(appending);
}

} // namespace

// Called on every refresh, so it has to leave unsaved input alone: a dirty form returns before
// anything is compared or cleared. After a save the flag is lowered, and the next call can take in
// the stored payload.
void KelvoraForm::load(const std::optional<Json> &payload)
{
    if (dirty)
        return;
    // A missing payload is encoded as "null", which differs from the empty optional of a form
    // never loaded. The first call thus goes through and records "null"; a second call without a
    // payload finds it equal and returns.
    const std::string encoded = payload ? payload->dump() : std::string("null");
    if (loaded == encoded)
        return;
    loaded = encoded;
    loading = true;
    ratings.clear();
    notes.clear();
    studyGroup.clear();
    if (payload && payload->is_object()) {
        // Each field is read by itself, and one that is missing or of another type stays empty
        // instead of failing the load. Grades must be JSON integers: 4 becomes the text "4", the
        // form in which the chips carry it, while 4.5 or the string "4" is skipped.
        const auto given = payload->find("ratings");
        if (given != payload->end() && given->is_object())
            for (const auto &[key, value] : given->items())
                if (value.is_number_integer())
                    ratings[QString::fromStdString(key)] = QString::fromStdString(value.dump());
        const auto notesText = payload->find("notes");
        if (notesText != payload->end() && notesText->is_string())
            notes = QString::fromStdString(notesText->get<std::string>());
        const auto groupText = payload->find("study_group");
        if (groupText != payload->end() && groupText->is_string())
            studyGroup = QString::fromStdString(groupText->get<std::string>());
    }
    loading = false;
}

// The label and the list are created without a parent; adding them to the layout installed on this
// widget makes the section their parent.
AssessmentSection::AssessmentSection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
    , _guard(frame.app(), this, {})
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _empty = new PlainLabel;
    _empty->setObjectName(QStringLiteral("assessmentsEmpty"));
    column->addWidget(_empty);
    _blocks = new KeyedList;
    _blocks->setSpacing(16);
    column->addWidget(_blocks);
}

// The new snapshot is completed in a local and then moved in as a whole, so _seen never holds the
// voyages of one state with the views of another. Without layout texts for the book no voyage is
// listed, and the empty message shows.
void AssessmentSection::refresh(const ChapterContext &context)
{
    Seen seen;
    seen.lang = context.lang;
    const Json *texts = context.package.assessmentTexts(frame().book());
    seen.texts = texts ? *texts : Json(nullptr);
    QStringList keys;
    if (texts) {
        for (const VoyageInfo &voyage : begunVoyages(context.state)) {
            // A repeated uuid would give two blocks the same key. The first one is kept, which is
            // the one with the earliest sign-on, because begunVoyages returns them in that order.
            if (seen.voyages.contains(voyage.uuid))
                continue;
            keys.append(QString::fromStdString(voyage.uuid));
            seen.views.emplace(voyage.uuid, context.state.assessment(voyage.uuid));
            seen.voyages.emplace(voyage.uuid, voyage);
        }
    }
    _seen = std::move(seen);
    // Must run before the blocks are filled, since _show copies from these forms. Entries of
    // voyages that are no longer listed are not erased, so unsaved input is still there if the
    // voyage comes back.
    for (const auto &[uuid, view] : _seen.views)
        _kelvora[uuid].load(view.ownPayload);
    _empty->setText(kNone.in(context.l10n));
    _empty->setVisible(keys.isEmpty());
    // The first callback builds a block and wires its signals; the second fills it through _show.
    // Handlers capture the uuid and look the form up on each call, so they hold no reference into
    // the maps. The captured block pointer stays valid because the senders are its own children.
    _blocks->reconcile(
        keys,
        [this](const QString &key) {
            auto *block = new VoyageBlock(key);
            const std::string uuid = key.toStdString();
            connect(block->kelvoraNotes, &LimitedTextEdit::typed, this, [this, uuid, block] {
                KelvoraForm &form = _kelvora[uuid];
                form.notes = block->kelvoraNotes->text();
                if (!form.loading)
                    form.dirty = true;
            });
            // textEdited is emitted for the user's typing but not for setText, so the redraw in
            // _show does not mark the form dirty.
            connect(block->group, &QLineEdit::textEdited, this, [this, uuid](const QString &group) {
                KelvoraForm &form = _kelvora[uuid];
                form.studyGroup = group;
                if (!form.loading)
                    form.dirty = true;
            });
            // Officer forms have no dirty flag, because nothing loads them from the log and a
            // refresh cannot overwrite them.
            connect(block->officerNotes, &LimitedTextEdit::typed, this,
                    [this, uuid, block] { _officer[uuid].notes = block->officerNotes->text(); });
            connect(block->save, &QPushButton::clicked, this, [this, uuid] { _saveKelvora(uuid, false); });
            connect(block->signButton, &QPushButton::clicked, this, [this, uuid] { _saveKelvora(uuid, true); });
            // Set once here, unlike the cadet's handler, which _show sets or removes by status. A
            // new grade also drops the error left by an earlier attempt to sign, both in the form
            // and on screen, so that a later redraw does not bring it back.
            block->officerRatings->setOnChange([this, uuid, block](const QString &criterion, const QString &grade) {
                OfficerForm &form = _officer[uuid];
                form.ratings[criterion] = grade;
                form.error.clear();
                block->officerRatings->setValues(form.ratings);
                block->officerError->showError(QString());
            });
            return block;
        },
        [this](QWidget *block, const QString &key) { _show(block, key.toStdString()); });
}

// Redraws from what is already held, without reading the chapter state again. Used when just
// _saving or an officer's form has changed.
void AssessmentSection::_showAll()
{
    for (const QString &key : _blocks->keys())
        _show(_blocks->widget(key), key.toStdString());
}

// The widget must be a VoyageBlock, which holds because the factory in refresh makes nothing else.
// The uuid must be in the snapshot: at() throws for an unknown one, whereas the form maps create
// an empty form.
void AssessmentSection::_show(QWidget *widget, const std::string &uuid)
{
    auto *block = static_cast<VoyageBlock *>(widget);
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString &lang = _seen.lang;
    const Json &texts = _seen.texts;
    const VoyageInfo &voyage = _seen.voyages.at(uuid);
    const AssessmentView &view = _seen.views.at(uuid);
    KelvoraForm &own = _kelvora[uuid];
    const OfficerForm &theirs = _officer[uuid];
    const bool canEdit = editable(view.kelvora);
    const std::vector<RatingChoice> scale = assessmentScale(texts);

    block->heading->setHeading(QString::fromStdString(voyage.shipName.value_or("")) + QStringLiteral(" · ")
                               + QString::fromStdString(voyage.signOn) + QStringLiteral(" – ") + text(voyage.lastDay()));

    block->kelvoraHead.title->setText(assessmentText(texts, assessment_side::kelvora, "title", lang));
    block->kelvoraHead.chip->setStatus(QString::fromStdString(view.kelvora.status));
    const QString ownLine = signLine(l10n, view.kelvora.day, view.kelvora.localState, view.kelvora.signMethod,
                                     view.kelvora.authorName);
    block->kelvoraLine->setText(ownLine);
    block->kelvoraLine->setVisible(!ownLine.isEmpty());
    block->kelvoraLocked->setNotes(stateNotes(l10n, !view.kelvora.waiting.empty(), kLocked.in(l10n)));
    block->webDraft->setText(kWebDraft.in(l10n));
    // A draft status without a payload means that the grades are not held here. The fields then
    // start empty, and the text warns that saving replaces the other draft.
    block->webDraft->setVisible(view.kelvora.status == "draft" && !view.ownPayload);
    block->kelvoraRatings->setRows(assessmentCriteria(texts, assessment_side::kelvora, lang), scale);
    block->kelvoraRatings->setValues(own.ratings);
    // The handler exists just while the form is open and no save is running, so a chip pressed
    // during a save cannot change the grades behind the copy being stored. The handler writes the
    // map first and then hands it back to the chips, which keeps the two in step.
    if (canEdit && !_saving)
        block->kelvoraRatings->setOnChange([this, uuid, block](const QString &criterion, const QString &grade) {
            KelvoraForm &form = _kelvora[uuid];
            form.ratings[criterion] = grade;
            form.dirty = true;
            block->kelvoraRatings->setValues(form.ratings);
        });
    else
        block->kelvoraRatings->setOnChange({});
    const QString ownNotes = assessmentText(texts, assessment_side::kelvora, "notes", lang);
    block->kelvoraNotesLabel->setText(ownNotes);
    block->kelvoraNotes->setAccessibleName(ownNotes.isEmpty() ? QStringLiteral("notes") : ownNotes);
    block->kelvoraNotes->fill(own.notes);
    block->kelvoraNotes->setEnabled(canEdit);
    block->groupLabel->setText(kStudyGroup.in(l10n));
    block->group->setAccessibleName(kStudyGroup.in(l10n));
    // setText moves the cursor to the end, so it is skipped when the text is the same. Otherwise a
    // redraw during typing in the middle of the field would throw the cursor out of place.
    if (block->group->text() != own.studyGroup)
        block->group->setText(own.studyGroup);
    block->group->setEnabled(canEdit);
    block->buttons->setVisible(canEdit);
    block->save->setText(kSaveDraft.in(l10n));
    block->signButton->setText(kSignPin.in(l10n));
    block->save->setEnabled(!_saving);
    block->signButton->setEnabled(!_saving);

    block->officerHead.title->setText(assessmentText(texts, assessment_side::officer, "title", lang));
    block->officerHead.chip->setStatus(QString::fromStdString(view.officer.status));
    const QString theirLine = signLine(l10n, view.officer.day, view.officer.localState, view.officer.signMethod,
                                       view.officer.authorName);
    block->officerLine->setText(theirLine);
    block->officerLine->setVisible(!theirLine.isEmpty());
    block->officerWaiting->setNotes(stateNotes(l10n, false, QString(), view.officer.waiting));
    block->officerRatings->setRows(assessmentCriteria(texts, assessment_side::officer, lang), scale);
    block->officerRatings->setValues(theirs.ratings);
    const QString theirNotes = assessmentText(texts, assessment_side::officer, "notes", lang);
    block->officerNotesLabel->setText(theirNotes);
    block->officerNotes->setAccessibleName(theirNotes.isEmpty() ? QStringLiteral("notes") : theirNotes);
    block->officerNotes->fill(theirs.notes);
    block->officerError->showError(theirs.error);
    if (!block->officerSign)
        block->addOfficerButton(officerButton(QStringLiteral("officerSign-") + QString::fromStdString(uuid), kOfficerSign,
                                              [this, uuid] { _signAssessment(uuid); }, block->officerCard));
}

// Gives the typed text, which may be empty, or no value when the dialog is cancelled or destroyed.
// The caller tells these two cases apart: an empty PIN is asked for again, a missing one ends the
// save.
QCoro::Task<std::optional<QString>> AssessmentSection::_askAppPin()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    // The dialog is a child of the section and goes with it if the section is destroyed while the
    // coroutine waits. The QPointer then turns null, and the code after the await touches the
    // dialog just after testing it.
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setWindowTitle(kDialogTitle.in(l10n));
    auto *column = new QVBoxLayout(dialog);
    auto *title = new PlainLabel(kDialogTitle.in(l10n), dialog);
    title->setFont(themeOf(this).titleMedium.font(font()));
    column->addWidget(title);
    QLineEdit *pin = pinField(dialog);
    pin->setObjectName(QStringLiteral("appPin"));
    pin->setAccessibleName(kPin.in(l10n));
    auto *label = new PlainLabel(kPin.in(l10n), dialog);
    label->setContentsMargins(0, 12, 0, 4);
    label->setBuddy(pin);
    column->addWidget(label);
    column->addWidget(pin);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = textButton(dialog);
    cancel->setText(kCancel.in(l10n));
    cancel->setObjectName(QStringLiteral("appPinCancel"));
    // Keeps Enter from being taken by the cancel button; in the PIN field, Enter accepts the
    // dialog.
    cancel->setAutoDefault(false);
    auto *sign = new FilledButton(kSign.in(l10n), dialog);
    sign->setObjectName(QStringLiteral("appPinSign"));
    row->addWidget(cancel);
    row->addWidget(sign);
    column->addSpacing(12);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    connect(sign, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    connect(pin, &QLineEdit::returnPressed, dialog.data(), &QDialog::accept);
    pin->setFocus();
    QCoro::Task<int> running = runDialog(this, dialog);
    const int result = co_await std::move(running);
    std::optional<QString> typed;
    if (dialog && result == QDialog::Accepted)
        typed = pin->text();
    if (dialog)
        dialog->deleteLater();
    co_return typed;
}

// The uuid is taken by value because the coroutine goes on after the click handler has returned.
// The checks that need no waiting come first, so an incomplete or refused form never leads to a
// PIN prompt.
QCoro::Task<void> AssessmentSection::_saveKelvora(std::string uuid, bool sign)
{
    try {
        // One flag serves the whole section, so a running save blocks those of other voyages too.
        // The lookup covers a click for a voyage that a refresh has since dropped.
        if (_saving || !_seen.voyages.contains(uuid))
            co_return;
        const AppLocalizations &l10n = AppLocalizations::of(this);
        // Texts and form are copied because a refresh can replace _seen, and the user can edit the
        // form, while the coroutine is suspended. What is appended is what was checked here.
        const Json texts = _seen.texts;
        const KelvoraForm form = _kelvora[uuid];
        const std::vector<RatingChoice> criteria = assessmentCriteria(texts, assessment_side::kelvora, _seen.lang);
        // Just signing asks for completeness; a draft may lack grades or a study group. The
        // refusal below applies to both, with the sign flag passed on.
        if (sign && !kelvoraComplete(criteria, form.ratings, form.studyGroup)) {
            _guard.showMessage(kIncomplete.in(l10n));
            co_return;
        }
        if (const std::optional<QString> refusal = kelvoraRefusal(l10n, criteria, form.ratings, sign)) {
            _guard.showMessage(*refusal);
            co_return;
        }
        if (_guard.refuseIfUpdateNeeded())
            co_return;
        // The section can be destroyed at any co_await. Members may be used afterwards only once
        // this pointer has been tested.
        const QPointer<AssessmentSection> self(this);
        Services &services = frame().app().services();
        const QString notSaved = kNotSaved.in(l10n);
        // Raised before the first suspension, so a second click finds it set. The redraw then
        // disables the buttons in every block.
        _saving = true;
        _showAll();
        // Ends the saving state on the ways out below: it lowers the flag, redraws so that the
        // buttons work again, and shows the message if there is one. If the section is gone it
        // does nothing.
        const auto stop = [&self](const std::optional<QString> &message) {
            if (!self)
                return;
            self->_saving = false;
            self->_showAll();
            if (message)
                self->_guard.showMessage(*message);
        };
        if (sign) {
            std::optional<QString> pin;
            // Asks again for as long as the dialog is accepted with an empty field. Cancelling
            // gives no value, which leaves the loop and ends the save without a message.
            while (true) {
                QCoro::Task<std::optional<QString>> asking = _askAppPin();
                pin = co_await std::move(asking);
                if (!self)
                    co_return;
                if (!pin || !pin->isEmpty())
                    break;
            }
            if (!pin) {
                stop(std::nullopt);
                co_return;
            }
            PinCheck check;
            try {
                QCoro::Task<PinCheck> checking = checkPin(services.pinGuard.get(), pin->toStdString());
                check = co_await std::move(checking);
            } catch (...) {
                stop(kCheckFailed.in(l10n));
                co_return;
            }
            if (!self)
                co_return;
            // Wrong and locked are the two results that stop the save; any other goes on to the
            // append. With 3 tries left the user reads that number, and the form keeps its input
            // for another attempt.
            if (const auto *wrong = std::get_if<PinWrong>(&check)) {
                stop(wrongAppPin(l10n, wrong->triesLeft));
                co_return;
            }
            if (const auto *locked = std::get_if<PinLocked>(&check)) {
                stop(kLockedOut.in(l10n).arg(clockTime(locked->until)));
                co_return;
            }
        }
        // Signing passes on the keys of all criteria in the layout, in its order. A draft passes
        // no list at all, which is different from an empty one.
        std::optional<std::vector<std::string>> keys;
        if (sign) {
            keys.emplace();
            for (const RatingChoice &criterion : criteria)
                keys->push_back(criterion.key.toStdString());
        }
        // Building the entry is inside the try as well, so a failure there is also reported as not
        // saved. The dirty flag is still set at that point, so a later refresh leaves the input in
        // place. Notes and study group are trimmed in the entry, not in the form.
        try {
            EntryDraft draft = kelvoraAssessment(gradesOf(form.ratings), form.notes.trimmed().toStdString(),
                                                 form.studyGroup.trimmed().toStdString(), sign, keys, uuid,
                                                 frame().today(), frame().version());
            QCoro::Task<void> appending = appendDraft(services.log.get(), std::move(draft));
            co_await std::move(appending);
        } catch (...) {
            stop(notSaved);
            co_return;
        }
        if (!self)
            co_return;
        // Has to come before the refresh: load returns at once for a dirty form, and the fields
        // would keep the typed text instead of the stored one. _saving stays set until the refresh
        // is over, so the buttons do not come back early.
        _kelvora[uuid].dirty = false;
        _guard.showMessage(kSaved.in(l10n));
        QCoro::Task<void> refreshing = _guard.refreshAfterFlow();
        co_await std::move(refreshing);
        stop(std::nullopt);
    } catch (...) {
    }
}

// Every officer criterion needs a grade, while notes may stay empty. The first one without a grade
// ends the attempt: with three criteria and two graded, no request is made. The error is kept in
// the form, because _show writes the form's error on each redraw.
void AssessmentSection::_signAssessment(const std::string &uuid)
{
    const auto voyage = _seen.voyages.find(uuid);
    if (voyage == _seen.voyages.end())
        return;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    OfficerForm &form = _officer[uuid];
    for (const RatingChoice &criterion : assessmentCriteria(_seen.texts, assessment_side::officer, _seen.lang)) {
        if (!form.ratings.contains(criterion.key)) {
            form.error = ratings_texts::gradeEvery.in(l10n);
            _showAll();
            return;
        }
    }
    OfficerRequestParts parts { frame().book(), frame().version(), frame().voyageRange(voyage->second, true),
                                _seen.lang };
    SignRequest request = officerAssessmentRequest(l10n, _seen.texts, _seen.views.at(uuid), voyage->second,
                                                   form.ratings, form.notes, parts);
    const QPointer<AssessmentSection> self(this);
    // The callback may run after this method has returned, so it holds its own copy of the uuid
    // and tests that the section still exists. It empties the whole officer form, error included,
    // and redraws so that the grades leave the screen.
    frame().sign(std::move(request), [self, uuid] {
        if (!self)
            return;
        self->_officer[uuid].clear();
        self->_showAll();
    });
}

// Registers a factory, not a section: nothing is built until it is called with a frame.
void addAssessmentSections(ChapterSections &sections)
{
    sections.add("assessments", [](ChapterFrame &frame) { return new AssessmentSection(frame); });
}

} // namespace kelvora
