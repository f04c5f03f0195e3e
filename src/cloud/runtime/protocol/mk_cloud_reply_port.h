#pragma once

#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>

class MkCloudReceivePort;

// The sending end of a channel between a cloud worker and the interface: a shared handle to a
// receiving port on its owner's thread, which may itself travel inside messages. Sending posts
// the message to that thread's event loop; the message is a QVariant of message values, which
// implicit sharing copies on write, so sender and receiver never share a value that either can
// change. Sending after the receiving port has closed (or is gone) does nothing. Every member
// may be called from any thread.
class MkCloudReplyPort
{
public:
    struct Channel;

    // A port to nobody: sending does nothing.
    MkCloudReplyPort() = default;

    bool isValid() const { return m_channel != nullptr; }
    void send(const QVariant &message) const;
    bool isClosed() const;

    // Two handles of the same channel are equal.
    bool operator==(const MkCloudReplyPort &other) const { return m_channel == other.m_channel; }

private:
    friend class MkCloudReceivePort;
    explicit MkCloudReplyPort(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}

    std::shared_ptr<Channel> m_channel;
};

Q_DECLARE_METATYPE(MkCloudReplyPort)

// The port of one request and the future of its one reply.
struct MkCloudRequestChannel
{
    MkCloudReplyPort port;
    // Completed by the first message; cancelled when the owner goes before a reply came.
    QFuture<QVariant> reply;
};

// The receiving end of a channel, owned by one side and living on its thread: each message sent
// to one of its ports arrives as messageReceived, in the order sent, until the port closes.
class MkCloudReceivePort : public QObject
{
    Q_OBJECT

public:
    explicit MkCloudReceivePort(QObject *parent = nullptr);
    ~MkCloudReceivePort() override;

    MkCloudReplyPort sendPort() const;
    // Messages sent later, or still on their way, are dropped. Idempotent.
    void close();
    bool isClosed() const;

    // A fresh reply channel for one request, received on the calling thread, which must be the
    // owner's: its first message completes the future and closes the channel.
    static MkCloudRequestChannel openRequest(QObject *owner);

Q_SIGNALS:
    void messageReceived(const QVariant &message);

private:
    std::shared_ptr<MkCloudReplyPort::Channel> m_channel;
};

// A message value holding a port, and the port a message value holds (none for other values).
QVariant mkCloudPortValue(const MkCloudReplyPort &port);
std::optional<MkCloudReplyPort> mkCloudPortFromValue(const QVariant &value);
