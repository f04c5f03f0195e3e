// Card ids shared by cloud notes: the notes are read from the worker's cache, rewritten in
// memory and handed back as background saves, under the leases that local card-id changes and
// index synchronisations of the same database take.
#include "cloud/workspace/index/mk_cloud_index_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "search/cards/mk_srs_card_id_markdown_updater.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/index/mk_search_index.h"

#include <QPointer>

#include <algorithm>

// State of one claim or one resolution. It lives in the frame of the coroutine that started it and
// is passed by reference to the awaited steps, so it outlasts them even if the controller is
// destroyed. Config, index and client are pinned at the start: a workspace switch cannot redirect
// the writes, and isCardIdRunCurrent detects it.
struct MkCloudIndexController::CardIdRun
{
    CardIdRun(MkCloudWorkspaceConfig runConfig, std::shared_ptr<SearchIndex> runIndex,
              std::shared_ptr<MkCloudRuntimeClient> runClient, DocumentOpenTest openTest)
        : config(std::move(runConfig)), index(std::move(runIndex)), client(std::move(runClient)),
          root(logicalRoot(config.id())), isDocumentOpen(std::move(openTest))
    {
    }

    // Must stay declared before `root`, whose initialiser reads the id from this member after the
    // constructor argument has been moved from.
    MkCloudWorkspaceConfig config;
    std::shared_ptr<SearchIndex> index;
    std::shared_ptr<MkCloudRuntimeClient> client;
    QString root;
    DocumentOpenTest isDocumentOpen;
    SrsCardIdPlan plan {};
    // The edited note's logical path, for the claim's second plan.
    QString editedPath {};
    // Filled by resolveCardIdCollisions only; the claim works from `prepared` instead.
    QStringList changedPaths {};
    // Notes fetched and checked, by logical path, with the bytes they had at that time. A path
    // that failed preparation has an entry in `results` instead.
    MkInsertionOrderedMap<PreparedCloudCardIdUpdate> prepared {};
    CardIdResults results {};
    // New ids whose note was accepted by the worker; an id that was merely rewritten in memory
    // does not count.
    MkOrderedIdSet appliedIds {};
};

namespace {

// A note is rewritten completely or not at all: if the updater could place two of three new ids,
// the note becomes a conflict. An empty change list passes.
bool cloudCardIdsAllApplied(const QList<SrsCardIdChange> &changes, const MkOrderedIdSet &applied)
{
    return std::all_of(changes.cbegin(), changes.cend(), [&](const SrsCardIdChange &change) {
        return applied.contains(change.newId);
    });
}

QStringList cloudCardIdSorted(QStringList paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Order does not matter. Sets hold no duplicates, so equal sizes and one-way containment mean
// equality.
bool MkCloudIndexController::sameStrings(const MkOrderedIdSet &a, const MkOrderedIdSet &b)
{
    return a.size() == b.size()
           && std::all_of(b.begin(), b.end(), [&](const QString &id) { return a.contains(id); });
}

bool MkCloudIndexController::sameCardIdPlan(const SrsCardIdPlan &a, const SrsCardIdPlan &b)
{
    if (!sameStrings(a.collisionIds(), b.collisionIds())
        || !sameStrings(a.unresolvedIds(), b.unresolvedIds())
        || a.owners().size() != b.owners().size()
        || a.changesByPath().size() != b.changesByPath().size()) {
        return false;
    }
    for (const auto &[id, owner] : a.owners()) {
        const SrsCard *other = b.owners().find(id);
        if (!other || other->filePath() != owner.filePath()
            || other->lineIndex() != owner.lineIndex() || other->front() != owner.front()
            || other->heading() != owner.heading()) {
            return false;
        }
    }
    for (const auto &[path, changes] : a.changesByPath()) {
        const QList<SrsCardIdChange> *other = b.changesByPath().find(path);
        if (!other || *other != changes) {
            return false;
        }
    }
    return true;
}

// Adds to the plan's own unresolved ids each collision whose derived ids were not all applied. If
// "a" was split into "a1" and "a2" and only "a1" was applied, "a" stays unresolved; a collision
// with no derived entry does too.
MkOrderedIdSet MkCloudIndexController::unresolvedAfter(const SrsCardIdPlan &plan,
                                                       const MkOrderedIdSet &appliedIds)
{
    MkOrderedIdSet unresolved = plan.unresolvedIds();
    for (const QString &id : plan.collisionIds()) {
        const MkOrderedIdSet *derived = plan.childIdsById().find(id);
        const bool resolved = derived && std::all_of(derived->begin(), derived->end(),
                                                     [&](const QString &child) {
                                                         return appliedIds.contains(child);
                                                     });
        if (!resolved) {
            unresolved.insert(id);
        }
    }
    return unresolved;
}

// Path order makes the list independent of the order in which notes were processed.
QList<SrsCardIdDocumentUpdateResult>
MkCloudIndexController::sortedResults(const CardIdResults &results)
{
    QList<SrsCardIdDocumentUpdateResult> sorted;
    for (const QString &path : cloudCardIdSorted(results.keys())) {
        sorted.append(SrsCardIdDocumentUpdateResult {path, results.value(path)});
    }
    return sorted;
}

// A group counts once all of its derived ids are applied. With groups a → {a1, a2} and b → {b1}
// and a1 and b1 applied, this reports one resolved group and two applied ids.
SrsCardIdResolutionResult MkCloudIndexController::cloudResolutionResult(
    const MkOrderedIdSet &appliedIds, const SrsCardIdPlan &plan, const CardIdResults &results)
{
    int resolvedGroups = 0;
    for (const auto &[id, derived] : plan.childIdsById()) {
        if (std::all_of(derived.begin(), derived.end(),
                        [&](const QString &child) { return appliedIds.contains(child); })) {
            ++resolvedGroups;
        }
    }
    QStringList updated;
    for (auto result = results.cbegin(); result != results.cend(); ++result) {
        // Queued means handed to the worker as a background save, not yet stored at the provider.
        if (result.value() == SrsCardIdDocumentUpdateStatus::queued) {
            updated.append(result.key());
        }
    }
    return SrsCardIdResolutionResult(resolvedGroups, static_cast<int>(appliedIds.size()),
                                     cloudCardIdSorted(updated), unresolvedAfter(plan, appliedIds),
                                     sortedResults(results));
}

// The client is compared by pointer, so a runtime that was replaced for the same workspace id also
// ends the run.
bool MkCloudIndexController::isCardIdRunCurrent(const CardIdRun &run) const
{
    return m_activeConfig && m_activeConfig->id() == run.config.id() && runtime() == run.client
           && isViewModelActive(run.config.id());
}

// Leaves either an entry in run.prepared or a failure status in run.results for the path, which
// callers use to tell whether a note can be rewritten. The path is taken by value because the
// coroutine suspends while the file is acquired.
QCoro::Task<void> MkCloudIndexController::prepareCardIdUpdate(CardIdRun &run, QString path)
{
    const std::optional<MkCloudIndexedItem> indexed = indexedItemForPath(path);
    if (!indexed || indexed->item.isFolder) {
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::missing);
        co_return;
    }
    // An open note is refused before anything is fetched. The test is repeated under the leases,
    // since the note can be opened in the meantime.
    if (run.isDocumentOpen && run.isDocumentOpen(indexed->item.id)) {
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        co_return;
    }
    try {
        const MkCloudSourceSnapshot snapshot =
            co_await run.client->acquireFile(indexed->remotePath, indexed->item.id,
                                             indexed->item.name, indexed->item.eTag,
                                             indexed->item.size, true);
        const QByteArray bytes = readCachedFile(snapshot.cachePath);
        const QString text = decodeSearchMarkdownBytes(bytes).text;
        // A trial run whose text is discarded: it finds notes that no longer fit the plan before
        // the leases are taken. A resolution also prepares notes without changes, and those skip
        // this check.
        if (const QList<SrsCardIdChange> *changes = run.plan.changesByPath().find(path)) {
            const SrsCardIdMarkdownUpdateResult check =
                SrsCardIdMarkdownUpdater().apply(*changes, text, indexed->remotePath);
            if (!cloudCardIdsAllApplied(*changes, check.appliedIds)) {
                run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
                co_return;
            }
        }
        // The raw bytes serve the later comparison with the cache and go along with the save; the
        // decoded text is what gets rewritten and indexed.
        run.prepared.insertOrAssign(path, PreparedCloudCardIdUpdate {*indexed, snapshot, bytes, text});
    } catch (...) {
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
    }
}

// Indexes what the cache holds now rather than the prepared text. Returns false, leaving the index
// alone, when the note was not prepared, its cached copy cannot be read or it has no logical path.
bool MkCloudIndexController::indexCachedCopy(CardIdRun &run, const QString &path)
{
    const PreparedCloudCardIdUpdate *prepared = run.prepared.find(path);
    if (!prepared) {
        return false;
    }
    const std::optional<QByteArray> cached = readCachedCopy(prepared->snapshot.cachePath);
    const std::optional<QString> logical = logicalPath(run.config.id(), prepared->indexedItem.remotePath);
    if (!cached || !logical) {
        return false;
    }
    run.index->upsertMarkdownContent(decodeSearchMarkdownBytes(*cached).text,
                                     m_environment.clock->now().toUtc(), *logical, run.root,
                                     cached->size());
    return true;
}

// Runs while the leases are held, after the calling action has confirmed the plan. The order is
// rewrite, queue, index: the index must not show new ids before the worker has taken the note that
// contains them.
QCoro::Task<void> MkCloudIndexController::rewritePreparedNote(CardIdRun &run, QString path)
{
    const PreparedCloudCardIdUpdate *prepared = run.prepared.find(path);
    const QList<SrsCardIdChange> changes = run.plan.changesByPath().value(path);
    if (!prepared) {
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        co_return;
    }
    // The copy keeps the note in this coroutine's frame across the suspension, independent of
    // run.prepared.
    const PreparedCloudCardIdUpdate note = *prepared;
    const SrsCardIdMarkdownUpdateResult rewritten =
        SrsCardIdMarkdownUpdater().apply(changes, note.text, note.indexedItem.remotePath);
    if (!cloudCardIdsAllApplied(changes, rewritten.appliedIds)) {
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        co_return;
    }
    const QByteArray bytes = rewritten.text.toUtf8();
    // Separates the two kinds of failure: a note that could not be queued is a conflict, whereas a
    // note that was queued but not indexed stays queued.
    bool queued = false;
    try {
        co_await run.client->enqueueBackgroundDocumentSave(note.snapshot, note.bytes, bytes);
        queued = true;
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not queue a rewritten cloud note"),
                              QStringLiteral("workspace=") + run.config.id()
                                  + QStringLiteral(" file=") + note.indexedItem.remotePath);
    }
    // The rewrite was not taken, so the index is brought in line with the cached copy instead of
    // the new text.
    if (!queued) {
        try {
            indexCachedCopy(run, path);
        } catch (...) {
            mkLogCurrentException(kLogArea, QStringLiteral("Could not index a rewritten cloud note"),
                                  QStringLiteral("workspace=") + run.config.id());
        }
        run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        co_return;
    }
    // Recorded only after queuing succeeded, because unresolvedAfter treats these ids as settled.
    for (const QString &id : rewritten.appliedIds) {
        run.appliedIds.insert(id);
    }
    // The worker holds the rewrite now; a failed index write is repaired by the next pass.
    run.results.insert(path, SrsCardIdDocumentUpdateStatus::queued);
    try {
        if (const std::optional<QString> logical =
                logicalPath(run.config.id(), note.indexedItem.remotePath)) {
            // The rewrite is a new local change and so carries the current time, while the
            // prepared text is indexed with the item's own modification time.
            run.index->upsertMarkdownContent(rewritten.text, m_environment.clock->now().toUtc(),
                                             *logical, run.root, bytes.size());
        }
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not index a rewritten cloud note"),
                              QStringLiteral("workspace=") + run.config.id()
                                  + QStringLiteral(" file=") + note.indexedItem.remotePath);
    }
}

// Everything learned before the wait for the leases may be out of date, so the workspace, the
// cached bytes, the plan and the open documents are checked again before a note is rewritten. A
// note whose cached copy changed drops out alone; a changed plan stops all of them.
QCoro::Task<void> MkCloudIndexController::runClaimAction(CardIdRun &run)
{
    if (!isCardIdRunCurrent(run)) {
        for (const QString &path : run.prepared.keys()) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        }
        co_return;
    }
    QStringList kept;
    for (const auto &[path, note] : run.prepared) {
        const std::optional<QByteArray> cached = readCachedCopy(note.snapshot.cachePath);
        const std::optional<QString> logical = logicalPath(run.config.id(), note.indexedItem.remotePath);
        if (cached && *cached == note.bytes && logical) {
            kept.append(path);
            // The index has to hold exactly the text that would be rewritten, otherwise the second
            // plan below would be made from other content than the prepared notes.
            run.index->upsertMarkdownContent(note.text, modificationTime(note.indexedItem.item.modifiedAt),
                                             *logical, run.root, note.bytes.size());
        } else {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        }
    }
    const SrsCardIdPlan again = run.index->planSrsCardIdsForEditedFile(run.editedPath, run.root);
    const bool samePlan = sameCardIdPlan(run.plan, again);
    for (const QString &path : kept) {
        const PreparedCloudCardIdUpdate *note = run.prepared.find(path);
        // Tested for each note right before its rewrite, because the previous rewrite suspended
        // and a note may have been opened during that time.
        if (!samePlan || (run.isDocumentOpen && run.isDocumentOpen(note->indexedItem.item.id))) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        } else {
            co_await rewritePreparedNote(run, path);
        }
    }
}

// Stricter than the claim: the user's choices span several notes, so one stale or open note stops
// the whole resolution before any rewrite. run.prepared also holds notes without changes here,
// because their content supports the plan too.
QCoro::Task<void> MkCloudIndexController::runResolveAction(CardIdRun &run,
                                                           QHash<QString, SrsCard> choices)
{
    // Fills gaps only, so a status that was already set for a path is kept.
    const auto conflictRemainingChanged = [&run] {
        for (const QString &path : run.changedPaths) {
            if (!run.results.contains(path)) {
                run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
            }
        }
    };
    if (!isCardIdRunCurrent(run)) {
        conflictRemainingChanged();
        co_return;
    }
    bool aborted = false;
    // The first failing note aborts, and later ones are marked without being read. With A, B and C
    // prepared and B changed, B and C become conflicts here and A follows below if it was to be
    // changed.
    for (const auto &[path, note] : run.prepared) {
        if (aborted) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
            continue;
        }
        const std::optional<QByteArray> cached = readCachedCopy(note.snapshot.cachePath);
        if (!cached || *cached != note.bytes
            || (run.isDocumentOpen && run.isDocumentOpen(note.indexedItem.item.id))) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
            aborted = true;
        }
    }
    if (aborted) {
        conflictRemainingChanged();
        co_return;
    }
    // A separate pass, so the index is not touched until every prepared note has passed the check.
    for (const auto &[path, note] : run.prepared) {
        if (const std::optional<QString> logical =
                logicalPath(run.config.id(), note.indexedItem.remotePath)) {
            run.index->upsertMarkdownContent(note.text,
                                             modificationTime(note.indexedItem.item.modifiedAt),
                                             *logical, run.root, note.bytes.size());
        }
    }
    const SrsCardIdPlan again = run.index->planSrsCardIdCollisionResolution(choices);
    // Nothing has been queued yet at this point, so all changed paths can be set to conflict,
    // replacing any earlier status.
    if (!sameCardIdPlan(run.plan, again)) {
        for (const QString &path : run.changedPaths) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        }
        co_return;
    }
    for (const QString &path : run.changedPaths) {
        co_await rewritePreparedNote(run, path);
    }
    // Notes holding the cards that keep their id are indexed after all rewrites, from the cached
    // copy as it is then. A path that was not prepared is skipped by indexCachedCopy.
    QStringList ownerPaths;
    for (const auto &[id, owner] : run.plan.owners()) {
        if (!ownerPaths.contains(owner.filePath())) {
            ownerPaths.append(owner.filePath());
        }
    }
    for (const QString &path : cloudCardIdSorted(ownerPaths)) {
        indexCachedCopy(run, path);
    }
}

// The lease names derive from the database path, so runs on different databases do not wait for
// each other. Failures propagate to the two public entry points, which log them and mark their
// notes as conflicts.
QCoro::Task<void> MkCloudIndexController::withCardIdentityLeases(CardIdRun &run, bool resolving,
                                                                 QHash<QString, SrsCard> choices)
{
    const QString database = run.index->databasePath();
    const QStringList leases {database + QStringLiteral(".full-sync"),
                              database + QStringLiteral(".card-identity")};
    QPointer<MkCloudIndexController> self(this);
    // The controller can be destroyed while the leases are awaited, hence the guarded pointer; the
    // action then ends without work. `run` may be captured by reference because its owner awaits
    // this coroutine.
    auto action = [self, &run, resolving, choices]() -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        if (resolving) {
            co_await self->runResolveAction(run, choices);
        } else {
            co_await self->runClaimAction(run);
        }
    };
    QCoro::Task<void> leased = MkCrossProcessLeaseService::instance().withPathLeases(
        leases, std::move(action), m_environment.cardIdentityLeaseTimeout,
        kCardIdentityLeaseRetryDelay);
    co_await std::move(leased);
}

// Gives new ids to cards of the edited note that share theirs with others. An empty result means
// there was nothing to do or the workspace is no longer the active one. Once the run has
// superseded other work and is still current, every exit with a living controller calls
// restartAfterIdentityHandling; a new early return has to do the same.
QCoro::Task<SrsCardEditIdResult>
MkCloudIndexController::claimCardIdsForEditedDocument(DocumentOpenTest isDocumentOpen,
                                                      MkCloudDocumentReference reference)
{
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    if (!m_activeConfig || !m_activeIndex || !client) {
        co_return SrsCardEditIdResult();
    }
    const MkCloudWorkspaceConfig config = *m_activeConfig;
    const QString workspaceId = config.id();
    if (reference.workspaceId != workspaceId || client->workspaceId() != workspaceId
        || !isViewModelActive(workspaceId)) {
        co_return SrsCardEditIdResult();
    }
    const std::optional<QString> edited = logicalPath(workspaceId, reference.remotePath);
    const std::shared_ptr<SearchIndex> index = m_activeIndex;
    CardIdRun run(config, index, client, std::move(isDocumentOpen));
    // Asked before supersede(), so an edit without a collision leaves other index work alone.
    if (!edited || !index->hasSrsCardIdCollisionForFile(*edited, run.root)) {
        co_return SrsCardEditIdResult();
    }
    run.editedPath = *edited;
    QPointer<MkCloudIndexController> self(this);
    if (!co_await supersede(workspaceId, false) || !isCardIdRunCurrent(run)) {
        co_return SrsCardEditIdResult();
    }
    // Planned only after the wait, since the collision found above may have disappeared by then.
    run.plan = index->planSrsCardIdsForEditedFile(run.editedPath, run.root);
    if (run.plan.collisionIds().isEmpty()) {
        restartAfterIdentityHandling(config, index);
        co_return SrsCardEditIdResult();
    }
    // Collisions exist but the plan has nothing to rewrite: their ids are reported as unresolved,
    // with no document results.
    if (run.plan.isEmpty()) {
        restartAfterIdentityHandling(config, index);
        co_return SrsCardEditIdResult(run.plan.unresolvedIds(), {});
    }
    for (const QString &path : cloudCardIdSorted(run.plan.changesByPath().keys())) {
        co_await prepareCardIdUpdate(run, path);
        // The locals live on in this coroutine's frame, but members must not be touched once the
        // controller is gone.
        if (!self) {
            co_return SrsCardEditIdResult();
        }
    }
    try {
        const QHash<QString, SrsCard> noChoices;
        co_await withCardIdentityLeases(run, false, noChoices);
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not coordinate cloud card identities"),
                              QStringLiteral("workspace=") + workspaceId + QStringLiteral(" file=")
                                  + reference.remotePath);
        // Paths that failed preparation already have their status, so the prepared ones are all
        // that is left to mark.
        for (const QString &path : run.prepared.keys()) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        }
    }
    if (!self) {
        co_return SrsCardEditIdResult();
    }
    // Sent even if every note ended as a conflict, because the action may have refreshed index
    // entries before it gave up.
    notifyIndexChanged();
    restartAfterIdentityHandling(config, index);
    co_return SrsCardEditIdResult(unresolvedAfter(run.plan, run.appliedIds),
                                  sortedResults(run.results));
}

// Applies the user's choice of which card keeps each shared id. It follows the same course as the
// claim, but goes ahead only if every note with an occurrence could be prepared and the choices
// leave no id unresolved.
QCoro::Task<SrsCardIdResolutionResult>
MkCloudIndexController::resolveCardIdCollisions(QHash<QString, SrsCard> choices,
                                                DocumentOpenTest isDocumentOpen)
{
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    if (!m_activeConfig || !m_activeIndex || !client
        || client->workspaceId() != m_activeConfig->id()
        || !isViewModelActive(m_activeConfig->id())) {
        co_return SrsCardIdResolutionResult();
    }
    const MkCloudWorkspaceConfig config = *m_activeConfig;
    const std::shared_ptr<SearchIndex> index = m_activeIndex;
    CardIdRun run(config, index, client, std::move(isDocumentOpen));
    QPointer<MkCloudIndexController> self(this);
    if (!co_await supersede(config.id(), false) || !isCardIdRunCurrent(run)) {
        co_return SrsCardIdResolutionResult();
    }
    run.plan = index->planSrsCardIdCollisionResolution(choices);
    if (run.plan.collisionIds().isEmpty()) {
        restartAfterIdentityHandling(config, index);
        co_return SrsCardIdResolutionResult();
    }
    // Collects every note with an occurrence, not just those to be changed. If A.md and B.md share
    // an id and A.md keeps it, only B.md is rewritten, yet both are fetched and checked so that
    // the plan rests on current text.
    QStringList affected;
    for (const SrsCardIdCollision &collision : index->loadSrsCardIdCollisions()) {
        if (!run.plan.collisionIds().contains(collision.cardId)) {
            continue;
        }
        for (const SrsCard &occurrence : collision.occurrences) {
            if (!affected.contains(occurrence.filePath())) {
                affected.append(occurrence.filePath());
            }
        }
    }
    for (const QString &path : cloudCardIdSorted(affected)) {
        co_await prepareCardIdUpdate(run, path);
        if (!self) {
            co_return SrsCardIdResolutionResult();
        }
    }
    run.changedPaths = cloudCardIdSorted(run.plan.changesByPath().keys());
    const bool allPrepared = std::all_of(affected.cbegin(), affected.cend(), [&](const QString &path) {
        return run.prepared.contains(path);
    });
    // A single missing or open note among the affected ones is enough to skip the leases and leave
    // all notes as they are.
    if (allPrepared && run.plan.unresolvedIds().isEmpty()) {
        try {
            co_await withCardIdentityLeases(run, true, choices);
        } catch (...) {
            mkLogCurrentException(
                kLogArea, QStringLiteral("Could not coordinate explicit cloud card identity resolution"),
                QStringLiteral("workspace=") + config.id());
            for (const QString &path : run.changedPaths) {
                run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
            }
        }
        if (!self) {
            co_return SrsCardIdResolutionResult();
        }
        notifyIndexChanged();
        restartAfterIdentityHandling(config, index);
        co_return cloudResolutionResult(run.appliedIds, run.plan, run.results);
    }
    // Notes that prepared well are reported as conflicts because the resolution did not run; one
    // already found missing keeps that status. The index was not written on this path, so no
    // change is announced.
    for (const QString &path : run.changedPaths) {
        if (!run.results.contains(path)) {
            run.results.insert(path, SrsCardIdDocumentUpdateStatus::conflict);
        }
    }
    restartAfterIdentityHandling(config, index);
    // The empty set states that no new id was applied, so the plan's collisions with derived ids
    // are returned as unresolved.
    co_return cloudResolutionResult(MkOrderedIdSet(), run.plan, run.results);
}
