#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace kelvora::test {

// Some tests need a process of their own: one that is killed, or one without a session bus.
// They re-run this test program for a single test that does the work only as such a child and
// skips otherwise.

// True in a process started by startChildTest.
bool runningAsChild();

// Starts this test program for the one test `test` ("Suite.Name"), with `extra` added to the
// environment and the variables in `unset` removed.
std::unique_ptr<QProcess> startChildTest(const QString &test, const QProcessEnvironment &extra = {},
                                         const QStringList &unset = {});

// Runs the child test to its end; true when it ran and passed. Its output goes to `output`.
bool runChildTest(const QString &test, QString *output, const QProcessEnvironment &extra = {},
                  const QStringList &unset = {});

} // namespace kelvora::test
