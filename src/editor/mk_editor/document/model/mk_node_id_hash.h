#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_number_table.h"

#include <QHash>
#include <QString>

#include <utility>

// A hash from node ids to values that never writes an id out: an id that createNodeId wrote is
// keyed by its number, as nodes keep it, any other id by its text. Tables over every block of a
// huge note (the live-node registry, the lazy viewport's block locations) would otherwise format
// and hold one string per node.
template <typename T>
class MkNodeIdHash
{
public:
    qsizetype size() const { return m_byNumber.size() + m_byText.size(); }
    bool isEmpty() const { return m_byNumber.isEmpty() && m_byText.isEmpty(); }
    // Room for `count` numbered ids, which nearly every node has.
    void reserve(qsizetype count) { m_byNumber.reserve(count); }
    void clear()
    {
        m_byNumber.clear();
        m_byText.clear();
    }

    // The value of the node's id, default-made when there is none yet.
    T &operator[](const MkNode &node)
    {
        return node.m_hasTextId ? m_byText[node.idText()] : m_byNumber[node.m_idNumber];
    }
    // The value of that id, default-made when there is none yet.
    T &operator[](const QString &id)
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            return m_byNumber[*number];
        }
        return m_byText[id];
    }
    void insert(const MkNode &node, T value) { (*this)[node] = std::move(value); }

    const T *find(const MkNode &node) const
    {
        return node.m_hasTextId ? valueIn(m_byText, node.idText()) : m_byNumber.find(node.m_idNumber);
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
        return valueIn(m_byText, id);
    }
    T *find(const QString &id) { return const_cast<T *>(std::as_const(*this).find(id)); }
    bool contains(const MkNode &node) const { return find(node) != nullptr; }
    bool contains(const QString &id) const { return find(id) != nullptr; }

    // False when the node's id had no value.
    bool remove(const MkNode &node)
    {
        return node.m_hasTextId ? m_byText.remove(node.idText()) : m_byNumber.remove(node.m_idNumber);
    }
    bool remove(const QString &id)
    {
        if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
            return m_byNumber.remove(*number);
        }
        return m_byText.remove(id);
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
        for (auto each = other.m_byText.cbegin(); each != other.m_byText.cend(); ++each) {
            m_byText.insert(each.key(), each.value());
        }
    }

    template <typename Visit>
    void forEachValue(Visit visit) const
    {
        m_byNumber.forEach([&visit](qint64, const T &value) { visit(value); });
        for (const T &value : m_byText) {
            visit(value);
        }
    }

private:
    template <typename Key>
    static const T *valueIn(const QHash<Key, T> &hash, const Key &key)
    {
        const auto found = hash.constFind(key);
        return found == hash.cend() ? nullptr : &*found;
    }

    MkNodeNumberTable<T> m_byNumber;
    QHash<QString, T> m_byText;
};

// A set of node ids kept the same way.
class MkNodeIdSet : public MkNodeIdHash<bool>
{
public:
    void insert(const MkNode &node) { (*this)[node] = true; }
};
