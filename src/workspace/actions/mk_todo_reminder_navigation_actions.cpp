/*
 * Leads from an activated reminder to the line of its note. open() sends the target down one of
 * two paths, depending on whether it carries a cloud workspace, and both poll with waitOnce()
 * until start-up has got far enough. The local path needs a root and ends with a message without
 * one, while the cloud path goes ahead once its waits are used up. The page or this object may go
 * away during a wait, so both are checked again afterwards.
 */
#include "workspace/actions/mk_todo_reminder_navigation_actions.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "foundation/mk_paths.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>

#include <QCoroTimer>

TodoReminderNavigationActions::TodoReminderNavigationActions(
    TodoReminderNavigationDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

bool TodoReminderNavigationActions::isMounted() const
{
    // Without the callback the page counts as mounted.
    return !m_dependencies.isMounted || m_dependencies.isMounted();
}

std::optional<QString> TodoReminderNavigationActions::localRoot() const
{
    if (m_dependencies.viewModel == nullptr) {
        return std::nullopt;
    }
    const std::optional<MkWorkspaceConfig> local = m_dependencies.viewModel->activeLocalWorkspace();
    return local ? std::optional<QString>(local->rootDirectory()) : std::nullopt;
}

QCoro::Task<void> TodoReminderNavigationActions::waitOnce()
{
    if (m_dependencies.wait) {
        co_await m_dependencies.wait(kWait);
    } else {
        co_await QCoro::sleepFor(kWait);
    }
}

QCoro::Task<void> TodoReminderNavigationActions::open(TodoReminderTarget target)
{
    if (!isMounted()) {
        co_return;
    }
    if (target.cloudWorkspace) {
        co_await openCloud(std::move(target));
    } else {
        co_await openLocal(std::move(target));
    }
}

QCoro::Task<void> TodoReminderNavigationActions::openLocal(TodoReminderTarget target)
{
    // Becomes null if this object is destroyed during a wait, so it is tested before a member is
    // read again.
    const QPointer<TodoReminderNavigationActions> guard(this);
    std::optional<QString> root = localRoot();
    // The first look costs no wait; 20 waits of 100 ms then allow 20 more looks over about 2
    // seconds.
    for (int waits = 0; isMounted() && !root && waits < kMaxWaits; ++waits) {
        co_await waitOnce();
        if (!guard) {
            co_return;
        }
        root = localRoot();
    }
    if (!isMounted()) {
        co_return;
    }
    if (!root) {
        if (m_dependencies.showMessage) {
            m_dependencies.showMessage(kNoSearchRootMessage);
        }
        co_return;
    }
    // The path comes from the index: a path that would leave the root opens nothing.
    const std::optional<QString> path =
        MkPathRules::host().safeJoinRelativePath(*root, target.path);
    if (!path) {
        co_return;
    }
    if (m_dependencies.surfaceController != nullptr) {
        m_dependencies.surfaceController->showDocumentPage();
    }
    if (m_dependencies.documentActions != nullptr) {
        co_await m_dependencies.documentActions->openLine(*path, target.lineIndex);
    }
}

QCoro::Task<void> TodoReminderNavigationActions::openCloud(TodoReminderTarget target)
{
    const QPointer<TodoReminderNavigationActions> guard(this);
    for (int waits = 0; isMounted(); ++waits) {
        // Without the callback all 20 waits pass, and the reminder is then handed on all the same.
        if ((m_dependencies.isWorkspaceInitialized && m_dependencies.isWorkspaceInitialized())
            || waits >= kMaxWaits) {
            break;
        }
        co_await waitOnce();
        if (!guard) {
            co_return;
        }
    }
    if (!isMounted()) {
        co_return;
    }
    MkCloudWorkspaceActions *cloud =
        m_dependencies.cloudWorkspaceActions ? m_dependencies.cloudWorkspaceActions() : nullptr;
    if (cloud != nullptr) {
        // open() comes here only with cloudWorkspace set, which this dereference relies on.
        co_await cloud->openTodoReminder(target.path, target.lineIndex,
                                         target.cloudWorkspace->workspaceId);
    }
}
