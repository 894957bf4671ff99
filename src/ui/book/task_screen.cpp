/*
 * Builds the page of one task once, in the constructor, and afterwards only updates its widgets in
 * place. The log watch applies what _loadMore read (test marks and evidence rows), passes the log
 * to the evidence block and calls refresh(), which fills the title, then the content, then the
 * test and done sections. _refreshContent sets _set, which _refreshSections and the start button
 * depend on, so that order matters. _start and _mark are coroutines: the page may be closed while
 * they wait, so what they need afterwards is copied or held through guarded pointers.
 */
#include "ui/book/task_screen.h"

#include "documents/json_read.h"
#include "documents/package_view.h"
#include "store/entry_log.h"
#include "signing/book_state.h"
#include "signing/readiness.h"
#include "evidence/evidence_store.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/back_button.h"
#include "ui/book/task_sections.h"
#include "ui/book/task_texts.h"
#include "ui/book/task_tiles.h"
#include "ui/book/test_screen.h"
#include "ui/chapters/form_elements.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_block.h"
#include "ui/keyed_list.h"
#include "ui/ready_badge.h"
#include "ui/save_action.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// The column stops growing at this width, in logical pixels.
constexpr int kColumnWidth = 640;
constexpr int kMargin = 24;

// The length is passed along, so the text is not cut at an embedded null byte.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Writes one done or not-done entry to the log. The strings are taken by value because they must
// live in the coroutine across its wait, and the state comes as a pointer so that no widget is
// involved. The state has to outlive the append.
QCoro::Task<void> appendDone(AppState *state, std::string book, std::string taskNo, std::string day, bool done)
{
    // Without a package the view reads an empty object.
    const PackageView view(state->package().value_or(Json::object()));
    EntryDraft draft = markTaskDone(book, view.bookVersion(book), day, done, taskNo);
    QCoro::Task<Json> appending = state->services().log->append(std::move(draft));
    co_await std::move(appending);
}

// A column of widgets with nothing around them.
QVBoxLayout *columnOf(QWidget *box, int spacing = 8)
{
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Takes the parent at once because the theme is looked up through it; this is why _colregNote
// starts as null and is made only when _test is being filled.
PlainLabel *smallLabel(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setFont(themeOf(parent).bodySmall.font(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

TaskScreen::MakeTestPage TaskScreen::realTestPage()
{
    // The page is made without a parent; _start hands it to the page stack.
    return [](AppState &state, const std::string &book, const std::string &taskNo, const TestSet &set) -> QWidget * {
        return new TestScreen(state, book, taskNo, set, TestRandom::secure());
    };
}

// The widgets are created without a parent and get one when the layouts below take them in.
// Members are initialised in the order of the header, so _evidence can read _book and _taskNo,
// which by then hold the values moved out of the parameters.
TaskScreen::TaskScreen(AppState &state, std::string book, std::string taskNo, MakeTestPage makeTestPage,
                       QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _book(std::move(book))
    , _taskNo(std::move(taskNo))
    , _makeTestPage(std::move(makeTestPage))
    , _back(new BackButton(QStringLiteral("taskBack")))
    , _appTitle(new PlainLabel)
    , _taskTitle(new PlainLabel)
    , _noContent(new PlainLabel)
    , _content(new QWidget)
    , _typeChip(new TaskTypeChip)
    , _practiceRow(new QWidget)
    , _practice(new PlainLabel)
    , _instructionsHeading(new SectionTitle(QString()))
    , _shared(new MaterialView(state, QStringLiteral("shared")))
    , _noInstructions(new PlainLabel)
    , _shipHeading(new SectionTitle(QString()))
    , _ship(new MaterialView(state, QStringLiteral("ship")))
    , _broken(new PlainLabel)
    , _test(new QWidget)
    , _testHeading(new SectionTitle(QString()))
    , _countsLine(new PlainLabel)
    , _pass(new PassLine)
    , _startButton(new FilledButton)
    , _colregLine(new PlainLabel)
    , _colregPass(new PassLine)
    , _colregText(new PlainLabel)
    , _colregNote(nullptr)
    , _attemptsHeading(new PlainLabel)
    , _attempts(new KeyedList)
    , _done(new QWidget)
    , _doneHeading(new SectionTitle(QString()))
    , _doneText(new PlainLabel)
    , _badgeSlot(nullptr)
    , _markButton(new BusyButton(QString(), [this] { _mark(true); }))
    , _unmarkRow(new QWidget)
    , _unmarkButton(new QPushButton)
    , _unmarkSpinner(new Spinner)
    , _doneError(new ErrorText(QString()))
    , _saving(nullptr)
    , _evidence(new EvidenceBlock(state, _book, _taskNo))
    , _watch(
          state, this,
          [this] {
              // refresh() does not touch the evidence block, so it gets the entries and rows here.
              _evidence->setLog(_watch.entries(), _rows);
              refresh();
          },
          [this] { return _loadMore(QPointer<TaskScreen>(this), &_state); })
{
    setObjectName(QStringLiteral("taskScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, kMargin, 8);
    bar->setSpacing(8);
    // There is no stack when the page stands on its own, and the button then does nothing.
    connect(_back, &QToolButton::clicked, this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->finish<bool>(this, true);
    });
    bar->addWidget(_back, 0, Qt::AlignTop);
    _appTitle->setObjectName(QStringLiteral("taskAppTitle"));
    _appTitle->setFont(themeOf(this).titleLarge.font(_appTitle->font()));
    bar->addWidget(_appTitle, 1);
    page->addLayout(bar);

    auto *scroll = new QScrollArea;
    // The body follows the width of the viewport, so long texts wrap and no horizontal bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(kMargin, 0, kMargin, kMargin);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kColumnWidth);
    QVBoxLayout *column = columnOf(columnWidget, 12);
    // The stretches on both sides share what the column cannot use and so centre it. A body 1000
    // wide leaves 952 inside its margins: the column takes 640 and 156 stay free on each side.
    row->addStretch();
    row->addWidget(columnWidget, 1);
    row->addStretch();
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    _taskTitle->setObjectName(QStringLiteral("taskTitle"));
    _taskTitle->setFont(themeOf(this).titleMedium.font(_taskTitle->font()));
    column->addWidget(_taskTitle);
    _noContent->setObjectName(QStringLiteral("taskNoContent"));
    column->addWidget(_noContent);

    QVBoxLayout *content = columnOf(_content);
    _typeChip->setObjectName(QStringLiteral("taskType"));
    content->addWidget(_typeChip, 0, Qt::AlignLeft);
    auto *practice = new QHBoxLayout(_practiceRow);
    practice->setContentsMargins(0, 4, 0, 0);
    practice->setSpacing(8);
    auto *info = new TaskIcon(TaskIconKind::info);
    info->setForegroundRole(QPalette::Highlight);
    practice->addWidget(info, 0, Qt::AlignTop);
    _practice->setObjectName(QStringLiteral("taskPractice"));
    practice->addWidget(_practice, 1);
    content->addWidget(_practiceRow);
    _instructionsHeading->setObjectName(QStringLiteral("instructionsHeading"));
    content->addWidget(_instructionsHeading);
    content->addWidget(_shared);
    _noInstructions->setObjectName(QStringLiteral("noInstructions"));
    content->addWidget(_noInstructions);
    _shipHeading->setObjectName(QStringLiteral("shipHeading"));
    content->addWidget(_shipHeading);
    content->addWidget(_ship);

    QVBoxLayout *test = columnOf(_test);
    _testHeading->setObjectName(QStringLiteral("testHeading"));
    test->addWidget(_testHeading);
    _countsLine->setObjectName(QStringLiteral("testCounts"));
    test->addWidget(_countsLine);
    _pass->setObjectName(QStringLiteral("testPass"));
    test->addWidget(_pass);
    _startButton->setObjectName(QStringLiteral("startTest"));
    // _set may have been emptied by a refresh. _start receives a copy, as a later refresh can
    // replace _set while the test is open.
    connect(_startButton, &QPushButton::clicked, this, [this] {
        if (_set)
            _start(*_set);
    });
    test->addWidget(_startButton);
    _colregLine->setObjectName(QStringLiteral("colregLine"));
    _colregLine->setContentsMargins(0, 8, 0, 0);
    test->addWidget(_colregLine);
    _colregPass->setObjectName(QStringLiteral("colregPass"));
    test->addWidget(_colregPass);
    _colregText->setObjectName(QStringLiteral("colregText"));
    test->addWidget(_colregText);
    _colregNote = smallLabel(_test);
    _colregNote->setObjectName(QStringLiteral("colregNote"));
    test->addWidget(_colregNote);
    _attemptsHeading->setObjectName(QStringLiteral("attemptsHeading"));
    _attemptsHeading->setFont(themeOf(this).titleSmall.font(_attemptsHeading->font()));
    _attemptsHeading->setContentsMargins(0, 8, 0, 0);
    test->addWidget(_attemptsHeading);
    _attempts->setObjectName(QStringLiteral("attempts"));
    _attempts->setSpacing(0);
    test->addWidget(_attempts);
    // The test section sits inside _content, so it disappears with it when no content is
    // downloaded, while the done section and the evidence below stay independent of that.
    content->addWidget(_test);
    column->addWidget(_content);

    _broken->setObjectName(QStringLiteral("taskBroken"));
    _broken->setForegroundRole(QPalette::BrightText);
    column->addWidget(_broken);

    QVBoxLayout *done = columnOf(_done);
    _doneHeading->setObjectName(QStringLiteral("doneHeading"));
    done->addWidget(_doneHeading);
    _doneText->setObjectName(QStringLiteral("doneText"));
    done->addWidget(_doneText);
    // Holds at most one badge, which _refreshSections puts in and replaces.
    _badgeSlot = new QVBoxLayout;
    _badgeSlot->setContentsMargins(0, 0, 0, 0);
    done->addLayout(_badgeSlot);
    _markButton->setObjectName(QStringLiteral("markDoneRow"));
    _markButton->button()->setObjectName(QStringLiteral("markDone"));
    done->addWidget(_markButton);
    auto *unmark = new QHBoxLayout(_unmarkRow);
    unmark->setContentsMargins(0, 16, 0, 0);
    unmark->setSpacing(12);
    _unmarkButton->setObjectName(QStringLiteral("unmarkDone"));
    // Marking and unmarking share _mark and therefore one SaveAction, so the two cannot be saved
    // at the same time.
    connect(_unmarkButton, &QPushButton::clicked, this, [this] { _mark(false); });
    unmark->addWidget(_unmarkButton);
    unmark->addWidget(_unmarkSpinner);
    unmark->addStretch();
    _unmarkSpinner->hide();
    done->addWidget(_unmarkRow);
    _doneError->setObjectName(QStringLiteral("doneError"));
    _doneError->hide();
    done->addWidget(_doneError);
    column->addWidget(_done);

    // Section headings in the size of the evidence block's, which closes the page.
    for (SectionTitle *heading : { _instructionsHeading, _shipHeading, _testHeading, _doneHeading })
        heading->setFont(themeOf(this).titleLarge.font(heading->font()));
    _evidence->setObjectName(QStringLiteral("evidenceSlot"));
    column->addWidget(_evidence);
    column->addStretch();

    // Created after the widgets its callbacks reach. Both busy signs are switched together, since
    // only the row on show, mark or unmark, makes its own visible.
    _saving = new SaveAction(
        this,
        [this](bool busy) {
            _markButton->setBusy(busy);
            _unmarkSpinner->setVisible(busy);
        },
        [this](const QString &error) { _doneError->showError(error); });

    // The first pass runs on an empty log so that the texts and visibilities are set before the
    // watch starts to deliver.
    refresh();
    _watch.start();
}

QWidget *TaskScreen::firstFocus() const
{
    return _back;
}

void TaskScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        _scheduleRefresh();
}

// Joins several changes into one refresh: a locale and a palette change handled in the same turn
// of the event loop set the flag once and start one timer.
void TaskScreen::_scheduleRefresh()
{
    if (_refreshScheduled)
        return;
    _refreshScheduled = true;
    // With this as the context object the timer does not fire after the screen is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a change that arrives during the refresh can schedule
        // another one.
        _refreshScheduled = false;
        refresh();
    });
}

// Static, with a guarded pointer, because the screen may be destroyed while the marks are being
// read. Nothing is written to the screen here; the returned function does that later. The state is
// a plain pointer and must outlive the read.
QCoro::Task<LogWatch::Apply> TaskScreen::_loadMore(QPointer<TaskScreen> screen, AppState *state)
{
    QCoro::Task<std::map<std::string, TestMark>> reading = testMarks(*state->services().db);
    std::map<std::string, TestMark> marks = co_await std::move(reading);
    EvidenceRows rows = state->services().evidence->rows();
    // Marks and rows are stored together in one step, so no refresh sees new marks beside old
    // rows. The lambda is mutable because it moves its captures out, which makes it good for one
    // call.
    co_return [screen, marks = std::move(marks), rows = std::move(rows)]() mutable {
        if (!screen)
            return;
        screen->_marks = std::move(marks);
        screen->_rows = std::move(rows);
    };
}

void TaskScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _appTitle->setText(task_texts::title.in(l10n).arg(fromUtf8(_taskNo)));
    _noContent->setText(task_texts::noContent.in(l10n));
    _broken->setText(texts::partUnreadable.in(l10n));

    QString title;
    try {
        // This has a try block of its own, so that a failure here costs the title and not the
        // sections below.
        const PackageView view(_state.package().value_or(Json::object()));
        if (const std::string *found = view.taskTitles(_book, l10n.localeName().toStdString()).find(_taskNo))
            title = fromUtf8(*found);
    } catch (...) {
        // A structure of the wrong shape shows no title; the rest of the task still shows.
    }
    _taskTitle->setText(title);
    _taskTitle->setVisible(!title.isEmpty());

    // Has to come first: it parses the test set that _refreshSections shows.
    _refreshContent();
    _refreshSections();
}

void TaskScreen::_refreshContent()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::optional<ContentView> &content = _state.content();
    _noContent->setVisible(!content);
    _content->setVisible(content.has_value());
    if (!content) {
        // Dropping the set here keeps the start button from opening a test of content that is
        // gone.
        _set.reset();
        return;
    }
    // Content that does not list this task gives an empty one, which shows as a task without
    // instructions. The copy must stay alive to the end of the method, as shared and ship are
    // pointers obtained from it.
    const TaskContent task = content->task(_book, _taskNo).value_or(TaskContent());
    const Json *shared = task.shared();
    const std::string type = json::asText(shared ? json::member(*shared, "task_type") : nullptr);
    const std::optional<QString> typeLabel = taskTypeLabel(l10n, type);
    _typeChip->setText(typeLabel.value_or(QString()));
    // A type without a label hides the chip instead of showing the raw value.
    _typeChip->setVisible(typeLabel.has_value());
    _practice->setText(task_texts::practice.in(l10n));
    _practiceRow->setVisible(needsPractice(type));

    _instructionsHeading->setHeading(task_texts::instructions.in(l10n));
    // The last argument becomes the kind of each picture, which is part of the key the content
    // store is asked with; the ship's material below uses its own kind.
    const TaskMaterial sharedMaterial = taskMaterial(l10n, shared, "instructions", QStringLiteral("shared"));
    _shared->setMaterial(sharedMaterial);
    _shared->setVisible(!sharedMaterial.empty());
    _noInstructions->setText(task_texts::noInstructions.in(l10n));
    // The opposite of the visibility of _shared, so exactly one of the two shows.
    _noInstructions->setVisible(sharedMaterial.empty());

    const Json *ship = task.ship();
    _shipHeading->setHeading(
        task_texts::onVessel.in(l10n).arg(fromUtf8(json::asText(ship ? json::member(*ship, "vessel_name") : nullptr))));
    // Depends on the ship's part being there and not on its material, so a ship without a note
    // still shows its heading.
    _shipHeading->setVisible(ship != nullptr);
    _ship->setMaterial(taskMaterial(l10n, ship, "note", QStringLiteral("ship")));
    _ship->setVisible(ship != nullptr);

    _set = TestSet::parse(json::asMap(json::member(task.map(), "test")));
}

// Computes the test and done sections from package, content, log and marks. The whole of it runs
// in one try block, because a damaged part can throw at any step, even after some widgets have
// been updated.
void TaskScreen::_refreshSections()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const std::optional<ContentView> &content = _state.content();
    bool broken = false;
    try {
        const PackageView view(_state.package().value_or(Json::object()));
        const std::vector<StoredEntry> &entries = _watch.entries();
        const TestRule rule(view, content, entries, _marks);
        // No content gives no task at all, while content without this task gives an empty one;
        // testSection tells the two apart.
        const std::optional<TaskContent> task
            = content ? std::optional<TaskContent>(content->task(_book, _taskNo).value_or(TaskContent())) : std::nullopt;
        const TestSection section = testSection(l10n, rule, task, _set, _book, _taskNo);
        // Attempts alone are enough for section.shown, so the content is checked here as well.
        _test->setVisible(content && section.shown);
        _testHeading->setHeading(section.heading);
        _countsLine->setText(section.countsLine.value_or(QString()));
        _countsLine->setVisible(section.countsLine.has_value());
        // Without a value the line keeps its old text, which does not matter because it is hidden
        // just below.
        if (section.pass)
            _pass->setPass(*section.pass);
        _pass->setVisible(section.pass.has_value());
        _startButton->setText(task_texts::startTest.in(l10n));
        _startButton->setVisible(_set.has_value());
        _colregLine->setText(section.colregLine.value_or(QString()));
        _colregLine->setVisible(section.colregLine.has_value());
        if (section.colregPass)
            _colregPass->setPass(*section.colregPass);
        _colregPass->setVisible(section.colregPass.has_value());
        _colregText->setText(section.colregLines.join(QLatin1Char('\n')));
        _colregText->setVisible(!section.colregLines.isEmpty());
        _colregNote->setText(section.colregNote.value_or(QString()));
        _colregNote->setVisible(section.colregNote.has_value());
        _attemptsHeading->setText(task_texts::attempts.in(l10n));
        _attemptsHeading->setVisible(!section.attempts.empty());
        QStringList keys;
        // The keys are built in the order of section.attempts, and the tile update below relies on
        // that to find its attempt by position. They come from the entry's uuid, so a tile stays
        // with its attempt when others are added.
        for (const AttemptText &attempt : section.attempts)
            keys << QStringLiteral("attempt-") + attempt.key;
        _attempts->reconcile(
            keys,
            [](const QString &key) {
                auto *tile = new AttemptTile;
                tile->setObjectName(key);
                return tile;
            },
            [&section, &keys](QWidget *tile, const QString &key) {
                // The key at index 2 belongs to section.attempts[2], whatever place the tile had
                // before.
                static_cast<AttemptTile *>(tile)->setAttempt(section.attempts[std::size_t(keys.indexOf(key))]);
            });
        _attempts->setVisible(!section.attempts.empty());

        const TaskReadiness readiness(view, content, entries, _marks, _book);
        const BookLocalState local(view, entries, _book);
        // The rule for offering the mark is in offersDoneMark; here it only decides whether the
        // section is filled and shown.
        const bool offered = offersDoneMark(readiness, local, _taskNo);
        _done->setVisible(offered);
        if (offered) {
            const TaskReady ready = readiness.of(_taskNo);
            _doneHeading->setHeading(task_texts::done.in(l10n));
            _doneText->setText(task_texts::doneText.in(l10n));
            // Null on the first pass, when the slot is still empty.
            auto *badge = _badgeSlot->count() ? qobject_cast<ReadyBadge *>(_badgeSlot->itemAt(0)->widget()) : nullptr;
            // The badge takes its value only in the constructor call here, so another value means
            // another badge. An equal value keeps the present widget and avoids a needless
            // rebuild.
            if (!badge || badge->ready() != ready) {
                // Deleting a widget also takes it out of its layout, so the slot is empty again
                // before the new badge goes in.
                delete badge;
                badge = new ReadyBadge(ready);
                badge->setObjectName(QStringLiteral("doneBadge"));
                _badgeSlot->addWidget(badge);
            }
            // Exactly one of the two rows is on show: the mark button until the task is marked
            // done, the unmark row after that.
            const bool marked = ready.readiness == Readiness::markedDone;
            _markButton->setLabel(task_texts::markDone.in(l10n));
            _markButton->setVisible(!marked);
            _unmarkButton->setText(task_texts::unmarkDone.in(l10n));
            _unmarkRow->setVisible(marked);
        }
    } catch (...) {
        broken = true;
    }
    _broken->setVisible(broken);
    // Either section may hold a mix of old and new values after an exception, so both are hidden
    // and the message stands in their place. Title, instructions and evidence remain.
    if (broken) {
        _test->setVisible(false);
        _done->setVisible(false);
    }
}

// Opens the test page and waits until it closes. The set is taken by value, since the coroutine
// outlives the click that started it.
QCoro::Task<void> TaskScreen::_start(TestSet set)
{
    try {
        // A second click while the test is open returns here, so the page is not pushed twice.
        if (_testOpen || _watch.refuseIfUpdateNeeded())
            co_return;
        // Both the stack and this screen can be destroyed during the wait, so both are held as
        // guarded pointers.
        const QPointer<PageStack> stack(PageStack::of(this));
        if (!stack)
            co_return;
        const QPointer<TaskScreen> self(this);
        QWidget *page = _makeTestPage(_state, _book, _taskNo, set);
        // Set only after the page exists: if making it throws, the button can be tried again.
        _testOpen = true;
        QCoro::Task<std::optional<bool>> closing = stack->pushForResult<bool>(page, page_name::test);
        co_await std::move(closing);
        // Has to come before any use of a member, as this may no longer exist.
        if (!self)
            co_return;
        self->_testOpen = false;
        // A screen that has left the stack has nothing to show, so the reload is skipped.
        if (!stack || !stack->pageOf(self))
            co_return;
        QCoro::Task<void> refreshing = self->_watch.refreshAfterFlow();
        co_await std::move(refreshing);
    } catch (...) {
        // The random source failed or the page could not be made: no test is shown.
    }
}

// Saves the done mark or takes it back. A click during a running save is ignored. Nothing of the
// screen is used after the wait.
QCoro::Task<void> TaskScreen::_mark(bool done)
{
    try {
        if (_saving->isBusy() || _watch.refuseIfUpdateNeeded())
            co_return;
        // The steps capture the state and copies of the strings instead of this, so they do not
        // reach into the screen while they run.
        AppState *state = &_state;
        // The day is fixed at the moment of the click: a save begun just before midnight keeps the
        // day on which the cadet pressed the button.
        SaveAction::Step write = [state, book = _book, taskNo = _taskNo, day = ymd(_state.clocks().localNow()),
                                  done] { return appendDone(state, book, taskNo, day, done); };
        // Runs as the step after the write, so that the state takes up the new entry.
        SaveAction::Step refreshing = [state] { return state->refresh(); };
        QCoro::Task<SaveOutcome> saving = _saving->run(std::move(write), std::move(refreshing));
        co_await std::move(saving);
    } catch (...) {
    }
}

QWidget *makeTaskScreen(AppState &state, const std::string &book, const std::string &taskNo)
{
    // Uses the default test page and sets no parent, so the caller has to place the widget.
    return new TaskScreen(state, book, taskNo);
}

} // namespace kelvora
