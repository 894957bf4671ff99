/*
 * Shows the rows of a chapter as a column of cards, one for each ref. RowsTable::setRows passes
 * the refs as keys to the KeyedList with two callbacks: the first builds a card and gives it what
 * depends on the ref alone, the second fills it from the current row. RowCard::setRow can
 * therefore run many times on one card and has to replace everything it showed before, while
 * setExtra only adds. A click or a key press on a card that opens goes through onOpen to the
 * table's edit action, with the ref.
 */
#include "ui/chapters/rows_table.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/chapters/row_cells.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };

QString fromUtf8(const std::string &text)
{
    // The size is passed along, so a text with a zero byte inside is converted whole instead of
    // ending there.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void clear(QVBoxLayout *layout)
{
    // takeAt takes the item out of the layout but leaves its widget a child of the card, so the
    // widget has to be deleted as well, or the old line would stay on screen.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

RowCard::RowCard(QWidget *parent)
    : QFrame(parent)
    , _day(new PlainLabel(this))
    , _chip(new StatusChip(QString(), this))
    , _fields(new QVBoxLayout)
    , _signLine(new PlainLabel(this))
    , _notes(new StateNotes({}, this))
    , _extra(new QVBoxLayout)
{
    const Theme &theme = themeOf(this);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    _day->setFont(theme.titleSmall.font(font()));
    _day->setWordWrap(true);
    header->addWidget(_day, 1);
    header->addWidget(_chip, 0, Qt::AlignTop);
    column->addLayout(header);
    _fields->setSpacing(2);
    column->addLayout(_fields);
    _signLine->setFont(theme.bodySmall.font(font()));
    _signLine->setWordWrap(true);
    column->addWidget(_signLine);
    column->addWidget(_notes);
    _extra->setContentsMargins(0, 4, 0, 0);
    column->addLayout(_extra);
}

void RowCard::setRow(const AppLocalizations &l10n, const Json &layout, const Json *labels, const RowView &row,
                   const ShipNames &shipNames, bool opens)
{
    // Set anew on each fill, because a row can stop being open to editing while its card still
    // carries onOpen.
    _opens = opens;
    // A card that does not open takes no focus, so Tab passes over it.
    setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _day->setText(fromUtf8(row.day));
    _day->setVisible(!row.day.empty());
    _chip->setStatus(fromUtf8(row.status));

    // The lines are rebuilt each time, since the set of columns with a value can differ from one
    // fill to the next.
    clear(_fields);
    // The chip's text is read back here, so setStatus has to run first.
    QStringList spoken { fromUtf8(row.day), _chip->text() };
    const QString lang = l10n.localeName();
    for (const Json *column : json::mapItems(layout, "columns")) {
        // A day the cadet fills already stands in the header. A "day" column with another fill
        // still gets its own line.
        if (json::text(*column, "key") == "day" && json::text(*column, "fill") == "cadet")
            continue;
        const QString value = cellText(l10n, *column, row, shipNames);
        // An empty value leaves the column out of both the card and the spoken name.
        if (value.isEmpty())
            continue;
        const QString label = columnLabel(*column, lang, labels);
        _fields->addWidget(new FieldLine(label, value, this));
        spoken << label + QStringLiteral(": ") + value;
    }
    const QString signature = rowSignLine(l10n, layout, row);
    _signLine->setText(signature);
    _signLine->setVisible(!signature.isEmpty());
    _notes->setNotes(stateNotes(l10n, row.locked.has_value(), rowLockedText(row).in(l10n), row.waiting));
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

void RowCard::setExtra(QWidget *extra)
{
    // The table's extra action may return null for a row; its card then gets nothing at the foot.
    if (extra)
        _extra->addWidget(extra, 0, Qt::AlignLeft);
}

void RowCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The release has to fall inside the card, so pressing, dragging off and letting go cancels
    // the tap.
    if (_opens && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen)
        onOpen();
}

void RowCard::keyPressEvent(QKeyEvent *event)
{
    // Gives the keyboard the same action as the tap. A handled key returns early; other keys go to
    // the base class, which passes them on to the parent widget.
    if (_opens && onOpen
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        onOpen();
        return;
    }
    QFrame::keyPressEvent(event);
}

RowsTable::RowsTable(Edit edit, Extra extra, QWidget *parent)
    : QWidget(parent)
    , _edit(std::move(edit))
    , _extra(std::move(extra))
    , _empty(new PlainLabel(this))
    , _cards(new KeyedList(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _empty->setObjectName(QStringLiteral("rowsEmpty"));
    _empty->setWordWrap(true);
    column->addWidget(_empty);
    _cards->setSpacing(12);
    column->addWidget(_cards);
}

void RowsTable::setRows(const AppLocalizations &l10n, const Json &layout, const Json *labels,
                        const std::vector<RowView> &rows, const ShipNames &shipNames)
{
    _empty->setText(kNoRows.in(l10n));
    _empty->setVisible(rows.empty());
    QStringList keys;
    for (const RowView &row : rows)
        keys << fromUtf8(row.ref);
    _cards->reconcile(
        keys,
        [this](const QString &key) {
            // Runs when a key needs a new card, so only things that hold for the card's whole life
            // belong here; whatever depends on the row's state goes into the second callback.
            auto *card = new RowCard;
            card->setObjectName(QStringLiteral("row-") + key);
            const std::string ref = key.toStdString();
            if (_extra)
                card->setExtra(_extra(ref));
            // The action and the ref are captured by value, so the card's callback does not lean
            // on this function's locals.
            if (_edit)
                card->onOpen = [edit = _edit, ref] { edit(ref); };
            return card;
        },
        [&](QWidget *widget, const QString &key) {
            // The row is looked up again by ref, because the callback gets only the key. If two
            // rows had the same ref, the first would fill the card. The arguments are captured by
            // reference, so this callback is valid only during setRows.
            const std::string ref = key.toStdString();
            for (const RowView &row : rows) {
                if (row.ref == ref) {
                    static_cast<RowCard *>(widget)->setRow(l10n, layout, labels, row, shipNames,
                                                         _edit && canOpenRow(row));
                    return;
                }
            }
        });
}

RowCard *RowsTable::card(const std::string &ref) const
{
    return _cards->widgetAs<RowCard>(fromUtf8(ref));
}

} // namespace kelvora
