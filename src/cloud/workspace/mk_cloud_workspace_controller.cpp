/*
 * Keeps one cloud workspace on show and moves through its folders by loading a whole stack of
 * locations at a time. The navigation coroutines look up a session stored per provider and
 * account, then end in loadLocation, which calls the injected loader and publishes stack, items
 * and status together. A load takes a new generation number and checks it when the loader answers,
 * so a late result cannot overwrite newer state. Without a usable session the controller falls
 * back to a disconnected state that still holds a folder stack. Listeners learn of these changes
 * through changed().
 */
#include "cloud/workspace/mk_cloud_workspace_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_time.h"

#include <QPointer>
#include <QStringList>

MkCloudWorkspaceController::MkCloudWorkspaceController(const MkClock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

MkCloudWorkspaceController::SessionKey
MkCloudWorkspaceController::sessionKeyOf(const MkCloudWorkspaceConfig &workspace)
{
    // Workspaces on the same provider and account share one entry, so a session attached for one
    // also serves the other, and removing it affects both.
    return {workspace.provider(), workspace.providerAccountId()};
}

std::optional<MkCloudProviderSession>
MkCloudWorkspaceController::storedSession(const MkCloudWorkspaceConfig &workspace) const
{
    const auto found = m_sessions.constFind(sessionKeyOf(workspace));
    if (found == m_sessions.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

bool MkCloudWorkspaceController::isLive(const MkCloudProviderSession &session) const
{
    // The moment of expiry still counts as live: a session that expires at 12:00:00 is accepted at
    // 12:00:00 and refused once the clock is past it.
    return !(session.expiresAt < m_clock.now());
}

QString MkCloudWorkspaceController::remotePathOf(const QList<MkCloudFolderLocation> &locations)
{
    QStringList names;
    for (qsizetype i = 1; i < locations.size(); ++i) {
        names.append(locations[i].name);
    }
    return names.join(u'/');
}

QString MkCloudWorkspaceController::displayPath() const
{
    if (!m_workspace) {
        return {};
    }
    // The workspace's own root path stands in for the name of the first location, which is why the
    // loop starts at 1. A stack of Root, A, B gives the root path followed by " / A / B".
    QStringList parts {m_workspace->displayRootPath()};
    for (qsizetype i = 1; i < m_locations.size(); ++i) {
        parts.append(m_locations[i].name);
    }
    return parts.join(QStringLiteral(" / "));
}

void MkCloudWorkspaceController::showWorkspace(const MkCloudWorkspaceConfig &workspace)
{
    // Showing the same workspace id again swaps in the new configuration but keeps the listing
    // flag and the selected row. For a different id both are dropped, since they describe the
    // former workspace.
    if (!m_workspace || m_workspace->id() != workspace.id()) {
        m_hasLoadedListing = false;
        clearFolderSelection();
    }
    m_workspace = workspace;
}

void MkCloudWorkspaceController::disconnect(QList<MkCloudFolderLocation> locations)
{
    // Raising the generation makes a load in flight fail its check on return, so it cannot undo
    // the disconnected state. Nothing is emitted here: callers first settle their remaining
    // fields, then emit changed() once.
    ++m_loadGeneration;
    m_status = MkCloudWorkspaceStatus::disconnected;
    m_items.clear();
    m_locations = std::move(locations);
    m_errorMessage.reset();
}

QCoro::Task<void> MkCloudWorkspaceController::loadLocation(QList<MkCloudFolderLocation> stack,
                                                           MkCloudProviderSession session,
                                                           MkCloudWorkspaceConfig workspace,
                                                           bool forceRefresh)
{
    // The controller may be destroyed while the loader is awaited, so members may be touched after
    // that only once this pointer has been tested.
    QPointer<MkCloudWorkspaceController> self(this);
    const int generation = ++m_loadGeneration;
    m_status = MkCloudWorkspaceStatus::loading;
    m_errorMessage.reset();
    Q_EMIT changed();
    // If load 4 is waiting when load 5 starts, load 4 finds 5 in the counter and is dropped,
    // whether it succeeded or failed. The null test must stay first because the other tests read
    // members.
    const auto stillCurrent = [&] {
        return self && m_loadGeneration == generation && m_workspace && m_workspace->id() == workspace.id();
    };
    std::optional<QString> failure;
    QList<MkCloudProviderItem> items;
    try {
        // Throwing inside the try block sends a missing loader down the same path as a failed
        // load, with its own message.
        if (!m_directoryLoader) {
            throw MkCloudWorkspaceRuntimeException(kLoaderUnavailable);
        }
        // The local copy keeps the callable alive across the suspension even if setDirectoryLoader
        // replaces the member meanwhile.
        const DirectoryLoader loader = m_directoryLoader;
        const QString remotePath = remotePathOf(stack);
        const QString itemId = stack.isEmpty() ? QString() : stack.last().itemId;
        items = co_await loader(workspace, session, remotePath, itemId, forceRefresh);
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        failure = error.message();
    } catch (...) {
        failure = kLoadFailed;
    }
    if (!stillCurrent()) {
        co_return;
    }
    // The items and locations of the last good listing stay in place on failure, so a later
    // refresh reloads that folder and not the one that failed to open.
    if (failure) {
        m_status = MkCloudWorkspaceStatus::error;
        m_errorMessage = failure;
        Q_EMIT changed();
        co_return;
    }
    // Stacks are compared by item id alone, so refreshing the same folder keeps the remembered row
    // while a move to another folder clears it.
    bool sameStack = stack.size() == m_locations.size();
    for (qsizetype i = 0; sameStack && i < stack.size(); ++i) {
        sameStack = stack[i].itemId == m_locations[i].itemId;
    }
    if (!sameStack) {
        clearFolderSelection();
    }
    m_locations = std::move(stack);
    m_items = std::move(items);
    m_status = MkCloudWorkspaceStatus::ready;
    m_hasLoadedListing = true;
    Q_EMIT changed();
}

QCoro::Task<void> MkCloudWorkspaceController::loadRoot(MkCloudWorkspaceConfig workspace,
                                                       MkCloudProviderSession session)
{
    // Built before the workspace is moved into the call below. A stack with one entry yields an
    // empty remote path and makes canGoUp() false.
    QList<MkCloudFolderLocation> root {MkCloudFolderLocation {workspace.rootItemId(), workspace.name()}};
    co_await loadLocation(std::move(root), std::move(session), std::move(workspace));
}

QCoro::Task<void> MkCloudWorkspaceController::activate(MkCloudWorkspaceConfig workspace)
{
    // Must be read before showWorkspace, after which the ids match in every case.
    const bool wasShown = m_workspace && m_workspace->id() == workspace.id();
    showWorkspace(workspace);
    // A workspace that is already listed keeps its current folder and is not loaded again.
    if (wasShown && m_status == MkCloudWorkspaceStatus::ready) {
        co_return;
    }
    const std::optional<MkCloudProviderSession> session = storedSession(workspace);
    if (session && isLive(*session)) {
        co_await loadRoot(std::move(workspace), *session);
        co_return;
    }
    // Reached with no session or an expired one. The root stays in the stack, so displayPath and
    // refresh still have a location to work from.
    m_sessions.remove(sessionKeyOf(workspace));
    disconnect({MkCloudFolderLocation {workspace.rootItemId(), workspace.name()}});
    Q_EMIT changed();
}

QCoro::Task<void> MkCloudWorkspaceController::attachSession(MkCloudProviderSession session,
                                                            MkCloudWorkspaceConfig workspace)
{
    showWorkspace(workspace);
    // Stored before the load starts, so navigation requested while the root is loading already
    // finds the session. An earlier session for the same account is replaced.
    m_sessions.insert(sessionKeyOf(workspace), session);
    co_await loadRoot(std::move(workspace), std::move(session));
}

QCoro::Task<std::optional<MkCloudWorkspaceController::NavigationTarget>>
MkCloudWorkspaceController::sessionOrActivate()
{
    // Callers must have checked that a workspace is shown. The copy stays valid if the member
    // changes during the await.
    const MkCloudWorkspaceConfig workspace = *m_workspace;
    const std::optional<MkCloudProviderSession> session = storedSession(workspace);
    if (!session) {
        co_await activate(workspace);
        co_return std::nullopt;
    }
    co_return NavigationTarget {workspace, *session};
}

QCoro::Task<void> MkCloudWorkspaceController::refresh(bool forceRemote)
{
    if (!m_workspace || m_locations.isEmpty()) {
        co_return;
    }
    const std::optional<NavigationTarget> target = co_await sessionOrActivate();
    if (!target) {
        co_return;
    }
    const auto &[workspace, session] = *target;
    co_await loadLocation(m_locations, session, workspace, forceRemote);
}

QCoro::Task<void> MkCloudWorkspaceController::openFolder(MkCloudProviderItem item)
{
    if (!item.isFolder || !m_workspace) {
        co_return;
    }
    const std::optional<NavigationTarget> target = co_await sessionOrActivate();
    if (!target) {
        co_return;
    }
    const auto &[workspace, session] = *target;
    // The longer stack is only a proposal: m_locations takes it over when the load succeeds, so a
    // failed open leaves the user in the current folder.
    QList<MkCloudFolderLocation> stack = m_locations;
    stack.append(MkCloudFolderLocation {item.id, item.name});
    co_await loadLocation(std::move(stack), session, workspace);
}

QCoro::Task<void> MkCloudWorkspaceController::goUp()
{
    if (!canGoUp() || !m_workspace) {
        co_return;
    }
    const std::optional<NavigationTarget> target = co_await sessionOrActivate();
    if (!target) {
        co_return;
    }
    const auto &[workspace, session] = *target;
    // Root, A, B becomes Root, A. The canGoUp() check above requires two entries, so the root
    // itself is not cut off.
    co_await loadLocation(m_locations.mid(0, m_locations.size() - 1), session, workspace);
}

QCoro::Task<void> MkCloudWorkspaceController::goHome()
{
    if (!m_workspace) {
        co_return;
    }
    const std::optional<NavigationTarget> target = co_await sessionOrActivate();
    if (!target) {
        co_return;
    }
    const auto &[workspace, session] = *target;
    co_await loadRoot(workspace, session);
}

QCoro::Task<void> MkCloudWorkspaceController::openFolderPath(QList<MkCloudFolderLocation> locations)
{
    // A path is accepted only if it starts at the root item of the shown workspace; one that
    // belongs to another root is ignored.
    if (!m_workspace || locations.isEmpty() || locations.first().itemId != m_workspace->rootItemId()) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *m_workspace;
    const std::optional<MkCloudProviderSession> session = storedSession(workspace);
    if (session && isLive(*session)) {
        co_await loadLocation(std::move(locations), *session, workspace);
        co_return;
    }
    m_sessions.remove(sessionKeyOf(workspace));
    // The requested stack is kept without being loaded, so displayPath shows the wanted folder
    // while disconnected.
    disconnect(std::move(locations));
    clearFolderSelection();
    m_hasLoadedListing = false;
    Q_EMIT changed();
}

void MkCloudWorkspaceController::forgetWorkspace(const MkCloudWorkspaceConfig &workspace, bool keepSession)
{
    // The session goes even when the workspace is not the one on show. Pass keepSession when
    // another workspace on the same account still needs it.
    if (!keepSession) {
        m_sessions.remove(sessionKeyOf(workspace));
    }
    if (!m_workspace || m_workspace->id() != workspace.id()) {
        return;
    }
    disconnect({});
    m_workspace.reset();
    m_hasLoadedListing = false;
    clearFolderSelection();
    Q_EMIT changed();
}

void MkCloudWorkspaceController::clearFolderSelection()
{
    m_folderSelectedIndex = -1;
    m_folderSelectionWorkspaceId.reset();
    m_folderSelectionPath.reset();
}

void MkCloudWorkspaceController::setFolderSelectedIndex(int index, const QString &folderPath)
{
    m_folderSelectedIndex = index;
    // The index is stored with its workspace id and folder path, and folderSelectedIndexFor
    // returns it only if both match. Row 3 remembered for "A/B" gives -1 when asked for "A".
    m_folderSelectionWorkspaceId = m_workspace ? std::optional<QString>(m_workspace->id()) : std::nullopt;
    m_folderSelectionPath = folderPath;
}

int MkCloudWorkspaceController::folderSelectedIndexFor(const QString &folderPath) const
{
    if (m_workspace && m_folderSelectionWorkspaceId == m_workspace->id() && m_folderSelectionPath == folderPath) {
        return m_folderSelectedIndex;
    }
    return -1;
}
