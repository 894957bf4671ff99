/*
 * Tries the screen harness on a small page that stores a note in the database. The tests type,
 * click and answer dialogs by object name, and call settle() to let the page's coroutines run
 * until a condition holds. A click leads through the save action or a question to the database,
 * which the tests then read directly. The last two tests cover pictures: one draws the page
 * through expectScreenPictures(), the other builds a page with planted faults that
 * pictureProblems() must name.
 */
#include "support/screen_harness.h"

#include "l10n/app_localizations.h"
#include "ui/dialogs.h"
#include "ui/elements.h"
#include "ui/page_stack.h"
#include "ui/save_action.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace kelvora {
namespace {

// The first text of each pair is Estonian and the second English; in() picks by the page's
// localization.
const TextPair kNote { QStringLiteral("Märkus"), QStringLiteral("Note") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };
const TextPair kClear { QStringLiteral("Tühjenda märkus"), QStringLiteral("Clear the note") };
const TextPair kClearQuestion { QStringLiteral("Kas tühjendada märkus? Seda ei saa tagasi võtta."),
                                QStringLiteral("Clear the note? This cannot be undone.") };
const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };

// A small page built as every screen is: widgets once, in visual order, a named first focus,
// saving through the save action and asking through a dialog. It keeps a note in the meta
// settings; an empty note is refused, as a draft builder refuses bad input.
class NotePage : public QWidget, public PageFocus
{
public:
    // The page keeps references to l10n and db, so both must outlive it.
    NotePage(const AppLocalizations &l10n, AppDatabase &db, std::function<QCoro::Task<void>()> refresh)
        : _l10n(l10n)
        , _db(db)
        , _refresh(std::move(refresh))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        auto *label = new PlainLabel(kNote.in(l10n), this);
        _field->setObjectName(QStringLiteral("note"));
        // A line edit has no caption of its own; the buddy label gives it an accessible name,
        // which the picture checks ask for.
        label->setBuddy(_field);
        _error->setObjectName(QStringLiteral("noteError"));
        _error->hide();
        _save->setObjectName(QStringLiteral("save"));
        // The save control has two names: "save" finds the BusyButton with its busy state,
        // "saveButton" the inner button that takes the click.
        _save->button()->setObjectName(QStringLiteral("saveButton"));
        _clear->setObjectName(QStringLiteral("clear"));
        column->addWidget(label);
        column->addWidget(_field);
        column->addWidget(_error);
        column->addWidget(_save);
        column->addWidget(_clear);
        column->addStretch();
        // The button was built with an empty action, so it does nothing until this line.
        _save->setAction([this] { runSave(); });
        connect(_clear, &QPushButton::clicked, this, [this] { runClear(); });
    }

    QWidget *firstFocus() const override { return _field; }

private:
    // Static, with the note by value, so the coroutine holds nothing of the page and can finish
    // after the page has closed.
    static QCoro::Task<void> store(AppDatabase *db, QString note)
    {
        // Since this is a coroutine, the exception is kept in the task and reaches the save action
        // when it awaits the write.
        if (note.isEmpty())
            throw std::invalid_argument("the note is empty");
        QCoro::Task<void> writing = db->setMeta("note", note.toStdString());
        co_await std::move(writing);
    }

    void runSave()
    {
        AppDatabase *db = &_db;
        // Only the copy is trimmed. A field with three spaces gives an empty note, which store()
        // refuses, while the field keeps its spaces.
        const QString note = _field->text().trimmed();
        // The returned task is dropped; a QCoro task starts when called and runs on without its
        // handle.
        _saveAction->run([db, note] { return store(db, note); }, _refresh);
    }

    void runClear() { clear(); }

    QCoro::Task<void> clear()
    {
        try {
            // The page can close while the dialog is open. These locals live in the coroutine's
            // frame, so they can still be used after the wait, when this may no longer be valid.
            const QPointer<NotePage> self(this);
            AppDatabase *db = &_db;
            QCoro::Task<bool> asking = ask(this, { {}, kClearQuestion.in(_l10n), kCancel.in(_l10n), kClear.in(_l10n) });
            const bool yes = co_await std::move(asking);
            // A yes counts only while the page still exists; otherwise the note is kept.
            if (!yes || !self)
                co_return;
            QCoro::Task<void> deleting = db->deleteMeta("note");
            co_await std::move(deleting);
        } catch (...) {
        }
    }

    const AppLocalizations &_l10n;
    AppDatabase &_db;
    std::function<QCoro::Task<void>()> _refresh;
    // Initialisers run in the order of declaration: _save and _clear need _l10n, and _saveAction
    // needs _save and _error, so these members cannot be reordered freely.
    QLineEdit *_field = new QLineEdit(this);
    ErrorText *_error = new ErrorText(QString(), this);
    BusyButton *_save = new BusyButton(kSave.in(_l10n), {}, this);
    QPushButton *_clear = new QPushButton(kClear.in(_l10n), this);
    SaveAction *_saveAction = new SaveAction(this, _save, _error);
};

struct NoteScreen
{
    test::ScreenHarness screen;
    int refreshes = 0;

    explicit NoteScreen(test::ScreenHarness::Options options = {})
        : screen(std::move(options))
    {
        // The refresh captures this to count its calls, so a NoteScreen must stay where it was
        // built and not be copied or moved.
        screen.stack().setFirstPage(new NotePage(screen.l10n(), *screen.database(), [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        }),
                                    QStringLiteral("note"));
    }

    std::optional<std::string> stored() { return screen.database()->getMeta("note"); }
    // Usable only with no dialog open, since find() then searches the dialog, and the result is
    // used without a null check.
    bool idle() { return !screen.find<BusyButton>(QStringLiteral("save"))->isBusy(); }
};

TEST(ScreenHarness, TypesAndClicksAndTheNoteIsStoredInTheDatabase)
{
    NoteScreen note;
    // The page's first focus.
    EXPECT_EQ(note.screen.window().focusWidget(), note.screen.find(QStringLiteral("note")));
    note.screen.type(QStringLiteral("note"), QStringLiteral("  Mooring lines  "));
    note.screen.click(QStringLiteral("saveButton"));
    ASSERT_TRUE(note.screen.settle([&] { return note.idle(); }));
    EXPECT_EQ(note.stored(), "Mooring lines");
    EXPECT_EQ(note.refreshes, 1);
    // find() passes over hidden widgets, so null here means that no error is shown.
    EXPECT_EQ(note.screen.find(QStringLiteral("noteError")), nullptr);
}

TEST(ScreenHarness, ARefusedNoteIsNotSavedAndStaysAsTyped)
{
    NoteScreen note({ .language = QStringLiteral("et") });
    note.screen.type(QStringLiteral("note"), QStringLiteral("   "));
    note.screen.click(QStringLiteral("saveButton"));
    // The label is found only once it is visible, so this waits for the refusal to reach the page.
    ASSERT_TRUE(note.screen.settle([&] { return note.screen.find(QStringLiteral("noteError")) != nullptr; }));
    EXPECT_EQ(note.screen.find<ErrorText>(QStringLiteral("noteError"))->text(),
              QStringLiteral("Ei salvestatud – proovi uuesti"));
    EXPECT_EQ(note.screen.find<QLineEdit>(QStringLiteral("note"))->text(), QStringLiteral("   "));
    EXPECT_EQ(note.stored(), std::nullopt);
    EXPECT_EQ(note.refreshes, 0);
}

TEST(ScreenHarness, AnswersTheDialogsAScreenOpens)
{
    const struct
    {
        const char *what;
        QString answer;
        // The note expected after the answer; nullopt means that it was deleted.
        std::optional<std::string> left;
    } answers[] = {
        { "confirmed", QStringLiteral("dialogConfirm"), std::nullopt },
        { "cancelled", QStringLiteral("dialogCancel"), "kept" },
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.what);
        NoteScreen note;
        QCoro::waitFor(note.screen.database()->setMeta("note", "kept"));
        note.screen.click(QStringLiteral("clear"));
        // The dialog is up as soon as the click returns, without settling, because clear() runs up
        // to its first wait within the click.
        ASSERT_EQ(note.screen.openDialogs().size(), 1u);
        // Controls are found on the dialog while it is open.
        EXPECT_NE(note.screen.find(QStringLiteral("dialogConfirm")), nullptr);
        EXPECT_EQ(note.screen.find(QStringLiteral("note")), nullptr);
        note.screen.answerDialog(a.answer);
        // Both conditions are needed: after a confirmation the dialog may be closed before the
        // delete is done, and after a cancel the note equals "kept" from the start, so only the
        // closing is awaited.
        ASSERT_TRUE(note.screen.settle([&] { return note.screen.openDialogs().empty() && note.stored() == a.left; }));
    }
}

TEST(ScreenHarness, PicturesOfThePageInEverySchemeLanguageAndWidth)
{
    test::expectScreenPictures(QStringLiteral("note-page"), [](test::ScreenHarness &screen) {
        // The pictures never press save, so the page gets an empty refresh.
        screen.stack().setFirstPage(new NotePage(screen.l10n(), *screen.database(), {}), QStringLiteral("note"));
    });
}

// The picture checks find what a reader would see.
TEST(ScreenPictures, FindCutTextUnnamedControlsAndGuessedRichText)
{
    test::ScreenHarness screen({ .size = QSize(360, 400) });
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *cut = new QLabel(QString(80, u'x'), page);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setMinimumWidth(1);
    // An ignored width together with a minimum of 1 lets the layout squeeze the label below its 80
    // letters; otherwise the text would ask for more room instead of being cut.
    cut->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A plain QLabel guesses its format from the text, so the tags here turn it into rich text.
    auto *guessed = new QLabel(QStringLiteral("<b>server</b>"), page);
    guessed->setObjectName(QStringLiteral("guessed"));
    auto *rich = new PlainLabel(QStringLiteral("outside"), page);
    rich->setObjectName(QStringLiteral("rich"));
    // Overrides the format of a PlainLabel, the case reported as outside text shown as rich text.
    rich->setTextFormat(Qt::RichText);
    auto *unnamed = new QLineEdit(page);
    unnamed->setObjectName(QStringLiteral("unnamed"));
    auto *button = new QPushButton(QString(60, u'y'), page);
    button->setObjectName(QStringLiteral("narrow"));
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *outside = new QWidget(page);
    outside->setObjectName(QStringLiteral("outside"));
    column->addWidget(cut);
    column->addWidget(guessed);
    column->addWidget(rich);
    column->addWidget(unnamed);
    column->addWidget(button);
    screen.stack().setFirstPage(page, QStringLiteral("probe"));
    test::renderPicture(&screen.window(), QStringLiteral("probe"));
    // Spans 340 to 400 in a window 360 wide, so 40 pixels stick out. The widget is in no layout,
    // so nothing moves it back.
    outside->setGeometry(340, 10, 60, 20);
    outside->show();

    const QString problems = test::pictureProblems(&screen.window()).join(u'\n');
    // For the two cut texts only the first letters are compared, so the test does not depend on
    // how the rest is reported.
    for (const char *expected : { "QLabel cut \"xxx", "QLabel guessed \"<b>server</b>\": text guessed to be rich text",
                                  "kelvora::PlainLabel rich \"outside\": outside text shown as rich text",
                                  "QLineEdit unnamed: no accessible name", "QPushButton narrow \"yyy",
                                  "QWidget outside: outside the window" }) {
        EXPECT_TRUE(problems.contains(QString::fromUtf8(expected))) << expected << "\nin\n" << problems.toStdString();
    }
}

} // namespace
} // namespace kelvora
