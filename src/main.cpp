#include "app/app_root.h"
#include "app/build_app.h"
#include "app/lifecycle.h"
#include "evidence/capture_picker.h"
#include "ui/evidence/file_dialog_picker.h"
#include "ui/kelvora_app.h"
#include "ui/screens/app_pages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onQuitSignal(int)
{
    const char byte = 1;
    // Only write() may run in a signal handler; the event loop reads the byte and quits.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the application shuts down in order.
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QCoro::Task<bool> desktopLaunch(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

kelvora::DesktopParts desktopParts()
{
    return { .chooser = std::make_unique<kelvora::FileDialogPicker>(),
             .connected = &kelvora::desktopConnected,
             .launch = &desktopLaunch,
             .folders = kelvora::TempFolders() };
}

} // namespace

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

    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kelvora"));
    quitOnSignals(app);

    int status = 0;
    {
        kelvora::AppRoot root(kelvora::StartupPlatform::forDesktop(&desktopParts));
        kelvora::KelvoraApp window(root, { .home = &kelvora::makeHomeScreen, .quit = &QCoreApplication::quit });
        window.resize(420, 760);
        window.show();
        kelvora::WindowLifecycle lifecycle(*window.windowHandle());
        root.setLifecycle(&lifecycle);

        QCoro::Task<void> starting = root.start();
        status = app.exec();

        // The state lets go of the services, the services end their loops and close the
        // database, and only then do the workers of the thread pool finish.
        QCoro::waitFor(root.shutdown());
    }
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
