#include "todo/mk_todo_item.h"

bool TodoItem::isOverdue(const MkClock &clock) const
{
    // Instants order by their moment, so a local due time compares with any reading of now.
    return m_status == TodoStatus::todo && m_dueDate && *m_dueDate < clock.now();
}
