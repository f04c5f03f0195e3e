#pragma once

#include "search/cards/mk_srs_card_index_store.h"
#include "srs/cards/mk_srs_card.h"
#include "search/sync/mk_workspace_sync_policy.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

class NoteSearchController;

// The search index operations that the workspace shell calls: synchronising and rebuilding the
// local root, and the card totals of the recall panel. An empty operation acts as if there were
// no index: synchronisations and rebuilds complete at once, loads are empty.
struct WorkspaceSearchOperations
{
    // Reports its own failures and completes normally.
    std::function<QCoro::Task<void>(QString root, WorkspaceSyncReason reason)> syncRoot;
    std::function<QCoro::Task<void>(QString root)> rebuildRoot;
    std::function<void()> invalidateSrsCache;
    std::function<QList<SrsCardFileStat>()> loadSrsCardFiles;
    std::function<SrsCardCacheStats()> loadSrsCardStats;
    // The recall panel's cards and the card ids used more than once.
    std::function<QList<SrsCard>()> loadAllSrsCards;
    std::function<QList<SrsCardIdCollision>()> loadSrsCardIdCollisions;

    // The operations of a workspace's search controller; once the controller is gone they act as
    // empty ones.
    static WorkspaceSearchOperations of(NoteSearchController &controller);

    QCoro::Task<void> runSyncRoot(QString root, WorkspaceSyncReason reason) const;
    QCoro::Task<void> runRebuildRoot(QString root) const;
    void runInvalidateSrsCache() const;
    QList<SrsCardFileStat> runLoadSrsCardFiles() const;
    SrsCardCacheStats runLoadSrsCardStats() const;
    QList<SrsCard> runLoadAllSrsCards() const;
    QList<SrsCardIdCollision> runLoadSrsCardIdCollisions() const;
};
