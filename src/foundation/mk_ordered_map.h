#pragma once

#include <QHash>
#include <QList>
#include <QString>

// A map from text keys that iterates in the order in which its keys were first added. Records
// whose entries are shown to the user or written in order (planned changes per file, the
// owners of card ids) keep that order where QHash would scramble it.
template <typename Value>
class MkOrderedMap
{
public:
    bool contains(const QString &key) const { return m_values.contains(key); }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<QString> &keys() const { return m_keys; }

    // The value of the key, or a default-constructed one when it is absent.
    Value value(const QString &key) const { return m_values.value(key); }
    const Value *find(const QString &key) const
    {
        const auto found = m_values.constFind(key);
        return found == m_values.cend() ? nullptr : &*found;
    }

    // A key seen before keeps its place.
    void insert(const QString &key, Value value)
    {
        if (!m_values.contains(key)) {
            m_keys.append(key);
        }
        m_values.insert(key, std::move(value));
    }
    // The value of the key, added at the end (default-constructed) when absent.
    Value &operator[](const QString &key)
    {
        if (!m_values.contains(key)) {
            m_keys.append(key);
        }
        return m_values[key];
    }

    bool operator==(const MkOrderedMap &other) const
    {
        return m_keys == other.m_keys && m_values == other.m_values;
    }

private:
    QList<QString> m_keys;
    QHash<QString, Value> m_values;
};
