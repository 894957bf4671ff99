/*
 * Shows one book as a scrolling page and collects tasks, familiarisation items or muster stations
 * for an officer's signature. refresh() derives a snapshot from the package, the log entries, the
 * content and the test marks, and _show() brings the widgets in line with it; callbacks from the
 * rows change ticks or modes and run _show() again. Signing packs texts and a draft builder into a
 * SignRequest, which _open() passes to the sign flow before the watch refreshes. Where reading a
 * section throws, an error line usually takes that section's place and the rest of the page stays
 * usable.
 */
#include "ui/book/book_screen.h"

#include "app/app_state.h"
#include "l10n/shared_texts.h"
#include "signing/drafts.h"
#include "signing/test_rule.h"
#include "signing/voyages.h"
#include "ui/book/book_row.h"
#include "ui/book/book_texts.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_summary.h"
#include "ui/expandable_tile.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvora {

using book::BookRow;
using book::RowData;
using book::TreeNode;

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

// The sign flow hands over the voyage as plain text, with the empty string for none, while the
// drafts take an optional.
std::optional<std::string> voyageOf(const std::string &uuid)
{
    return uuid.empty() ? std::nullopt : std::optional<std::string>(uuid);
}

// A tile that opens another page: its text and a chevron.
class LinkTile : public QAbstractButton
{
public:
    explicit LinkTile(QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , _text(new PlainLabel(this))
        , _chevron(new QLabel(QStringLiteral("›"), this))
    {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(_text, 1);
        row->addWidget(_chevron);
        // Both labels let presses through, so the whole tile acts as one button.
        _text->setAttribute(Qt::WA_TransparentForMouseEvents);
        _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // A tile that does not open anything turns into plain text: no chevron, no keyboard focus, and
    // presses pass through it. The click connection may therefore stay in place for such a tile,
    // and a later call with opens set makes it work again.
    void setTileText(const QString &text, bool opens)
    {
        _text->setText(text);
        _chevron->setVisible(opens);
        _opens = opens;
        setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents, !opens);
        setAccessibleName(text);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const Theme &theme = themeOf(this);
        // The hover tint is a sign that the tile can be pressed, so a tile that opens nothing does
        // not get it.
        if (underMouse() && _opens)
            painter.fillRect(rect(), withOpacity(theme.colours.onSurface, 0.06));
        if (hasFocus()) {
            painter.setPen(QPen(theme.colours.primary, 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    PlainLabel *_text;
    QLabel *_chevron;
    bool _opens = true;
};

PlainLabel *heading(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new PlainLabel(text, parent);
    label->setFont(themeOf(label).titleSmall.font(label->font()));
    label->setContentsMargins(12, 16, 12, 4);
    return label;
}

PlainLabel *denseLine(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new PlainLabel(text, parent);
    label->setContentsMargins(12, 6, 12, 6);
    return label;
}

// The parent supplies the language and the error colour as well as the ownership, so the callers
// here pass a real widget, either the screen or its list.
PlainLabel *cannotShow(QWidget *parent = nullptr)
{
    auto *label = denseLine(texts::partUnreadable.in(parent), parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, themeOf(parent).colours.error);
    label->setPalette(palette);
    return label;
}

// The muster stations: what is recorded, the two fields and the button that asks an officer.
class MusterSection : public QWidget
{
public:
    // The section keeps no state of its own for the typed texts: each edit reports both fields
    // together through edited, and show() gets them back from the screen. The sign callback takes
    // no arguments for the same reason, since the screen already holds the texts.
    MusterSection(QWidget *parent, std::function<void(QString, QString)> edited, std::function<void()> sign)
        : QWidget(parent)
        , _recorded(new PlainLabel(this))
        , _recordedSub(new PlainLabel(this))
        , _chip(new book::StatusChip(this))
        , _boatLabel(new PlainLabel(this))
        , _boat(new QLineEdit(this))
        , _fireLabel(new PlainLabel(this))
        , _fire(new QLineEdit(this))
        , _error(new ErrorText(QString(), this))
        , _button(new FilledButton(QString(), this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 4, 12, 8);
        column->addWidget(_recorded);
        column->addWidget(_recordedSub);
        column->addWidget(_chip, 0, Qt::AlignLeft);
        column->addSpacing(8);
        column->addWidget(_boatLabel);
        column->addWidget(_boat);
        column->addWidget(_fireLabel);
        column->addWidget(_fire);
        column->addWidget(_error);
        column->addWidget(_button);
        _recordedSub->setFont(themeOf(this).bodySmall.font(_recordedSub->font()));
        _boatLabel->setBuddy(_boat);
        _fireLabel->setBuddy(_fire);
        _boat->setObjectName(QStringLiteral("boatStation"));
        _fire->setObjectName(QStringLiteral("fireStation"));
        // The same limit as in musterStationsValid(), so typing cannot get past what the check
        // accepts.
        _boat->setMaxLength(100);
        _fire->setMaxLength(100);
        _button->setObjectName(QStringLiteral("musterSign"));
        _error->showError(QString());
        const auto changed = [this, edited] { edited(_boat->text(), _fire->text()); };
        // textEdited fires for the user's typing only. With textChanged, the setText() calls in
        // show() would report back to the screen as if they were edits.
        connect(_boat, &QLineEdit::textEdited, this, changed);
        connect(_fire, &QLineEdit::textEdited, this, changed);
        connect(_boat, &QLineEdit::returnPressed, this, sign);
        connect(_fire, &QLineEdit::returnPressed, this, sign);
        connect(_button, &QPushButton::clicked, this, sign);
    }

    // Without a view nothing is recorded: the first line says so and the signer line and chip are
    // hidden. The boat and fire arguments are the unsent texts from the screen, not the recorded
    // stations, and the two can differ.
    void show(const std::optional<MusterView> &view, const QString &boat, const QString &fire, bool error)
    {
        const AppLocalizations &l10n = AppLocalizations::of(this);
        if (view) {
            QStringList stations;
            for (const std::string &station : { view->boatStation, view->fireStation })
                if (!station.empty())
                    stations << qs(station);
            _recorded->setText(stations.join(QStringLiteral(" · ")));
            // Only three fields of the view are filled; the sign method stays unset because a
            // muster view is not asked for one here.
            const QString sub = book::subLine(
                l10n, { .signerName = view->signerName, .day = view->day, .localState = view->localState });
            _recordedSub->setText(sub);
            _recordedSub->setVisible(!sub.isEmpty());
            _chip->setText(book::chipText(l10n, view->status));
            _chip->show();
        } else {
            _recorded->setText(book_texts::noRows.in(l10n));
            _recordedSub->hide();
            _chip->hide();
        }
        _boatLabel->setText(book_texts::boatStation.in(l10n));
        _fireLabel->setText(book_texts::fireStation.in(l10n));
        _boat->setAccessibleName(book_texts::boatStation.in(l10n));
        _fire->setAccessibleName(book_texts::fireStation.in(l10n));
        // setText() moves the cursor to the end and clears the undo history. Writing only a
        // differing text lets a refresh arrive while the user is typing in the middle of a field.
        if (_boat->text() != boat)
            _boat->setText(boat);
        if (_fire->text() != fire)
            _fire->setText(fire);
        // The label's own hidden flag records whether the error is on show, so showError() runs
        // only on a change. isHidden() is used because isVisible() is also false when just a
        // parent is hidden.
        if (error != !_error->isHidden())
            _error->showError(error ? book_texts::musterError.in(l10n) : QString());
        _button->setText(book_texts::musterSign.in(l10n));
    }

private:
    PlainLabel *_recorded;
    PlainLabel *_recordedSub;
    book::StatusChip *_chip;
    PlainLabel *_boatLabel;
    QLineEdit *_boat;
    PlainLabel *_fireLabel;
    QLineEdit *_fire;
    ErrorText *_error;
    FilledButton *_button;
};

// Still on a page stack: a closed screen does nothing after its awaits.
bool stillShown(const QPointer<BookScreen> &screen)
{
    // The pointer turns null when the screen is destroyed, so it is tested before the stack is
    // looked up. A screen that still exists but has left the stack counts as closed too.
    PageStack *stack = screen ? PageStack::of(screen) : nullptr;
    return stack && stack->pageOf(screen);
}

QWidget *placeholderPage(const QString &text)
{
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->addWidget(new PlainLabel(text, page), 0, Qt::AlignCenter);
    return page;
}

// The arguments are taken by value so that they live in the coroutine's frame across the await;
// the app state is held by pointer and has to outlive it. One task that needs a reason settles the
// answer for the whole batch, and an empty batch needs none.
QCoro::Task<std::optional<bool>> needsReasonFor(AppState *app, std::string book, std::vector<std::string> taskNos)
{
    QCoro::Task<TestRule> loading = TestRule::load(*app->services().db, *app->services().log, app->content());
    const TestRule rule = co_await std::move(loading);
    for (const std::string &no : taskNos)
        if (rule.needsReason(book, no))
            co_return true;
    co_return false;
}

} // namespace

// Both stations are required, with 1 to 100 characters each after trimming. A field holding only
// spaces trims to length 0 and fails, while " 4 " counts as 1 and passes. The length is counted in
// UTF-16 units, as QLineEdit's limit is.
bool musterStationsValid(const QString &boat, const QString &fire)
{
    const QString b = boat.trimmed();
    const QString f = fire.trimmed();
    return !b.isEmpty() && !f.isEmpty() && b.size() <= 100 && f.size() <= 100;
}

// Builds the fixed frame once; what depends on data is filled in by refresh(). The widgets inside
// the scrolled list start as null because they need _list as their parent, and all of them must
// exist before the refresh at the end, since _show() uses them without a check.
BookScreen::BookScreen(AppState &app, Options options, QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _options(std::move(options))
    , _watch(
          app, this, [this] { refresh(); },
          [this] { return _loadMore(QPointer<BookScreen>(this), _app.services().db.get(), _app.services().evidence.get()); })
    , _title(new PlainLabel(this))
    , _selectButton(new QPushButton(this))
    , _filterChip(new QPushButton(this))
    , _lockBanner(new QWidget(this))
    , _lockText(new PlainLabel(_lockBanner))
    , _scroll(new QScrollArea(this))
    , _noBook(new PlainLabel(this))
    , _list(new QWidget())
    , _chooser(nullptr)
    , _bookTitle(nullptr)
    , _printout(nullptr)
    , _tree(nullptr)
    , _treeError(nullptr)
    , _flat(nullptr)
    , _familiarisation(nullptr)
    , _otherChapters(nullptr)
    , _chapters(nullptr)
    , _signButton(new FilledButton(QString(), this))
{
    // Page openers left out by the caller get a plain text page, so the methods that open pages
    // can call them directly. The sign flow has no such default and is tested in _open().
    if (!_options.pages.task)
        _options.pages.task = [](const std::string &, const std::string &no) { return placeholderPage(qs(no)); };
    if (!_options.pages.chapter)
        _options.pages.chapter = [](const std::string &, const std::string &key) { return placeholderPage(qs(key)); };
    if (!_options.pages.printout)
        _options.pages.printout = [](const std::string &, const QString &title) { return placeholderPage(title); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(16, 12, 16, 8);
    _title->setFont(themeOf(this).titleLarge.font(_title->font()));
    bar->addWidget(_title, 1);
    _selectButton->setObjectName(QStringLiteral("select"));
    bar->addWidget(_selectButton, 0, Qt::AlignVCenter);
    column->addLayout(bar);

    auto *under = new QHBoxLayout();
    under->setContentsMargins(16, 0, 16, 8);
    _filterChip->setObjectName(QStringLiteral("onlyCompleted"));
    _filterChip->setCheckable(true);
    under->addWidget(_filterChip, 0, Qt::AlignLeft);
    _lockBanner->setObjectName(QStringLiteral("famFirstBanner"));
    auto *bannerRow = new QHBoxLayout(_lockBanner);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->addWidget(_lockText, 1);
    under->addWidget(_lockBanner, 1);
    column->addLayout(under);

    _noBook->setAlignment(Qt::AlignCenter);
    column->addWidget(_noBook, 1);

    auto *listColumn = new QVBoxLayout(_list);
    listColumn->setContentsMargins(8, 0, 8, 16);
    listColumn->setSpacing(0);
    _chooser = new KeyedList(_list);
    listColumn->addWidget(_chooser);
    _bookTitle = new PlainLabel(_list);
    _bookTitle->setFont(themeOf(this).titleMedium.font(_bookTitle->font()));
    _bookTitle->setContentsMargins(12, 8, 12, 8);
    listColumn->addWidget(_bookTitle);
    auto *printout = new LinkTile(_list);
    printout->setObjectName(QStringLiteral("bookPrintout"));
    _printout = printout;
    listColumn->addWidget(_printout);
    _tree = new KeyedList(_list);
    _tree->setSpacing(0);
    listColumn->addWidget(_tree);
    _treeError = cannotShow(_list);
    listColumn->addWidget(_treeError);
    _flat = new KeyedList(_list);
    _flat->setSpacing(0);
    listColumn->addWidget(_flat);
    listColumn->addSpacing(16);
    _familiarisation = new KeyedList(_list);
    _familiarisation->setSpacing(0);
    listColumn->addWidget(_familiarisation);
    _otherChapters = heading(QString(), _list);
    listColumn->addWidget(_otherChapters);
    _chapters = new KeyedList(_list);
    _chapters->setSpacing(0);
    listColumn->addWidget(_chapters);
    listColumn->addStretch();
    // _list was made without a parent; the scroll area takes ownership of it here.
    _scroll->setWidget(_list);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the Tab order, so that focus moves between the controls
    // within it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    column->addWidget(_scroll, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(16, 8, 16, 12);
    _signButton->setObjectName(QStringLiteral("signSelected"));
    bottom->addWidget(_signButton);
    column->addLayout(bottom);

    connect(_selectButton, &QPushButton::clicked, this, [this] { _flipSelection(); });
    // clicked and not toggled: _show() sets the chip's checked state itself, and toggled would
    // send that back here as a new choice.
    connect(_filterChip, &QPushButton::clicked, this, [this](bool on) { _setOnlyCompleted(on); });
    connect(_signButton, &QPushButton::clicked, this, [this] { _signSelected(); });
    connect(_printout, &QAbstractButton::clicked, this, [this] { _openPrintout(); });

    // The first derive works without the test marks, which only _loadMore() brings. The watch
    // starts last because its callback runs refresh() and so needs the finished page.
    refresh();
    _watch.start();
}

// The watch's callbacks capture this screen, so it is disposed of while all the members still
// exist.
BookScreen::~BookScreen() { _watch.dispose(); }

// Without a book the select button is hidden and could not take the focus, so the title stands in
// for it.
QWidget *BookScreen::firstFocus() const
{
    return _selectButton->isVisible() ? static_cast<QWidget *>(_selectButton) : static_cast<QWidget *>(_title);
}

void BookScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A full refresh and not just _show(), because the titles in the snapshot's tree were derived
    // for one language.
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

// Takes the database and the store as pointers, not through the screen, so that the loading can go
// on after the screen is gone. The store is read after the await and so has to live at least that
// long.
QCoro::Task<LogWatch::Apply> BookScreen::_loadMore(QPointer<BookScreen> screen, AppDatabase *db, EvidenceStore *store)
{
    QCoro::Task<std::map<std::string, TestMark>> reading = testMarks(*db);
    std::map<std::string, TestMark> marks = co_await std::move(reading);
    EvidenceRows rows = store->rows();
    // Nothing is written to the screen here. The result travels as a function that the watch can
    // apply later, and it tests the screen again because the page may have closed in between.
    co_return [screen, marks = std::move(marks), rows = std::move(rows)] {
        if (!screen)
            return;
        screen->_marks = marks;
        screen->_evidenceRows = rows;
    };
}

// Needed when the package, the log, the marks, the chosen book or the language has changed. A
// change of ticks or of the selection mode leaves the snapshot valid, so those paths call _show()
// alone.
void BookScreen::refresh()
{
    _derive();
    _show();
}

// Works in three stages, each with its own catch, so that one unreadable part does not take the
// others with it. If the books cannot be read the page has no book; if the local state fails, the
// task tree and the familiarisation show an error line; if readiness or the tree fails, only the
// tree does. Callers must therefore test book, local and readiness before using them.
std::shared_ptr<const BookSnapshot> deriveBookSnapshot(const PackageView &view, const std::vector<StoredEntry> &entries,
                                                       const std::optional<ContentView> &content,
                                                       const std::map<std::string, TestMark> &marks,
                                                       const std::optional<std::string> &remembered,
                                                       const std::string &today, const QString &lang)
{
    auto snap = std::make_shared<BookSnapshot>();
    // The caller passes a temporary, so all that follows is built from the snapshot's own copy of
    // the view and not from the parameter.
    snap->view = view;
    try {
        snap->bookKeys = snap->view.bookKeys();
        snap->book = book::chosenBook(snap->view, remembered);
    } catch (const std::exception &) {
        snap->bookKeys.clear();
        snap->book.reset();
    }
    if (!snap->book)
        return snap;
    const std::string &bookKey = *snap->book;
    try {
        snap->local.emplace(snap->view, entries, bookKey);
        snap->voyage = book::currentVoyage(voyages(snap->view, entries), bookKey, today);
        snap->tasksOpen = book::tasksOpen(*snap->local, snap->voyage);
    } catch (const std::exception &) {
        // The voyage or the lock may have thrown after local was filled. Dropping it again lets
        // the page treat the stage as failed with a single test.
        snap->local.reset();
    }
    try {
        snap->readiness.emplace(snap->view, content, entries, marks, bookKey);
        snap->tree = book::bookTree(snap->view, bookKey, lang);
        // Set last, after everything that can throw, and only with local state present: a task row
        // reads the tree, the readiness and the local state together.
        snap->treeReadable = snap->local.has_value();
    } catch (const std::exception &) {
        snap->readiness.reset();
        snap->tree.clear();
    }
    return snap;
}

void BookScreen::_derive()
{
    const std::optional<nlohmann::ordered_json> &package = _app.package();
    if (!package) {
        _package.reset();
        _view.reset();
    } else if (!_package || *_package != *package) {
        // One copy per package: the view's index of it is then kept from update to update.
        _package = std::make_shared<const nlohmann::ordered_json>(*package);
        _view.emplace(_package);
    }
    // The day is the local one at the time of this call, so a voyage that starts or ends at
    // midnight shows up with the next refresh.
    _snapshot = deriveBookSnapshot(_view ? *_view : PackageView(), _watch.entries(), _app.content(), _marks,
                                   _chosenBook, ymd(_app.clocks().localNow()), AppLocalizations::of(this).localeName());
}

void BookScreen::_show()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    // A shared pointer of its own keeps this snapshot alive for the whole run, and the tiles' fill
    // functions take further copies of it.
    const Snapshot snap = _snapshot;
    const bool hasBook = snap->book.has_value();
    _title->setText(book_texts::title.in(l10n));
    _selectButton->setVisible(hasBook);
    _selectButton->setText(_selectionMode ? book_texts::cancel.in(l10n) : book_texts::select.in(l10n));
    const bool bar = _selectionMode && hasBook;
    _filterChip->setVisible(bar && snap->tasksOpen);
    _filterChip->setText(book_texts::onlyCompleted.in(l10n));
    _filterChip->setChecked(_onlyCompleted);
    _lockBanner->setVisible(bar && !snap->tasksOpen);
    _lockText->setText(book_texts::famFirst.in(l10n));
    for (QWidget *part : _lockBanner->findChildren<QLabel *>()) {
        QPalette palette = part->palette();
        palette.setColor(QPalette::WindowText, themeOf(this).colours.error);
        part->setPalette(palette);
    }
    // _toggle() keeps one of the two sets empty, so the count is the size of whichever has
    // entries. Three ticked tasks give 3; no ticks give 0 and hide the button.
    const std::size_t count = !_tickedTasks.empty() ? _tickedTasks.size() : _tickedItems.size();
    _signButton->setVisible(bar && count >= 1);
    _signButton->setText(book_texts::signCount.in(l10n).arg(count));

    _noBook->setVisible(!hasBook);
    _noBook->setText(book_texts::noTasks.in(l10n));
    _scroll->setVisible(hasBook);
    // The scroll area is hidden by now, so the widgets inside it can keep their old contents until
    // there is a book again.
    if (!hasBook)
        return;
    const std::string &bookKey = *snap->book;

    QStringList bookKeys;
    // A single book leaves nothing to choose, so the key list stays empty and no buttons are made.
    if (snap->bookKeys.size() >= 2)
        for (const std::string &key : snap->bookKeys)
            bookKeys << QStringLiteral("book-") + qs(key);
    _chooser->reconcile(
        bookKeys,
        [this](const QString &key) {
            auto *choice = new QPushButton();
            choice->setObjectName(key);
            choice->setCheckable(true);
            // Five is the length of the "book-" prefix: "book-deck" gives "deck".
            const std::string book = key.mid(5).toStdString();
            connect(choice, &QPushButton::clicked, this, [this, book] { _chooseBook(book); });
            return choice;
        },
        [&](QWidget *widget, const QString &key) {
            auto *choice = static_cast<QPushButton *>(widget);
            const std::string book = key.mid(5).toStdString();
            choice->setText(qs(snap->view.bookTitle(book, l10n.localeName().toStdString())));
            // A press toggles the checkable button by itself, even the one already chosen. Setting
            // the state from the snapshot's book leaves exactly that book's button checked.
            choice->setChecked(book == bookKey);
        });

    const QString bookTitle = qs(snap->view.bookTitle(bookKey, l10n.localeName().toStdString()));
    _bookTitle->setText(bookTitle);
    bool printout = false;
    // An unreadable answer counts as no printout, so the tile is hidden and the rest of the page
    // still appears.
    try {
        printout = snap->view.hasPrintout(bookKey);
    } catch (const std::exception &) {
    }
    _printout->setVisible(printout);
    static_cast<LinkTile *>(_printout)->setTileText(book_texts::printout.in(l10n), true);

    // The filter has an effect only inside selection mode; it then replaces the tree, the
    // familiarisation and the chapters with one list.
    const bool flat = _selectionMode && _onlyCompleted;
    _flat->setVisible(flat);
    _tree->setVisible(!flat && snap->treeReadable);
    _treeError->setVisible(!flat && !snap->treeReadable);
    _treeError->setText(texts::partUnreadable.in(l10n));
    _familiarisation->setVisible(!flat);
    _otherChapters->setVisible(!flat);
    _chapters->setVisible(!flat);
    if (flat)
        _showFlat(snap);
    else {
        // An empty key list drops the rows of the flat view once it is left. The two function
        // arguments can be empty because there is no key to make or fill a widget for.
        _flat->reconcile({}, {});
        _showTree(snap);
        _showFamiliarisation(snap);
        _showChapters(snap);
    }
}

// Needs a node of kind task and a snapshot with book, local state and readiness. In the tree
// treeReadable stands for these; in the flat list there are no numbers without them.
RowData BookScreen::_taskRow(const BookSnapshot &snap, const TreeNode &task) const
{
    const std::string no = task.key.toStdString();
    RowData row { .label = task.key,
                  .key = QStringLiteral("task-") + task.key,
                  .ticked = _tickedTasks.contains(no),
                  .title = task.title,
                  .view = snap.local->task(no),
                  .level = snap.view.taskLevel(*snap.book, *task.task),
                  .selectable = snap.tasksOpen,
                  .opens = true };
    // Outside selection mode readiness is shown for open tasks alone. While selecting, every task
    // gets it, so the cadet can see it before ticking.
    if (row.view.status == "open" || _selectionMode)
        row.ready = snap.readiness->of(no);
    return row;
}

// Joins a row to the screen's state. The task flag decides which set a tick goes to, and the key
// is the row's label, meaning the task number or the item id. The open callback is passed for
// items as well, but their data leaves opens false, so tapping them outside selection mode does
// nothing.
void BookScreen::_showRow(BookRow *row, const RowData &data, bool task)
{
    const std::string key = data.label.toStdString();
    const std::string bookKey = _snapshot->book.value_or("");
    row->show(
        data, _selectionMode,
        [this, key, task](bool ticked) {
            if (task)
                _toggle(_tickedTasks, _tickedItems, key, ticked);
            else
                _toggle(_tickedItems, _tickedTasks, key, ticked);
        },
        [this] { _watch.showMessage(book_texts::famFirst.in(this)); },
        [this, bookKey, key] { _openTask(bookKey, key); });
}

// _show() has already chosen between the tree and the error line by treeReadable. This catch
// covers errors that appear only while the top level's rows are filled, and swaps the two widgets
// then.
void BookScreen::_showTree(const Snapshot &snap)
{
    try {
        _fillTree(*_tree, snap, snap->tree);
    } catch (const std::exception &) {
        _tree->hide();
        _treeError->show();
    }
}

// Fills one level of the tree; chapters install a fill function that calls this again for their
// children. The map points into the nodes, which belong to the snapshot, so the nodes passed in
// must be part of snap.
void BookScreen::_fillTree(KeyedList &children, const Snapshot &snap, const std::vector<TreeNode> &nodes)
{
    QStringList keys;
    std::map<QString, const TreeNode *> byKey;
    for (const TreeNode &node : nodes) {
        // The prefix keeps a task number apart from a chapter with the same key. On a repeated key
        // the first node wins and later ones get no widget.
        const QString key = node.kind == TreeNode::Kind::task ? QStringLiteral("row-task-") + node.key : node.key;
        if (byKey.emplace(key, &node).second)
            keys << key;
    }
    children.reconcile(
        keys,
        [&byKey](const QString &key) -> QWidget * {
            const TreeNode &node = *byKey.at(key);
            switch (node.kind) {
            case TreeNode::Kind::task: {
                auto *row = new BookRow();
                row->setObjectName(key);
                return row;
            }
            case TreeNode::Kind::group:
                return denseLine(QString());
            default:
                return new ExpandableTile(node.key, false);
            }
        },
        [&](QWidget *widget, const QString &key) {
            const TreeNode &node = *byKey.at(key);
            switch (node.kind) {
            case TreeNode::Kind::task:
                _showRow(static_cast<BookRow *>(widget), _taskRow(*snap, node), true);
                break;
            // A group contributes its title line only; nothing below it is walked here.
            case TreeNode::Kind::group:
                static_cast<PlainLabel *>(widget)->setText(node.title);
                break;
            default: {
                auto *tile = static_cast<ExpandableTile *>(widget);
                tile->setTexts(node.title);
                const TreeNode *own = &node;
                // The fill function can run after this call has ended. Its copy of snap keeps the
                // tree alive and with it the node that own points to.
                tile->setFill([this, snap, own](KeyedList &list) {
                    try {
                        _fillTree(list, snap, own->children);
                    } catch (const std::exception &) {
                        // An error further down replaces the contents of this one tile, and its
                        // siblings stay readable.
                        list.reconcile({ QStringLiteral("error") }, [this](const QString &) { return cannotShow(this); });
                    }
                });
            }
            }
        });
}

// Lists the tasks that completedOpenTasks() picks, without their chapters. If that throws or the
// state is missing, the list is simply empty.
void BookScreen::_showFlat(const Snapshot &snap)
{
    std::vector<std::string> numbers;
    try {
        if (snap->local && snap->readiness)
            numbers = book::completedOpenTasks(snap->tree, *snap->local, *snap->readiness);
    } catch (const std::exception &) {
    }
    // Leads from a row key back to its tree node. The at() below relies on each listed number
    // being a task node of the same tree.
    std::map<QString, const TreeNode *> byKey;
    for (const TreeNode *node : book::taskNodes(snap->tree))
        byKey.emplace(QStringLiteral("row-task-") + node->key, node);
    QStringList keys;
    for (const std::string &no : numbers)
        keys << QStringLiteral("row-task-") + qs(no);
    _flat->reconcile(
        keys,
        [](const QString &key) {
            auto *row = new BookRow();
            row->setObjectName(key);
            return row;
        },
        [&](QWidget *widget, const QString &key) {
            _showRow(static_cast<BookRow *>(widget), _taskRow(*snap, *byKey.at(key)), true);
        });
}

// Shows one of three forms: an error line without local state, the open sections while something
// is left to do, or a single folded tile once all is complete.
void BookScreen::_showFamiliarisation(const Snapshot &snap)
{
    if (!snap->local) {
        _familiarisation->reconcile({ QStringLiteral("famError") }, [this](const QString &) { return cannotShow(this); });
        return;
    }
    // If completeness cannot be determined, this stays false and the sections are shown unfolded,
    // where any error gets its own line.
    bool folded = false;
    try {
        folded = book::famComplete(*snap->local, snap->voyage);
    } catch (const std::exception &) {
    }
    if (!folded) {
        _fillFamiliarisation(*_familiarisation, snap, true);
        return;
    }
    // The key names the book and the voyage, so another voyage asks for a new tile rather than
    // reusing the old one's open state. Book "deck" without a voyage gives "fam-done-deck-".
    const QString key = QStringLiteral("fam-done-%1-%2").arg(qs(*snap->book), qs(snap->voyage.value_or("")));
    _familiarisation->reconcile(
        { key }, [](const QString &k) { return new ExpandableTile(k, false); },
        [this, snap](QWidget *widget, const QString &) {
            auto *tile = static_cast<ExpandableTile *>(widget);
            tile->setTexts(QStringLiteral("✓ ") + book_texts::familiarisation.in(this), book_texts::famDone.in(this));
            // No heading inside the tile, since its title already carries that text.
            tile->setFill([this, snap](KeyedList &list) { _fillFamiliarisation(list, snap, false); });
        });
}

// Serves both the open form, with a heading, and the contents of the folded tile, without one. The
// sections and the muster are read in separate try blocks, so either can fail and show its error
// line next to the other. The muster part comes last in the key list in every case.
void BookScreen::_fillFamiliarisation(KeyedList &list, const Snapshot &snap, bool withHeading)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    std::vector<book::FamSection> sections;
    bool readable = true;
    try {
        sections = book::famSections(*snap->local, snap->voyage, l10n);
    } catch (const std::exception &) {
        readable = false;
    }
    std::optional<MusterView> muster;
    bool musterReadable = true;
    try {
        muster = snap->local->muster(snap->voyage);
    } catch (const std::exception &) {
        musterReadable = false;
    }
    QStringList keys;
    if (withHeading)
        keys << QStringLiteral("famHeading");
    if (!readable)
        keys << QStringLiteral("famError");
    else if (sections.empty())
        keys << QStringLiteral("famNoRows");
    std::map<QString, const book::FamSection *> byKey;
    for (const book::FamSection &section : sections)
        if (byKey.emplace(section.key, &section).second)
            keys << section.key;
    keys << QStringLiteral("musterHeading") << (musterReadable ? QStringLiteral("muster") : QStringLiteral("musterError"));

    // The tiles' fill functions outlive this call, so the sections move into shared storage that
    // those functions hold on to. The map is then rebuilt to point at the stored sections.
    const auto sectionsHeld = std::make_shared<std::vector<book::FamSection>>(std::move(sections));
    byKey.clear();
    for (const book::FamSection &section : *sectionsHeld)
        byKey.emplace(section.key, &section);
    list.reconcile(
        keys,
        [this, &byKey](const QString &key) -> QWidget * {
            if (key == QLatin1String("famHeading") || key == QLatin1String("musterHeading"))
                return heading(QString());
            if (key == QLatin1String("famError") || key == QLatin1String("musterError"))
                return cannotShow(this);
            if (key == QLatin1String("famNoRows"))
                return denseLine(QString());
            if (key == QLatin1String("muster"))
                return new MusterSection(
                    nullptr,
                    [this](QString boat, QString fire) {
                        // The typed texts live on the screen, so they survive when the section's
                        // widget is removed and made again. No _show() is needed, as the fields
                        // already display them.
                        _boatStation = std::move(boat);
                        _fireStation = std::move(fire);
                    },
                    [this] { _signMuster(); });
            return new ExpandableTile(key, byKey.at(key)->expandedAtStart);
        },
        [&](QWidget *widget, const QString &key) {
            if (key == QLatin1String("famHeading"))
                static_cast<PlainLabel *>(widget)->setText(book_texts::familiarisation.in(l10n));
            else if (key == QLatin1String("musterHeading"))
                static_cast<PlainLabel *>(widget)->setText(book_texts::musterList.in(l10n));
            else if (key == QLatin1String("famNoRows"))
                static_cast<PlainLabel *>(widget)->setText(book_texts::noRows.in(l10n));
            else if (key == QLatin1String("famError") || key == QLatin1String("musterError"))
                static_cast<PlainLabel *>(widget)->setText(texts::partUnreadable.in(l10n));
            else if (key == QLatin1String("muster"))
                static_cast<MusterSection *>(widget)->show(muster, _boatStation, _fireStation, _musterError);
            else {
                auto *tile = static_cast<ExpandableTile *>(widget);
                const book::FamSection *section = byKey.at(key);
                tile->setTexts(section->title, section->subtitle);
                // sectionsHeld looks unused but must stay in the capture list: it owns the section
                // that the raw pointer refers to.
                tile->setFill([this, snap, sectionsHeld, section](KeyedList &rows) {
                    QStringList rowKeys;
                    std::map<QString, const book::FamItem *> items;
                    // Heading keys are numbered by the item's position, so equal heading texts
                    // cannot clash. If items 0 and 2 of three have headings, the order is
                    // heading-0, first row, second row, heading-2, third row.
                    int at = 0;
                    for (const book::FamItem &item : section->items) {
                        if (item.heading)
                            rowKeys << QStringLiteral("heading-%1").arg(at);
                        const QString rowKey = QStringLiteral("row-item-") + item.id;
                        // An id that appears twice gets one row, filled from its first item.
                        if (items.emplace(rowKey, &item).second)
                            rowKeys << rowKey;
                        if (item.heading)
                            items.emplace(QStringLiteral("heading-%1").arg(at), &item);
                        ++at;
                    }
                    rows.reconcile(
                        rowKeys,
                        [](const QString &rowKey) -> QWidget * {
                            if (rowKey.startsWith(QLatin1String("heading-"))) {
                                auto *line = denseLine(QString());
                                line->setFont(themeOf(line).labelSmall.font(line->font()));
                                return line;
                            }
                            auto *row = new BookRow();
                            row->setObjectName(rowKey);
                            return row;
                        },
                        [&](QWidget *widget, const QString &rowKey) {
                            const book::FamItem &item = *items.at(rowKey);
                            if (rowKey.startsWith(QLatin1String("heading-"))) {
                                static_cast<PlainLabel *>(widget)->setText(*item.heading);
                                return;
                            }
                            const std::string id = item.id.toStdString();
                            // selectable keeps its default of true, so items can be ticked even
                            // while the tasks are still locked behind the familiarisation.
                            _showRow(static_cast<BookRow *>(widget),
                                     { .label = item.id,
                                       .key = QStringLiteral("item-") + item.id,
                                       .ticked = _tickedItems.contains(id),
                                       .title = item.text,
                                       .view = snap->local->item(id, snap->voyage) },
                                     false);
                        });
                });
            }
        });
}

// The heading stays in place even when the lines cannot be read; a single error line then stands
// under it.
void BookScreen::_showChapters(const Snapshot &snap)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _otherChapters->setText(book_texts::otherChapters.in(l10n));
    std::vector<book::ChapterLine> lines;
    bool readable = true;
    try {
        lines = book::chapterLines(snap->view, *snap->book, l10n);
    } catch (const std::exception &) {
        readable = false;
    }
    if (!readable) {
        _chapters->reconcile({ QStringLiteral("chaptersError") }, [this](const QString &) { return cannotShow(this); });
        return;
    }
    QStringList keys;
    std::map<QString, const book::ChapterLine *> byKey;
    for (const book::ChapterLine &line : lines) {
        keys << line.key;
        byKey.emplace(line.key, &line);
    }
    _chapters->reconcile(
        keys,
        [this, &byKey](const QString &key) -> QWidget * {
            auto *tile = new LinkTile();
            tile->setObjectName(key);
            // Copied into the click handler, because the lines and the map end with this function
            // while the tile lives on. A key must therefore keep standing for the same chapter.
            const std::string chapter = byKey.at(key)->chapter;
            connect(tile, &QAbstractButton::clicked, this, [this, chapter] { _openChapter(chapter); });
            return tile;
        },
        [&byKey](QWidget *widget, const QString &key) {
            const book::ChapterLine &line = *byKey.at(key);
            static_cast<LinkTile *>(widget)->setTileText(line.text, line.opens);
        });
}

// Entering and leaving both start from nothing: no ticks and no filter. The data is unchanged, so
// the snapshot is kept.
void BookScreen::_flipSelection()
{
    _selectionMode = !_selectionMode;
    _onlyCompleted = false;
    _clearSelection();
    _show();
}

// Ticks are bare numbers and ids without a book, so they must not be carried over to another one.
// The snapshot covers a single book and has to be derived again.
void BookScreen::_chooseBook(const std::string &book)
{
    _chosenBook = book;
    _clearSelection();
    refresh();
}

void BookScreen::_setOnlyCompleted(bool on)
{
    _onlyCompleted = on;
    // Hidden items must not be signed with the completed tasks the cadet sees.
    if (on)
        _tickedItems.clear();
    _show();
}

void BookScreen::_toggle(std::set<std::string> &set, std::set<std::string> &other, const std::string &key, bool ticked)
{
    // The limit is tested before the insert: with 99 ticks one more is accepted and makes 100, and
    // the next is refused with a message. Unticking is possible at any count.
    if (ticked && set.size() >= 100) {
        _watch.showMessage(book_texts::tickLimit.in(this));
        _show();
        return;
    }
    // Tasks and items are signed by different kinds of request, so a change on one side empties
    // the other. With three tasks ticked, ticking one item leaves a count of 1.
    other.clear();
    if (ticked)
        set.insert(key);
    else
        set.erase(key);
    _show();
}

void BookScreen::_clearSelection()
{
    _tickedTasks.clear();
    _tickedItems.clear();
}

// Builds the request for whichever set has ticks, tasks first. The sign flow runs later and
// elsewhere, so the functions stored in the request carry copies and do not look at the screen's
// ticks again.
void BookScreen::_signSelected()
{
    const Snapshot snap = _snapshot;
    if (!snap->book || (_tickedTasks.empty() && _tickedItems.empty()))
        return;
    if (_watch.refuseIfUpdateNeeded())
        return;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::string bookKey = *snap->book;
    const std::vector<StoredEntry> &entries = _watch.entries();
    // Runs after a saved signature, or when no ticked item is left to sign. A cancelled flow does
    // not get here and keeps the ticks.
    const auto leave = [this] {
        _clearSelection();
        _selectionMode = false;
        _onlyCompleted = false;
        _show();
    };
    try {
        // Computed anew from the watch's current entries, not taken from the snapshot, so the
        // texts and warnings reflect the log as it is at the press.
        const BookLocalState local(snap->view, entries, bookKey);
        const std::string version = snap->view.bookVersion(bookKey);
        SignRequest request;
        request.book = bookKey;
        request.remarkAllowed = false;
        if (!_tickedTasks.empty()) {
            const TaskReadiness readiness(snap->view, _app.content(), entries, _marks, bookKey);
            book::RequestTexts made = book::taskRequestTexts(snap->view, local, readiness, _tickedTasks, l10n);
            // The draft signs the keys returned along with the texts, not the ticked set, so what
            // is signed corresponds to what the officer was shown.
            const std::vector<std::string> numbers = made.keys;
            request.kind = "task.sign";
            request.title = book_texts::tasksTitle.in(l10n);
            request.lines = made.lines;
            request.warnings = made.warnings;
            request.remarkAllowed = true;
            EvidenceViewing viewing { .store = _app.services().evidence.get(),
                                      .folders = _app.services().folders,
                                      .open = desktopFileOpener() };
            // The entries, rows and view are copied in because a refresh may replace the screen's
            // own while the flow is open. An empty optional tells the flow that the evidence could
            // not be read, as distinct from there being none.
            request.summaryExtras = [viewing, bookKey, rows = _evidenceRows, entries, view = snap->view, numbers,
                                     videos = _app.videosOnMobile()](QWidget *) -> std::optional<std::vector<QWidget *>> {
                try {
                    const std::vector<EvidenceSummaryTile *> tiles =
                        evidenceSummaryTiles(viewing, bookKey, rows, entries, view, numbers, videos);
                    return std::vector<QWidget *>(tiles.begin(), tiles.end());
                } catch (const std::exception &) {
                    return std::nullopt;
                }
            };
            AppState *app = &_app;
            // Captures the app state and not the screen, so the question can still be answered
            // after this page has closed.
            request.needsReason = [app, bookKey, numbers] { return needsReasonFor(app, bookKey, numbers); };
            // The version was read when the request was made, so the draft names the one whose
            // texts were on show, even if a new package arrives during the flow.
            request.buildDraft = [bookKey, version, numbers](const std::string &day, const std::string &voyage,
                                                             const nlohmann::ordered_json &signer,
                                                             const std::string &reason, const std::string &remark) {
                return signTasks(bookKey, numbers, remark, reason, voyageOf(voyage), day, signer, version);
            };
        } else {
            book::RequestTexts made =
                book::familiarisationRequestTexts(snap->view, local, snap->voyage, _tickedItems, l10n);
            if (made.keys.empty()) {
                // Every ticked item left the package: there is nothing to ask an officer for.
                leave();
                return;
            }
            const std::vector<std::string> ids = made.keys;
            request.kind = "familiarisation.sign";
            request.title = book_texts::famTitle.in(l10n);
            request.lines = made.lines;
            request.warnings = made.warnings;
            // The last two arguments, reason and remark, are left unnamed because this kind of
            // entry does not take them.
            request.buildDraft = [bookKey, version, ids](const std::string &day, const std::string &voyage,
                                                         const nlohmann::ordered_json &signer, const std::string &,
                                                         const std::string &) {
                return signFamiliarisation(bookKey, ids, voyageOf(voyage), day, signer, version);
            };
        }
        // The returned task is not awaited: a QCoro coroutine starts at once and runs on by
        // itself, and _open() catches its own errors.
        _open(std::move(request), leave);
    } catch (const std::exception &) {
        // Reached before any flow was opened, so the ticks and the selection mode stay as they
        // were.
        _watch.showMessage(texts::partUnreadable.in(l10n));
    }
}

// Checks the trimmed texts first and shows the field error without opening a flow. The error flag
// is cleared and shown before the update check, so a corrected entry loses its error even if that
// check then refuses.
void BookScreen::_signMuster()
{
    const Snapshot snap = _snapshot;
    if (!snap->book)
        return;
    const QString boat = _boatStation.trimmed();
    const QString fire = _fireStation.trimmed();
    if (!musterStationsValid(boat, fire)) {
        _musterError = true;
        _show();
        return;
    }
    _musterError = false;
    _show();
    if (_watch.refuseIfUpdateNeeded())
        return;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::string bookKey = *snap->book;
    std::string version;
    // An unreadable version leaves the text empty and does not stop the muster from being signed.
    try {
        version = snap->view.bookVersion(bookKey);
    } catch (const std::exception &) {
    }
    SignRequest request;
    request.kind = "muster.set";
    request.book = bookKey;
    request.title = book_texts::musterTitle.in(l10n);
    request.lines = { book_texts::boatStation.in(l10n) + QStringLiteral(": ") + boat,
                      book_texts::fireStation.in(l10n) + QStringLiteral(": ") + fire };
    // The trimmed texts are captured, so typing in the fields while the flow is open does not
    // change the draft.
    request.buildDraft = [bookKey, version, boatText = boat.toStdString(), fireText = fire.toStdString()](
                             const std::string &day, const std::string &voyage, const nlohmann::ordered_json &signer,
                             const std::string &, const std::string &) {
        return setMuster(bookKey, boatText, fireText, voyageOf(voyage), day, signer, version);
    };
    // The fields are emptied only after a save; after a cancelled flow the cadet finds the typed
    // stations again.
    _open(std::move(request), [this] {
        _boatStation.clear();
        _fireStation.clear();
        _show();
    });
}

QCoro::Task<void> BookScreen::_open(SignRequest request, std::function<void()> onSaved)
{
    // The page can be closed during the await, so from there on no member is touched before
    // stillShown() has agreed. onSaved captures the screen as well and depends on the same test.
    QPointer<BookScreen> self(this);
    try {
        bool saved = false;
        // Without a sign flow nothing is saved, but the refresh below still takes place.
        if (_options.openSignFlow) {
            QCoro::Task<bool> flow = _options.openSignFlow(this, std::move(request));
            saved = co_await std::move(flow);
        }
        if (!stillShown(self))
            co_return;
        if (saved)
            onSaved();
        // Runs for a cancelled flow too, after onSaved() has already reset the page's ticks or
        // fields.
        QCoro::Task<void> refreshing = _watch.refreshAfterFlow();
        co_await std::move(refreshing);
    } catch (const std::exception &) {
    }
}

void BookScreen::_openTask(std::string bookKey, std::string taskNo)
{
    PageStack *stack = PageStack::of(this);
    if (!stack)
        return;
    QPointer<BookScreen> self(this);
    QWidget *page = _options.pages.task(bookKey, taskNo);
    // The lambda captures nothing and gets everything as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone by the time the
    // coroutine resumes.
    [](QPointer<BookScreen> screen, PageStack *pages, QWidget *taskPage) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<bool>> closing = pages->pushForResult<bool>(taskPage, page_name::task);
            // Waits until the task page closes and ignores its result. The log is reloaded either
            // way, since the page may have added entries that change this list.
            co_await std::move(closing);
            if (!stillShown(screen))
                co_return;
            QCoro::Task<void> reloading = screen->_watch.reloadLog();
            co_await std::move(reloading);
        } catch (const std::exception &) {
        }
    }(self, stack, page);
}

// A plain push: unlike _openTask(), nothing is waited for or reloaded when the chapter closes.
// Without a stack or a book the press has no effect.
void BookScreen::_openChapter(const std::string &chapter)
{
    if (PageStack *stack = PageStack::of(this); stack && _snapshot->book)
        stack->push(_options.pages.chapter(*_snapshot->book, chapter), page_name::chapter);
}

void BookScreen::_openPrintout()
{
    // Passes on the title as it stands on the page, so the printout carries the same wording and
    // language.
    if (PageStack *stack = PageStack::of(this); stack && _snapshot->book)
        stack->push(_options.pages.printout(*_snapshot->book, _bookTitle->text()), page_name::printout);
}

} // namespace kelvora
