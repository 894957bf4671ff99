#pragma once

// Dialogs awaited as tasks. A dialog is opened with open() over the window (never exec(): a
// nested event loop reorders events and blocks tests) and the task resumes from the event loop
// once it finishes, or with QDialog::Rejected when it is destroyed first.

#include <QString>

#include <QCoro/QCoroTask>

class QDialog;
class QWidget;

namespace kelvora {

// Opens the dialog over the page stack that `context` is shown in, so that a phase change
// closes it, and gives its result code. The dialog stays the caller's: read its fields once
// the task ends, then delete it. Tests answer it through PageStack::dialogOpened.
QCoro::Task<int> runDialog(QWidget *context, QDialog *dialog);

// A question with two buttons: the plain cancel button answers false, the filled confirm
// button true; closing the dialog otherwise (Esc, the window's close, a phase change) answers
// false. Every text shows as plain text.
struct Question
{
    QString title; // none when empty
    QString text;
    QString cancel;
    QString confirm;
    QString cancelKey = QStringLiteral("dialogCancel");
    QString confirmKey = QStringLiteral("dialogConfirm");
};

QCoro::Task<bool> ask(QWidget *context, Question question);

} // namespace kelvora
