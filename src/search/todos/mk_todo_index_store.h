#pragma once

#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"
#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>

class MkSqliteDatabase;

struct TodoStats
{
    qint64 totalTodos = 0;
    qint64 overdueTodos = 0;
    qint64 upcomingTodos = 0;
    qint64 unscheduledTodos = 0;
    qint64 doneTodos = 0;
    qint64 cancelledTodos = 0;

    bool operator==(const TodoStats &) const = default;
};

// The todos table: the todos found in indexed notes, for the todo views of the side panels.
// Writes run inside the caller's transaction.
class TodoIndexStore
{
public:
    explicit TodoIndexStore(MkSqliteDatabase &database, const MkClock &clock = MkClock::system(),
                            const MkPathRules &rules = MkPathRules::host());

    // Replaces the note's todos; a note without an entry row changes nothing.
    void replaceTodosForFile(const QString &path, const QString &rootDirectory,
                             const QList<TodoItem> &todos);
    void deleteForFile(const QString &relativePath);
    // Undated todos first, then by due date, path and line. Paths are workspace-relative.
    QList<TodoItem> loadAllTodos();
    // Counts against the current local minute: a todo due this minute is upcoming.
    TodoStats loadTodoStats();
    void clear();

private:
    MkSqliteDatabase &m_database;
    const MkClock &m_clock;
    const MkPathRules &m_rules;
};
