#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>

#include <functional>

// Runs the event loop until `done` holds, for at most `timeoutMs`; false on time-out, so a test
// that waits for something that never comes fails instead of hanging.
inline bool pumpSearchEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Gives queued and posted work a few turns of the event loop.
inline void pumpSearchEventsFor(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

template <typename T>
bool waitForSearchFuture(const QFuture<T> &future, int timeoutMs = 10000)
{
    return pumpSearchEventsUntil([&future] { return future.isFinished(); }, timeoutMs);
}
