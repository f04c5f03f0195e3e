#pragma once

#include <QList>
#include <QSet>
#include <QString>

// A set of node ids that remembers the order of first insertion; change sets and the tracker
// hand their ids to view models in that order.
class MkOrderedIdSet
{
public:
    MkOrderedIdSet() = default;
    MkOrderedIdSet(std::initializer_list<QString> ids);

    // Adds the id unless present; true when it was added.
    bool insert(const QString &id);
    bool contains(const QString &id) const { return m_members.contains(id); }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    void clear();
    // Room for `count` ids.
    void reserve(qsizetype count)
    {
        m_order.reserve(count);
        m_members.reserve(count);
    }

    const QList<QString> &values() const { return m_order; }
    QList<QString>::const_iterator begin() const { return m_order.cbegin(); }
    QList<QString>::const_iterator end() const { return m_order.cend(); }

    // This set's ids that `other` lacks, in this set's order.
    MkOrderedIdSet minus(const MkOrderedIdSet &other) const;

private:
    QList<QString> m_order;
    QSet<QString> m_members;
};
