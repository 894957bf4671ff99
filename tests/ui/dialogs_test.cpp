/*
 * Checks that dialogs report their outcome through a coroutine task, whichever way they end. A
 * page stack is shown, a dialog is started from its page and caught through the stack's signal,
 * and the test then ends it and reads the task. Whatever is not an explicit answer must count as a
 * refusal, so that losing a dialog cannot confirm anything.
 */
#include "ui/dialogs.h"

#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/page_stack.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kelvora {
namespace {

// Shared set-up with a visible stack. `opened` holds guarded pointers that turn null when a dialog
// is destroyed, so the tests can look at a dialog after its end.
struct Dialogs : testing::Test
{
    PageStack stack;
    QWidget *page = new QWidget;
    std::vector<QPointer<QDialog>> opened;

    void SetUp() override
    {
        stack.setFirstPage(page, QStringLiteral("home"));
        stack.resize(360, 640);
        stack.show();
        QObject::connect(&stack, &PageStack::dialogOpened, [this](QDialog *dialog) { opened.emplace_back(dialog); });
    }
};

TEST_F(Dialogs, ADialogEndsWithItsVerdictOrRejectedWhenItGoes)
{
    // The ways a dialog can go: by its own verdict, by key, by the stack, or by plain deletion. A
    // task that waited just for the finished signal would hang in the last case, since a deleted
    // dialog does not send it.
    const struct
    {
        const char *what;
        std::function<void(PageStack &, QDialog *)> end;
        int result;
    } endings[] = {
        { "accepted", [](PageStack &, QDialog *d) { d->accept(); }, QDialog::Accepted },
        { "rejected", [](PageStack &, QDialog *d) { d->reject(); }, QDialog::Rejected },
        { "a result of its own", [](PageStack &, QDialog *d) { d->done(7); }, 7 },
        { "Esc", [](PageStack &, QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected },
        { "closed by the stack", [](PageStack &s, QDialog *) { s.closeDialogs(); }, QDialog::Rejected },
        { "destroyed while open", [](PageStack &, QDialog *d) { delete d; }, QDialog::Rejected },
    };
    for (const auto &e : endings) {
        SCOPED_TRACE(e.what);
        // Drops the dialogs of the previous round, so that `front()` is the one opened now.
        opened.clear();
        auto *dialog = new QDialog;
        QCoro::Task<int> result = runDialog(page, dialog);
        // open(), not a nested loop: the call has returned with the dialog showing.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), dialog);
        EXPECT_TRUE(dialog->isVisible());
        // The dialog was created without a parent; running it attaches it to the window of the
        // stack.
        EXPECT_EQ(dialog->parentWidget(), stack.window());
        e.end(stack, dialog);
        EXPECT_EQ(test::resultOf(std::move(result)), e.result);
        // Removes the dialog before the next round. After the case that destroyed it, the pointer
        // is null and the delete does nothing.
        delete opened.front().data();
    }
}

TEST_F(Dialogs, AQuestionAnswersTrueOnlyByItsConfirmButton)
{
    const struct
    {
        const char *what;
        std::function<void(QDialog *)> answer;
        bool result;
    } answers[] = {
        { "confirm", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("rowDelete"), Qt::LeftButton); },
          true },
        { "cancel", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("dialogCancel"), Qt::LeftButton); },
          false },
        // The focus starts on the safe answer.
        { "the focused button", [](QDialog *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Space); }, false },
        { "Esc", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false },
        { "a phase change", [](QDialog *) {}, false },
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.what);
        opened.clear();
        QCoro::Task<bool> result = ask(page,
                                       { QStringLiteral("<b>Delete</b>"), QStringLiteral("Delete this row?"),
                                         QStringLiteral("Cancel"), QStringLiteral("Delete"),
                                         QStringLiteral("dialogCancel"), QStringLiteral("rowDelete") });
        ASSERT_EQ(opened.size(), 1u);
        QDialog *dialog = opened.front();
        // The title holds markup on purpose: the labels must show the characters and not render
        // them.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        a.answer(dialog);
        // Ends the question in the case that gave no answer. In the others the answer has already
        // been given, and closing afterwards must not change it.
        stack.closeDialogs();
        EXPECT_EQ(test::resultOf(std::move(result)), a.result);
        // Deferred deletions wait for the event loop, which does not run here, so they are
        // delivered by hand before the check that the question has removed its own dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(opened.front().isNull());
    }
}

} // namespace
} // namespace kelvora
