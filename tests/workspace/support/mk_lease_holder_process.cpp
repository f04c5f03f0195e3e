/*
 * Runs the test executable a second time so that the lease is held by a truly separate process.
 * The path and lock folder travel in the environment, the child reports "held" on its standard
 * output, and the end of its standard input tells it to let go. Both hold() and the destructor
 * release first, so one object has at most one child.
 */
#include "workspace/support/mk_lease_holder_process.h"

#include "coordination/mk_cross_process_lease_service.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

MkLeaseHolderProcess::~MkLeaseHolderProcess()
{
    release();
}

bool MkLeaseHolderProcess::hold(const QString &path)
{
    release();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MK_LEASE_HOLDER_PATH"), path);
    // Both processes must use the same lock folder, or they would not meet on the same lease.
    environment.insert(QStringLiteral("MK_LEASE_HOLDER_LOCKS"),
                       MkCrossProcessLeaseService::defaultLockFolder());
    m_process->setProcessEnvironment(environment);
    // Standard output stays readable for the report, while the child's errors appear with those of
    // the test run.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=MkLeaseHolderChild.DISABLED_Hold")});
    if (!m_process->waitForStarted(10000)) {
        ADD_FAILURE() << "the lease holder did not start";
        return false;
    }
    QByteArray output;
    // The report may arrive in pieces and among the test framework's own lines, so the output is
    // collected and searched. The 20 seconds apply to each wait, not to the whole loop.
    while (!output.contains("held") && m_process->waitForReadyRead(20000)) {
        output += m_process->readAllStandardOutput();
    }
    if (!output.contains("held")) {
        ADD_FAILURE() << "the lease holder never held the lease: " << output.toStdString();
        return false;
    }
    return true;
}

void MkLeaseHolderProcess::release()
{
    if (!m_process) {
        return;
    }
    m_process->closeWriteChannel();
    // A child that has not ended after 10 seconds is killed.
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}
