#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));

    // --help and --version answer in a terminal without a display (a server, an SSH login):
    // they are handled before QApplication, whose platform set-up needs one.
    {
        const QCoreApplication console(argc, argv);
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(console);
    }

    const QApplication app(argc, argv);
    return 0;
}
