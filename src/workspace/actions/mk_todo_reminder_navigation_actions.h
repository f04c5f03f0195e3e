#pragma once

#include "todo/mk_todo_reminder_service.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

class MkCloudWorkspaceActions;
class MkWorkspaceSurfaceController;
class MkWorkspaceViewModel;
class WorkspaceDocumentActions;

// What the reminder navigation is handed by the composition root.
struct TodoReminderNavigationDependencies
{
    std::function<bool()> isMounted;
    // Whether the page's work after the first frame has applied the start-up configuration.
    std::function<bool()> isWorkspaceInitialized;
    // Must outlive the actions.
    MkWorkspaceViewModel *viewModel = nullptr;
    MkWorkspaceSurfaceController *surfaceController = nullptr;
    WorkspaceDocumentActions *documentActions = nullptr;
    std::function<MkCloudWorkspaceActions *()> cloudWorkspaceActions;
    std::function<void(const QString &message)> showMessage;
    // One wait of `kWait` between two looks at the workspace; a timer unless a test gives
    // another.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;
};

// Opens the note line of a reminder the user activated, in the active local workspace or in
// the reminder's cloud workspace. At start-up a reminder may come before the last workspace is
// restored, so it waits for that a little (20 times 100 ms) before it gives up.
class TodoReminderNavigationActions : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWait{100};
    static constexpr int kMaxWaits = 20;
    static inline const QString kNoSearchRootMessage =
        QStringLiteral("Could not open reminder without a search root");

    explicit TodoReminderNavigationActions(TodoReminderNavigationDependencies dependencies,
                                           QObject *parent = nullptr);

    // Returns when the note is open or the attempt was given up.
    QCoro::Task<void> open(TodoReminderTarget target);

private:
    bool isMounted() const;
    std::optional<QString> localRoot() const;
    QCoro::Task<void> waitOnce();
    QCoro::Task<void> openLocal(TodoReminderTarget target);
    QCoro::Task<void> openCloud(TodoReminderTarget target);

    TodoReminderNavigationDependencies m_dependencies;
};
