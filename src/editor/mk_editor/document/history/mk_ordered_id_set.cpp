/*
 * Keeps ids in a list for order and in a hash set for lookup. The set may lag behind the list
 * after appendAbsent, so insert and contains first bring it up to date, while iteration needs the
 * list alone.
 */
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"

MkOrderedIdSet::MkOrderedIdSet(std::initializer_list<QString> ids)
{
    for (const QString &id : ids) {
        insert(id);
    }
}

bool MkOrderedIdSet::insert(const QString &id)
{
    // Without this, a pending id would pass as new and be listed twice.
    updateMembers();
    // One lookup: the set grows only when the id is new.
    const qsizetype before = m_members.size();
    m_members.insert(id);
    if (m_members.size() == before) {
        return false;
    }
    m_order.append(id);
    m_memberCount = m_order.size();
    return true;
}

bool MkOrderedIdSet::contains(const QString &id) const
{
    updateMembers();
    return m_members.contains(id);
}

void MkOrderedIdSet::updateMembers() const
{
    if (m_memberCount == m_order.size()) {
        return;
    }
    m_members.reserve(m_order.size());
    // With five ids listed and three already taken in, only indexes 3 and 4 are added.
    for (qsizetype index = m_memberCount; index < m_order.size(); ++index) {
        m_members.insert(m_order.at(index));
    }
    m_memberCount = m_order.size();
}

void MkOrderedIdSet::clear()
{
    m_order.clear();
    m_members.clear();
    m_memberCount = 0;
}

MkOrderedIdSet MkOrderedIdSet::minus(const MkOrderedIdSet &other) const
{
    MkOrderedIdSet result;
    for (const QString &id : m_order) {
        if (!other.contains(id)) {
            result.insert(id);
        }
    }
    return result;
}
