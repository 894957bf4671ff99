/*
 * Lists the recorded confirmations of a book and, below them, offers a form that confirms one
 * month of a begun voyage. A refresh works out voyage and month from the state and the user's last
 * choices, keeps them in members together with the department and the recorded view, and fills the
 * widgets from these. Choosing in either list just records the choice and asks the frame for
 * another refresh. Signing reads the kept members, so it needs an earlier refresh that offered a
 * month. It hands the frame a request whose draft is built by a callback working on copies.
 */
#include "ui/chapters/monthly_section.h"

#include "signing/chapter_drafts.h"
#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/begun_voyages.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/monthly_rules.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// In each pair the Estonian text comes first and the English second; `in` picks one for the
// language in use.
const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
const TextPair kTitle { QStringLiteral("Kuu kinnitamine"), QStringLiteral("Confirm a month") };
const TextPair kNoMonth { QStringLiteral("Selle reisi ühtegi kuud ei saa veel kinnitada."),
                          QStringLiteral("No month of this voyage to confirm yet.") };
const TextPair kVoyage { QStringLiteral("Reis"), QStringLiteral("Voyage") };
const TextPair kMonth { QStringLiteral("Kuu"), QStringLiteral("Month") };
const TextPair kDepartment { QStringLiteral("Osakond"), QStringLiteral("Department") };
// This half opens a bracket that kConfirmedAfter closes; version and signer go between them, so
// the two have to be changed together.
const TextPair kConfirmedBefore { QStringLiteral("Juba kinnitatud (versioon "),
                                  QStringLiteral("Confirmed already (version ") };
const TextPair kConfirmedAfter { QStringLiteral("): uus kinnitus on parandus."),
                                 QStringLiteral("): a new confirmation is a correction.") };
const TextPair kNote { QStringLiteral("Märkus"), QStringLiteral("Note") };
const TextPair kReason { QStringLiteral("Paranduse põhjus"), QStringLiteral("Reason for the correction") };
const TextPair kReasonMissing { QStringLiteral("See kuu on juba kinnitatud: kirjuta paranduse põhjus."),
                                QStringLiteral("This month is confirmed already: give the reason for the correction.") };
const TextPair kSign { QStringLiteral("Kinnita kuu (kapten / vanemmehaanik)"),
                       QStringLiteral("Confirm the month (captain / chief engineer)") };
const TextPair kAlreadySigned { QStringLiteral("Juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                QStringLiteral("Already signed – will be kept as also signed") };

// Both limits are compared with QString::size, which counts UTF-16 code units: a character outside
// the basic plane uses up two.
constexpr int kNoteLimit = 2000;
constexpr int kReasonLimit = 500;

// The length is passed along, so the text is not cut at a zero byte inside it.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Keeps a multi-line field within its limit of characters as it is typed or pasted.
void limitText(QPlainTextEdit *edit, int limit)
{
    // The field is sender and context at once, so the connection ends with it and the captured
    // pointer cannot outlive it.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit)
            return;
        // setPlainText would emit textChanged again and re-enter this handler.
        QSignalBlocker blocker(edit);
        // The end is what gets lost: after a paste into the middle that makes 2005 characters of
        // 2000, the last 5 go, not the pasted ones.
        edit->setPlainText(text.left(limit));
        // setPlainText puts the cursor at the start, where further typing would land in front of
        // the text.
        edit->moveCursor(QTextCursor::End);
    });
}

QPlainTextEdit *multiLine()
{
    auto *edit = new QPlainTextEdit;
    // Tab would otherwise insert a tab character and hold keyboard users in the field.
    edit->setTabChangesFocus(true);
    // The height follows the font as it is at creation: a line spacing of 17 gives 17 * 4 + 12 =
    // 80 pixels.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 12);
    return edit;
}

// One recorded confirmation.
class MonthlyRow : public QWidget
{
public:
    MonthlyRow()
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        _title = new PlainLabel;
        _subtitle = new PlainLabel;
        _subtitle->setFont(themeOf(this).bodySmall.font(font()));
        texts->addWidget(_title);
        texts->addWidget(_subtitle);
        row->addLayout(texts, 1);
        // The chip is the same for every row and does not depend on the record's content.
        row->addWidget(new StatusChip(QStringLiteral("signed")), 0, Qt::AlignTop);
    }

    // Fills a new row and a reused one alike, so it has to set everything that can differ between
    // two confirmations.
    void show(const MonthlyRowText &text)
    {
        _title->setText(text.title);
        _subtitle->setText(text.subtitle);
        _subtitle->setVisible(!text.subtitle.isEmpty());
    }

private:
    PlainLabel *_title;
    PlainLabel *_subtitle;
};

} // namespace

// Builds the widgets once and leaves the texts to refresh, which knows the language. Visibility is
// nested: _input goes away without a voyage, and inside it _form gives way to _noMonth without a
// month. The widgets are created without a parent and get one when they are added to a layout that
// sits on a widget.
MonthlySection::MonthlySection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _noRows = new PlainLabel;
    _rows = new KeyedList;
    column->addWidget(_noRows);
    column->addWidget(_rows);

    _input = new QWidget;
    auto *input = new QVBoxLayout(_input);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(4);
    _title = new SectionTitle(QString());
    _noMonth = new PlainLabel;
    input->addWidget(_title);
    input->addWidget(_noMonth);
    _form = new QWidget;
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(4);
    _voyageLabel = new PlainLabel;
    _voyage = new QComboBox;
    _voyage->setObjectName(QStringLiteral("monthlyVoyage"));
    _voyageLabel->setBuddy(_voyage);
    _monthBox = new QWidget;
    auto *monthColumn = new QVBoxLayout(_monthBox);
    monthColumn->setContentsMargins(0, 0, 0, 0);
    monthColumn->setSpacing(4);
    _monthLabel = new PlainLabel;
    _month = new QComboBox;
    _month->setObjectName(QStringLiteral("monthlyMonth"));
    _monthLabel->setBuddy(_month);
    monthColumn->addWidget(_monthLabel);
    monthColumn->addWidget(_month, 0, Qt::AlignLeft);
    _department = new FieldLine(QString(), QString());
    _confirmed = new PlainLabel;
    _confirmed->setObjectName(QStringLiteral("monthlyConfirmed"));
    _notes = new StateNotes;
    _noteLabel = new PlainLabel;
    _note = multiLine();
    _note->setObjectName(QStringLiteral("monthlyNote"));
    _noteLabel->setBuddy(_note);
    limitText(_note, kNoteLimit);
    _reasonLabel = new PlainLabel;
    _reason = multiLine();
    _reason->setObjectName(QStringLiteral("monthlyReason"));
    _reasonLabel->setBuddy(_reason);
    limitText(_reason, kReasonLimit);
    _reasonError = new ErrorText(QString());
    _reasonError->setObjectName(QStringLiteral("monthlyReason-error"));
    _reasonError->showError(QString());
    _sign = officerButton(QStringLiteral("monthlySign"), kSign, [this] { _signMonth(); }, nullptr);
    form->addWidget(_voyageLabel);
    form->addWidget(_voyage, 0, Qt::AlignLeft);
    form->addWidget(_monthBox);
    form->addWidget(_department);
    form->addWidget(_confirmed);
    form->addWidget(_notes);
    form->addWidget(_noteLabel);
    form->addWidget(_note);
    form->addWidget(_reasonLabel);
    form->addWidget(_reason);
    form->addWidget(_reasonError);
    form->addSpacing(8);
    form->addWidget(_sign, 0, Qt::AlignLeft);
    input->addWidget(_form);
    column->addWidget(_input);

    // Only the user's choice counts: refilling the lists on an update chooses nothing.
    connect(_voyage, &QComboBox::activated, this, [this](int index) {
        // The uuid stored with the item is kept, not its text, so two voyages with the same text
        // stay distinct.
        _chosenVoyage = _voyage->itemData(index).toString().toStdString();
        // The month was chosen for the previous voyage; without the reset it would carry over
        // wherever the new voyage offers it too, instead of the newest month.
        _chosenMonth.reset();
        // The error belonged to the month shown until now.
        _reasonMissing = false;
        this->frame().refreshSoon();
    });
    connect(_month, &QComboBox::activated, this, [this](int index) {
        _chosenMonth = _month->itemData(index).toString().toStdString();
        _reasonMissing = false;
        this->frame().refreshSoon();
    });
}

void MonthlySection::refresh(const ChapterContext &context)
{
    // Kept because _signMonth runs from a button press and has no ChapterContext.
    _chapterTitle = frame().title(context.package, context.lang);
    _monthly(context);
    _monthlyInput(context);
}

void MonthlySection::_monthly(const ChapterContext &context)
{
    const json::MapList rows = context.package.chapter(frame().book(), "monthly");
    _noRows->setText(kNoRows.in(context.l10n));
    _noRows->setVisible(rows.empty());
    // The keys are positions ("0", "1", …), so a row widget stands for a place in the list and not
    // for a certain confirmation. That is why the second callback has to write the texts.
    QStringList keys;
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys << QString::number(i);
    // The second callback borrows rows and context by reference and is valid during this call
    // alone.
    _rows->reconcile(keys, [](const QString &) { return new MonthlyRow; },
                     [&](QWidget *widget, const QString &key) {
                         // The key is turned back into the position it was made from. The cast
                         // relies on the first callback creating nothing but MonthlyRow.
                         static_cast<MonthlyRow *>(widget)->show(monthlyRowText(*rows.at(key.toUInt()), context.lang));
                     });
}

// Works from the outside in: voyage, month, then the fields. Both early returns hide the part that
// depends on the missing value and leave the members set further down as they were.
void MonthlySection::_monthlyInput(const ChapterContext &context)
{
    const std::vector<VoyageInfo> begun = begunVoyages(context.state);
    // A chosen voyage that is no longer begun gives way to the latest one, but the choice itself
    // is kept and counts again if the voyage returns.
    _current = monthlyVoyage(begun, _chosenVoyage);
    _input->setVisible(_current.has_value());
    if (!_current)
        return;
    const AppLocalizations &l10n = context.l10n;
    _title->setHeading(kTitle.in(l10n));
    const std::vector<std::string> months = voyageMonths(*_current, frame().today());
    const std::optional<std::string> month = monthlyMonth(months, _chosenMonth);
    _noMonth->setText(kNoMonth.in(l10n));
    _noMonth->setVisible(!month);
    _form->setVisible(month.has_value());
    if (!month)
        return;
    _currentMonth = *month;
    _departmentKey = chapter_drafts::departmentOf(frame().book());
    // Looked up by department, month and voyage together; whether it has a version decides below
    // between a first confirmation and a correction.
    _view = context.state.monthly(_departmentKey, _currentMonth, _current->uuid);

    {
        // Clearing and refilling moves the current index; the block keeps that silent and ends
        // with this scope.
        const QSignalBlocker blocker(_voyage);
        _voyage->clear();
        for (const VoyageInfo &voyage : begun)
            _voyage->addItem(monthlyVoyageText(voyage), QString::fromStdString(voyage.uuid));
        // A refilled list stands at its first entry, while the default is the last voyage: with
        // three begun and none chosen, this moves the index from 0 to 2.
        _voyage->setCurrentIndex(_voyage->findData(QString::fromStdString(_current->uuid)));
    }
    // A single voyage leaves nothing to choose, so label and list are hidden, though the list is
    // still filled.
    const bool several = begun.size() >= 2;
    _voyageLabel->setText(kVoyage.in(l10n));
    _voyageLabel->setVisible(several);
    _voyage->setVisible(several);
    _voyage->setAccessibleName(kVoyage.in(l10n));
    {
        const QSignalBlocker blocker(_month);
        _month->clear();
        for (const std::string &item : months)
            _month->addItem(fromUtf8(item), fromUtf8(item));
        _month->setCurrentIndex(_month->findData(fromUtf8(_currentMonth)));
    }
    // Renewed at each refresh, since the voyage in the name can change while the widget stays.
    _monthBox->setObjectName(QStringLiteral("month-") + QString::fromStdString(_current->uuid));
    _monthLabel->setText(kMonth.in(l10n));
    _month->setAccessibleName(kMonth.in(l10n));
    _department->setLine(kDepartment.in(l10n), departmentName(_departmentKey, context.lang));
    const bool correction = _view.version.has_value();
    _confirmed->setVisible(correction);
    // For version 2 the parts join to "Confirmed already (version 2, ", the signer's name and "):
    // a new confirmation is a correction."
    if (correction)
        _confirmed->setText(kConfirmedBefore.in(l10n) + QString::number(*_view.version) + QStringLiteral(", ")
                            + fromUtf8(_view.signerName.value_or(std::string())) + kConfirmedAfter.in(l10n));
    _notes->setNotes(stateNotes(l10n, false, QString(), _view.waiting));
    _noteLabel->setText(kNote.in(l10n));
    _note->setAccessibleName(kNote.in(l10n));
    _reasonLabel->setText(kReason.in(l10n));
    _reason->setAccessibleName(kReason.in(l10n));
    // Hiding the field does not empty it; _signMonth ignores its text when there is no correction.
    _reasonLabel->setVisible(correction);
    _reason->setVisible(correction);
    // The refresh rewrites the error, so the flag carries it over. It is shown just while the
    // month still counts as confirmed.
    _reasonError->showError(correction && _reasonMissing ? kReasonMissing.in(l10n) : QString());
}

// Checks the form and hands the frame a request to sign. Nothing is written here: the draft comes
// from buildDraft, and the fields are emptied by the callback given to sign.
void MonthlySection::_signMonth()
{
    // Holds until a refresh has offered a voyage and a month.
    if (!_current || _currentMonth.empty())
        return;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    const QString note = _note->toPlainText().trimmed();
    const bool correction = _view.version.has_value();
    // Trimmed before the check below, so a reason made of spaces counts as missing.
    const QString reason = correction ? _reason->toPlainText().trimmed() : QString();
    // Set on each press, so a reason given at the second attempt also takes the error away.
    _reasonMissing = correction && reason.isEmpty();
    _reasonError->showError(_reasonMissing ? kReasonMissing.in(l10n) : QString());
    if (_reasonMissing)
        return;
    // The version this confirmation builds on: 0 for a first one, 2 when version 2 is recorded. It
    // is taken at the press, so a refresh before the draft is built does not change it.
    const std::int64_t base = _view.version.value_or(0);
    const QString department = departmentName(_departmentKey, lang);
    const DayRange range = frame().voyageRange(*_current, true);

    SignRequest request;
    request.kind = "monthly.confirm";
    request.book = frame().book();
    request.title = _chapterTitle;
    // The request's lines and the draft take the same trimmed note and reason; a change to one has
    // to be made in the other.
    request.lines = monthlyLines(_currentMonth, department, note,
                                 correction ? std::optional<QString>(reason) : std::nullopt, lang);
    request.remarkAllowed = false;
    // A waiting signature adds a warning and does not stop the request.
    if (!_view.waiting.empty())
        request.warnings << kAlreadySigned.in(l10n);
    request.voyageUuid = _current->uuid;
    // For a voyage that begins on the 12th of the month this is the 12th, for one begun in an
    // earlier month the 1st.
    request.firstDay = later(_currentMonth + "-01", range.first);
    // The end is the voyage's and not the month's, so a month can still be signed after it is
    // over.
    request.lastDay = range.last;
    // Copied to locals because [=] would reach members through `this`: the draft would then follow
    // a later refresh or touch a section already destroyed.
    const std::string version = frame().version();
    const std::string month = _currentMonth;
    const std::string departmentKey = _departmentKey;
    const std::string noteText = note.toStdString();
    const std::string reasonText = reason.toStdString();
    // Day, voyage and signer are supplied by the caller when the draft is built; month, texts and
    // base stay those of the press. The last two arguments are not used.
    request.buildDraft = [=](const std::string &day, const std::string &voyage, const nlohmann::ordered_json &signer,
                             const std::string &, const std::string &) {
        return confirmMonth(month, departmentKey, noteText, reasonText, base, voyage, day, signer, version);
    };
    // The callback may run after the section is gone; QPointer is null by then, and the fields are
    // left alone.
    const QPointer<MonthlySection> self(this);
    frame().sign(std::move(request), [self] {
        if (!self)
            return;
        // Emptied so that this note and reason do not end up in the next month's confirmation.
        self->_note->clear();
        self->_reason->clear();
    });
}

// Registered under "confirmations", while the rows are read from the package's chapter "monthly";
// the two keys are not interchangeable.
void addMonthlySections(ChapterSections &sections)
{
    sections.add("confirmations", [](ChapterFrame &frame) { return new MonthlySection(frame); });
}

} // namespace kelvora
