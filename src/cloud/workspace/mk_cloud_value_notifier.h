#pragma once

#include <QObject>

#include <utility>

// A value that views listen to: `changed` after every assignment, even of an equal value, since
// listeners re-read state rather than compare.
class MkCloudNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Lets every listener go; later assignments tell nobody.
    void dispose()
    {
        Q_EMIT disposed();
        disconnect();
        m_disposed = true;
    }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();
    void disposed();

protected:
    bool m_disposed = false;
};

template <typename T>
class MkCloudValueNotifier : public MkCloudNotifier
{
public:
    explicit MkCloudValueNotifier(T initial = T {}) : m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    void setValue(T value)
    {
        m_value = std::move(value);
        if (!m_disposed) {
            Q_EMIT changed();
        }
    }

private:
    T m_value;
};
