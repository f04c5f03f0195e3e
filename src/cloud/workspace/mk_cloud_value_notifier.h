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

Q_SIGNALS:
    void changed();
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
        Q_EMIT changed();
    }

private:
    T m_value;
};
