#include "editor/mk_editor/document/history/mk_ordered_id_set.h"

MkOrderedIdSet::MkOrderedIdSet(std::initializer_list<QString> ids)
{
    for (const QString &id : ids) {
        insert(id);
    }
}

bool MkOrderedIdSet::insert(const QString &id)
{
    // One lookup: the set grows only when the id is new.
    const qsizetype before = m_members.size();
    m_members.insert(id);
    if (m_members.size() == before) {
        return false;
    }
    m_order.append(id);
    return true;
}

void MkOrderedIdSet::clear()
{
    m_order.clear();
    m_members.clear();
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
