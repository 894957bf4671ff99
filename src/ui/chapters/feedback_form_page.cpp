/*
 * Runs the feedback form from its first display to its result. The constructor builds the widgets
 * once and ends in _refresh(), which sets the wording and runs again on a locale change. Grades
 * are collected in _grades as they are chosen, while comments and the other texts stay in their
 * fields until Continue is pressed. _continue() then gathers them and either shows an error and
 * stays, or passes a FeedbackInput to the PageStack.
 */
#include "ui/chapters/feedback_form_page.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/ratings_form.h"
#include "ui/elements.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kSigned { QStringLiteral("Allkirjastanud: "), QStringLiteral("Signed: ") };
const TextPair kComment { QStringLiteral("Kommentaar"), QStringLiteral("Comment") };
const TextPair kReason { QStringLiteral("Põhjus (vajalik, kui parandad varem enda allkirjastatud tagasisidet)"),
                         QStringLiteral("Reason (needed when you correct a feedback you signed before)") };
const TextPair kContinue { QStringLiteral("Edasi"), QStringLiteral("Continue") };

constexpr int kCommentLimit = 500;
constexpr int kOtherLimit = 2000;
constexpr int kReasonLimit = 300;

// The label comes without text, which _refresh() sets later. The buddy ties it to its field.
PlainLabel *fieldLabel(QWidget *field)
{
    auto *label = new PlainLabel;
    label->setWordWrap(true);
    label->setContentsMargins(0, 16, 0, 4);
    label->setBuddy(field);
    return label;
}

QString joined(const std::vector<QString> &names)
{
    QStringList list(names.begin(), names.end());
    return list.join(QStringLiteral(", "));
}

} // namespace

// The form and the raters are taken by value and moved in, so the page does not depend on the
// caller keeping them.
FeedbackFormPage::FeedbackFormPage(nlohmann::ordered_json form, QString title, std::vector<QString> raters,
                                   QWidget *parent)
    : QWidget(parent)
    , _form(std::move(form))
    , _raters(std::move(raters))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ElidedTitle(title, this));
    auto *body = new FormBody(this);
    column->addWidget(body, 1);

    _signed = new PlainLabel;
    _signed->setWordWrap(true);
    _signed->setContentsMargins(0, 0, 0, 12);
    // Made even without raters, so _refresh() can set its text without a test; it is just hidden
    // then.
    _signed->setVisible(!_raters.empty());
    body->addWidget(_signed);
    _ratings = new RatingsForm(QStringLiteral("fb"));
    // _grades is the page's record of the choices, one grade per criterion, so a second choice
    // replaces the first. The whole map then goes back to the ratings widget.
    _ratings->setOnChange([this](const QString &criterion, const QString &grade) {
        _grades[criterion] = grade;
        _ratings->setValues(_grades);
    });
    body->addWidget(_ratings);

    _other = new LimitedTextEdit(kOtherLimit, 4);
    _other->setObjectName(QStringLiteral("fbOther"));
    _otherLabel = fieldLabel(_other);
    body->addWidget(_otherLabel);
    body->addWidget(_other);

    // The reason field exists just when someone has signed before, so later code tests _reason
    // before using it.
    if (!_raters.empty()) {
        _reason = new LimitedTextEdit(kReasonLimit, 3);
        _reason->setObjectName(QStringLiteral("fbReason"));
        _reasonLabel = fieldLabel(_reason);
        body->addWidget(_reasonLabel);
        body->addWidget(_reason);
    }

    _error = new ErrorText(QString());
    _error->setObjectName(QStringLiteral("fbError"));
    _error->showError(QString());
    body->addWidget(_error);
    body->column()->addSpacing(16);
    _continueButton = new FilledButton;
    _continueButton->setObjectName(QStringLiteral("fbContinue"));
    connect(_continueButton, &QPushButton::clicked, this, [this] { _continue(); });
    body->addWidget(_continueButton);
    // Comes last because it writes to the widgets made above.
    _refresh();
}

QWidget *FeedbackFormPage::firstFocus() const
{
    // When the ratings offer nothing to focus, the free text field, which is made in any case,
    // takes over.
    if (QWidget *chip = _ratings->firstFocus())
        return chip;
    return _other;
}

void FeedbackFormPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The button is the last widget the constructor makes, so testing it covers the others that
    // _refresh() writes to.
    if (event->type() == QEvent::LocaleChange && _continueButton)
        _refresh();
}

void FeedbackFormPage::_refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.isEstonian() ? QStringLiteral("et") : QStringLiteral("en");
    const std::vector<RatingChoice> criteria = feedbackCriteria(_form, lang);
    RatingComments comments { {}, kComment.in(l10n), kCommentLimit };
    for (const RatingChoice &criterion : criteria)
        comments.criteria.push_back(criterion.key);
    _ratings->setRows(criteria, feedbackGrades(l10n), comments);
    // Handed over after the rows they belong to, so that grades chosen before a language change
    // are shown again.
    _ratings->setValues(_grades);
    _signed->setText(kSigned.in(l10n) + joined(_raters));
    // The tests come first because operator[] on this non-const form would insert a missing
    // "other" as null, and would throw on an array.
    const QString otherLabel = layoutText(_form.is_object() && _form.contains("other") ? _form["other"] : nlohmann::ordered_json(), lang);
    _otherLabel->setText(otherLabel);
    _otherLabel->setVisible(!otherLabel.isEmpty());
    // The field stays visible without its label, so it still needs a name for screen readers.
    _other->setAccessibleName(otherLabel.isEmpty() ? QStringLiteral("other") : otherLabel);
    if (_reason) {
        _reasonLabel->setText(kReason.in(l10n));
        _reason->setAccessibleName(kReason.in(l10n));
    }
    _continueButton->setText(kContinue.in(l10n));
}

void FeedbackFormPage::_continue()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.isEstonian() ? QStringLiteral("et") : QStringLiteral("en");
    const std::vector<RatingChoice> criteria = feedbackCriteria(_form, lang);
    std::map<QString, QString> comments;
    // A comment of blanks alone counts as none: it reaches neither the check nor the result.
    for (const RatingChoice &criterion : criteria)
        if (const LimitedTextEdit *field = _ratings->comment(criterion.key); field && !field->text().trimmed().isEmpty())
            comments[criterion.key] = field->text().trimmed();
    const std::optional<QString> error = feedbackError(l10n, criteria, _grades, comments);
    // Also runs without an error, where the empty text replaces the message of an earlier try.
    _error->showError(error.value_or(QString()));
    if (error)
        return;
    FeedbackInput input;
    for (const RatingChoice &criterion : criteria) {
        // at() throws for a criterion without a grade, so this loop relies on feedbackError()
        // having reported a missing one. Going by the form's criteria, not by _grades, keeps their
        // order.
        input.grades.set(criterion.key.toStdString(), _grades.at(criterion.key).toStdString());
        const auto comment = comments.find(criterion.key);
        if (comment != comments.end())
            input.comments.set(criterion.key.toStdString(), comment->second.toStdString());
    }
    input.other = _other->text().trimmed().toStdString();
    // Without earlier raters there is no field, and the reason is an empty string.
    input.reason = _reason ? _reason->text().trimmed().toStdString() : std::string();
    // Outside a page stack nothing is handed over and the page stays as it is.
    if (PageStack *stack = PageStack::of(this))
        stack->finish(this, std::move(input));
}

} // namespace kelvora
