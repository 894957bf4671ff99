/*
 * Starts this same test program again for a single test, marked by an environment variable that
 * the child looks for. runChildTest() waits for it and judges the outcome by exit status, exit
 * code and printed count.
 */
#include "support/child_test.h"

#include <QCoreApplication>

namespace kelvora::test {

namespace {

constexpr char childVariable[] = "KELVORA_TEST_CHILD";

} // namespace

bool runningAsChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

std::unique_ptr<QProcess> startChildTest(const QString &test, const QProcessEnvironment &extra,
                                         const QStringList &unset)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Additions come before removals, so a name in both lists ends up unset. The marker goes in
    // last and cannot be removed by either.
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    for (const QString &name : unset)
        environment.remove(name);
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));

    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + test });
    return child;
}

bool runChildTest(const QString &test, QString *output, const QProcessEnvironment &extra, const QStringList &unset)
{
    const std::unique_ptr<QProcess> child = startChildTest(test, extra, unset);
    // Waits at most two minutes. After a timeout the result is false, and destroying the QProcess
    // kills the child.
    const bool finished = child->waitForFinished(120000);
    const QString text = QString::fromUtf8(child->readAll());
    if (output)
        *output = text;
    // A filter that matches no test passes too; the count tells.
    return finished && child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0
        && text.contains(QStringLiteral("[  PASSED  ] 1 test."));
}

} // namespace kelvora::test
