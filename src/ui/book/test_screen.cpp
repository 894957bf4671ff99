/*
 * A test is drawn once when the page is made, answered, marked, saved and then shown with its
 * result on the same page. The drawn questions and the chosen positions are parallel lists, and
 * refresh derives the form's texts from them in the language of the window. _submit marks the
 * answers before it saves, and only a successful save leads to _showResult, which hides the form
 * and sets _result. From then on the answers are fixed and leaving needs no confirmation. Saving
 * and asking are coroutines, so after each wait the code checks that the page still exists.
 */
#include "ui/book/test_screen.h"

#include "db/app_database.h"
#include "store/entry_log.h"
#include "documents/package_view.h"
#include "signing/secure_random.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/accessible.h"
#include "ui/back_button.h"
#include "ui/book/test_screen_texts.h"
#include "ui/book/test_screen_tiles.h"
#include "ui/day.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/save_action.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kSubmit { QStringLiteral("Esita vastused"), QStringLiteral("Submit the answers") };
const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };
const TextPair kLeaveTitle { QStringLiteral("Kas lahkud testist?"), QStringLiteral("Leave the test?") };
const TextPair kLeaveText { QStringLiteral("Vastuseid ei salvestata ja katset ei registreerita."),
                            QStringLiteral("Your answers are not saved and the test is not recorded.") };
const TextPair kStay { QStringLiteral("Jätka testi"), QStringLiteral("Stay") };
const TextPair kLeave { QStringLiteral("Lahku"), QStringLiteral("Leave") };

constexpr int kColumnWidth = 640;
constexpr int kMargin = 24;
constexpr int kQuestionGap = 24;
constexpr int kTileSpacing = 8;

// The form and the result panel both take their question labels from here, so questions look the
// same before and after submission.
PlainLabel *questionLabel(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setFont(themeOf(parent).titleSmall.font(label->font()));
    label->setContentsMargins(0, kQuestionGap, 0, 4);
    return label;
}

// It turns the saved JSON result into a task without a value, the form _submit's write step
// returns. The draft and the mark are taken by value because the coroutine may outlive its
// caller's variables; the database and the log are only pointed to and must live until the save
// ends.
QCoro::Task<void> store(AppDatabase *db, EntryLog *log, EntryDraft draft, TestMark mark)
{
    QCoro::Task<nlohmann::ordered_json> saving = saveTest(*db, *log, std::move(draft), mark);
    co_await std::move(saving);
}

} // namespace

TestRandom::TestRandom(std::function<result_type()> next)
    : _next(std::move(next))
{ }

TestRandom TestRandom::secure()
{
    // The source lives inside the function object and keeps its state from call to call, which is
    // why the lambda is mutable.
    return TestRandom([source = SecureRandom()]() mutable { return source(); });
}

// drawTest reads _set, and _chosen takes its length from _drawn, so the class must declare these
// three members in this order. _chosen starts with one empty answer per drawn question.
TestScreen::TestScreen(AppState &state, std::string book, std::string taskNo, TestSet set, TestRandom random,
                       QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _book(std::move(book))
    , _taskNo(std::move(taskNo))
    , _set(std::move(set))
    , _drawn(drawTest(_set, random))
    , _chosen(_drawn.size())
    , _back(new BackButton(QStringLiteral("testBack")))
    , _title(new PlainLabel)
    , _scroll(new QScrollArea)
    , _form(new QWidget)
    , _formLine(new PlainLabel)
    , _unanswered(new PlainLabel)
    , _error(new ErrorText(QString()))
    , _submitButton(new BusyButton(QString(), [this] { submitTest(); }))
{
    setObjectName(QStringLiteral("testScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, kMargin, 8);
    bar->setSpacing(8);
    connect(_back, &QToolButton::clicked, this, &TestScreen::leave);
    bar->addWidget(_back, 0, Qt::AlignTop);
    _title->setObjectName(QStringLiteral("testTitle"));
    _title->setFont(themeOf(this).titleLarge.font(_title->font()));
    bar->addWidget(_title, 1);
    page->addLayout(bar);

    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(kMargin, 0, kMargin, kMargin);
    auto *columnWidget = new QWidget;
    // In a 1000 px wide view the margins leave 952; the column stops at 640 and the stretches on
    // both sides share the other 312, which centres it.
    columnWidget->setMaximumWidth(kColumnWidth);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_form);
    column->addStretch();
    row->addStretch();
    row->addWidget(columnWidget, 1);
    row->addStretch();
    _scroll->setWidget(content);
    page->addWidget(_scroll, 1);

    // The form must be built first, because refresh writes into the labels and tiles that it
    // collects in _questions and _tiles.
    _buildForm();
    // isBusy reads _saving without a check, so nothing may ask for it before this line.
    _saving = new SaveAction(this, _submitButton, _error);
    refresh();
}

// It runs once and creates the widgets without their texts, which refresh fills in, so a change of
// language never rebuilds the form or loses a selection.
void TestScreen::_buildForm()
{
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(kTileSpacing);
    _formLine->setObjectName(QStringLiteral("testFormLine"));
    form->addWidget(_formLine);
    for (std::size_t i = 0; i < _drawn.size(); ++i) {
        PlainLabel *question = questionLabel(_form);
        question->setObjectName(QStringLiteral("q%1").arg(i));
        form->addWidget(question);
        _questions.push_back(question);
        // The tiles of all questions share one parent; a group per question limits the exclusive
        // choice to that question's own tiles.
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        std::vector<RadioTile *> tiles;
        for (std::size_t j = 0; j < _drawn[i].order.size(); ++j) {
            auto *tile = new RadioTile(QString(), _form);
            tile->setObjectName(QStringLiteral("q%1-o%2").arg(i).arg(j));
            // The id is the position on the screen, the same number that optionText takes, and it
            // comes back as the position in _choose.
            group->addButton(tile, int(j));
            form->addWidget(tile);
            tiles.push_back(tile);
        }
        connect(group, &QButtonGroup::idClicked, this, [this, i](int position) { _choose(i, position); });
        _groups.push_back(group);
        _tiles.push_back(std::move(tiles));
    }
    _unanswered->setObjectName(QStringLiteral("testUnanswered"));
    _unanswered->setContentsMargins(0, kQuestionGap, 0, 0);
    form->addWidget(_unanswered);
    _error->setObjectName(QStringLiteral("testError"));
    _error->hide();
    form->addWidget(_error);
    _submitButton->setObjectName(QStringLiteral("submitTestRow"));
    _submitButton->button()->setObjectName(QStringLiteral("submitTest"));
    form->addWidget(_submitButton);
}

QCoro::Task<void> TestScreen::route(PageStack &stack, AppState &state, std::string book, TestRandom random,
                                    TestSet set, std::string taskNo)
{
    // The arguments are taken by value because the coroutine keeps them until the page closes. The
    // page is made without a parent and handed to the stack.
    auto *page = new TestScreen(state, std::move(book), std::move(taskNo), std::move(set), std::move(random));
    QCoro::Task<std::optional<bool>> closing = stack.pushForResult<bool>(page, page_name::test);
    // The result is dropped, so a caller learns only that the page has closed, not whether the
    // test was saved.
    co_await std::move(closing);
}

bool TestScreen::isBusy() const
{
    return _saving->isBusy();
}

QWidget *TestScreen::firstFocus() const
{
    // A question without options has no tile to focus and is passed over; if no question has one,
    // the submit button takes the focus.
    for (const std::vector<RadioTile *> &tiles : _tiles) {
        if (!tiles.empty())
            return tiles.front();
    }
    return _submitButton->button();
}

void TestScreen::backRequested()
{
    leave();
}

void TestScreen::submitTest()
{
    _submit();
}

void TestScreen::leave()
{
    _leave();
}

void TestScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        refresh();
}

void TestScreen::showEvent(QShowEvent *event)
{
    // Pushed without a parent, the page learns its window's scheme and language only now.
    refresh();
    QWidget::showEvent(event);
}

void TestScreen::_choose(std::size_t question, int position)
{
    // The answers must stay as they were marked: a change during the save or after it would make
    // the result panel judge answers other than those stored.
    if (isBusy() || _result || question >= _chosen.size())
        return;
    _chosen[question] = position;
    refresh();
}

void TestScreen::_setAnswering(bool on)
{
    for (const std::vector<RadioTile *> &tiles : _tiles) {
        for (RadioTile *tile : tiles)
            tile->setEnabled(on);
    }
}

// Nothing the page shows comes from the application state: it follows the language and the
// scheme of the window, and its own answers.
void TestScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString language = l10n.localeName();
    _title->setText(testTitle(l10n, QString::fromStdString(_taskNo), _result.has_value()));
    _formLine->setText(testFormLine(l10n, std::int64_t(_set.drawCount()), _set.passMark));
    // _questions and _tiles have one entry per drawn question, in the same order, so one index
    // serves all the lists.
    for (std::size_t i = 0; i < _drawn.size(); ++i) {
        const QString line = questionLine(i, _drawn[i], language);
        _questions[i]->setText(line);
        for (std::size_t j = 0; j < _tiles[i].size(); ++j) {
            _tiles[i][j]->setOption(optionText(_drawn[i], j, language));
            // A screen reader that lands on an option hears the question it belongs to.
            _tiles[i][j]->setAccessibleDescription(line);
        }
    }
    const auto unanswered = std::int64_t(std::count(_chosen.begin(), _chosen.end(), std::nullopt));
    _unanswered->setText(unansweredLine(l10n, unanswered));
    // The line only informs. Submitting with gaps is allowed, and an empty answer gets the verdict
    // notAnswered.
    _unanswered->setVisible(unanswered >= 1);
    _submitButton->setLabel(kSubmit.in(l10n));
    // Since refresh runs on every show and palette change, the panel is rebuilt only when the
    // language it was made in differs, for example from Estonian to English.
    if (_result && _resultPanel && _resultPanel->property("language").toString() != language)
        _showResult(*_result);
}

QCoro::Task<void> TestScreen::_submit()
{
    // submitTest does not keep the task, so an exception that left this coroutine would reach
    // nobody.
    try {
        if (isBusy() || _result)
            co_return;
        // The page can be closed while the save runs. Everything the steps need is therefore
        // copied into them or reached through pointers to application objects, and this pointer
        // tells afterwards whether the page is still there.
        const QPointer<TestScreen> self(this);
        AppState *state = &_state;
        AppDatabase *db = state->services().db.get();
        EntryLog *log = state->services().log.get();
        // The same mark is stored and later shown, so the saved result and the one on the screen
        // cannot differ.
        const TestMark mark = markTest(_set, _drawn, _chosen);
        SaveAction::Step write = [state, db, log, mark, book = _book, taskNo = _taskNo, chosen = _chosen,
                                  drawn = _drawn, set = _set, day = ymd(_state.clocks().localNow())] {
            // The package is read when the step runs, not when it is created; with no package the
            // view gets an empty object.
            const PackageView view(state->package().value_or(nlohmann::ordered_json::object()));
            EntryDraft draft = testSubmit(book, view.bookVersion(book), chosen, day, drawn, set, taskNo);
            return store(db, log, std::move(draft), mark);
        };
        SaveAction::Step refreshing = [state] { return state->refresh(); };
        // The tiles are locked before the save starts, so the screen agrees with the guard in
        // _choose.
        _setAnswering(false);
        QCoro::Task<SaveOutcome> saving = _saving->run(std::move(write), std::move(refreshing));
        const SaveOutcome outcome = co_await std::move(saving);
        if (!self)
            co_return;
        if (outcome == SaveOutcome::saved)
            self->_showResult(mark);
        else if (outcome == SaveOutcome::failed)
            self->_setAnswering(true);
    } catch (...) {
    }
}

// It is called after the save and again by refresh for a new language. Each call builds the whole
// panel from _drawn, _chosen and the mark, so nothing from the old panel has to be translated.
void TestScreen::_showResult(const TestMark &mark)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString language = l10n.localeName();
    // This must be read before _result is set, as it tells the first showing from a rebuild.
    const bool first = !_result;
    // When refresh calls, mark refers to the value inside _result, so _result must not be cleared
    // before this assignment.
    _result = mark;
    // Deleting the old widget also takes it out of the column's layout, which keeps the index used
    // for the insertion below valid.
    delete _resultPanel;
    _resultPanel = new QWidget;
    _resultPanel->setObjectName(QStringLiteral("testResult"));
    _resultPanel->setProperty("language", language);
    auto *panel = new QVBoxLayout(_resultPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(kTileSpacing);

    auto *savedRow = new QHBoxLayout;
    savedRow->setSpacing(8);
    savedRow->addWidget(new OptionMarkIcon(OptionMark::right));
    auto *saved = new PlainLabel(kSaved.in(l10n));
    saved->setObjectName(QStringLiteral("testSaved"));
    savedRow->addWidget(saved, 1);
    panel->addLayout(savedRow);
    auto *verdict = new PlainLabel(testVerdict(l10n, mark));
    verdict->setObjectName(QStringLiteral("testVerdict"));
    verdict->setFont(themeOf(this).titleLarge.font(verdict->font()));
    panel->addWidget(verdict);
    auto *score = new PlainLabel(scoreLine(l10n, mark, _set.passMark));
    score->setObjectName(QStringLiteral("testScore"));
    panel->addWidget(score);

    for (std::size_t i = 0; i < _drawn.size(); ++i) {
        PlainLabel *question = questionLabel(_resultPanel);
        question->setText(questionLine(i, _drawn[i], language));
        panel->addWidget(question);
        const QuestionVerdict judged = verdictOf(_drawn[i], _chosen[i]);
        auto *line = new PlainLabel(verdictText(l10n, judged));
        line->setObjectName(QStringLiteral("q%1-verdict").arg(i));
        line->setFont(themeOf(this).labelSmall.font(line->font()));
        // An unanswered question keeps the ordinary text colour; only a given answer is coloured
        // as right or wrong.
        if (judged != QuestionVerdict::notAnswered)
            line->setForegroundRole(judged == QuestionVerdict::right ? QPalette::Highlight : QPalette::BrightText);
        panel->addWidget(line);
        const std::vector<ShownOption> options = shownOptions(_drawn[i], _chosen[i], language);
        for (std::size_t j = 0; j < options.size(); ++j) {
            auto *tile = new AnswerTile(options[j], optionNotes(l10n, options[j]));
            tile->setObjectName(QStringLiteral("q%1-r%2").arg(i).arg(j));
            panel->addWidget(tile);
        }
    }

    // The focus must be checked before the form is hidden, because hiding a widget that has the
    // focus moves it elsewhere.
    const bool hadFocus = isAncestorOf(window()->focusWidget());
    _form->hide();
    auto *column = qobject_cast<QVBoxLayout *>(_form->parentWidget()->layout());
    // Index 0 is the hidden form and the last item is the stretch, so index 1 puts the panel at
    // the top and leaves the spare height below it.
    column->insertWidget(1, _resultPanel);
    _resultPanel->show();
    _title->setText(testTitle(l10n, QString::fromStdString(_taskNo), true));
    // A rebuild for another language skips these steps, so it neither moves the focus, scrolls to
    // the top nor announces the save again.
    if (first) {
        // The submit button had the focus; it goes to the back button, the one control left.
        if (hadFocus)
            _back->setFocus();
        _scroll->verticalScrollBar()->setValue(0);
        announceAlert(saved);
    }
}

QCoro::Task<void> TestScreen::_leave()
{
    try {
        // While the question is open, a second press of back must not open another one; during a
        // save the page stays until the outcome is known.
        if (isBusy() || _asking)
            co_return;
        const QPointer<TestScreen> self(this);
        // The attempt is already saved here, so there is nothing to lose and the page closes at
        // once with true.
        if (_result) {
            if (PageStack *stack = PageStack::of(this))
                stack->finish<bool>(this, true);
            co_return;
        }
        const AppLocalizations &l10n = AppLocalizations::of(this);
        _asking = true;
        QCoro::Task<bool> asking
            = ask(this, { kLeaveTitle.in(l10n), kLeaveText.in(l10n), kStay.in(l10n), kLeave.in(l10n) });
        const bool leaving = co_await std::move(asking);
        if (!self)
            co_return;
        self->_asking = false;
        PageStack *stack = PageStack::of(self);
        // The answer may come late: a save may have started or the page may have left the stack
        // meanwhile, and then it must not be closed from here.
        if (!leaving || self->isBusy() || !stack || !stack->pageOf(self))
            co_return;
        // False marks a page left without a saved attempt, against the true given after a result.
        stack->finish<bool>(self, false);
    } catch (...) {
    }
}

} // namespace kelvora
