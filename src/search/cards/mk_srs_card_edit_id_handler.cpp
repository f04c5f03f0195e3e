/*
 * Gives a saved note the ids it shares with other notes, and reports which ids and files could not
 * be settled. A claim runs under path leases: it refreshes the index for the note and the notes
 * that collide with it, plans from that index, writes the changes and compares the written ids
 * with the plan. The refresh has to come before the plan, because the planner sees only what the
 * index store returns. A free function does the comparison, so it needs no handler.
 */
#include "search/cards/mk_srs_card_edit_id_handler.h"

#include "search/index/mk_search_paths.h"

#include <QFileInfo>

#include <algorithm>

// Works out the outcome from the applied ids alone. If id "x" was to get the children "x1" and
// "x2" and only "x1" was applied, "x" goes to stillUnresolved.
SrsCardIdWriteOutcome srsCardIdWriteOutcome(const SrsCardIdPlan &plan,
                                            const MkOrderedIdSet &appliedIds,
                                            const QString &rootDirectory,
                                            const MkPathRules &rules)
{
    SrsCardIdWriteOutcome outcome;
    for (const QString &id : plan.childIdsById().keys()) {
        const MkOrderedIdSet &children = *plan.childIdsById().find(id);
        const bool resolved = std::all_of(children.begin(), children.end(),
                                          [&appliedIds](const QString &child) {
                                              return appliedIds.contains(child);
                                          });
        (resolved ? outcome.resolvedIds : outcome.stillUnresolved).insert(id);
    }
    for (const QString &path : plan.changesByPath().keys()) {
        const QList<SrsCardIdChange> &changes = *plan.changesByPath().find(path);
        // A file counts as applied only when all its changes were: two of three written still
        // gives conflict or missing. The disk is consulted only in that case, to tell the two
        // apart.
        const bool applied = std::all_of(changes.cbegin(), changes.cend(),
                                         [&appliedIds](const SrsCardIdChange &change) {
                                             return appliedIds.contains(change.newId);
                                         });
        SrsCardIdDocumentUpdateStatus status = SrsCardIdDocumentUpdateStatus::applied;
        if (!applied) {
            const std::optional<QString> file = rules.safeJoinRelativePath(rootDirectory, path);
            status = file && QFileInfo::exists(*file) ? SrsCardIdDocumentUpdateStatus::conflict
                                                      : SrsCardIdDocumentUpdateStatus::missing;
        }
        outcome.documents.append(SrsCardIdDocumentUpdateResult{path, status});
    }
    return outcome;
}

// The store, updater, path rules and lease service are held by reference and must outlive the
// handler. The planner is copied and carries its own path rules; a caller passing other rules
// should pass a planner built on them too, or the two may disagree on which path is the edited
// note.
SrsCardEditIdHandler::SrsCardEditIdHandler(SrsCardIndexStore &cards,
                                           const SrsCardIdFileUpdater &files,
                                           SrsCardIdFileUpdater::Reindex reindex,
                                           ReviewEventCardIds reviewEventCardIds,
                                           SrsCardEditIdPlanner planner, const MkPathRules &rules,
                                           const MkCrossProcessLeaseService &leases,
                                           std::chrono::milliseconds leaseTimeout)
    : m_cards(cards), m_files(files), m_reindex(std::move(reindex)),
      m_reviewEventCardIds(std::move(reviewEventCardIds)), m_planner(planner), m_rules(rules),
      m_leases(leases), m_leaseTimeout(leaseTimeout)
{
}

SrsCardIdPlan SrsCardEditIdHandler::planForEditedFile(const QString &relativePath)
{
    // Plans from the index as it stands and does not refresh it, so files changed since their last
    // indexing are planned with their old cards.
    return m_planner.plan(m_cards.loadAllSrsCards(), m_cards.loadSrsCardIdCollisions(),
                          relativePath, m_reviewEventCardIds());
}

SrsCardEditIdResult SrsCardEditIdHandler::claimIdsForEditedFile(const QString &notePath,
                                                                const QStringList &leasePaths,
                                                                const QString &rootDirectory)
{
    return m_leases.withPathLeasesSync(
        leasePaths, [&] { return claimUnderLeases(notePath, rootDirectory); }, m_leaseTimeout);
}

std::optional<QString> SrsCardEditIdHandler::fileOf(const QString &rootDirectory,
                                                    const QString &relativePath) const
{
    return m_rules.safeJoinRelativePath(rootDirectory, relativePath);
}

SrsCardEditIdResult SrsCardEditIdHandler::claimUnderLeases(const QString &notePath,
                                                           const QString &rootDirectory)
{
    // Brings the note's saved ids into the index, so that the collisions loaded below include
    // them. A note that is no longer on disk is not reindexed.
    if (QFileInfo::exists(notePath)) {
        m_reindex(notePath, rootDirectory);
    }
    const QString relativePath = relativeSearchPath(notePath, rootDirectory, m_rules);

    // Every note that shares an id with this one is re-read first, so the plan sees them all
    // as they are on disk.
    MkOrderedIdSet relatedPaths;
    for (const SrsCardIdCollision &collision : m_cards.loadSrsCardIdCollisions()) {
        const bool concernsNote = std::any_of(
            collision.occurrences.cbegin(), collision.occurrences.cend(),
            [&](const SrsCard &card) { return m_rules.equals(card.filePath(), relativePath); });
        if (!concernsNote) {
            continue;
        }
        // Takes the paths of all copies, including the note's own, which the loop below skips.
        for (const SrsCard &card : collision.occurrences) {
            relatedPaths.insert(card.filePath());
        }
    }
    QStringList sortedPaths = relatedPaths.values();
    // Sorting makes the reading order independent of the order in which collisions were loaded.
    std::sort(sortedPaths.begin(), sortedPaths.end());
    for (const QString &path : sortedPaths) {
        if (m_rules.equals(path, relativePath)) {
            continue;
        }
        const std::optional<QString> file = fileOf(rootDirectory, path);
        // A path outside the root or a file that is gone is passed over without failing the claim.
        if (file && QFileInfo::exists(*file)) {
            m_reindex(*file, rootDirectory);
        }
    }
    // Reads the note again after the others, so a save made while they were being read still
    // reaches the plan.
    if (QFileInfo::exists(notePath)) {
        m_reindex(notePath, rootDirectory);
    }

    const SrsCardIdPlan plan = planForEditedFile(relativePath);
    const SrsCardIdFileUpdateResult written = m_files.apply(plan.changesByPath(), rootDirectory);
    const SrsCardIdWriteOutcome outcome =
        srsCardIdWriteOutcome(plan, written.appliedIds, rootDirectory, m_rules);
    // Joins two groups: ids the planner left open because the note holds several copies, and ids
    // whose children were not all written. With "x" in the first and "y" in the second, the result
    // holds both.
    MkOrderedIdSet unresolvedIds = plan.unresolvedIds();
    for (const QString &id : outcome.stillUnresolved) {
        unresolvedIds.insert(id);
    }
    return SrsCardEditIdResult(unresolvedIds, outcome.documents);
}
