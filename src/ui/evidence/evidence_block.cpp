/*
 * Shows the photos and videos of one task and runs the adding, viewing and removing of them. New
 * log data or a change of the app state leads to refresh(), which works out _evidence afresh and
 * sets the lines, tiles and button from it. _add() and _remove() are coroutines started by clicks;
 * the page may close while they wait, so they keep what they need in locals and test a QPointer
 * before touching the block again. The flags _adding and _preparing and the set _removing hold off
 * a second run. After a stored change both refresh the app state.
 */
#include "ui/evidence/evidence_block.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "evidence/capture.h"
#include "evidence/evidence_store.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/chapters/form_elements.h"
#include "ui/day.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_block_dialogs.h"
#include "ui/evidence/evidence_block_tile.h"
#include "ui/evidence/evidence_icons.h"
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/evidence_texts.h"
#include "ui/evidence/evidence_viewer.h"
#include "ui/keyed_list.h"
#include "ui/page_stack.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kHeading { QStringLiteral("Tõendid"), QStringLiteral("Evidence") };
const TextPair kOptional {
    QStringLiteral("Vabatahtlik: fotod või lühike video (kuni 30 s), mis näitavad, et tegid ülesande. Allkiri ei "
                   "sõltu neist."),
    QStringLiteral("Optional: photos or a short video (up to 30 s) that show you did the task. The signature does "
                   "not depend on them.")
};
const TextPair kSigned { QStringLiteral("Ülesanne on allkirjastatud: selle tõendeid ei saa enam muuta."),
                         QStringLiteral("The task is signed: its evidence can no longer be changed.") };
const TextPair kSubmitted { QStringLiteral("Praktikapäevik on esitatud: tõendeid ei saa muuta."),
                            QStringLiteral("The record book is submitted: evidence cannot be changed.") };
const TextPair kFull { QStringLiteral("Ühe ülesande juurde kuni 5 fotot või videot."),
                       QStringLiteral("At most 5 photos or videos per task.") };
const TextPair kPreparing { QStringLiteral("Valmistan ette…"), QStringLiteral("Preparing…") };
const TextPair kAdd { QStringLiteral("Lisa foto või video"), QStringLiteral("Add a photo or video") };
const TextPair kUpdate { QStringLiteral("Uuenda äppi. Saatmine töötab, uued kanded vajavad uut versiooni."),
                         QStringLiteral("Update the app. Sending works, new entries need the new version.") };
const TextPair kNotSaved { QStringLiteral("Seadmesse salvestamine ei õnnestunud."),
                           QStringLiteral("Could not save it on this device.") };
const TextPair kRemoveQuestion {
    QStringLiteral("Eemaldada see foto või video? See kaob praktikapäevikust järgmisel sünkroonimisel."),
    QStringLiteral("Remove this photo or video? It goes from the record book at the next sync.")
};
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kRemove { QStringLiteral("Eemalda"), QStringLiteral("Remove") };
constexpr int kIconSide = 18;

// Leaves the picker clean and the block no longer preparing, however the adding ends: a
// failure, a cancelled dialog, or the page closed under it.
class PreparingGuard
{
public:
    // The picker is borrowed and must outlive the guard. The function runs in the destructor, so
    // it must not throw, and it has to cope with a block that is already gone.
    PreparingGuard(PlatformEvidencePicker *picker, std::function<void()> clear)
        : _picker(picker)
        , _clear(std::move(clear))
    { }
    ~PreparingGuard()
    {
        _picker->cleanup();
        _clear();
    }
    // A copy would clean the picker when it ended, while the adding was still using the picked
    // file.
    PreparingGuard(const PreparingGuard &) = delete;
    PreparingGuard &operator=(const PreparingGuard &) = delete;

private:
    PlatformEvidencePicker *_picker;
    std::function<void()> _clear;
};

PlainLabel *paragraph(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Borrows the store from the services through a plain pointer, so the result must not outlive
// them.
EvidenceViewing evidenceViewingOf(const AppState &state)
{
    Services &services = state.services();
    return { services.evidence.get(), services.folders, desktopFileOpener() };
}

EvidenceBlock::EvidenceBlock(AppState &state, std::string book, std::string taskKey,
                             std::vector<StoredEntry> entries, EvidenceRows rows, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _book(std::move(book))
    , _taskKey(std::move(taskKey))
    , _entries(std::move(entries))
    , _rows(std::move(rows))
    , _column(new QWidget(this))
    , _broken(paragraph(this))
{
    // The broken line and the column are siblings, so refresh() can hide everything else and still
    // show that the data is unreadable.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_broken);
    outer->addWidget(_column);
    _broken->setObjectName(QStringLiteral("evidenceBroken"));
    _broken->hide();

    _column->setObjectName(QStringLiteral("evidenceBlock"));
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _heading = new SectionTitle(QString(), _column);
    column->addWidget(_heading);
    _optional = paragraph(_column);
    column->addWidget(_optional);
    _lockLine = paragraph(_column);
    _lockLine->setObjectName(QStringLiteral("evidenceLocked"));
    column->addWidget(_lockLine);

    _tiles = new KeyedList(_column);
    _tiles->setSpacing(0);
    column->addWidget(_tiles);

    _fullLine = paragraph(_column);
    _fullLine->setObjectName(QStringLiteral("evidenceFull"));
    column->addWidget(_fullLine);

    _preparingLine = new QWidget(_column);
    auto *preparingRow = new QHBoxLayout(_preparingLine);
    preparingRow->setContentsMargins(0, 0, 0, 0);
    _spinner = new Spinner(_preparingLine);
    preparingRow->addWidget(_spinner);
    _preparingText = paragraph(_preparingLine);
    preparingRow->addWidget(_preparingText, 1);
    _preparingLine->setObjectName(QStringLiteral("evidencePreparing"));
    column->addWidget(_preparingLine);

    _addButton = new QPushButton(_column);
    _addButton->setObjectName(QStringLiteral("evidenceAdd"));
    _addButton->setIconSize({ kIconSide, kIconSide });
    _addButton->setAutoDefault(false);
    _addButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Nobody awaits the task that _add() returns. A QCoro task starts at once and runs on when its
    // handle is dropped, so _add() has to catch its own exceptions.
    connect(_addButton, &QPushButton::clicked, this, [this] { _add(); });
    column->addWidget(_addButton, 0, Qt::AlignLeft);
    // Room the host gives beyond what the texts need stays below the button.
    column->addStretch();

    connect(&_state, &AppState::changed, this, &EvidenceBlock::_scheduleRefresh);
    // Comes last because it touches all the widgets made above.
    refresh();
}

// The language and the scheme in force where the block is shown now.
void EvidenceBlock::_retext()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const Theme &theme = themeOf(this);
    _broken->setText(texts::partUnreadable.in(l10n));
    _heading->setHeading(kHeading.in(l10n));
    _heading->setFont(theme.titleLarge.font(font()));
    _optional->setText(kOptional.in(l10n));
    _fullLine->setText(kFull.in(l10n));
    _spinner->setAccessibleName(kPreparing.in(l10n));
    _preparingText->setText(kPreparing.in(l10n));
    _addButton->setText(kAdd.in(l10n));
    _addButton->setIcon(evidenceButtonIcon(QStringLiteral("icons/add_photo.svg"), theme.colours.primary,
                                           theme.palette().color(QPalette::HighlightedText), kIconSide));
}

void EvidenceBlock::setLog(std::vector<StoredEntry> entries, EvidenceRows rows)
{
    _entries = std::move(entries);
    _rows = std::move(rows);
    refresh();
}

EvidenceBlockTile *EvidenceBlock::tile(const std::string &uuid) const
{
    // The prefix must match the key built in refresh(), or no tile is found.
    return _tiles->widgetAs<EvidenceBlockTile>(QStringLiteral("evidence-") + QString::fromStdString(uuid));
}

void EvidenceBlock::_scheduleRefresh()
{
    if (_refreshScheduled)
        return;
    // Several changes in one turn of the event loop end in a single refresh. The flag is dropped
    // before refresh() runs, so a change raised during it schedules another one. With the block as
    // context, the timer does nothing once the block is destroyed.
    _refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _refreshScheduled = false;
        refresh();
    });
}

void EvidenceBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A language or palette change can arrive in the middle of other work, even from the fonts and
    // texts set by refresh() itself, so it is deferred and not handled in place.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        _scheduleRefresh();
}

void EvidenceBlock::refresh()
{
    _retext();
    const std::optional<nlohmann::ordered_json> &stored = _state.package();
    // With no package loaded an empty object stands in, so the evidence is still worked out from
    // the rows and entries.
    const nlohmann::ordered_json package = stored ? *stored : nlohmann::ordered_json::object();
    try {
        _evidence = TaskEvidence::of(_book, _rows, _entries, PackageView(package), _taskKey, _state.videosOnMobile());
    } catch (const std::exception &) {
        // The old evidence must not stay: _setPreparing() and _open() read it later, when an
        // adding that was under way ends or a tile is clicked.
        _evidence = TaskEvidence::disabled();
        _column->hide();
        _broken->show();
        return;
    }
    _broken->hide();
    _column->setVisible(_evidence.enabled);
    if (!_evidence.enabled)
        return;

    const AppLocalizations &l10n = AppLocalizations::of(this);
    // Signed is tested first, so a task that is both signed and locked names the signature as the
    // reason. With neither, the text is empty and the line is hidden.
    const QString lock = _evidence.isSigned ? kSigned.in(l10n) : _evidence.locked ? kSubmitted.in(l10n) : QString();
    _lockLine->setText(lock);
    _lockLine->setVisible(!lock.isEmpty());

    QStringList keys;
    // Points into _evidence.items, so _evidence must not be assigned again before the tiles are
    // reconciled.
    std::map<QString, const EvidenceItem *> byKey;
    for (const EvidenceItem &item : _evidence.items) {
        const QString key = QStringLiteral("evidence-") + QString::fromStdString(item.evidenceUuid);
        keys.append(key);
        byKey.emplace(key, &item);
    }
    EvidenceStore &store = *_state.services().evidence;
    _tiles->reconcile(
        keys,
        [this, &store, &byKey](const QString &key) -> QWidget * {
            auto *tile = new EvidenceBlockTile(store, *byKey.at(key), _tiles);
            // The handlers outlive this call, so they capture the tile and not byKey or the item.
            // Asking the tile at click time gives the item it was last set to.
            connect(tile, &QAbstractButton::clicked, this,
                    [this, tile] { _open(tile->item().evidenceUuid); });
            connect(tile, &EvidenceBlockTile::removeRequested, this, [this, tile] { _remove(tile->item()); });
            return tile;
        },
        [this, &byKey](QWidget *widget, const QString &key) {
            auto *tile = static_cast<EvidenceBlockTile *>(widget);
            const EvidenceItem &item = *byKey.at(key);
            // Also passes on whether a removal is under way, which is why _remove() calls
            // refresh() each time it changes the set.
            tile->setItem(item, _removing.contains(item.evidenceUuid));
            if (EvidenceImage *image = tile->image())
                image->refresh();
        });
    _tiles->setVisible(!keys.isEmpty());

    _fullLine->setVisible(_evidence.full());
    _preparingLine->setVisible(_preparing);
    // The same rule stands in _setPreparing(); the two must agree, or a refresh in the middle of
    // preparing would enable the button again.
    _addButton->setEnabled(_evidence.canAdd() && !_preparing);
    if (_viewer)
        _viewer->refresh();
}

void EvidenceBlock::_setPreparing(bool preparing)
{
    // Changes just the line and the button and does not work out the evidence again. The line
    // stays hidden where evidence is disabled.
    _preparing = preparing;
    _preparingLine->setVisible(preparing && _evidence.enabled);
    _addButton->setEnabled(_evidence.canAdd() && !preparing);
}

// A block outside any page stack (a test) counts as shown while it exists.
bool EvidenceBlock::_shown(const QPointer<PageStack> &stack) const
{
    // The pointer is also null when the stack was destroyed during a wait, so the block is asked
    // again whether it stands in one now.
    if (stack.isNull())
        return PageStack::of(this) == nullptr;
    return stack->pageOf(this) != nullptr;
}

void EvidenceBlock::_showMessage(const QPointer<PageStack> &stack, const QString &text) const
{
    // Without a stack there is nowhere to show a message, and it is dropped.
    if (stack)
        stack->messages()->showMessage(text);
}

void EvidenceBlock::_open(const std::string &uuid)
{
    // The uuid is looked up afresh because the items may have changed since the tile was set; one
    // that is gone opens nothing. The viewer gets the whole list and a position in it, so the
    // third item opens at index 2.
    const auto found = std::find_if(_evidence.items.begin(), _evidence.items.end(),
                                    [&uuid](const EvidenceItem &item) { return item.evidenceUuid == uuid; });
    if (found == _evidence.items.end())
        return;
    _viewer = openEvidenceViewer(this, evidenceViewingOf(_state), _evidence.items,
                                 int(found - _evidence.items.begin()));
}

QCoro::Task<bool> EvidenceBlock::_noticeOk()
{
    AppDatabase &db = *_state.services().db;
    // An accepted notice is remembered as "1" and not shown again. A refusal stores nothing, so
    // the next adding asks once more.
    if (db.getMeta(meta::evidenceNotice) == "1")
        co_return true;
    // The dialog may be destroyed while the task waits, which the QPointer shows. After this wait
    // the method uses its locals and no longer the block, which may be gone too.
    QPointer<QDialog> dialog = evidenceNoticeDialog(AppLocalizations::of(this));
    QCoro::Task<int> asking = runDialog(this, dialog);
    const int answer = co_await std::move(asking);
    if (dialog)
        dialog->deleteLater();
    if (answer != QDialog::Accepted)
        co_return false;
    QCoro::Task<void> storing = db.setMeta(std::string(meta::evidenceNotice), "1");
    co_await std::move(storing);
    co_return true;
}

QCoro::Task<void> EvidenceBlock::_add()
{
    // The button stays enabled while the notice or the picker is open, so a second click can get
    // here; it must not start a second picker.
    if (_adding)
        co_return;
    // Copies and pointers taken before the first wait. The coroutine goes on after the block is
    // destroyed, and members may then be reached through self alone, after a test. The state is
    // used without such a test, so it must outlive the flow.
    const QPointer<EvidenceBlock> self(this);
    const QPointer<PageStack> stack = PageStack::of(this);
    AppState *state = &_state;
    const std::string book = _book;
    const std::string taskKey = _taskKey;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _adding = true;
    // Cleared however the flow ends, while the block lives.
    const std::shared_ptr<void> adding(nullptr, [self](void *) {
        // A shared_ptr made from nullptr with a deleter still calls that deleter, so this works as
        // a scope guard for each co_return and exception below.
        if (self)
            self->_adding = false;
    });
    try {
        if (state->updateRequired()) {
            _showMessage(stack, kUpdate.in(l10n));
            co_return;
        }
        QCoro::Task<bool> notice = _noticeOk();
        const bool noticed = co_await std::move(notice);
        // A block that still exists may have left the page stack, so both are tested before
        // another window opens.
        if (!noticed || !self || !self->_shown(stack))
            co_return;

        PlatformEvidencePicker *picker = state->services().picker.get();
        bool stored = false;
        try {
            // Made before the picker opens, so a cancelled pick is cleaned up too. It ends with
            // the inner try block: after addOwn() has finished with the input, and before a catch
            // below shows its message.
            const PreparingGuard guard(picker, [self] {
                if (self)
                    self->_setPreparing(false);
            });
            QCoro::Task<std::optional<PickedMedia>> picking = picker->pick(PickSource::file);
            const std::optional<PickedMedia> picked = co_await std::move(picking);
            if (!picked || !self)
                co_return;
            // Set once something has been picked, so a cancelled picker does not make the line
            // flash up.
            self->_setPreparing(true);
            QCoro::Task<EvidenceInput> preparing = prepareEvidence(*picked);
            EvidenceInput input = co_await std::move(preparing);
            if (!self || !self->_shown(stack))
                co_return;

            QPointer<CaptionDialog> dialog = new CaptionDialog(l10n);
            QCoro::Task<int> asking = runDialog(self, dialog);
            const int answer = co_await std::move(asking);
            // The caption is read before deleteLater(). If the dialog was destroyed first, the
            // caption is empty and the answer is Rejected, so nothing is stored.
            const QString caption = dialog ? dialog->caption() : QString();
            if (dialog)
                dialog->deleteLater();
            if (answer != QDialog::Accepted || !self || !self->_shown(stack))
                co_return;

            const std::optional<nlohmann::ordered_json> &package = state->package();
            // Read after the waits, so the entry gets the book version of the package in force now
            // and not of the one at the click.
            const std::string version
                = PackageView(package ? *package : nlohmann::ordered_json::object()).bookVersion(book);
            QCoro::Task<std::string> storing
                = state->services().evidence->addOwn(book, version, caption.toStdString(), std::move(input), taskKey);
            co_await std::move(storing);
            stored = true;
        } catch (const EvidenceRefused &refused) {
            // A refusal has a code that explains it, unlike the general message for other
            // failures. Either is shown only while the user is still on the page.
            if (self && self->_shown(stack))
                self->_showMessage(stack, refusedText(l10n, refused.code()));
        } catch (...) {
            if (self && self->_shown(stack))
                self->_showMessage(stack, kNotSaved.in(l10n));
        }
        // Reached after a failure as well, since the handlers above do not leave the method.
        if (!stored)
            co_return;
        // The file and its entry are stored: a refresh that fails changes nothing of that.
        try {
            // Goes through the state and not through self, so the new entry is taken up even if
            // the page was closed while it was being stored.
            QCoro::Task<void> refreshing = state->refresh();
            co_await std::move(refreshing);
        } catch (...) {
        }
    } catch (...) {
    }
}

// Takes the item by value: a refresh during the question can replace the items and delete the tile
// it came from. As with _add(), the click handler drops the task, so exceptions end here.
QCoro::Task<void> EvidenceBlock::_remove(EvidenceItem item)
{
    try {
        const QPointer<EvidenceBlock> self(this);
        const QPointer<PageStack> stack = PageStack::of(this);
        AppState *state = &_state;
        const std::string book = _book;
        const AppLocalizations &l10n = AppLocalizations::of(this);
        // The uuid is entered after the confirmation, not here, so two questions for one item can
        // be open at once; the insert below then lets only the first confirmed one go on.
        if (_removing.contains(item.evidenceUuid))
            co_return;

        QCoro::Task<bool> asking = ask(this, { {}, kRemoveQuestion.in(l10n), kCancel.in(l10n), kRemove.in(l10n),
                                               QStringLiteral("dialogCancel"), QStringLiteral("evidenceRemoveYes") });
        const bool yes = co_await std::move(asking);
        if (!yes || !self || !self->_shown(stack))
            co_return;
        // Another dialog of the same item was confirmed first.
        if (!self->_removing.insert(item.evidenceUuid).second)
            co_return;
        // Passes the new state of the set to the tile before the store starts its work.
        self->refresh();

        EvidenceStore &store = *state->services().evidence;
        bool removed = false;
        try {
            // An own item marked notWritten takes the local path, which needs neither version nor
            // date. Any other one goes through remove() with the book version and today's local
            // date, even if it is the user's own.
            if (item.own && item.notWritten) {
                QCoro::Task<void> removing = store.removeLocal(item.evidenceUuid);
                co_await std::move(removing);
            } else {
                const std::optional<nlohmann::ordered_json> &package = state->package();
                const std::string version
                    = PackageView(package ? *package : nlohmann::ordered_json::object()).bookVersion(book);
                QCoro::Task<void> removing
                    = store.remove(item.evidenceUuid, version, ymd(state->clocks().localNow()));
                co_await std::move(removing);
            }
            removed = true;
        } catch (...) {
            if (self) {
                // Taken out so that the user can try again. After a success this method leaves the
                // uuid in the set, so a late click on a tile that is still there starts no second
                // removal.
                self->_removing.erase(item.evidenceUuid);
                self->refresh();
                if (self->_shown(stack))
                    self->_showMessage(stack, kNotSaved.in(l10n));
            }
        }
        if (!removed)
            co_return;
        // The removal is done by now, so a failed refresh is not reported as a failed removal.
        try {
            QCoro::Task<void> refreshing = state->refresh();
            co_await std::move(refreshing);
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace kelvora
