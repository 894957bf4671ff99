/*
 * Shows the sea-service record of one voyage in a card whose widgets are made once, in the
 * constructor, and refilled by each setContent call. The constructor leaves the labels blank, so
 * the card says nothing until setContent has run. Lines without a value are hidden rather than
 * removed, which keeps the layout and the extras in place. The content is kept in the card because
 * the edit button looks up its action there when it is clicked.
 */
#include "ui/chapters/service_card.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/service_rules.h"
#include "ui/elements.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kNotConfirmed { QStringLiteral("kinnitamata"), QStringLiteral("not confirmed") };
const TextPair kConfirmedBy { QStringLiteral("Kinnitanud: "), QStringLiteral("Confirmed: ") };
const TextPair kLocked { QStringLiteral("Sinu muudatust ei saa rakendada – see arvestus on juba kinnitatud."),
                         QStringLiteral("Your change can't be applied – this record is already confirmed.") };
const TextPair kEdit { QStringLiteral("Täida andmed"), QStringLiteral("Fill in the figures") };

// Matched by index with _lines: the constructor makes three lines, and setContent reads one key
// for each. Change the array and that loop together, or setContent reads past the end.
const char *const kTextKeys[] = { "imo", "power", "position" };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

ServiceCard::ServiceCard(const QString &voyageUuid, std::vector<QWidget *> extras, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("service-") + voyageUuid);
    setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    _title = new PlainLabel;
    _title->setFont(themeOf(this).titleMedium.font(font()));
    _chip = new StatusChip;
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_chip, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    for (int i = 0; i < 3; ++i) {
        _lines.push_back(new FieldLine(QString(), QString()));
        column->addWidget(_lines.back());
    }
    _service = new FieldLine(QString(), QString());
    _watch = new FieldLine(QString(), QString());
    _confirmedBy = new PlainLabel;
    _signLine = new PlainLabel;
    _signLine->setFont(themeOf(this).bodySmall.font(font()));
    _notes = new StateNotes;
    _edit = new QPushButton;
    _edit->setObjectName(QStringLiteral("service-edit-") + voyageUuid);
    _edit->setFlat(true);
    _edit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The action is read at click time, so a later setContent can replace or remove it without a
    // new connection.
    connect(_edit, &QPushButton::clicked, this, [this] {
        if (_content.edit)
            _content.edit();
    });
    // The order of this list is the order on the card, between the text lines and the edit button.
    for (QWidget *widget : std::initializer_list<QWidget *> { _service, _watch, _confirmedBy, _signLine, _notes })
        column->addWidget(widget);
    column->addWidget(_edit, 0, Qt::AlignLeft);
    for (QWidget *extra : extras)
        column->addWidget(extra, 0, Qt::AlignLeft);
}

void ServiceCard::setContent(ServiceCardContent content)
{
    // Stored before anything else, because view and layout below refer into _content and not into
    // the parameter, which is empty after the move.
    _content = std::move(content);
    // Looked up on each call. The card does not react to a language change by itself, so its owner
    // has to call setContent again to translate it.
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    const ServiceView &view = _content.view;
    const nlohmann::ordered_json *layout = &_content.layout;
    const QString mark = calculatedMark(lang);

    _title->setText(serviceVoyageTitle(_content.voyage));
    _chip->setStatus(view.confirmed ? QStringLiteral("signed") : kNotConfirmed.in(l10n));

    const std::vector<std::string> kept = serviceFieldsOf(layout);
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        const std::string key = kTextKeys[i];
        const QString value = serviceValueText(view.fields, key);
        // A line needs both a layout that keeps the field and a value to show.
        const bool shown = std::find(kept.begin(), kept.end(), key) != kept.end() && !value.isEmpty();
        _lines[i]->setVisible(shown);
        if (shown)
            _lines[i]->setLine(serviceFieldLabel(layout, key, lang),
                               value + (view.calculated.contains(key) ? mark : QString()));
    }
    // Months and days share one line and one mark, so the mark appears when either is calculated.
    // With "days" in view.calculated and "months" not, the whole text still gets it.
    const auto span = [&](FieldLine *line, const char *column, const char *months, const char *days) {
        const QString text = serviceSpan(view.fields, months, days, lang);
        line->setVisible(!text.isEmpty());
        const bool calculated = view.calculated.contains(months) || view.calculated.contains(days);
        line->setLine(serviceColumn(layout, column, lang), text + (calculated ? mark : QString()));
    };
    span(_service, "service", "months", "days");
    span(_watch, "watch", "watch_months", "watch_days");

    // A missing name becomes an empty one, which hides the line even on a confirmed record.
    const std::string by = view.confirmedBy.value_or(std::string());
    _confirmedBy->setVisible(view.confirmed && !by.empty());
    _confirmedBy->setText(kConfirmedBy.in(l10n) + fromUtf8(by));
    // Shown whenever signLine returns a text, whatever view.confirmed says.
    const QString sign = signLine(l10n, view.confirmDay, view.localState, view.confirmMethod);
    _signLine->setVisible(!sign.isEmpty());
    _signLine->setText(sign);
    _notes->setNotes(stateNotes(l10n, view.locked.has_value(), kLocked.in(l10n), view.waiting));
    _edit->setText(kEdit.in(l10n));
    _edit->setAccessibleName(kEdit.in(l10n));
    // The presence of the action alone decides whether the button is visible.
    _edit->setVisible(bool(_content.edit));
}

} // namespace kelvora
