#pragma once

#include "cloud/runtime/protocol/mk_cloud_reply_port.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// Runs a provider's worker entry on `settings` and returns the messages it sent to its handshake
// port within `milliseconds`: none when the entry stopped before starting the worker.
template <typename Entry>
QVariantList mkRunCloudWorkerEntry(Entry entry, const QVariantMap &settings, int milliseconds)
{
    MkCloudReceivePort handshake;
    QVariantList received;
    QObject::connect(&handshake, &MkCloudReceivePort::messageReceived, &handshake,
                     [&received](const QVariant &message) { received.append(message); });
    MkCloudWorkerBootstrap bootstrap;
    bootstrap.handshakePort = handshake.sendPort();
    bootstrap.configuration = settings;
    QObject lifetime;
    entry(bootstrap, lifetime);
    QElapsedTimer elapsed;
    elapsed.start();
    while (received.isEmpty() && elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    handshake.close();
    return received;
}
