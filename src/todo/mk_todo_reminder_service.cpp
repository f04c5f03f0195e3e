#include "todo/mk_todo_reminder_service.h"

QCoro::Task<void> TodoReminderService::reconcileTodos(
    QList<TodoItem> todos, std::optional<TodoReminderCloudWorkspace> cloudWorkspace)
{
    Q_UNUSED(todos);
    Q_UNUSED(cloudWorkspace);
    co_return;
}
