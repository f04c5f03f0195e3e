#include "cloud/runtime/protocol/mk_cloud_reply_port.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThread>


// The receiver pointer is only read under the mutex while the channel is open, and the receiver
// closes the channel under the mutex before it is destroyed, so a sender on another thread never
// posts to a receiver that is being destroyed.
struct MkCloudReplyPort::Channel
{
    mutable QMutex mutex;
    MkCloudReceivePort *receiver = nullptr;
    bool closed = false;

    void deliver(const QVariant &message)
    {
        MkCloudReceivePort *target = nullptr;
        {
            const QMutexLocker lock(&mutex);
            if (closed) {
                return;
            }
            target = receiver;
        }
        // Delivered on the receiver's own thread, which alone destroys it.
        Q_EMIT target->messageReceived(message);
    }
};

void MkCloudReplyPort::send(const QVariant &message) const
{
    if (!m_channel) {
        return;
    }
    const QMutexLocker lock(&m_channel->mutex);
    if (m_channel->closed) {
        return;
    }
    QMetaObject::invokeMethod(
        m_channel->receiver,
        [channel = m_channel, message]() { channel->deliver(message); }, Qt::QueuedConnection);
}

bool MkCloudReplyPort::isClosed() const
{
    if (!m_channel) {
        return true;
    }
    const QMutexLocker lock(&m_channel->mutex);
    return m_channel->closed;
}

MkCloudReceivePort::MkCloudReceivePort(QObject *parent)
    : QObject(parent), m_channel(std::make_shared<MkCloudReplyPort::Channel>())
{
    m_channel->receiver = this;
}

MkCloudReceivePort::~MkCloudReceivePort()
{
    close();
}

MkCloudReplyPort MkCloudReceivePort::sendPort() const
{
    return MkCloudReplyPort(m_channel);
}

void MkCloudReceivePort::close()
{
    const QMutexLocker lock(&m_channel->mutex);
    m_channel->closed = true;
}

bool MkCloudReceivePort::isClosed() const
{
    const QMutexLocker lock(&m_channel->mutex);
    return m_channel->closed;
}

MkCloudRequestChannel MkCloudReceivePort::openRequest(QObject *owner)
{
    Q_ASSERT(owner && owner->thread() == QThread::currentThread());
    auto *receiver = new MkCloudReceivePort(owner);
    // Held by the connection, so the promise goes with the receiver: a request whose reply never
    // comes is cancelled when its owner goes, instead of waiting for ever.
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    MkCloudRequestChannel channel {receiver->sendPort(), promise->future()};
    QObject::connect(receiver, &MkCloudReceivePort::messageReceived, receiver,
                     [receiver, promise](const QVariant &message) {
                         receiver->close();
                         promise->addResult(message);
                         promise->finish();
                         receiver->deleteLater();
                     });
    return channel;
}

QVariant mkCloudPortValue(const MkCloudReplyPort &port)
{
    return QVariant::fromValue(port);
}

std::optional<MkCloudReplyPort> mkCloudPortFromValue(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<MkCloudReplyPort>()) {
        return std::nullopt;
    }
    return value.value<MkCloudReplyPort>();
}
