#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that made the watcher, so that a
// request to end the process (a session logout, a service manager, Ctrl+C) ends the event loop
// normally and everything after it runs, instead of the process dying mid-write. The handler only
// writes one byte to a pipe, the one thing a signal handler may safely do. One watcher at a time;
// the previous handlers come back when it is destroyed.
class MkTerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit MkTerminationSignals(QObject *parent = nullptr);
    ~MkTerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};
