#pragma once

#include <QMetaType>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// A one-way mailbox between threads: any thread sends, one receiver takes messages in arrival
// order. The log writer is reached only through its port, so the interface thread never
// touches the writer's file work; once closed, sends are refused and waiting receivers wake.
class MkAppLogPort
{
public:
    static std::shared_ptr<MkAppLogPort> create();

    // False when the port is closed (the message is dropped).
    bool send(QVariant message);
    // The next message; none when the port is closed or the time-out passed first. Without a
    // time-out it waits until a message arrives or the port is closed.
    std::optional<QVariant> receive(
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Drops what is queued and refuses what follows. Idempotent.
    void close();
    bool isClosed() const;

private:
    MkAppLogPort() = default;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QVariant> m_messages;
    bool m_closed = false;
};

using MkAppLogPortHandle = std::shared_ptr<MkAppLogPort>;

Q_DECLARE_METATYPE(MkAppLogPortHandle)
