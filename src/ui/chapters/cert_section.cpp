/*
 * Shows the steering certificate and turns typed hours into a sign request. CertSection::refresh
 * gathers layout, certificate, minimums and summary into a CertForm::Content, which CertForm draws
 * as text lines or, once editing has begun, as inputs. A refresh during editing renews labels,
 * notes and totals but leaves the typed text alone. Signing reads the inputs back, puts an error
 * under each bad one, and otherwise hands the frame a request. It uses the titles and content of
 * the last refresh, so a refresh with a layout has to come first.
 */
#include "ui/chapters/cert_section.h"

#include "signing/chapter_drafts.h"
#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/cert_rules.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kSign { QStringLiteral("Allkirjasta tunnistus (ohvitser)"),
                       QStringLiteral("Sign the certificate (officer)") };
const TextPair kMinimum { QStringLiteral("Soovituslik miinimum: "), QStringLiteral("Recommended minimum: ") };
const TextPair kBadHours { QStringLiteral("Sisesta täistunnid 0–999."), QStringLiteral("Enter whole hours 0–999.") };
const TextPair kAlreadySigned { QStringLiteral("Juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                QStringLiteral("Already signed – will be kept as also signed") };
const QString kNoHours = QStringLiteral("–");

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

CertForm::CertForm(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    _signLine = new PlainLabel;
    _signLine->setFont(themeOf(this).bodySmall.font(font()));
    _chip = new StatusChip;
    top->addWidget(_signLine, 1);
    top->addWidget(_chip, 0, Qt::AlignTop);
    column->addLayout(top);
    _modes = new KeyedList;
    _modes->setSpacing(4);
    column->addWidget(_modes);
    _total = new PlainLabel;
    _total->setObjectName(QStringLiteral("cert-total"));
    _total->setFont(themeOf(this).titleMedium.font(font()));
    _warnings = new StateNotes;
    _warnings->setObjectName(QStringLiteral("cert-warnings"));
    _notes = new StateNotes;
    column->addWidget(_total);
    column->addWidget(_warnings);
    column->addWidget(_notes);
}

// Builds a mode's widgets on the first request and returns the same ones afterwards, which is how
// typed text outlives a refresh. A std::map leaves its elements in place, so a returned reference
// stays valid while other modes are added.
CertForm::Mode &CertForm::_mode(const std::string &mode)
{
    const auto found = _parts.find(mode);
    if (found != _parts.end())
        return found->second;
    const QString name = QStringLiteral("cert-") + fromUtf8(mode);
    Mode part {};
    part.box = new QWidget;
    auto *column = new QVBoxLayout(part.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // One wrapping line: the layout's mode labels are long, and a label beside its value would
    // be squeezed into a narrow column.
    part.line = new PlainLabel;
    part.inputBox = new QWidget;
    auto *inputColumn = new QVBoxLayout(part.inputBox);
    inputColumn->setContentsMargins(0, 6, 0, 0);
    inputColumn->setSpacing(2);
    part.label = new PlainLabel;
    part.edit = new QLineEdit;
    part.edit->setObjectName(name);
    // Four characters leave room for a number above 999, which signing then answers with an error.
    // With three, a typed 1000 would be cut to 100 and accepted.
    part.edit->setMaxLength(4);
    // The pattern also matches empty text, so the input can be cleared. The input is the
    // validator's parent and deletes it.
    part.edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), part.edit));
    part.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    part.edit->setMaximumWidth(120);
    part.label->setBuddy(part.edit);
    part.unit = new PlainLabel;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(part.edit);
    row->addWidget(part.unit, 1);
    part.minimum = new PlainLabel;
    part.minimum->setFont(themeOf(this).bodySmall.font(font()));
    part.error = new ErrorText(QString());
    part.error->setObjectName(name + QStringLiteral("-error"));
    part.error->showError(QString());
    inputColumn->addWidget(part.label);
    inputColumn->addLayout(row);
    inputColumn->addWidget(part.minimum);
    inputColumn->addWidget(part.error);
    column->addWidget(part.line);
    column->addWidget(part.inputBox);
    part.inputBox->hide();
    // The signal also fires when startEditing fills the inputs, not only when the user types.
    connect(part.edit, &QLineEdit::textChanged, this, [this] { _totals(); });
    return _parts.emplace(mode, part).first->second;
}

// Gives each of the four modes exactly once, which _signCert relies on when it looks up labels
// without a check. A layout with fields for port and sight, in that order, gives port, sight,
// compass_day, compass_night.
std::vector<std::pair<std::string, QString>> CertForm::labels() const
{
    const QString lang = AppLocalizations::of(this).localeName();
    const Json *summary = _content.summary ? &*_content.summary : nullptr;
    std::vector<std::pair<std::string, QString>> labels;
    for (const auto &[mode, field] : certHourFields(_content.layout)) {
        // When the layout names a mode twice, the first field supplies the label and the place.
        const bool seen = std::any_of(labels.begin(), labels.end(), [&](const auto &l) { return l.first == mode; });
        if (!seen)
            labels.emplace_back(mode, certLabel(mode, field, summary, lang));
    }
    for (const std::string &mode : steeringModes()) {
        const bool seen = std::any_of(labels.begin(), labels.end(), [&](const auto &l) { return l.first == mode; });
        if (!seen)
            labels.emplace_back(mode, certLabel(mode, nullptr, summary, lang));
    }
    return labels;
}

QString CertForm::unit() const
{
    const Json *unit = json::member(_content.layout, "hours_unit");
    return unit ? layoutText(*unit, AppLocalizations::of(this).localeName()) : QString();
}

void CertForm::setContent(Content content)
{
    // The parameter is a copy even when startEditing passes _content itself, so the move never
    // goes from the member onto itself.
    _content = std::move(content);
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::optional<CertView> &view = _content.view;
    const QString sign = view ? signLine(l10n, view->day, view->localState, view->signMethod, view->signerName)
                              : QString();
    _signLine->setText(sign);
    _chip->setStatus(view ? fromUtf8(view->status) : QString());

    const auto labels = this->labels();
    const QString unit = this->unit();
    QStringList keys;
    for (const auto &[mode, label] : labels)
        keys << fromUtf8(mode);
    // The boxes come from _mode, so a mode that is asked for again gets the box that already holds
    // its input.
    _modes->reconcile(keys, [this](const QString &key) { return _mode(key.toStdString()).box; });
    for (const auto &[mode, label] : labels) {
        Mode &part = _mode(mode);
        const std::int64_t *hours = view ? view->hours.find(mode) : nullptr;
        // Hours of 0 in the certificate show as the number 0; the dash means that the certificate
        // has no value for the mode, or that there is no certificate.
        part.line->setText(label + QStringLiteral(": ") + (hours ? certValue(*hours, unit) : kNoHours));
        part.line->setVisible(!_editing);
        part.inputBox->setVisible(_editing);
        part.label->setText(label);
        part.edit->setAccessibleName(label);
        part.unit->setText(unit);
        const std::int64_t *minimum = _content.minimums.find(mode);
        part.minimum->setVisible(minimum != nullptr);
        if (minimum)
            part.minimum->setText(kMinimum.in(l10n) + QString::number(*minimum) + QStringLiteral(" h"));
    }
    _notes->setNotes(view ? stateNotes(l10n, false, QString(), view->waiting) : QStringList());
    _totals();
}

void CertForm::startEditing()
{
    if (_editing)
        return;
    // Set before the inputs are filled: filling them runs _totals(), which has to read the inputs
    // by then, and setContent below looks at the flag to swap lines for inputs.
    _editing = true;
    for (const std::string &mode : steeringModes()) {
        const std::int64_t *hours = _content.view ? _content.view->hours.find(mode) : nullptr;
        // A mode without hours starts empty instead of at 0, so it cannot be signed until someone
        // types a number.
        _mode(mode).edit->setText(hours ? QString::number(*hours) : QString());
    }
    setContent(_content);
}

OrderedMap<QString> CertForm::texts() const
{
    OrderedMap<QString> texts;
    if (!_editing)
        return texts;
    for (const std::string &mode : steeringModes()) {
        const auto found = _parts.find(mode);
        // A mode whose widgets were never made still gets an entry, with empty text.
        texts.set(mode, found == _parts.end() ? QString() : found->second.edit->text());
    }
    return texts;
}

void CertForm::showErrors(const OrderedMap<QString> &errors)
{
    // Goes through the widgets, not the errors, so that a message from an earlier press disappears
    // once its mode is in order.
    for (auto &[mode, part] : _parts) {
        const QString *error = errors.find(mode);
        part.error->showError(error ? *error : QString());
    }
}

OrderedMap<std::int64_t> CertForm::hours() const
{
    OrderedMap<std::int64_t> hours;
    for (const std::string &mode : steeringModes()) {
        if (_editing) {
            const auto found = _parts.find(mode);
            if (found == _parts.end())
                continue;
            // Text that does not parse leaves the mode out, and it then counts as 0 in the total
            // and against its minimum. The 0 to 999 range is not applied here: a typed 1000 is
            // added to the running total although signing refuses it.
            if (const std::optional<std::int64_t> typed = certHoursOf(found->second.edit->text()))
                hours.set(mode, *typed);
        } else if (_content.view) {
            if (const std::int64_t *value = _content.view->hours.find(mode))
                hours.set(mode, *value);
        }
    }
    return hours;
}

void CertForm::_totals()
{
    // Without a certificate and before editing there are no hours at all; a total of 0 with its
    // warnings would stand under a row of dashes.
    const bool shown = _editing || _content.view.has_value();
    _total->setVisible(shown);
    if (!shown) {
        _warnings->setNotes({});
        return;
    }
    const QString lang = AppLocalizations::of(this).localeName();
    const OrderedMap<std::int64_t> current = hours();
    _total->setText(certTotalLine(certTotal(current), lang));
    OrderedMap<QString> labels;
    for (const auto &[mode, label] : this->labels())
        labels.set(mode, label);
    _warnings->setNotes(certWarnings(current, _content.minimums, labels, lang));
}

CertSection::CertSection(ChapterFrame &frame, QWidget *parent)
    : ChapterSection(frame, parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The frame shows every section; without the certificate layout the box stays hidden.
    _box = new QWidget;
    outer->addWidget(_box);
    auto *column = new QVBoxLayout(_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _title = new SectionTitle(QString());
    _form = new CertForm;
    _sign = officerButton(QStringLiteral("certSign"), kSign, [this] { _press(); }, nullptr);
    column->addWidget(_title);
    column->addWidget(_form);
    column->addWidget(_sign, 0, Qt::AlignLeft);
}

void CertSection::refresh(const ChapterContext &context)
{
    const std::string &book = frame().book();
    const Json *layout = context.package.rowLayout(book, "steering_cert");
    _box->setVisible(layout != nullptr);
    // The form keeps its previous content here, but the button is hidden together with the box.
    if (!layout)
        return;
    // Both titles are kept as members because _signCert needs them at a later press, when no
    // context is at hand.
    _sectionTitle = certSectionTitle(context.chapterEntry, context.lang);
    _chapterTitle = frame().title(context.package, context.lang);
    _title->setHeading(_sectionTitle);
    _title->setVisible(!_sectionTitle.isEmpty());
    CertForm::Content content;
    // Layout and summary are copied since the context lasts only for this refresh, while the form
    // reads them again at each change of an input and at signing.
    content.layout = *layout;
    content.view = context.state.cert();
    // The minimums come from the layout of the steering rows, not from the certificate's own
    // layout.
    content.minimums = certMinimums(context.package.rowLayout(book, "steering"));
    if (const Json *summary = oxuSummary(context.chapterEntry))
        content.summary = *summary;
    _form->setContent(std::move(content));
}

void CertSection::_press()
{
    if (!_form->editing()) {
        _form->startEditing();
        return;
    }
    _signCert();
}

void CertSection::_signCert()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    const OrderedMap<QString> texts = _form->texts();
    OrderedMap<QString> errors;
    OrderedMap<std::int64_t> hours;
    // Goes through the four modes before deciding, so that one press marks each bad input and not
    // just the first.
    for (const std::string &mode : steeringModes()) {
        const QString *text = texts.find(mode);
        const std::optional<std::int64_t> value = certHoursOf(text ? *text : QString());
        if (isCertHours(value))
            hours.set(mode, *value);
        else
            errors.set(mode, kBadHours.in(l10n));
    }
    // Called with an empty map too, which clears the messages of an earlier press.
    _form->showErrors(errors);
    // Past this point each mode has hours in the map, so the lookups below may dereference without
    // a check.
    if (!errors.empty())
        return;

    const QString unit = _form->unit();
    const auto labels = _form->labels();
    OrderedMap<QString> labelOf;
    for (const auto &[mode, label] : labels)
        labelOf.set(mode, label);
    SignRequest request;
    request.kind = "bookrow.cert";
    request.book = frame().book();
    request.title = _sectionTitle.isEmpty() ? _chapterTitle : _sectionTitle;
    // The lines follow steeringModes(), so their order can differ from the layout order shown in
    // the form.
    for (const std::string &mode : steeringModes())
        request.lines << *labelOf.find(mode) + QStringLiteral(": ") + certValue(*hours.find(mode), unit);
    request.lines << certTotalLine(certTotal(hours), lang);
    const std::optional<CertView> &view = _form->content().view;
    request.remarkAllowed = false;
    // A certificate that is signed, or that has something waiting, brings the notice but does not
    // stop the signing.
    if (view && (view->status == "signed" || !view->waiting.empty()))
        request.warnings << kAlreadySigned.in(l10n);
    // Computed from the checked hours, so the request warns about exactly the numbers in its
    // lines. Warnings do not block signing either: 0 hours in each mode passes the check above.
    request.warnings << certWarnings(hours, _form->content().minimums, labelOf, lang);
    const std::string version = frame().version();
    // Hours and version are captured by value: the draft then matches the lines of the request
    // even if the inputs or the package change while the flow is open.
    request.buildDraft = [hours, version](const std::string &day, const std::string &voyage,
                                          const nlohmann::ordered_json &signer, const std::string &,
                                          const std::string &) { return cert(hours, voyage, day, signer, version); };
    frame().sign(std::move(request));
}

void addCertSections(ChapterSections &sections)
{
    // After the steering rows.
    sections.add("steering", [](ChapterFrame &frame) { return new CertSection(frame); }, 10);
}

} // namespace kelvora
