#include "search/todos/mk_todo_index_store.h"

#include "editor/mk_editor/document/links/mk_todo_date.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_paths.h"

TodoIndexStore::TodoIndexStore(MkSqliteDatabase &database, const MkClock &clock,
                               const MkPathRules &rules)
    : m_database(database), m_clock(clock), m_rules(rules)
{
}

void TodoIndexStore::replaceTodosForFile(const QString &path, const QString &rootDirectory,
                                         const QList<TodoItem> &todos)
{
    const QString relative = relativeSearchPath(path, rootDirectory, m_rules);
    const std::optional<qint64> found = SearchEntryStore::entryIdForPath(m_database, relative);
    if (!found) {
        return;
    }
    const qint64 entryId = *found;
    deleteForFile(relative);
    if (todos.isEmpty()) {
        return;
    }
    MkSqliteStatementLease lease = m_database.prepareKept(QStringLiteral(
        "INSERT INTO todos(entry_id, file_path, line_index, title, details, due_date, "
        "remind_before_seconds, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?);"));
    MkSqliteStatement &insert = *lease;
    for (const TodoItem &todo : todos) {
        insert.bindInt64(1, entryId);
        insert.bindText(2, relative);
        insert.bindInt64(3, todo.lineIndex());
        insert.bindText(4, todo.title());
        insert.bindText(5, todo.details());
        if (todo.dueDate()) {
            insert.bindText(6, formatTodoDate(todo.dueDate()->toLocal()));
        } else {
            insert.bindNull(6);
        }
        if (todo.remind()) {
            insert.bindInt64(7, todo.remind()->count());
        } else {
            insert.bindNull(7);
        }
        insert.bindText(8, toCode(todo.status()));
        insert.run();
        insert.reset();
    }
}

// Expects the workspace-relative path as stored in the table, not an absolute one.
void TodoIndexStore::deleteForFile(const QString &relativePath)
{
    MkSqliteStatementLease remove =
        m_database.prepareKept(QStringLiteral("DELETE FROM todos WHERE file_path = ?;"));
    remove->bindText(1, relativePath);
    remove->run();
}

QList<TodoItem> TodoIndexStore::loadAllTodos()
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT file_path, line_index, title, details, due_date, remind_before_seconds, status "
        "FROM todos ORDER BY due_date, file_path, line_index;"));
    QList<TodoItem> todos;
    while (select.step()) {
        std::optional<MkDateTime> due;
        if (!select.isNull(4)) {
            if (const auto parsed = MkDateTime::parseIso8601(select.columnText(4))) {
                due = parsed->toLocal();
            }
        }
        std::optional<std::chrono::seconds> remind;
        if (!select.isNull(5)) {
            remind = std::chrono::seconds(select.columnInt64(5));
        }
        const std::optional<QString> status =
            select.isNull(6) ? std::nullopt : std::optional<QString>(select.columnText(6));
        todos.append(TodoItem(select.columnText(0), select.columnInt64(1), select.columnText(2),
                              select.columnText(3), due, remind,
                              fromCode(status, TodoStatus::todo)));
    }
    return todos;
}

TodoStats TodoIndexStore::loadTodoStats()
{
    // Due dates are stored as "YYYY-MM-DD HH:MM", which sorts as text in time order.
    const QString now = formatTodoDate(m_clock.now().toLocal());
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT COUNT(*), "
        "SUM(CASE WHEN status = 'todo' AND due_date IS NOT NULL AND due_date < ?1 THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status = 'todo' AND due_date IS NOT NULL AND due_date >= ?1 THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status = 'todo' AND due_date IS NULL THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status = 'cancelled' THEN 1 ELSE 0 END) FROM todos;"));
    select.bindText(1, now);
    // An aggregate without GROUP BY yields one row even for an empty table, so the columns can be
    // read without a loop.
    select.step();
    // SUM over no rows is NULL, which reads as 0.
    return TodoStats{select.columnInt64(0), select.columnInt64(1), select.columnInt64(2),
                     select.columnInt64(3), select.columnInt64(4), select.columnInt64(5)};
}

// Removes the rows of every note but keeps the table.
void TodoIndexStore::clear()
{
    m_database.exec(QStringLiteral("DELETE FROM todos;"));
}
