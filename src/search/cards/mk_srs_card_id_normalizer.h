#pragma once

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_edit_id_handler.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_id_file_updater.h"
#include "search/cards/mk_srs_card_id_resolution_planner.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_index_metadata_store.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Resolves the card-id collisions of a whole workspace once the user has chosen which copy
// keeps each id, and runs the one-time back-fill of card headings into the card rows.
class SrsCardIdNormalizer
{
public:
    SrsCardIdNormalizer(SearchEntryStore &entries, SearchIndexMetadataStore &metadata,
                        SrsCardIndexStore &cards, const SrsCardIdFileUpdater &files,
                        SrsCardIdFileUpdater::Reindex reindex,
                        SrsCardEditIdHandler::ReviewEventCardIds reviewEventCardIds,
                        SrsCardIdResolutionPlanner planner = SrsCardIdResolutionPlanner(),
                        const MkPathRules &rules = MkPathRules::host(),
                        const MkCrossProcessLeaseService &leases =
                            MkCrossProcessLeaseService::instance());

    // The plan over the current index, without writing anything.
    SrsCardIdPlan planResolution(const QHash<QString, SrsCard> &chosenOwners);

    // Under the leases named by `leasePaths` (2,500 ms each; a time-out raises
    // MkCrossProcessLeaseTimeoutException before anything is read or written): re-reads the
    // affected notes, plans from the chosen owners, writes the child ids and re-indexes the
    // owners' notes. File errors propagate after the leases are released.
    SrsCardIdResolutionResult resolveSrsCardIdCollisions(const QString &rootDirectory,
                                                         const QHash<QString, SrsCard> &chosenOwners,
                                                         const QStringList &leasePaths);

    // Once per workspace root and database: every indexed Markdown note re-parsed so its card
    // rows carry their headings, then the marker set to "done". Notes that are missing, outside
    // the root or unreadable are skipped; a database error ends the run without the marker.
    void backfillSrsCardHeadingsIfNeeded(const QString &rootDirectory);

private:
    SrsCardIdResolutionResult resolveUnderLeases(const QString &rootDirectory,
                                                 const QHash<QString, SrsCard> &chosenOwners);
    void reindexExisting(QStringList relativePaths, const QString &rootDirectory);

    SearchEntryStore &m_entries;
    SearchIndexMetadataStore &m_metadata;
    SrsCardIndexStore &m_cards;
    const SrsCardIdFileUpdater &m_files;
    SrsCardIdFileUpdater::Reindex m_reindex;
    SrsCardEditIdHandler::ReviewEventCardIds m_reviewEventCardIds;
    SrsCardIdResolutionPlanner m_planner;
    const MkPathRules &m_rules;
    const MkCrossProcessLeaseService &m_leases;
};
