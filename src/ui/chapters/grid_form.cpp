/*
 * Shows the checklist as one keyed list in which group headings and item tiles alternate. Each
 * update derives a list of string keys from the layout, lets the list match its widgets to them,
 * and then fills each widget from the layout and the status callbacks. Ticks travel the other way:
 * a tile's check box calls the tile's handler, which passes the item's key to the toggle given at
 * construction. The set of ticked items belongs to the caller and is handed in again with each
 * update.
 */
#include "ui/chapters/grid_form.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/colreg_items.h"
#include "ui/chapters/form_elements.h"
#include "ui/chapters/form_texts.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

ColregTile::ColregTile(QWidget *parent)
    : QFrame(parent)
    , _check(new QCheckBox(this))
    , _title(new PlainLabel(this))
    , _signature(new PlainLabel(this))
    , _notes(new StateNotes({}, this))
    , _chip(new StatusChip(QString(), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(12);
    row->addWidget(_check, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    _title->setWordWrap(true);
    text->addWidget(_title);
    _signature->setWordWrap(true);
    _signature->setFont(themeOf(this).bodySmall.font(font()));
    text->addWidget(_signature);
    text->addWidget(_notes);
    row->addLayout(text, 1);
    row->addWidget(_chip, 0, Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
    // The handler is read at the moment of the toggle, so it can be assigned after construction
    // and may be left empty.
    connect(_check, &QCheckBox::toggled, this, [this](bool ticked) {
        if (onToggle)
            onToggle(ticked);
    });
}

void ColregTile::setItem(const QString &title, const QString &signature, const QStringList &notes,
                         const QString &status, bool ticked)
{
    _title->setText(title);
    _signature->setText(signature);
    _signature->setVisible(!signature.isEmpty());
    _notes->setNotes(notes);
    _chip->setStatus(status);
    // The object name stands in for a missing title, so it should be set before this runs. The
    // description reads the chip's text and therefore comes after the chip has its new status.
    _check->setAccessibleName(title.isEmpty() ? objectName() : title);
    _check->setAccessibleDescription(_chip->text());
    if (_check->isChecked() != ticked) {
        // Setting the box from data must not look like a tap: without the blocker, an update would
        // call onToggle and report a change back to the owner of the ticks.
        const QSignalBlocker quiet(_check);
        _check->setChecked(ticked);
    }
}

void ColregTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Releasing the button outside the tile cancels the tap. Toggling the check box, rather than
    // calling onToggle here, gives both ways of ticking the same path.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _check->toggle();
}

GridForm::GridForm(Toggle toggle, QWidget *parent)
    : QWidget(parent)
    , _toggle(std::move(toggle))
    , _items(new KeyedList(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_items);
}

void GridForm::setGrid(const AppLocalizations &l10n, const Json &layout, const Status &status, const Waiting &waiting,
                       const std::set<std::string, std::less<>> &ticked)
{
    const QString lang = l10n.localeName();
    const std::vector<ColregGroup> groups = colregGroups(layout);
    QStringList keys;
    // These maps point at JSON owned elsewhere and live only for this call, so the widgets must
    // copy whatever they need from them.
    std::map<QString, const Json *> itemOf;
    std::map<QString, const Json *> groupOf;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The prefix tells headings from items in the callbacks below, and the index keeps two
        // groups apart even when their headings read the same.
        const QString heading = QStringLiteral("group:") + QString::number(g);
        keys << heading;
        groupOf[heading] = groups[g].group;
        for (const Json *item : groups[g].items) {
            const QString key = QStringLiteral("colreg-") + fromUtf8(item->at("key").get<std::string>());
            keys << key;
            itemOf[key] = item;
        }
    }
    _items->reconcile(
        keys,
        [this](const QString &key) -> QWidget * {
            if (key.startsWith(QStringLiteral("group:")))
                return new SectionTitle(QString());
            auto *tile = new ColregTile;
            tile->setObjectName(key);
            // Removes the 7 characters of "colreg-", so the toggle receives the layout's bare key.
            // The prefix is built in setGrid and in tile() as well, and all three places must
            // agree.
            const std::string item = key.mid(7).toStdString();
            tile->onToggle = [toggle = _toggle, item](bool on) {
                if (toggle)
                    toggle(item, on);
            };
            return tile;
        },
        [&](QWidget *widget, const QString &key) {
            if (const auto group = groupOf.find(key); group != groupOf.end()) {
                static_cast<SectionTitle *>(widget)->setHeading(colregGroupHeading(*group->second, lang));
                return;
            }
            const Json &item = *itemOf.at(key);
            const std::string itemKey = item.at("key").get<std::string>();
            const TaskView view = status(itemKey);
            const std::vector<LocalSignature> others = waiting(itemKey);
            static_cast<ColregTile *>(widget)->setItem(
                colregItemTitle(layout, item, lang),
                signLine(l10n, view.day, view.localState, view.signMethod, view.signerName),
                stateNotes(l10n, false, QString(), others), fromUtf8(view.status), ticked.contains(itemKey));
        });
}

ColregTile *GridForm::tile(const std::string &item) const
{
    return _items->widgetAs<ColregTile>(QStringLiteral("colreg-") + fromUtf8(item));
}

} // namespace kelvora
