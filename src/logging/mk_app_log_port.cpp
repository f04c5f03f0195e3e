/*
 * Passes messages between threads through a queue guarded by one mutex, with a condition variable
 * to wake receivers. Closing wins over delivery.
 */
#include "logging/mk_app_log_port.h"

std::shared_ptr<MkAppLogPort> MkAppLogPort::create()
{
    // std::make_shared cannot reach the private constructor.
    return std::shared_ptr<MkAppLogPort>(new MkAppLogPort());
}

bool MkAppLogPort::send(QVariant message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_messages.push_back(std::move(message));
    }
    // Notified after unlocking, so the woken receiver need not wait for the mutex.
    m_arrived.notify_one();
    return true;
}

std::optional<QVariant> MkAppLogPort::receive(std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_closed || !m_messages.empty(); };
    if (timeout) {
        // The predicate absorbs spurious wake-ups; a zero time-out merely polls.
        if (!m_arrived.wait_for(lock, *timeout, ready)) {
            return std::nullopt;
        }
    } else {
        m_arrived.wait(lock, ready);
    }
    if (m_closed) {
        return std::nullopt;
    }
    QVariant message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

void MkAppLogPort::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_messages.clear();
    }
    // Every waiter must see the closure, so notify_one would not do.
    m_arrived.notify_all();
}

bool MkAppLogPort::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}
