#pragma once

// Opening a downloaded printout in the desktop's browser: the page is written to the private
// printout folder, which then holds only the printout opened last, and its file address is
// handed to the desktop. The file begins with a content-security rule that lets the page run
// no script and load nothing but its own inline styles and embedded pictures.

#include "app/link_opener.h"
#include "app/temp_folders.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace kelvora {

class PrintoutOpener
{
public:
    // (HTML, title, name): whether the desktop took the file; may throw, which counts as no.
    using SystemOpener = std::function<QCoro::Task<bool>(QString, QString, QString)>;

    explicit PrintoutOpener(SystemOpener system);

    // Writes into the folders' printout folder and opens the file with the launcher.
    static PrintoutOpener forDesktop(TempFolders folders, LinkOpener::Launcher launch);

    // True when the printout was handed to the desktop; never throws.
    QCoro::Task<bool> open(QString html, QString title, QString name) const;

private:
    SystemOpener _system;
};

// "record-book-<name>.html", every character of the name but A-Z, a-z, 0-9, "_" and "-"
// replaced by "_".
QString printoutFileName(const QString &name);

} // namespace kelvora
