#pragma once

#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// The active cloud workspace as reminders know it.
struct TodoReminderCloudWorkspace
{
    QString provider;
    QString workspaceId;

    bool operator==(const TodoReminderCloudWorkspace &) const = default;
};

// Told about every todo of the workspace whenever the search index changes; the place where
// reminders are scheduled. This build schedules none.
class TodoReminderService
{
public:
    virtual ~TodoReminderService() = default;

    // All todos of the open index and the active cloud workspace, none for a local one.
    virtual QCoro::Task<void>
    reconcileTodos(QList<TodoItem> todos, std::optional<TodoReminderCloudWorkspace> cloudWorkspace);
};
