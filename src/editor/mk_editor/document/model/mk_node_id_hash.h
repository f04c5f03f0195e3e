#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_number_table.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

// A node id as MkNodeIdHash keeps it: the number of an id that createNodeId wrote, else its text.
// Carries an entry's id from one such hash to another without writing the id out.
class MkNodeIdKey
{
public:
    MkNodeIdKey() = default;
    explicit MkNodeIdKey(qint64 number) : m_number(number) {}
    explicit MkNodeIdKey(const QString &id)
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            m_number = *number;
        } else {
            m_text = id;
            m_hasText = true;
        }
    }

    bool hasText() const { return m_hasText; }
    qint64 number() const { return m_number; }
    const QString &text() const { return m_text; }
    // The id as text (a numbered one is written out).
    QString toId() const { return m_hasText ? m_text : mkNodeIdForNumber(m_number); }

    bool operator==(const MkNodeIdKey &other) const
    {
        return m_hasText == other.m_hasText
            && (m_hasText ? m_text == other.m_text : m_number == other.m_number);
    }

private:
    qint64 m_number = 0;
    QString m_text;
    bool m_hasText = false;
};

// A hash from node ids to values that never writes an id out: an id that createNodeId wrote is
// keyed by its number, as nodes keep it, any other id by its text. Tables over every block of a
// huge note (the live-node registry, the lazy viewport's block locations) would otherwise format
// and hold one string per node.
template <typename T>
class MkNodeIdHash
{
public:
    qsizetype size() const { return m_byNumber.size() + m_textCount; }
    bool isEmpty() const { return size() == 0; }
    // Room for `count` numbered ids, which nearly every node has.
    void reserve(qsizetype count) { m_byNumber.reserve(count); }
    void clear()
    {
        m_byNumber.clear();
        m_byText.clear();
        m_textCount = 0;
    }

    // The value of the node's id, default-made when there is none yet.
    T &operator[](const MkNode &node)
    {
        return node.m_hasTextId ? valueForText(node.idText()) : m_byNumber[node.m_idNumber];
    }
    // The value of that id, default-made when there is none yet.
    T &operator[](const QString &id)
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            return m_byNumber[*number];
        }
        return valueForText(id);
    }
    T &operator[](const MkNodeIdKey &key)
    {
        return key.hasText() ? valueForText(key.text()) : m_byNumber[key.number()];
    }
    void insert(const MkNode &node, T value) { (*this)[node] = std::move(value); }
    void insert(const MkNodeIdKey &key, T value) { (*this)[key] = std::move(value); }
    void insert(const QString &id, T value) { (*this)[id] = std::move(value); }

    static MkNodeIdKey keyOf(const MkNode &node)
    {
        return node.m_hasTextId ? MkNodeIdKey(node.idText()) : MkNodeIdKey(node.m_idNumber);
    }

    const T *find(const MkNode &node) const
    {
        return node.m_hasTextId ? findText(node.idText()) : m_byNumber.find(node.m_idNumber);
    }
    T *find(const MkNode &node)
    {
        return const_cast<T *>(std::as_const(*this).find(node));
    }
    const T *find(const QString &id) const
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            return m_byNumber.find(*number);
        }
        return findText(id);
    }
    T *find(const QString &id) { return const_cast<T *>(std::as_const(*this).find(id)); }
    const T *find(const MkNodeIdKey &key) const
    {
        return key.hasText() ? findText(key.text()) : m_byNumber.find(key.number());
    }
    T *find(const MkNodeIdKey &key)
    {
        return const_cast<T *>(std::as_const(*this).find(key));
    }
    bool contains(const MkNode &node) const { return find(node) != nullptr; }
    bool contains(const QString &id) const { return find(id) != nullptr; }
    bool contains(const MkNodeIdKey &key) const { return find(key) != nullptr; }
    // The value of that id, else `fallback`.
    T value(const QString &id, T fallback = T()) const
    {
        const T *found = find(id);
        return found ? *found : fallback;
    }

    // False when the node's id had no value.
    bool remove(const MkNode &node)
    {
        return node.m_hasTextId ? removeText(node.idText()) : m_byNumber.remove(node.m_idNumber);
    }
    bool remove(const QString &id)
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            return m_byNumber.remove(*number);
        }
        return removeText(id);
    }
    bool remove(const MkNodeIdKey &key)
    {
        return key.hasText() ? removeText(key.text()) : m_byNumber.remove(key.number());
    }

    // Adds every id of `other` with its value (an id both hold takes the value of `other`).
    void unite(const MkNodeIdHash &other)
    {
        if (&other == this) {
            return;
        }
        if (isEmpty()) {
            *this = other;
            return;
        }
        m_byNumber.reserve(m_byNumber.size() + other.m_byNumber.size());
        other.m_byNumber.forEach([this](qint64 key, const T &value) { m_byNumber[key] = value; });
        other.m_byText.forEach([this](qint64, const TextBucket &bucket) {
            for (const auto &[id, value] : bucket.entries) {
                valueForText(id) = value;
            }
        });
    }

    // Every value, ordered by `less` (the registries keep a registration number in theirs).
    template <typename Less>
    QList<const T *> sortedValues(Less less) const
    {
        QList<const T *> values;
        values.reserve(size());
        forEachValue([&values](const T &value) { values.append(&value); });
        std::sort(values.begin(), values.end(),
                  [&less](const T *a, const T *b) { return less(*a, *b); });
        return values;
    }

    template <typename Visit>
    void forEachValue(Visit visit) const
    {
        m_byNumber.forEach([&visit](qint64, const T &value) { visit(value); });
        m_byText.forEach([&visit](qint64, const TextBucket &bucket) {
            for (const auto &entry : bucket.entries) {
                visit(entry.second);
            }
        });
    }

    // Calls visit(key, value) for every entry.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        m_byNumber.forEach(
            [&visit](qint64 number, const T &value) { visit(MkNodeIdKey(number), value); });
        m_byText.forEach([&visit](qint64, const TextBucket &bucket) {
            for (const auto &[id, value] : bucket.entries) {
                visit(MkNodeIdKey(id), value);
            }
        });
    }

private:
    // Ids written as text (derived ones such as a code block's parts, thousands in a huge note)
    // go by their hash into a table of the same kind, so that they too grow without a stall;
    // ids of one hash share a bucket.
    struct TextBucket
    {
        QList<std::pair<QString, T>> entries;
    };

    static qint64 textKey(QStringView id) { return qint64(qHash(id, 0)); }

    T &valueForText(const QString &id)
    {
        TextBucket &bucket = m_byText[textKey(id)];
        for (auto &entry : bucket.entries) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        ++m_textCount;
        bucket.entries.append({id, T()});
        return bucket.entries.last().second;
    }
    const T *findText(const QString &id) const
    {
        if (m_textCount == 0) {
            return nullptr;
        }
        if (const TextBucket *bucket = m_byText.find(textKey(id))) {
            for (const auto &entry : bucket->entries) {
                if (entry.first == id) {
                    return &entry.second;
                }
            }
        }
        return nullptr;
    }
    bool removeText(const QString &id)
    {
        if (m_textCount == 0) {
            return false;
        }
        const qint64 key = textKey(id);
        TextBucket *bucket = m_byText.find(key);
        if (!bucket) {
            return false;
        }
        for (qsizetype index = 0; index < bucket->entries.size(); ++index) {
            if (bucket->entries.at(index).first == id) {
                bucket->entries.removeAt(index);
                --m_textCount;
                if (bucket->entries.isEmpty()) {
                    m_byText.remove(key);
                }
                return true;
            }
        }
        return false;
    }

    MkNodeNumberTable<T> m_byNumber;
    MkNodeNumberTable<TextBucket> m_byText;
    qsizetype m_textCount = 0;
};

// A set of node ids kept the same way.
class MkNodeIdSet : public MkNodeIdHash<bool>
{
public:
    void insert(const MkNode &node) { (*this)[node] = true; }
};
