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
    // Adds an id the caller knows to be absent. The lookup set takes it in only when it is next
    // asked: a batch of tens of thousands of new ids is mostly iterated, seldom looked up.
    void appendAbsent(const QString &id) { m_order.append(id); }
    bool contains(const QString &id) const;
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    void clear();
    // Room for `count` ids.
    void reserve(qsizetype count) { m_order.reserve(count); }

    const QList<QString> &values() const { return m_order; }
    QList<QString>::const_iterator begin() const { return m_order.cbegin(); }
    QList<QString>::const_iterator end() const { return m_order.cend(); }

    // This set's ids that `other` lacks, in this set's order.
    MkOrderedIdSet minus(const MkOrderedIdSet &other) const;

private:
    // Takes in the ids appended since the last lookup. Not safe from two threads at once, as
    // nothing of a change batch is.
    void updateMembers() const;

    QList<QString> m_order;
    mutable QSet<QString> m_members;
    // How many ids of m_order, from the front, m_members holds.
    mutable qsizetype m_memberCount = 0;
};
