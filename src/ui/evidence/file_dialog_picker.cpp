/*
 * Shows a Qt file dialog and returns the chosen path as the result of a coroutine. Both ways the
 * dialog can end feed one shared QPromise, whose future chooseFile awaits.
 */
#include "ui/evidence/file_dialog_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

namespace kelvora {

namespace {

QString nameFilter(const FileChooserFilter &filter)
{
    // Extensions come without a dot: label "Photos" with jpg and png gives "Photos (*.jpg *.png)".
    QStringList patterns;
    for (const QString &extension : filter.extensions)
        patterns << QStringLiteral("*.") + extension;
    return filter.label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

} // namespace

QCoro::Task<std::optional<QString>> FileDialogPicker::chooseFile(FileChooserFilter filter)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(filter));

    // The answer settles once: on the dialog's verdict, or with none when it is destroyed first.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    answer->start();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        // The signal also fires on cancelling, so a selection counts only together with Accepted.
        const QStringList chosen = dialog->selectedFiles();
        answer->addResult(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.front())
                                                                           : std::nullopt);
        answer->finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        // A normal close also ends in destruction, after finished has settled the answer; the
        // check prevents a second result. Only the promise is captured, as the dialog is already
        // being torn down.
        if (!answer->future().isFinished()) {
            answer->addResult(std::nullopt);
            answer->finish();
        }
    });
    QFuture<std::optional<QString>> future = answer->future();
    dialog->open();
    co_return co_await future;
}

} // namespace kelvora
