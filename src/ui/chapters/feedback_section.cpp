/*
 * Lists the assignments and leads the officer from a line's button through the feedback page to
 * the sign request. A refresh copies the form, title, voyages and feedback views into _seen and
 * then updates the lines, which are matched by assignment id. A button hands just its id to
 * _signFeedback, which looks up the current view, waits for the page's result and passes the built
 * request to the frame. While the page is open, _pageOpen keeps a second one from opening.
 */
#include "ui/chapters/feedback_section.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/feedback_form_page.h"
#include "ui/chapters/feedback_rules.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/page_stack.h"

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
const TextPair kSigned { QStringLiteral("Allkirjastanud: "), QStringLiteral("Signed: ") };
const TextPair kGive { QStringLiteral("Anna tagasiside (ohvitser)"), QStringLiteral("Give feedback (officer)") };

// Gives the id as the text used for map keys, list keys and object names. The number 7 and the
// text "7" both give "7"; a missing id or one of another type gives an empty text.
std::string idText(const nlohmann::ordered_json &assignment)
{
    const auto id = assignment.find("id");
    if (id == assignment.end())
        return {};
    if (id->is_string())
        return id->get<std::string>();
    // For an integer, dump() gives the bare digits without quotes.
    if (id->is_number_integer() || id->is_number_unsigned())
        return id->dump();
    return {};
}

// The entry must hold its JSON, as the pointer is dereferenced without a check. A missing signer,
// or one that is no object, gives none.
std::optional<std::string> signerMethod(const StoredEntry &entry)
{
    const nlohmann::ordered_json &json = *entry.json;
    const auto signer = json.find("signer");
    if (signer == json.end() || !signer->is_object())
        return std::nullopt;
    return json::optionalText(*signer, "method");
}

// One assignment: its days, who signed, the status chip at the end and the officer's button.
class AssignmentLine : public QWidget
{
public:
    AssignmentLine(const QString &id, std::function<void()> give, QWidget *parent = nullptr)
        : QWidget(parent)
        , _id(id)
        , _give(std::move(give))
    {
        auto *grid = new QGridLayout(this);
        _grid = grid;
        grid->setContentsMargins(0, 4, 0, 8);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(2);
        _title = new PlainLabel;
        _subtitle = new PlainLabel;
        _subtitle->setForegroundRole(QPalette::PlaceholderText);
        _chip = new StatusChip;
        grid->addWidget(_title, 0, 0);
        grid->addWidget(_subtitle, 1, 0);
        // Spans the title and subtitle rows, so the chip stays centred beside both. Row 2 is left
        // for the button that show() adds.
        grid->addWidget(_chip, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->setColumnStretch(0, 1);
    }

    // Fills the line with the current data and can be called again on each refresh. It hides
    // QWidget::show() for this class and does not itself make the line visible.
    void show(const AppLocalizations &l10n, const FeedbackView &view)
    {
        // Made once the line sits in the window, so that its label takes the window's language.
        if (!_button) {
            _button = officerButton(QStringLiteral("feedback-sign-") + _id, kGive, _give, this);
            _grid->addWidget(_button, 2, 0, 1, 2, Qt::AlignLeft);
        }
        _title->setText(QString::fromStdString(view.start.value_or("")) + QStringLiteral(" – ")
                        + QString::fromStdString(view.end.value_or("")));
        QStringList lines;
        if (!view.versions.empty()) {
            QStringList names;
            for (const QString &name : feedbackRaters(view))
                names.append(name);
            lines.append(kSigned.in(l10n) + names.join(QStringLiteral(", ")));
        }
        // Signatures still waiting follow the names from the package versions, one per line with
        // day, state and method.
        for (const LocalSignature &signature : view.waiting)
            lines.append(signLine(l10n, signature.day, signature.state, signerMethod(signature.entry),
                                  signature.signerName));
        _subtitle->setText(lines.join(QLatin1Char('\n')));
        _subtitle->setVisible(!lines.isEmpty());
        // One waiting signature is enough for "signed", even when the package has no version yet.
        _chip->setStatus(view.versions.empty() && view.waiting.empty() ? QStringLiteral("open") : QStringLiteral("signed"));
    }

private:
    QString _id;
    std::function<void()> _give;
    QGridLayout *_grid;
    QPushButton *_button = nullptr;
    PlainLabel *_title;
    PlainLabel *_subtitle;
    StatusChip *_chip;
};

} // namespace

FeedbackSection::FeedbackSection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
    , _guard(frame.app(), this, {})
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _empty = new PlainLabel;
    _empty->setObjectName(QStringLiteral("feedbackEmpty"));
    column->addWidget(_empty);
    _lines = new KeyedList;
    column->addWidget(_lines);
}

// Builds the new copy aside and moves it into _seen before reconcile(), because the update
// callback reads the views from _seen and at() throws for a key that is not there.
void FeedbackSection::refresh(const ChapterContext &context)
{
    Seen seen;
    seen.form = context.package.feedbackForm();
    seen.title = frame().title(context.package, context.lang);
    seen.voyages = context.state.voyages();
    QStringList keys;
    for (const nlohmann::ordered_json *assignment : context.state.assignments()) {
        const std::string id = idText(*assignment);
        // The id is the key of both the map and the list, so of several assignments with the same
        // id the first one is kept. This also holds for those whose id comes out empty.
        if (seen.views.contains(id))
            continue;
        keys.append(QString::fromStdString(id));
        seen.views.emplace(id, context.state.feedback(id));
    }
    _seen = std::move(seen);
    _empty->setText(kNoRows.in(context.l10n));
    _empty->setVisible(keys.isEmpty());
    const AppLocalizations &l10n = context.l10n;
    _lines->reconcile(
        keys,
        [this](const QString &key) {
            // Captures the id and not the view, so a press finds what the latest refresh stored.
            return new AssignmentLine(key, [this, id = key.toStdString()] { _signFeedback(id); });
        },
        [this, &l10n](QWidget *line, const QString &key) {
            static_cast<AssignmentLine *>(line)->show(l10n, _seen.views.at(key.toStdString()));
        });
}

// The id is taken by value because the coroutine outlives the button's call. Errors end in the
// outer catch, so a failure ends the attempt without a request.
QCoro::Task<void> FeedbackSection::_signFeedback(std::string id)
{
    try {
        if (_pageOpen || _guard.refuseIfUpdateNeeded())
            co_return;
        const auto found = _seen.views.find(id);
        PageStack *stack = PageStack::of(this);
        if (found == _seen.views.end() || !stack)
            co_return;
        // Copies, since a refresh during the wait replaces _seen and would leave the iterator
        // dangling. The request is thus built from the same form and view the officer filled in.
        const FeedbackView view = found->second;
        const Seen seen = _seen;
        // Turns null if the section is destroyed while the page is open. After the wait it must be
        // checked before any member is used.
        const QPointer<FeedbackSection> self(this);
        _pageOpen = true;
        std::optional<FeedbackInput> input;
        try {
            QCoro::Task<std::optional<FeedbackInput>> page = stack->pushForResult<FeedbackInput>(
                new FeedbackFormPage(seen.form, seen.title, feedbackRaters(view)), page_name::form);
            input = co_await std::move(page);
        } catch (...) {
            // Without this reset a failed page would leave the flag set, and the buttons would do
            // nothing from then on.
            if (self)
                self->_pageOpen = false;
            throw;
        }
        if (!self)
            co_return;
        _pageOpen = false;
        // The officer left the page without a result, so nothing is signed.
        if (!input)
            co_return;
        // Read after the wait, so the request follows a language change made while the page was
        // open. The criteria are labelled again below, and their keys do not depend on the
        // language, so the grades still match.
        const AppLocalizations &l10n = AppLocalizations::of(this);
        const QString lang = l10n.isEstonian() ? QStringLiteral("et") : QStringLiteral("en");
        FeedbackRequestParts parts;
        parts.book = frame().book();
        parts.title = seen.title;
        parts.bookVersion = frame().version();
        parts.defaultDay = feedbackDefaultDay(seen.voyages, frame().book(), frame().today(), view);
        // A form that is no object, or has no "other", leaves the label empty.
        const auto other = seen.form.is_object() ? seen.form.find("other") : seen.form.end();
        parts.otherLabel = other == seen.form.end() ? QString() : layoutText(*other, lang);
        frame().sign(feedbackRequest(l10n, view, feedbackCriteria(seen.form, lang), *input, parts));
    } catch (...) {
    }
}

void addFeedbackSections(ChapterSections &sections)
{
    sections.add("feedback", [](ChapterFrame &frame) { return new FeedbackSection(frame); });
}

} // namespace kelvora
