/*
 * Starts the built application once for each informational option, with the display variables
 * stripped from its environment, and checks that it ends by itself with code 0 and the expected
 * text.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

struct Answer
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the application as from a terminal with no display at all.
Answer runWithoutDisplay(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess app;
    app.setProcessEnvironment(environment);
    // With the channels merged, readAll() returns standard output and standard error together, so
    // a failed check prints both.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KELVORA_APP_BINARY), arguments);
    Answer answer;
    answer.finished = app.waitForFinished(60000);
    // An exit code means something only after a normal exit, so a crash becomes -1 and cannot pass
    // for 0. A timeout shows in finished, not here.
    answer.exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    answer.output = QString::fromUtf8(app.readAll());
    return answer;
}

TEST(CommandLine, VersionAndHelpAnswerWithoutADisplay)
{
    struct Case
    {
        QString argument;
        QString expected;
    };
    // The help cases look for a different spelling than the one passed, so echoing the argument
    // would not satisfy them.
    for (const Case &c : { Case { QStringLiteral("--version"), QStringLiteral("Kelvora " KELVORA_VERSION) },
                           Case { QStringLiteral("-v"), QStringLiteral("Kelvora " KELVORA_VERSION) },
                           Case { QStringLiteral("--help"), QStringLiteral("--version") },
                           Case { QStringLiteral("-h"), QStringLiteral("--help") } }) {
        SCOPED_TRACE(c.argument.toStdString());
        const Answer answer = runWithoutDisplay({ c.argument });
        EXPECT_TRUE(answer.finished);
        EXPECT_EQ(answer.exitCode, 0) << answer.output.toStdString();
        EXPECT_TRUE(answer.output.contains(c.expected)) << answer.output.toStdString();
    }
}

} // namespace
} // namespace kelvora
