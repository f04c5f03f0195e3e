/*
 * Keeps the callback and the notification service it is given, and completes both coroutines at
 * once without using either.
 */
#include "todo/mk_todo_reminder_service.h"

// `notifications` must not be null: notifications() dereferences it without a check.
TodoReminderService::TodoReminderService(OpenTarget open,
                                         std::unique_ptr<MkLocalNotificationService> notifications)
    : m_open(std::move(open)), m_notifications(std::move(notifications))
{
}

TodoReminderService::~TodoReminderService() = default;

QCoro::Task<void> TodoReminderService::reconcileTodos(
    QList<TodoItem> todos, std::optional<TodoReminderCloudWorkspace> cloudWorkspace)
{
    Q_UNUSED(todos);
    Q_UNUSED(cloudWorkspace);
    co_return;
}

QCoro::Task<void> TodoReminderService::initialize()
{
    co_return;
}
