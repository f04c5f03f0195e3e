#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// A child process of the test executable that holds the cross-process lease of one path until
// it is released or the holder goes (the child test MkLeaseHolderChild.DISABLED_Hold).
class MkLeaseHolderProcess
{
public:
    MkLeaseHolderProcess() = default;
    ~MkLeaseHolderProcess();

    // Starts the child and waits until it holds the lease; false when it never did.
    bool hold(const QString &path);
    // Lets the lease go and waits for the child to end.
    void release();

private:
    std::unique_ptr<QProcess> m_process;
};
