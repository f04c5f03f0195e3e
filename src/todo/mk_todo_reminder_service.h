#pragma once

#include "todo/mk_local_notification_service.h"
#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The active cloud workspace as reminders know it.
struct TodoReminderCloudWorkspace
{
    QString provider;
    QString workspaceId;

    bool operator==(const TodoReminderCloudWorkspace &) const = default;
};

// What an activated reminder points to: a todo's line in a note, by the index's workspace-
// relative path, in the active local workspace or in the cloud workspace given.
struct TodoReminderTarget
{
    QString path;
    int lineIndex = 0;
    std::optional<TodoReminderCloudWorkspace> cloudWorkspace;

    bool operator==(const TodoReminderTarget &) const = default;
};

// Told about every todo of the workspace whenever the search index changes; the place where
// reminders would be scheduled. It schedules none: reconciling and setting up complete at once
// without touching the notification service, and no activated reminder reaches `open`.
class TodoReminderService
{
public:
    using OpenTarget = std::function<QCoro::Task<void>(TodoReminderTarget target)>;

    // `open` hands an activated reminder to the reminder navigation.
    explicit TodoReminderService(OpenTarget open = {},
                                 std::unique_ptr<MkLocalNotificationService> notifications =
                                     std::make_unique<MkNoLocalNotifications>());
    virtual ~TodoReminderService();

    // All todos of the open index and the active cloud workspace, none for a local one.
    virtual QCoro::Task<void>
    reconcileTodos(QList<TodoItem> todos, std::optional<TodoReminderCloudWorkspace> cloudWorkspace);
    // Called once after the first frame, without waiting for it.
    QCoro::Task<void> initialize();

    bool isNotificationServiceInitialized() const { return m_initialized; }
    MkLocalNotificationService &notifications() const { return *m_notifications; }

private:
    OpenTarget m_open;
    std::unique_ptr<MkLocalNotificationService> m_notifications;
    bool m_initialized = false;
};
