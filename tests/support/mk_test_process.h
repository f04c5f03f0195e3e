#pragma once

#include <QProcess>

// True once the child has ended. QProcess::waitForFinished answers false for a child that is no
// longer running, which is what a test sees when the child ended while the test's own event loop
// ran (the finished signal was already handled); that is an ended child, not a time-out.
inline bool mkChildEnded(QProcess &child, int msecs)
{
    return child.state() == QProcess::NotRunning || child.waitForFinished(msecs);
}
