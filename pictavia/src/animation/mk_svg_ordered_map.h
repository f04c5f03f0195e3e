#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// An insertion-ordered map from text keys for the many small maps of an SVG document (the
// attributes of a node, the declarations of a rule). Most hold a handful of entries, so they are
// one flat list searched in order; a map that grows past kIndexThreshold also keeps a hash index,
// so a hostile element with thousands of attributes stays linear to build. Assigning a key that
// is present replaces its value in place.
template <typename Value>
class SvgOrderedMap
{
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = typename QList<Entry>::const_iterator;

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    void reserve(qsizetype size) { m_entries.reserve(size); }

    const Value *find(const QString &key) const
    {
        const qsizetype index = indexOf(key);
        return index < 0 ? nullptr : &m_entries.at(index).second;
    }
    Value *find(const QString &key)
    {
        const qsizetype index = indexOf(key);
        return index < 0 ? nullptr : &m_entries[index].second;
    }

    // A later value of a key replaces the earlier one and keeps the earlier place.
    void insertOrAssign(const QString &key, Value value)
    {
        const qsizetype index = indexOf(key);
        if (index >= 0) {
            m_entries[index].second = std::move(value);
            return;
        }
        m_entries.append(Entry(key, std::move(value)));
        if (!m_index.isEmpty()) {
            m_index.insert(key, m_entries.size() - 1);
        } else if (m_entries.size() > kIndexThreshold) {
            for (qsizetype at = 0; at < m_entries.size(); ++at) {
                m_index.insert(m_entries.at(at).first, at);
            }
        }
    }

    QStringList keys() const
    {
        QStringList keys;
        keys.reserve(m_entries.size());
        for (const Entry &entry : m_entries) {
            keys.append(entry.first);
        }
        return keys;
    }

    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    bool operator==(const SvgOrderedMap &other) const { return m_entries == other.m_entries; }

private:
    static constexpr qsizetype kIndexThreshold = 12;

    qsizetype indexOf(const QString &key) const
    {
        if (!m_index.isEmpty()) {
            return m_index.value(key, -1);
        }
        for (qsizetype at = 0; at < m_entries.size(); ++at) {
            if (m_entries.at(at).first == key) {
                return at;
            }
        }
        return -1;
    }

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};
