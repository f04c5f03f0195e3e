#pragma once

#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"

#include <QThread>

#include <functional>

// What a worker runs on its thread: it builds its objects under `lifetime` (destroyed on the
// worker's thread when the worker ends) from the start message and answers the handshake. The
// worker ends when its thread's event loop quits (QThread::currentThread()->quit()).
using MkCloudWorkerEntry =
    std::function<void(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime)>;

// The thread of one cloud worker: the entry and the event loop run on it, sharing no memory with
// the spawning side but the messages. QThread::finished is the exit notice: it fires once when
// the worker has ended, for whatever reason, also when the entry or the loop raised (the failure
// is logged at the thread's boundary).
class MkCloudWorkerThread : public QThread
{
    Q_OBJECT

public:
    MkCloudWorkerThread(MkCloudWorkerEntry entry, MkCloudWorkerBootstrap bootstrap,
                        QObject *parent = nullptr);
    // Stops the worker and waits for its thread.
    ~MkCloudWorkerThread() override;

    // Ends the worker's event loop from any thread; its objects are destroyed on its thread.
    void stop();

protected:
    void run() override;

private:
    MkCloudWorkerEntry m_entry;
    MkCloudWorkerBootstrap m_bootstrap;
};
