/*
 * Writes the page to a freshly emptied private folder and passes the file's address to a launcher.
 * The folder work and the launch run in one coroutine, so a failure of either reaches open() at
 * its await and becomes false.
 */
#include "app/printout_opener.h"

#include <QUrl>

namespace kelvora {

namespace {

// Before anything of the downloaded page, so that the browser runs none of its scripts and
// loads nothing from elsewhere: a policy in a meta element governs only what follows it.
constexpr char kContentPolicy[]
    = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "img-src data:\">\n";

bool plainNameCharacter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

QCoro::Task<bool> writeAndLaunch(TempFolders folders, LinkOpener::Launcher launch, QString html, QString name)
{
    // Asking for the path also makes and checks the private parent directory, which must stand
    // before the folder is made in it.
    const QString folder = folders.printoutDir();
    removeTree(folder);
    makePrivateDirectory(folder);
    const QString file = folder + QLatin1Char('/') + printoutFileName(name);
    writePrivateFile(file, QByteArray(kContentPolicy) + html.toUtf8());
    co_return co_await launch(QUrl::fromLocalFile(file));
}

} // namespace

PrintoutOpener::PrintoutOpener(SystemOpener system)
    : _system(std::move(system))
{ }

PrintoutOpener PrintoutOpener::forDesktop(TempFolders folders, LinkOpener::Launcher launch)
{
    // The folders and launcher are captured by value, as this function's parameters are gone when
    // a printout is opened. The title is not used.
    return PrintoutOpener([folders, launch](QString html, QString, QString name) {
        return writeAndLaunch(folders, launch, std::move(html), std::move(name));
    });
}

QCoro::Task<bool> PrintoutOpener::open(QString html, QString title, QString name) const
{
    // A copy, since the opener may go during the await.
    const SystemOpener system = _system;
    try {
        co_return co_await system(std::move(html), std::move(title), std::move(name));
    } catch (...) {
        co_return false;
    }
}

QString printoutFileName(const QString &name)
{
    QString plain = name;
    for (QChar &c : plain) {
        // No "/" or "." survives, so the name cannot lead out of the folder: "7/b é" gives
        // "record-book-7_b__.html".
        if (!plainNameCharacter(c))
            c = QLatin1Char('_');
    }
    return QStringLiteral("record-book-") + plain + QStringLiteral(".html");
}

} // namespace kelvora
