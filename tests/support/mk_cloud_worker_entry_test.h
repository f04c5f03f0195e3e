#pragma once

#include "cloud/runtime/mk_cloud_worker_thread.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A provider's worker entry run on a worker thread: what it sends to the handshake port, and
// when the thread ends.
class MkCloudWorkerEntryTest : public ::testing::Test
{
protected:
    using Entry = std::function<void(const MkCloudWorkerBootstrap &, QObject &)>;

    explicit MkCloudWorkerEntryTest(Entry entry) : m_entry(std::move(entry)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_handshakes.append(message); });
    }

    // The worker's own folders in a fresh directory, for the settings of a test.
    QVariantMap workerFolders() const
    {
        return {{QStringLiteral("runtimeDirectory"), m_directory.filePath(QStringLiteral("runtime"))},
                {QStringLiteral("providerCoordinationDatabasePath"),
                 m_directory.filePath(QStringLiteral("coordination.sqlite"))}};
    }

    std::unique_ptr<MkCloudWorkerThread> startWorker(const QVariantMap &configuration)
    {
        auto worker = std::make_unique<MkCloudWorkerThread>(
            m_entry, MkCloudWorkerBootstrap {m_handshake.sendPort(), m_events.sendPort(), configuration});
        m_finished = std::make_unique<QSignalSpy>(worker.get(), &QThread::finished);
        worker->start();
        return worker;
    }

    Entry m_entry;
    QTemporaryDir m_directory;
    MkCloudReceivePort m_handshake;
    MkCloudReceivePort m_events;
    QVariantList m_handshakes;
    std::unique_ptr<QSignalSpy> m_finished;
};
