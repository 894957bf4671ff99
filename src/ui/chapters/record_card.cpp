/*
 * Shows one record as a card with its title, its filled fields, notices about its state and an
 * edit button. The constructor creates the fixed parts once and without texts; setContent keeps
 * the content and sets texts and visibility anew, so it can be called again after a change. The
 * labels gathered while walking the fields are used a second time, to name fields in the notice
 * about newer web values.
 */
#include "ui/chapters/record_card.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/elements.h"
#include "ui/log_watch.h"
#include "ui/theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kEmpty { QStringLiteral("Veel midagi täidetud ei ole."), QStringLiteral("Nothing filled in yet.") };
const TextPair kWebNewer { QStringLiteral("Vahepeal veebis muudetud – jäi veebi väärtus: %1"),
                           QStringLiteral("Changed on the web meanwhile – the web's value was kept: %1") };
const TextPair kCheck { QStringLiteral("Sinu viimast muudatust ei saanud praktikapäevikusse kirjutada – vaata "
                                       "„Kontrollimiseks märgitud“."),
                        QStringLiteral("Your last change could not be written in the record book – see Marked for "
                                       "checking.") };
const TextPair kEdit { QStringLiteral("Muuda"), QStringLiteral("Edit") };

constexpr int kPadding = 16;

PlainLabel *line(QWidget *parent, bool small, bool error)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    if (small)
        label->setFont(themeOf(parent).bodySmall.font(label->font()));
    // A palette role and not a fixed colour, so the text follows a change of palette.
    if (error)
        label->setForegroundRole(QPalette::BrightText);
    return label;
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// Members are initialised in the order of their declaration, so _lineBox has to be declared before
// _lines, whose layout is built on it.
RecordCard::RecordCard(QWidget *parent)
    : QFrame(parent)
    , _title(line(this, false, false))
    , _subtitle(line(this, true, false))
    , _lineBox(new QWidget(this))
    , _lines(new QVBoxLayout(_lineBox))
    , _empty(line(this, true, false))
    , _local(line(this, true, false))
    , _webNewer(line(this, false, true))
    , _check(line(this, false, true))
    , _edit(new QPushButton(this))
{
    setFrameShape(QFrame::StyledPanel);
    _title->setFont(themeOf(this).titleMedium.font(font()));
    _lines->setContentsMargins(0, 4, 0, 0);
    _lines->setSpacing(4);
    _edit->setFlat(true);
    _edit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(6);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    column->addWidget(_lineBox);
    column->addWidget(_empty);
    column->addWidget(_local);
    column->addWidget(_webNewer);
    column->addWidget(_check);
    column->addWidget(_edit, 0, Qt::AlignLeft);
    // Reads _content at the time of the click, so a new content needs no new connection.
    connect(_edit, &QPushButton::clicked, this, [this] {
        if (_content.edit)
            _content.edit();
    });
}

void RecordCard::setContent(RecordCardContent content)
{
    _content = std::move(content);
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _title->setText(_content.title);
    _subtitle->setText(_content.subtitle.value_or(QString()));
    _subtitle->setVisible(_content.subtitle.has_value());

    std::vector<std::pair<QString, QString>> filled;
    std::map<std::string, QString> labels;
    for (const FieldSpec &field : fieldsOf(_content.items)) {
        // Recorded before the checks below, because the web notice may name a field that is hidden
        // or empty here.
        labels.emplace(field.key, field.label);
        if (_content.hideName && field.key == "name")
            continue;
        const auto value = _content.record.values.find(field.key);
        // An empty value counts as not filled, just like a missing one.
        if (value != _content.record.values.end() && !value->second.empty())
            filled.emplace_back(field.label, fromUtf8(value->second));
    }
    // Existing lines are reused: going from five filled fields to three removes two from the end,
    // and going from three to five adds two in the loop below.
    while (_lines->count() > int(filled.size())) {
        QLayoutItem *item = _lines->takeAt(_lines->count() - 1);
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < filled.size(); ++i) {
        // The cast relies on _lines holding nothing but FieldLine widgets.
        if (int(i) < _lines->count())
            static_cast<FieldLine *>(_lines->itemAt(int(i))->widget())->setLine(filled[i].first, filled[i].second);
        else
            _lines->addWidget(new FieldLine(filled[i].first, filled[i].second, _lineBox));
    }
    _lineBox->setVisible(!filled.empty());
    _empty->setText(kEmpty.in(l10n));
    _empty->setVisible(filled.empty());

    const std::optional<std::string> &local = _content.record.localState;
    _local->setText(local ? localLabel(l10n, *local) : QString());
    _local->setVisible(local.has_value());

    QStringList newer;
    for (const std::string &key : _content.record.webNewer) {
        const auto label = labels.find(key);
        // A key without a known label is shown as it is, so the notice does not lose a field.
        newer << (label == labels.end() || label->second.isEmpty() ? fromUtf8(key) : label->second);
    }
    _webNewer->setText(kWebNewer.in(l10n).arg(newer.join(QStringLiteral(", "))));
    _webNewer->setVisible(!newer.isEmpty());
    _check->setText(kCheck.in(l10n));
    _check->setVisible(_content.record.check);

    _edit->setText(kEdit.in(l10n));
    _edit->setObjectName(_content.editKey);
    // The visible text is the same on every card; the title tells a screen reader which record the
    // button edits.
    _edit->setAccessibleName(kEdit.in(l10n) + QStringLiteral(": ") + _content.title);
    // Without an edit callback the card is read-only and shows no button.
    _edit->setVisible(bool(_content.edit));
}

} // namespace kelvora
