/*
 * Shows the rows of one kind in a chapter, with controls that depend on _cadetKind(): an add
 * button and a table whose rows can be opened and confirmed, or a plain table with a comment box
 * for signing a review. The constructor builds the widgets; refresh sets their texts and copies
 * layout, labels, rows and voyages out of the context. Clicks come later and work from those
 * copies. Adding and editing go to RowFormPage through the frame, while confirming and reviewing
 * hand the frame a SignRequest whose buildDraft makes the entry.
 */
#include "ui/chapters/rows_section.h"

#include "documents/json_read.h"
#include "signing/chapter_drafts.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/row_cells.h"
#include "ui/chapters/row_form_page.h"
#include "ui/chapters/rows_table.h"
#include "ui/elements.h"
#include "ui/page_stack.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
const TextPair kAddRow { QStringLiteral("Lisa rida"), QStringLiteral("Add a row") };
const TextPair kConfirm { QStringLiteral("Kinnita (ohvitser)"), QStringLiteral("Confirm (officer)") };
const TextPair kNoVoyage { QStringLiteral("See päev ei jää ühegi selle praktikapäeviku reisi sisse."),
                           QStringLiteral("This day is in no voyage of this record book.") };
const TextPair kAlreadySigned { QStringLiteral("Juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                QStringLiteral("Already signed – will be kept as also signed") };
const TextPair kNewReview { QStringLiteral("Uus ülevaatus"), QStringLiteral("New review") };
const TextPair kComment { QStringLiteral("Kommentaar"), QStringLiteral("Comment") };
const TextPair kCommentFirst { QStringLiteral("Kirjuta kõigepealt märkus."), QStringLiteral("Write the comment first.") };
const TextPair kSignReview { QStringLiteral("Allkirjasta ülevaatus (ohvitser)"),
                             QStringLiteral("Sign the review (officer)") };

constexpr int kCommentLimit = 1000;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::vector<VoyageDays> daysOf(const std::vector<VoyageInfo> &voyages)
{
    std::vector<VoyageDays> days;
    for (const VoyageInfo &voyage : voyages)
        days.push_back({ voyage.uuid, voyage.signOn, voyage.lastDay() });
    return days;
}

// Prefers the layout's own text for the "comment" column and falls back to the built-in word only
// when there is no such column. The result can still be empty, which refresh allows for in the
// accessible name.
QString commentLabel(const Json &layout, QStringView lang, const AppLocalizations &l10n)
{
    for (const Json *column : json::mapItems(layout, "columns")) {
        if (json::text(*column, "key") == "comment")
            return layoutText(*column, lang);
    }
    return kComment.in(l10n);
}

} // namespace

RowsSection::RowsSection(ChapterFrame &frame, std::string kind, QWidget *parent)
    : ChapterSection(frame, parent)
    , _kind(std::move(kind))
    , _noRows(new PlainLabel(this))
    , _table(nullptr)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _noRows->setObjectName(QStringLiteral("noRows"));
    _noRows->setWordWrap(true);
    column->addWidget(_noRows);
    // _add and _review are each made in only one of the two cases; refresh tests the pointers
    // instead of asking for the kind again.
    if (_cadetKind()) {
        _add = new QPushButton(this);
        _add->setObjectName(QStringLiteral("rowAdd"));
        _add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(_add, &QPushButton::clicked, this, [this] { _openRow({}); });
        column->addWidget(_add, 0, Qt::AlignLeft);
        // The two callbacks open a row and make its confirm button. They carry the ref and not a
        // RowView, since refresh replaces _rows; the row is looked up at the click.
        _table = new RowsTable(
            [this](const std::string &ref) { _openRow(ref); },
            [this](const std::string &ref) {
                return officerButton(QStringLiteral("row-confirm-") + fromUtf8(ref), kConfirm,
                                     [this, ref] { _confirmRow(ref); }, nullptr);
            },
            this);
    } else {
        _table = new RowsTable({}, {}, this);
    }
    column->addWidget(_table);
    if (_cadetKind())
        return;

    _review = new QWidget(this);
    auto *review = new QVBoxLayout(_review);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(4);
    _reviewHeading = new SectionTitle(QString(), _review);
    review->addWidget(_reviewHeading);
    _commentLabel = new PlainLabel(_review);
    _commentLabel->setWordWrap(true);
    review->addWidget(_commentLabel);
    _comment = new QPlainTextEdit(_review);
    _comment->setObjectName(QStringLiteral("reviewComment"));
    _comment->setTabChangesFocus(true);
    // Room for four lines plus 16 pixels: a line spacing of 20 gives 4 * 20 + 16 = 96.
    _comment->setFixedHeight(_comment->fontMetrics().lineSpacing() * 4 + 16);
    _commentLabel->setBuddy(_comment);
    connect(_comment, &QPlainTextEdit::textChanged, this, &RowsSection::_typed);
    review->addWidget(_comment);
    _commentError = new ErrorText(QString(), _review);
    _commentError->setObjectName(QStringLiteral("reviewCommentError"));
    _commentError->showError(QString());
    review->addWidget(_commentError);
    _reviewSign = officerButton(QStringLiteral("reviewSign"), kSignReview, [this] { _signReview(); }, _review);
    review->addSpacing(8);
    review->addWidget(_reviewSign, 0, Qt::AlignLeft);
    column->addWidget(_review);
}

// Leaves the text in _comment alone, so a refresh does not lose what the user has typed.
void RowsSection::refresh(const ChapterContext &context)
{
    const AppLocalizations &l10n = context.l10n;
    _lang = context.lang;
    _title = frame().title(context.package, context.lang);
    const std::string &book = frame().book();
    if (_kind == "steering" && !context.package.steeringLog(book)) {
        setVisible(false);
        return;
    }
    const Json *layout = context.package.rowLayout(book, _kind);
    _noRows->setText(kNoRows.in(l10n));
    _noRows->setVisible(!layout);
    if (_add)
        _add->setVisible(layout);
    _table->setVisible(layout);
    if (_review)
        _review->setVisible(layout);
    if (!layout) {
        // With no rows kept, a late click by ref finds nothing to open or confirm.
        _rows.clear();
        return;
    }
    _layout = *layout;
    const Json *labels = json::asMap(json::member(context.chapterEntry, "labels"));
    _labels = labels ? *labels : Json();
    _rows = context.state.rows(_kind);
    const std::vector<VoyageInfo> &voyages = context.state.voyages();
    // The names come from all voyages in the state, so the table can name ships of other books
    // too. The form and the confirmation get only this book's voyages, picked out below.
    _shipNames = shipNamesOf(voyages);
    _bookVoyages.clear();
    for (const VoyageInfo &voyage : voyages) {
        if (voyage.book == book)
            _bookVoyages.push_back(voyage);
    }
    if (_add) {
        _add->setText(QStringLiteral("+ ") + kAddRow.in(l10n));
        _add->setAccessibleName(kAddRow.in(l10n));
    }
    _table->setRows(l10n, _layout, labels, _rows, _shipNames);
    if (_review) {
        _reviewHeading->setHeading(kNewReview.in(l10n));
        const QString label = commentLabel(_layout, context.lang, l10n);
        _commentLabel->setText(label);
        _comment->setAccessibleName(label.isEmpty() ? kComment.in(l10n) : label);
        // The error is set anew from _commentMissing, so it follows a change of language.
        _commentError->showError(_commentMissing ? kCommentFirst.in(l10n) : QString());
    }
}

// The pointer is good only until refresh replaces _rows, so callers copy the row before doing
// more.
const RowView *RowsSection::_rowOf(const std::string &ref) const
{
    for (const RowView &row : _rows) {
        if (row.ref == ref)
            return &row;
    }
    return nullptr;
}

// An empty ref opens the form for a new row. Otherwise the row must still be there and canOpenRow
// must allow it; if not, the click does nothing.
void RowsSection::_openRow(const std::string &ref)
{
    std::optional<RowView> row;
    if (!ref.empty()) {
        const RowView *found = _rowOf(ref);
        if (!found || !canOpenRow(*found))
            return;
        row = *found;
    }
    AppState &app = frame().app();
    // All but app is captured by value, so the page can be built even after a refresh has replaced
    // the members.
    frame().openPage([&app, book = frame().book(), kind = _kind, layout = _layout, labels = _labels, row,
                      voyages = _bookVoyages] {
        return new RowFormPage(app, book, kind, layout, labels, row, voyages);
    });
}

void RowsSection::_confirmRow(const std::string &ref)
{
    const RowView *found = _rowOf(ref);
    if (!found)
        return;
    const RowView row = *found;
    std::vector<VoyageInfo> onDay = voyagesOnDay(_bookVoyages, row.day);
    // Newest sign-on first, ties in their old order, for the fallback below. rowVoyage has the
    // first say; if it names none of these voyages, the front is taken: of two signed on the 1st
    // and the 10th that both cover the 12th, the one from the 10th.
    std::stable_sort(onDay.begin(), onDay.end(),
                     [](const VoyageInfo &a, const VoyageInfo &b) { return a.signOn > b.signOn; });
    // The request needs a voyage uuid and front() below a non-empty list, so a day in no voyage
    // ends with a message.
    if (onDay.empty()) {
        if (PageStack *stack = PageStack::of(this))
            stack->messages()->showMessage(kNoVoyage.in(this));
        return;
    }
    const std::optional<std::string> preferred = rowVoyage(row.day, daysOf(_bookVoyages));
    const auto chosen = std::find_if(onDay.begin(), onDay.end(),
                                     [&](const VoyageInfo &voyage) { return preferred && voyage.uuid == *preferred; });
    const VoyageInfo &voyage = chosen == onDay.end() ? onDay.front() : *chosen;
    const DayRange range = frame().voyageRange(voyage);

    const AppLocalizations &l10n = AppLocalizations::of(this);
    SignRequest request;
    request.kind = "bookrow.confirm";
    request.book = frame().book();
    request.title = _title;
    request.lines << fromUtf8(row.day);
    request.lines << rowLines(l10n, _layout, _labels.is_object() ? &_labels : nullptr, _shipNames, row);
    // Such a row can still be confirmed; the request only carries a warning.
    if (row.status != "draft" || !row.waiting.empty())
        request.warnings << kAlreadySigned.in(l10n);
    request.voyageUuid = voyage.uuid;
    // Signing may not start before the row's own day: with a range from the 1st and a row of the
    // 5th, firstDay is the 5th.
    request.firstDay = later(row.day, range.first);
    request.lastDay = range.last;
    // Captures values and not the section; day, voyage and signer arrive as arguments when the
    // draft is built.
    request.buildDraft = [book = frame().book(), version = frame().version(), ref](
                             const std::string &day, const std::string &voyageUuid, const Json &signer,
                             const std::string &, const std::string &) {
        return confirmBookRow(book, ref, voyageUuid, day, signer, version);
    };
    frame().sign(std::move(request));
}

// Cuts the text to kCommentLimit UTF-16 units after the change. setPlainText emits textChanged and
// so calls this again, but the text then has 1000 units and the test fails, which ends it. It also
// resets the cursor, so the position is put back within the new text: 1200 of 1200 becomes 1000.
void RowsSection::_typed()
{
    const QString text = _comment->toPlainText();
    if (text.size() > kCommentLimit) {
        QTextCursor cursor = _comment->textCursor();
        const int position = std::min(cursor.position(), kCommentLimit);
        _comment->setPlainText(text.left(kCommentLimit));
        cursor = _comment->textCursor();
        cursor.setPosition(position);
        _comment->setTextCursor(cursor);
    }
}

void RowsSection::_signReview()
{
    // Trimmed first, so spaces alone count as missing.
    const QString comment = _comment->toPlainText().trimmed();
    _commentMissing = comment.isEmpty();
    _commentError->showError(_commentMissing ? kCommentFirst.in(this) : QString());
    if (_commentMissing)
        return;
    SignRequest request;
    request.kind = "bookrow.review";
    request.book = frame().book();
    request.title = _title;
    request.lines << comment;
    request.buildDraft = [version = frame().version(), text = comment.toStdString()](
                             const std::string &day, const std::string &voyageUuid, const Json &signer,
                             const std::string &, const std::string &) {
        return review(text, voyageUuid, day, signer, version);
    };
    // The callback may outlive the section, so it holds a QPointer and does nothing once the box
    // is gone. The draft has its own copy of the text, which clearing does not affect.
    QPointer<QPlainTextEdit> input(_comment);
    frame().sign(std::move(request), [input] {
        if (input)
            input->clear();
    });
}

// The first of each pair is the key the section is added under, the second its row kind; they
// differ for publications. The kinds are string literals, so the pointer each lambda captures
// stays valid.
void addRowSections(ChapterSections &sections)
{
    for (const auto &[key, kind] : { std::pair { "review", "review" }, std::pair { "publications", "publication" },
                                     std::pair { "cargo", "cargo" }, std::pair { "steering", "steering" } }) {
        sections.add(key, [kind](ChapterFrame &frame) { return new RowsSection(frame, kind); });
    }
}

} // namespace kelvora
