/*
 * Settles shared card ids across a workspace, and re-parses the indexed notes once to fill in card
 * headings. A resolution runs under path leases in a fixed order: refresh the index from disk,
 * plan from that index, write the notes, refresh the owners' notes, then work out which ids are
 * settled. The stores, the file updater, the path rules and the lease service are held by
 * reference and must outlive this object.
 */
#include "search/cards/mk_srs_card_id_normalizer.h"

#include "search/index/mk_search_paths.h"
#include "srs/cards/mk_card_parser.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kHeadingBackfillDone = QStringLiteral("done");

} // namespace

SrsCardIdNormalizer::SrsCardIdNormalizer(SearchEntryStore &entries,
                                         SearchIndexMetadataStore &metadata,
                                         SrsCardIndexStore &cards,
                                         const SrsCardIdFileUpdater &files,
                                         SrsCardIdFileUpdater::Reindex reindex,
                                         SrsCardEditIdHandler::ReviewEventCardIds reviewEventCardIds,
                                         SrsCardIdResolutionPlanner planner,
                                         const MkPathRules &rules,
                                         const MkCrossProcessLeaseService &leases)
    : m_entries(entries), m_metadata(metadata), m_cards(cards), m_files(files),
      m_reindex(std::move(reindex)), m_reviewEventCardIds(std::move(reviewEventCardIds)),
      m_planner(planner), m_rules(rules), m_leases(leases)
{
}

// Loads cards, collisions and review-event ids afresh on each call, so the plan is only as current
// as the last re-index.
SrsCardIdPlan SrsCardIdNormalizer::planResolution(const QHash<QString, SrsCard> &chosenOwners)
{
    return m_planner.plan(m_cards.loadAllSrsCards(), m_cards.loadSrsCardIdCollisions(),
                          chosenOwners, m_reviewEventCardIds());
}

SrsCardIdResolutionResult
SrsCardIdNormalizer::resolveSrsCardIdCollisions(const QString &rootDirectory,
                                                const QHash<QString, SrsCard> &chosenOwners,
                                                const QStringList &leasePaths)
{
    // The lambda captures by reference, which holds because the leased work has finished when this
    // call returns its result.
    return m_leases.withPathLeasesSync(
        leasePaths, [&] { return resolveUnderLeases(rootDirectory, chosenOwners); },
        SrsCardEditIdHandler::kLeaseTimeout);
}

// Sorts first because std::unique drops only neighbouring duplicates: b, a, b becomes a, b, and a
// note with several shared ids is re-read once. Files that are gone or outside the root are
// skipped, so this method leaves their rows as they are.
void SrsCardIdNormalizer::reindexExisting(QStringList relativePaths, const QString &rootDirectory)
{
    std::sort(relativePaths.begin(), relativePaths.end());
    relativePaths.erase(std::unique(relativePaths.begin(), relativePaths.end()),
                        relativePaths.end());
    for (const QString &path : relativePaths) {
        const std::optional<QString> file = m_rules.safeJoinRelativePath(rootDirectory, path);
        if (file && QFileInfo::exists(*file)) {
            m_reindex(*file, rootDirectory);
        }
    }
}

SrsCardIdResolutionResult
SrsCardIdNormalizer::resolveUnderLeases(const QString &rootDirectory,
                                        const QHash<QString, SrsCard> &chosenOwners)
{
    // The planned line numbers and fronts come from the index and must match the text on disk, or
    // the file updater passes the note over. Refreshing first can also remove collisions that an
    // edit has already settled.
    QStringList affected;
    for (const SrsCardIdCollision &collision : m_cards.loadSrsCardIdCollisions()) {
        for (const SrsCard &card : collision.occurrences) {
            affected.append(card.filePath());
        }
    }
    reindexExisting(affected, rootDirectory);

    // Planning loads the collisions again instead of using the list above, which the re-index may
    // have made out of date.
    const SrsCardIdPlan plan = planResolution(chosenOwners);
    const SrsCardIdFileUpdateResult written = m_files.apply(plan.changesByPath(), rootDirectory);

    // The file updater re-indexes only the notes it rewrote. An owner's note may have needed no
    // change, so it is refreshed here.
    QStringList ownerPaths;
    for (const QString &id : plan.owners().keys()) {
        ownerPaths.append(plan.owners().find(id)->filePath());
    }
    reindexExisting(ownerPaths, rootDirectory);

    const SrsCardIdWriteOutcome outcome =
        srsCardIdWriteOutcome(plan, written.appliedIds, rootDirectory, m_rules);
    // A planned id that the outcome does not list as resolved joins the ones the planner left
    // without an owner.
    MkOrderedIdSet unresolvedIds = plan.unresolvedIds();
    for (const QString &id : plan.collisionIds()) {
        if (!outcome.resolvedIds.contains(id)) {
            unresolvedIds.insert(id);
        }
    }
    return SrsCardIdResolutionResult(int(outcome.resolvedIds.size()),
                                     int(written.appliedIds.size()), written.changedPaths,
                                     unresolvedIds, outcome.documents);
}

void SrsCardIdNormalizer::backfillSrsCardHeadingsIfNeeded(const QString &rootDirectory)
{
    const QString key = srsHeadingBackfillKey(rootDirectory, m_rules);
    if (m_metadata.metadataValue(key) == kHeadingBackfillDone) {
        return;
    }
    for (const QString &path : m_entries.markdownFilePaths()) {
        const std::optional<QString> file = m_rules.safeJoinRelativePath(rootDirectory, path);
        if (!file || !QFileInfo::exists(*file)) {
            continue;
        }
        const std::optional<QString> text = CardParser::readUtf8File(*file);
        if (!text) {
            continue;
        }
        m_cards.replaceSrsCardsForFile(CardParser::parseSnapshot(*text, *file).cards, *file,
                                       rootDirectory);
    }
    // Set last, so a run ended by an exception starts over on the next call. Skipped notes do not
    // hold the marker back, and this method does not try them again later.
    m_metadata.setMetadataValue(key, kHeadingBackfillDone);
}
