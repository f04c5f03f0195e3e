#pragma once

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_edit_id_planner.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_id_file_updater.h"
#include "search/cards/mk_srs_card_index_store.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Claims a just-saved note's card ids: the note keeps each id that it holds once, and every
// other copy in the workspace gets a child id written into its own note. The whole claim runs
// under cross-process leases, so no other claim, resolution or full synchronisation of the same
// database runs meanwhile in any process.
class SrsCardEditIdHandler
{
public:
    using ReviewEventCardIds = std::function<QStringList()>;

    static constexpr std::chrono::milliseconds kLeaseTimeout{2500};

    SrsCardEditIdHandler(SrsCardIndexStore &cards, const SrsCardIdFileUpdater &files,
                         SrsCardIdFileUpdater::Reindex reindex,
                         ReviewEventCardIds reviewEventCardIds,
                         SrsCardEditIdPlanner planner = SrsCardEditIdPlanner(),
                         const MkPathRules &rules = MkPathRules::host(),
                         const MkCrossProcessLeaseService &leases =
                             MkCrossProcessLeaseService::instance(),
                         std::chrono::milliseconds leaseTimeout = kLeaseTimeout);

    // The plan over the current index: all cards, collisions and review-event ids read afresh.
    SrsCardIdPlan planForEditedFile(const QString &relativePath);

    // `notePath` is absolute and within `rootDirectory`; `leasePaths` name the lease resources.
    // A lease not taken within the lease time-out (2,500 ms unless given) raises MkCrossProcessLeaseTimeoutException before
    // anything is read or written; file errors propagate after the leases are released, and
    // notes already rewritten stay rewritten and indexed.
    SrsCardEditIdResult claimIdsForEditedFile(const QString &notePath,
                                              const QStringList &leasePaths,
                                              const QString &rootDirectory);

private:
    SrsCardEditIdResult claimUnderLeases(const QString &notePath, const QString &rootDirectory);
    // The file of a stored workspace-relative path; none when the path leads outside the root.
    std::optional<QString> fileOf(const QString &rootDirectory, const QString &relativePath) const;

    SrsCardIndexStore &m_cards;
    const SrsCardIdFileUpdater &m_files;
    SrsCardIdFileUpdater::Reindex m_reindex;
    ReviewEventCardIds m_reviewEventCardIds;
    SrsCardEditIdPlanner m_planner;
    const MkPathRules &m_rules;
    const MkCrossProcessLeaseService &m_leases;
    std::chrono::milliseconds m_leaseTimeout;
};

// The document outcome of each planned file and the ids still duplicated after writing a plan,
// shared by the claim and the resolution. `stillUnresolved` are the ids whose child ids were
// not all written; their documents are conflict when the file exists and missing otherwise (a
// stored path that leaves the root counts as missing).
struct SrsCardIdWriteOutcome
{
    QList<SrsCardIdDocumentUpdateResult> documents;
    MkOrderedIdSet resolvedIds;
    MkOrderedIdSet stillUnresolved;
};
SrsCardIdWriteOutcome srsCardIdWriteOutcome(const SrsCardIdPlan &plan,
                                            const MkOrderedIdSet &appliedIds,
                                            const QString &rootDirectory,
                                            const MkPathRules &rules);
