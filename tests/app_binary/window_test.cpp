/*
 * Runs the real application twice, once per quit signal, and judges it from outside by its
 * standard error, exit status and files. Each pass redirects the environment, collects error text
 * until the first phase is reported, then sends the signal and inspects what remains. The fake
 * service and the temporary home outlive both passes, so the second start meets whatever the first
 * left behind.
 */
#include "support/fake_offline_api.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace kelvora {
namespace {

// The application in a home of its own on the offscreen platform, against the fake web
// service, until it shows its first phase; then asked to quit as the desktop asks.
TEST(AppBinary, ShowsAWindowAndQuitsCleanlyOnRequest)
{
    test::FakeOfflineApi fake;
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const int quitSignal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(quitSignal);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("TMPDIR"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KELVORA_PRODUCTION_URL"), QString::fromStdString(fake.baseUrl()));
        environment.insert(QStringLiteral("KELVORA_DEMO_URL"), QString::fromStdString(fake.baseUrl()));
        // An inherited proxy could divert requests meant for the fake service.
        for (const char *proxy : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy" })
            environment.remove(QString::fromLatin1(proxy));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(KELVORA_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));

        QByteArray errors;
        QElapsedTimer waited;
        waited.start();
        // Text accumulates across reads, so a phase line split between two of them is still found.
        // The loop also ends if the process dies or 60 seconds pass. The wait watches standard
        // output, the default read channel, so error text may be collected only once the 200 ms
        // are over.
        while (!errors.contains("phase: language") && app.state() == QProcess::Running && waited.elapsed() < 60000) {
            app.waitForReadyRead(200);
            errors += app.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains("phase: language")) << errors.toStdString();
        EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Kelvora/kelvora.db")));

        ::kill(pid_t(app.processId()), quitSignal);
        ASSERT_TRUE(app.waitForFinished(60000));
        // Collects what was written during shutdown, which the checks below search.
        errors += app.readAllStandardError();
        // A process ended by the signal's default action would count as a crash, so this requires
        // the application to handle the signal itself.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("QThread: Destroyed while thread")) << errors.toStdString();
        // The private temporary folders are emptied at exit.
        const QString temp = home.path() + QStringLiteral("/kelvora-") + QString::number(geteuid());
        // TMPDIR is the home, so for user id 1000 this path is kelvora-1000/kelvora-printout
        // inside it.
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/kelvora-printout")));
        EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/kelvora_evidence_view")));
    }
}

} // namespace
} // namespace kelvora
