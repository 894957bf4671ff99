/*
 * Checks a save that writes, then refreshes, and reports how it ended, even if its page closes in
 * between. A Gate stands in for a step and keeps it suspended until the test opens it, so the
 * button and the error can be examined halfway. Only the write decides between saved and failed; a
 * second run during a save is ignored, and a closed page gives gone. The fixture keeps a home page
 * below the form, so that a form can be popped.
 */
#include "ui/save_action.h"

#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/page_stack.h"

#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kelvora {
namespace {

// A step that waits until the test lets it end, well or with an error.
class Gate
{
public:
    // Raised before the wait begins, so a test can see that a step has started while it is still
    // held.
    int calls = 0;

    Gate() { _open->start(); }

    QCoro::Task<void> wait()
    {
        ++calls;
        QFuture<void> opened = _open->future();
        co_await opened;
        if (_fails)
            throw std::runtime_error("disk full");
    }
    SaveAction::Step step()
    {
        // Captures the bare pointer, so the Gate must outlive the save; the tests finish each save
        // before its gates go out of scope.
        return [this] { return wait(); };
    }
    // Works once: a finished promise does not close again, so each case makes its own gates.
    void open(bool fails = false)
    {
        // Set before finish(), because the waiting coroutine reads it once the future wakes it.
        _fails = fails;
        _open->finish();
    }

private:
    std::shared_ptr<QPromise<void>> _open = std::make_shared<QPromise<void>>();
    bool _fails = false;
};

SaveAction::Step throwing()
{
    // Without co_await or co_return this lambda is no coroutine: it throws from the call itself,
    // before there is a task to await. The save must count that as a failed write too.
    return []() -> QCoro::Task<void> { throw std::runtime_error("rejected"); };
}

class FormPage : public QWidget
{
public:
    QLineEdit *field = new QLineEdit(QStringLiteral("typed"), this);
    BusyButton *button = new BusyButton(QStringLiteral("Save"), [] {}, this);
    ErrorText *error = new ErrorText(QString(), this);
    // Declared last because members are initialised in this order, and the constructor passes
    // button and error to it.
    SaveAction *save;

    // With errorOnPage false the save action gets no label, and a failure goes to the stack's
    // message bar instead.
    explicit FormPage(bool errorOnPage = true)
        : save(new SaveAction(this, button, errorOnPage ? error : nullptr))
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(error);
        layout->addWidget(button);
        // A widget hidden explicitly stays hidden when its parent is shown.
        error->hide();
    }
};

struct Save : testing::Test
{
    PageStack stack;
    QPointer<FormPage> page = new FormPage;

    void SetUp() override
    {
        stack.setFirstPage(new QLabel, QStringLiteral("home"));
        stack.push(page, page_name::form);
        stack.resize(360, 640);
        // isVisible() is true only if the ancestors are shown as well, so the error checks need a
        // shown stack.
        stack.show();
    }
};

TEST_F(Save, IsBusyWhileItRunsAndEndsByWhatTheWriteAndTheRefreshDid)
{
    const struct
    {
        const char *what;
        bool writeFails;
        bool refreshFails;
        SaveOutcome outcome;
        QString error;
    } cases[] = {
        { "saved", false, false, SaveOutcome::saved, QString() },
        { "a failing refresh is not a failed save", false, true, SaveOutcome::saved, QString() },
        { "a failed write", true, false, SaveOutcome::failed, QStringLiteral("Not saved – try again") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves an old error on the page, which the new run has to hide at its start.
        page->error->setText(QStringLiteral("an earlier error"));
        page->error->show();
        Gate write, refresh;
        QCoro::Task<SaveOutcome> saving = page->save->run(write.step(), refresh.step());
        EXPECT_TRUE(page->button->isBusy());
        EXPECT_TRUE(page->error->isHidden());
        // A second press while busy does nothing.
        EXPECT_EQ(test::resultOf(page->save->run(write.step(), refresh.step())), SaveOutcome::ignored);
        write.open(c.writeFails);
        if (!c.writeFails) {
            // The refresh starts only after the write has resumed from the event loop, so events
            // are processed until it has been called.
            while (refresh.calls == 0)
                QCoreApplication::processEvents();
            EXPECT_TRUE(page->button->isBusy());
        }
        refresh.open(c.refreshFails);
        EXPECT_EQ(test::resultOf(std::move(saving)), c.outcome);
        // One call proves that the ignored press did not start its own write.
        EXPECT_EQ(write.calls, 1);
        EXPECT_EQ(refresh.calls, c.writeFails ? 0 : 1);
        EXPECT_FALSE(page->button->isBusy());
        EXPECT_EQ(page->error->isVisible(), !c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(page->error->text(), c.error);
        }
        EXPECT_EQ(page->field->text(), QStringLiteral("typed"));
    }
}

TEST_F(Save, SaysNotSavedInTheLanguageOfThePageOrInTheMessageBar)
{
    // Qt passes a locale on to child widgets, so the pages in the stack follow it.
    stack.setLocale(QLocale(QLocale::Estonian, QLocale::Estonia));
    EXPECT_EQ(test::resultOf(page->save->run(throwing(), {})), SaveOutcome::failed);
    EXPECT_EQ(page->error->text(), QStringLiteral("Ei salvestatud – proovi uuesti"));

    auto *barPage = new FormPage(false);
    stack.push(barPage, page_name::form);
    EXPECT_EQ(test::resultOf(barPage->save->run(throwing(), {})), SaveOutcome::failed);
    EXPECT_EQ(stack.messages()->text(), QStringLiteral("Ei salvestatud – proovi uuesti"));
    EXPECT_TRUE(barPage->error->isHidden());
}

TEST_F(Save, APageThatClosedIsLeftAloneAndTheRefreshStillRuns)
{
    const struct
    {
        const char *what;
        std::function<void(PageStack &, FormPage *)> close;
        bool writeFails;
    } cases[] = {
        { "popped, then written", [](PageStack &s, FormPage *) { s.pop(); }, false },
        { "deleted, then written", [](PageStack &, FormPage *p) { delete p; }, false },
        { "popped, then failed", [](PageStack &s, FormPage *) { s.pop(); }, true },
        { "deleted, then failed", [](PageStack &, FormPage *p) { delete p; }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *closing = new FormPage;
        stack.push(closing, page_name::form);
        // Turns null if the page is deleted; a popped page may still exist, and then its error
        // must have stayed hidden.
        const QPointer<ErrorText> error = closing->error;
        Gate write;
        int refreshed = 0;
        QCoro::Task<SaveOutcome> saving = closing->save->run(write.step(), [&refreshed]() -> QCoro::Task<void> {
            ++refreshed;
            co_return;
        });
        c.close(stack, closing);
        write.open(c.writeFails);
        EXPECT_EQ(test::resultOf(std::move(saving)), SaveOutcome::gone);
        // The refresh belongs to the written data and not to the page, so it runs after a good
        // write even when the page is gone.
        EXPECT_EQ(refreshed, c.writeFails ? 0 : 1);
        if (error) {
            EXPECT_TRUE(error->isHidden());
        }
        // Delivers pending deleteLater() calls now, so they do not run into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace kelvora
