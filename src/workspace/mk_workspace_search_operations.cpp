/*
 * Binds the workspace shell's search operations to a search controller and runs them with a
 * fallback for absent ones. `of` fills each slot with a lambda around a guarded pointer, and the
 * `run...` methods test a slot before calling it. Two absences are thus handled apart: a slot that
 * was not filled, and a controller destroyed after its slot was filled. Both give an empty list,
 * default totals or a task that completes without work.
 */
#include "workspace/mk_workspace_search_operations.h"

#include "search/controller/mk_note_search_controller.h"

#include <QPointer>

WorkspaceSearchOperations WorkspaceSearchOperations::of(NoteSearchController &controller)
{
    WorkspaceSearchOperations operations;
    // Each lambda copies this pointer, which turns null when the controller is destroyed, so the
    // operations may be kept longer than the controller.
    QPointer<NoteSearchController> search(&controller);
    operations.syncRoot = [search](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
        // A coroutine lambda's captures live in the closure, not in the coroutine frame. `search`
        // is read only before the first suspension; code added after the `co_await` would need its
        // own copy.
        if (search) {
            co_await search->syncRoot(std::move(root), reason);
        }
    };
    operations.rebuildRoot = [search](QString root) -> QCoro::Task<void> {
        if (search) {
            co_await search->rebuildRoot(std::move(root));
        }
    };
    operations.invalidateSrsCache = [search] {
        if (search) {
            search->invalidateSrsCache();
        }
    };
    operations.loadSrsCardFiles = [search] {
        return search ? search->loadSrsCardFiles() : QList<SrsCardFileStat>();
    };
    operations.loadSrsCardStats = [search] {
        return search ? search->loadSrsCardStats() : SrsCardCacheStats();
    };
    operations.loadAllSrsCards = [search] {
        return search ? search->loadAllSrsCards() : QList<SrsCard>();
    };
    operations.loadSrsCardIdCollisions = [search] {
        return search ? search->loadSrsCardIdCollisions() : QList<SrsCardIdCollision>();
    };
    return operations;
}

// `root` is taken by value so that the coroutine frame owns it while the task is suspended.
QCoro::Task<void> WorkspaceSearchOperations::runSyncRoot(QString root,
                                                         WorkspaceSyncReason reason) const
{
    if (syncRoot) {
        co_await syncRoot(std::move(root), reason);
    }
}

QCoro::Task<void> WorkspaceSearchOperations::runRebuildRoot(QString root) const
{
    if (rebuildRoot) {
        co_await rebuildRoot(std::move(root));
    }
}

void WorkspaceSearchOperations::runInvalidateSrsCache() const
{
    if (invalidateSrsCache) {
        invalidateSrsCache();
    }
}

QList<SrsCardFileStat> WorkspaceSearchOperations::runLoadSrsCardFiles() const
{
    return loadSrsCardFiles ? loadSrsCardFiles() : QList<SrsCardFileStat>();
}

SrsCardCacheStats WorkspaceSearchOperations::runLoadSrsCardStats() const
{
    return loadSrsCardStats ? loadSrsCardStats() : SrsCardCacheStats();
}

QList<SrsCard> WorkspaceSearchOperations::runLoadAllSrsCards() const
{
    return loadAllSrsCards ? loadAllSrsCards() : QList<SrsCard>();
}

QList<SrsCardIdCollision> WorkspaceSearchOperations::runLoadSrsCardIdCollisions() const
{
    return loadSrsCardIdCollisions ? loadSrsCardIdCollisions() : QList<SrsCardIdCollision>();
}
