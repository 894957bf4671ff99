/*
 * Shows dialogs without blocking and lets coroutines await their result. ask builds a two-button
 * question and passes it to runDialog, which turns the dialog's signals into a future and opens it
 * in the page stack or on the window. runDialog does not delete the dialog; its caller does that
 * after the wait, if the dialog still exists.
 */
#include "ui/dialogs.h"

#include "ui/elements.h"
#include "ui/page_stack.h"
#include "ui/theme.h"

#include <QDialog>
#include <QFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

#include <memory>

namespace kelvora {

namespace {

constexpr int kQuestionWidth = 360;

// The dialog comes back without a parent or a deletion rule, so the caller is responsible for it.
QDialog *questionDialog(const Question &question)
{
    auto *dialog = new QDialog;
    dialog->setWindowTitle(question.title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    if (!question.title.isEmpty()) {
        auto *title = new PlainLabel(question.title, dialog);
        title->setWordWrap(true);
        title->setFont(themeOf(dialog).titleMedium.font(title->font()));
        column->addWidget(title);
    }
    auto *text = new PlainLabel(question.text, dialog);
    text->setWordWrap(true);
    // Takes off the 24 pixel margins on both sides: 360 - 48 leaves 312 for the text.
    text->setMinimumWidth(kQuestionWidth - 48);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(question.cancel, dialog);
    cancel->setObjectName(question.cancelKey);
    // Keeps QDialog from making the button its default for Return; the confirm button is set the
    // same way.
    cancel->setAutoDefault(false);
    auto *confirm = new FilledButton(question.confirm, dialog);
    confirm->setObjectName(question.confirmKey);
    confirm->setAutoDefault(false);
    confirm->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // The safe answer has the focus.
    cancel->setFocus();
    return dialog;
}

} // namespace

QCoro::Task<int> runDialog(QWidget *context, QDialog *dialog)
{
    // Settled once: by the verdict, or with Rejected when the dialog goes first.
    auto answer = std::make_shared<QPromise<int>>();
    answer->start();
    // Connected before the dialog opens, so no result can be missed. The shared pointer in both
    // handlers keeps the promise alive as long as either may still run.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) {
        if (answer->future().isFinished())
            return;
        answer->addResult(result);
        answer->finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        // A dialog that finished normally is destroyed later as well, and this check keeps that
        // from adding a second result. Without this handler, a dialog deleted while open would
        // leave the awaiting coroutine suspended.
        if (answer->future().isFinished())
            return;
        answer->addResult(int(QDialog::Rejected));
        answer->finish();
    });
    QFuture<int> future = answer->future();
    // The window's palette, font and language reach the dialog.
    dialog->setAttribute(Qt::WA_WindowPropagation);
    // A null context skips the stack lookup, and the dialog then opens with whatever parent it
    // has.
    if (PageStack *stack = context ? PageStack::of(context) : nullptr) {
        stack->openDialog(dialog);
    } else {
        // The flags are passed again because setParent with a parent alone clears them and would
        // turn the dialog into an embedded child widget.
        if (!dialog->parentWidget() && context)
            dialog->setParent(context->window(), dialog->windowFlags());
        // open() returns at once, unlike exec(), so the wait happens in the co_await below and not
        // in a nested event loop.
        dialog->open();
    }
    co_return co_await future;
}

QCoro::Task<bool> ask(QWidget *context, Question question)
{
    // The dialog can be destroyed with its window during the wait; the pointer is then null, the
    // result is Rejected and the answer is false.
    QPointer<QDialog> dialog = questionDialog(question);
    QCoro::Task<int> finished = runDialog(context, dialog);
    const int result = co_await std::move(finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace kelvora
