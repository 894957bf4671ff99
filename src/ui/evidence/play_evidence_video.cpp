/*
 * Decrypts a video into a private folder and passes the copy to the desktop's player.
 * decryptForPlaying reports failure by throwing, and playEvidenceVideo turns that, like a refused
 * launch, into false and a message.
 */
#include "ui/evidence/play_evidence_video.h"

#include "l10n/app_localizations.h"
#include "ui/page_stack.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <stdexcept>

namespace kelvora {

namespace {

const TextPair kCouldNotOpen { QStringLiteral("Videot ei õnnestunud avada."),
                               QStringLiteral("Could not open the video.") };

// Wraps a call that answers at once in a task, as the Launcher type expects one.
QCoro::Task<bool> openOnDesktop(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

} // namespace

LinkOpener::Launcher desktopFileOpener()
{
    return &openOnDesktop;
}

QCoro::Task<QString> decryptForPlaying(EvidenceViewing viewing, std::string uuid)
{
    // The name of the copy is built from the uuid: only one the store itself would name a file with.
    if (!EvidenceStore::usable(uuid))
        throw std::invalid_argument("not a usable evidence uuid");
    auto reading = viewing.store->read(uuid);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        throw std::runtime_error("the device holds no file of the video");
    const QString folder = viewing.folders.viewDir();
    makePrivateDirectory(folder);
    // The path depends only on the uuid, so playing a video again reuses the same file name.
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(uuid) + QStringLiteral(".mp4");
    writePrivateFile(path, *bytes);
    co_return path;
}

QCoro::Task<bool> playEvidenceVideo(QWidget *context, EvidenceViewing viewing, EvidenceItem item)
{
    // The widget may be destroyed during either wait below; the QPointer then turns null and the
    // message is skipped, while the result is still returned.
    const QPointer<QWidget> shown(context);
    const TextPair failed = kCouldNotOpen;
    bool opened = false;
    try {
        auto decrypting = decryptForPlaying(viewing, item.evidenceUuid);
        const QString path = co_await std::move(decrypting);
        auto launching = viewing.open(QUrl::fromLocalFile(path));
        opened = co_await std::move(launching);
    } catch (...) {
        opened = false;
    }
    if (!opened && shown) {
        if (PageStack *stack = PageStack::of(shown))
            stack->messages()->showMessage(failed.in(shown.data()));
    }
    co_return opened;
}

} // namespace kelvora
