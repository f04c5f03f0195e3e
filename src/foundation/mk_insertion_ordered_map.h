#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <list>
#include <utility>
#include <variant>

// A map from text keys (node ids, card ids, paths) that iterates in insertion order, with
// constant-time insert, remove, move to the newest end and take of the oldest entry. The lazy
// viewport touches every block it represents at each evaluation and rotates retained blocks
// during eviction, so none of these may walk the entries; records shown or written in order
// (planned card-id changes per file) keep the order where QHash would scramble it.
template <typename Value>
class MkInsertionOrderedMap
{
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = typename std::list<Entry>::const_iterator;

    MkInsertionOrderedMap() = default;
    MkInsertionOrderedMap(const MkInsertionOrderedMap &other) { *this = other; }
    MkInsertionOrderedMap &operator=(const MkInsertionOrderedMap &other)
    {
        if (this != &other) {
            clear();
            for (const Entry &entry : other.m_entries) {
                insert(entry.first, entry.second);
            }
        }
        return *this;
    }
    MkInsertionOrderedMap(MkInsertionOrderedMap &&) noexcept = default;
    MkInsertionOrderedMap &operator=(MkInsertionOrderedMap &&) noexcept = default;

    qsizetype size() const { return m_index.size(); }
    // Room for `size` keys, so that filling a large map does not rehash it on the way.
    void reserve(qsizetype size) { m_index.reserve(size); }
    bool isEmpty() const { return m_index.isEmpty(); }
    bool contains(const QString &key) const { return m_index.contains(key); }

    // Adds the entry at the newest end; an existing key keeps its place and value. True when
    // it was added.
    bool insert(const QString &key, Value value = Value())
    {
        if (m_index.contains(key)) {
            return false;
        }
        m_entries.emplace_back(key, std::move(value));
        m_index.insert(key, std::prev(m_entries.end()));
        return true;
    }

    // Adds the entry at the newest end, or replaces the value of an existing key in its place.
    void insertOrAssign(const QString &key, Value value)
    {
        if (Value *existing = find(key)) {
            *existing = std::move(value);
        } else {
            insert(key, std::move(value));
        }
    }
    // The value of the key, added at the newest end (default-constructed) when absent.
    Value &operator[](const QString &key)
    {
        insert(key);
        return *find(key);
    }
    // The value of the key, or a default-constructed one when it is absent.
    Value value(const QString &key) const
    {
        const Value *found = find(key);
        return found ? *found : Value();
    }

    // The entry's value, or nullptr.
    const Value *find(const QString &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &(*found)->second;
    }
    Value *find(const QString &key)
    {
        const auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : &(*found)->second;
    }

    bool remove(const QString &key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return false;
        }
        m_entries.erase(*found);
        m_index.erase(found);
        return true;
    }

    // True when the key was there.
    bool moveToNewest(const QString &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend()) {
            return false;
        }
        m_entries.splice(m_entries.end(), m_entries, *found);
        return true;
    }

    // The map must not be empty.
    const Entry &oldest() const { return m_entries.front(); }
    Entry takeOldest()
    {
        Entry entry = std::move(m_entries.front());
        m_index.remove(entry.first);
        m_entries.pop_front();
        return entry;
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    QStringList keys() const
    {
        QStringList keys;
        keys.reserve(size());
        for (const Entry &entry : m_entries) {
            keys.append(entry.first);
        }
        return keys;
    }

    // The same keys, in whatever order.
    template <typename OtherValue>
    bool hasSameKeys(const MkInsertionOrderedMap<OtherValue> &other) const
    {
        if (size() != other.size()) {
            return false;
        }
        for (const Entry &entry : m_entries) {
            if (!other.contains(entry.first)) {
                return false;
            }
        }
        return true;
    }

private:
    std::list<Entry> m_entries;
    QHash<QString, typename std::list<Entry>::iterator> m_index;
};

// An insertion-ordered set of node ids.
using MkInsertionOrderedIdSet = MkInsertionOrderedMap<std::monostate>;
