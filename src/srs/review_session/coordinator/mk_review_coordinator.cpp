/*
 * Picks the cards for a recall session from the search index, starts the session, and carries its
 * results back. Rated cards come in through a callback, go to the index at once and also collect
 * in a pending list that is written in batches, one write at a time. Notes the session finds stale
 * or missing are re-indexed one after another through a chain of futures. Leaving the session
 * waits for the save, the batch write and that chain, in this order, and gives up at the first
 * that fails. Work that resumes after a wait first checks through a guarded pointer that the
 * coordinator still exists before touching it. Duplicate card ids, which can block a start, are
 * resolved by a separate flow that also reloads the affected open notes.
 */
#include "srs/review_session/coordinator/mk_review_coordinator.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "search/cards/mk_srs_card_identity_owner_suggester.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "srs/review_session/mk_review_session_view_model.h"

#include <QFileInfo>
#include <QSet>

#include <QCoroFuture>

#include <algorithm>
#include <exception>

namespace {

const QString kReviewEventsArea = QStringLiteral("local review events");
const QString kSearchArea = QStringLiteral("search");

// Carries type, size and modification time over unchanged, so the index gets the status that the
// session saw when it read the note.
WorkspaceEntryStatus toEntryStatus(const ReviewSourceFileStatus &status)
{
    WorkspaceEntryStatus entry;
    switch (status.type) {
    case ReviewSourceFileStatus::Type::missing:
        entry.type = WorkspaceEntryType::missing;
        break;
    case ReviewSourceFileStatus::Type::file:
        entry.type = WorkspaceEntryType::file;
        break;
    case ReviewSourceFileStatus::Type::directory:
        entry.type = WorkspaceEntryType::folder;
        break;
    case ReviewSourceFileStatus::Type::other:
        entry.type = WorkspaceEntryType::other;
        break;
    }
    entry.size = status.size;
    entry.modifiedAtMs = status.modifiedMs;
    return entry;
}

// The recall exclusions in a form that tests a note in time proportional to its depth. It
// answers exactly as isReviewFileExcluded does over the same lists; the lists are normalised
// again only when the providers hand over other lists than the previous card's.
class ReviewExclusionMatcher
{
public:
    bool isExcluded(const QString &filePath, const QStringList &files, const QStringList &folders)
    {
        // Storage is compared before contents. The copies kept here hold their storage alive, and
        // an implicitly shared list detaches when it is changed, so a list that still shares
        // storage is the one prepared last. A list with other storage is prepared anew without its
        // contents being compared.
        if (!m_prepared || !files.isSharedWith(m_files) || !folders.isSharedWith(m_folders)
            || files != m_files || folders != m_folders) {
            prepare(files, folders);
        }
        // With nothing excluded, the path is not even normalised.
        if (m_excludedFiles.isEmpty() && m_excludedFolders.isEmpty()) {
            return false;
        }
        // Index paths are nearly always in the normal form already; that spares splitting and
        // joining every card's path.
        const QString normalized =
            isNormalForm(filePath) ? filePath : normalizeReviewExclusionPath(filePath);
        if (m_excludedFiles.contains(normalized)) {
            return true;
        }
        // The walk below looks only for folders, so without any there is nothing left to find.
        if (m_excludedFolders.isEmpty()) {
            return false;
        }
        // Every folder above the note, at a segment boundary.
        for (qsizetype slash = normalized.indexOf(u'/'); slash > 0;
             slash = normalized.indexOf(u'/', slash + 1)) {
            // For "a/b/c.md" this looks up "a" and then "a/b", never the whole path. An excluded
            // folder "a" therefore does not catch "ab/c.md". A note at the top level has no slash
            // and skips the loop.
            if (m_excludedFolders.contains(normalized.left(slash))) {
                return true;
            }
        }
        return false;
    }

private:
    // What normalizeReviewExclusionPath leaves as it is: "/" separators only, no empty segment.
    static bool isNormalForm(const QString &path)
    {
        // Must not accept a path that normalising would change, or the set lookups would miss it:
        // "a/b.md" passes, while "/a/b.md", "a//b.md" and paths with a backslash take the slower
        // way.
        return !path.startsWith(u'/') && !path.endsWith(u'/') && !path.contains(u'\\')
               && !path.contains(QStringLiteral("//"));
    }

    // Rebuilds both sets from scratch, so entries of the previous lists do not linger.
    void prepare(const QStringList &files, const QStringList &folders)
    {
        m_files = files;
        m_folders = folders;
        m_excludedFiles.clear();
        m_excludedFolders.clear();
        for (const QString &file : files) {
            m_excludedFiles.insert(normalizeReviewExclusionPath(file));
        }
        for (const QString &folder : folders) {
            const QString prefix = normalizeReviewExclusionPath(folder);
            // An empty prefix could not match, since the walk only tests non-empty ones. Leaving
            // it out keeps the folder set empty, so the early returns in isExcluded still apply.
            if (!prefix.isEmpty()) {
                m_excludedFolders.insert(prefix);
            }
        }
        m_prepared = true;
    }

    bool m_prepared = false;
    QStringList m_files;
    QStringList m_folders;
    QSet<QString> m_excludedFiles;
    QSet<QString> m_excludedFolders;
};

// 1 and 0 give "Resolved 1 duplicate card ID group"; 2 and 1 give "Resolved 2 duplicate card ID
// groups; 1 still need resolution". Zero resolved groups take the plural.
QString resolvedGroupsMessage(int resolved, qsizetype unresolved)
{
    QString message = QStringLiteral("Resolved ") + QString::number(resolved)
                      + (resolved == 1 ? QStringLiteral(" duplicate card ID group")
                                       : QStringLiteral(" duplicate card ID groups"));
    if (unresolved > 0) {
        message += QStringLiteral("; ") + QString::number(unresolved)
                   + QStringLiteral(" still need resolution");
    }
    return message;
}

} // namespace

// One batch write in progress. It is held by shared pointer from both the coordinator and the
// running task, so the promise can still be completed after the coordinator is gone.
struct ReviewCoordinator::FlushRun
{
    QPromise<bool> promise;
    // The events as they stood when the write began; their number tells how many to drop from the
    // front of the pending list afterwards.
    QList<SrsReviewEvent> events;
    std::optional<QString> root;
};

ReviewCoordinator::ReviewCoordinator(ReviewCoordinatorDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // Filled in here once, because resolveCardIdCollisions dereferences the rules without a check.
    if (m_dependencies.pathRules == nullptr) {
        m_dependencies.pathRules = &MkPathRules::host();
    }
    ReviewSessionViewModel *session = m_dependencies.reviewSession;
    // Without a session there is nothing to follow; the methods that need one check for it again.
    if (session == nullptr) {
        return;
    }
    m_sessionConnection = connect(session, &ReviewSessionViewModel::changed, this,
                                  mkCatchingAndLogging(QStringLiteral("review"),
                                                       QStringLiteral("Could not follow the review"),
                                                       [this] { onSessionChanged(); }));
    // The session keeps these callbacks and may outlive the coordinator, so they hold a guarded
    // pointer instead of this. For a changed file the check is made inside reindexFile, which must
    // return a task either way.
    QPointer<ReviewCoordinator> self(this);
    session->setOnReviewEvent([self](const SrsReviewEvent &event) {
        if (self) {
            self->recordEvent(event);
        }
    });
    session->setOnSourceFileChanged(
        [self](QString path) { return reindexFile(self, std::move(path)); });
}

ReviewCoordinator::~ReviewCoordinator()
{
    dispose();
}

ReviewCoordinatorSearch &ReviewCoordinator::search() const
{
    return m_dependencies.searchController != nullptr ? *m_dependencies.searchController
                                                      : ReviewCoordinatorSearch::none();
}

void ReviewCoordinator::show(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

// Cuts only the signal connection; the callbacks stay with the session and do nothing once the
// coordinator is destroyed. Clearing the stored connection makes a second call, such as the
// destructor's, harmless.
void ReviewCoordinator::dispose()
{
    if (m_sessionConnection) {
        disconnect(m_sessionConnection);
        m_sessionConnection = {};
    }
}

// Runs before each start, so that a session whose adapter or callbacks were replaced in the
// meantime reads local notes and reports to this coordinator again.
void ReviewCoordinator::restoreLocalSessionBindings()
{
    ReviewSessionViewModel *session = m_dependencies.reviewSession;
    if (session == nullptr) {
        return;
    }
    session->setSourceAdapter(nullptr);
    QPointer<ReviewCoordinator> self(this);
    session->setOnReviewEvent([self](const SrsReviewEvent &event) {
        if (self) {
            self->recordEvent(event);
        }
    });
    session->setOnSourceFileChanged(
        [self](QString path) { return reindexFile(self, std::move(path)); });
}

QCoro::Task<void> ReviewCoordinator::startReview(QStringList paths)
{
    return startSession(false, true, std::move(paths));
}

QCoro::Task<void> ReviewCoordinator::startCustomRecall(QStringList paths, bool applyExclusions)
{
    return startSession(true, applyExclusions, std::move(paths));
}

// Shared by both kinds of start: loadAllCards chooses between all cards and the due ones, and also
// sets the session mode. Each refusal returns before startWithCards, so the session is not started
// with a partly checked list.
QCoro::Task<void> ReviewCoordinator::startSession(bool loadAllCards, bool applyExclusions,
                                                  QStringList paths)
{
    QPointer<ReviewCoordinator> self(this);
    restoreLocalSessionBindings();
    // Events left from earlier must be written under the root they were recorded for, and that
    // root is replaced further down. If the write fails, the start is abandoned and the events
    // stay pending.
    if (!m_pendingEvents.isEmpty()) {
        // A failed write reported itself.
        const bool flushed = co_await flushPendingReviewEvents();
        if (!self || !flushed) {
            co_return;
        }
    }
    QPointer<ReviewSessionViewModel> session(m_dependencies.reviewSession);
    if (!session) {
        co_return;
    }
    ReviewCoordinatorSearch &index = search();
    const std::optional<QString> root = index.searchRootDirectory();
    if (!root || root->isEmpty() || !QFileInfo(*root).isDir()) {
        show(QStringLiteral("Choose a search folder first"));
        co_return;
    }
    // Fixes the root for the coming session's events, so recordEvent does not have to look it up
    // at the first one.
    m_pendingEventsRoot = root;

    QList<SrsCard> cards = loadAllCards ? index.loadAllSrsCards() : index.loadDueSrsCards();
    if (applyExclusions) {
        // One matcher serves the whole pass, so its prepared sets can be reused from card to card.
        // A provider that was not set counts as an empty list.
        ReviewExclusionMatcher matcher;
        const auto &files = m_dependencies.excludedFilePaths;
        const auto &folders = m_dependencies.excludedFolderPaths;
        cards.removeIf([&](const SrsCard &card) {
            return matcher.isExcluded(card.filePath(), files ? files() : QStringList(),
                                      folders ? folders() : QStringList());
        });
    }
    // An empty list means no restriction, not an empty session. Paths are compared as exact
    // strings with the card's own path, without normalising.
    if (!paths.isEmpty()) {
        const QSet<QString> wanted(paths.cbegin(), paths.cend());
        cards.removeIf([&](const SrsCard &card) { return !wanted.contains(card.filePath()); });
    }
    const QList<SrsCardIdCollision> collisions = index.loadSrsCardIdCollisions();
    if (!collisions.isEmpty()) {
        QSet<QString> duplicated;
        for (const SrsCardIdCollision &collision : collisions) {
            duplicated.insert(collision.cardId);
        }
        // Only duplicates among the chosen cards matter. If "x" is duplicated but the chosen cards
        // carry "y" or no id, the session starts.
        const bool blocked = std::any_of(cards.cbegin(), cards.cend(), [&](const SrsCard &card) {
            return card.id() && duplicated.contains(*card.id());
        });
        if (blocked) {
            show(QStringLiteral("Resolve duplicate card IDs before starting recall"));
            co_return;
        }
    }

    ReviewSessionStartCallbacks callbacks;
    callbacks.onStaleLocalSourceSnapshot = [self](const ReviewStaleLocalSource &stale) {
        if (self) {
            self->enqueueStaleReconciliation(stale);
        }
    };
    callbacks.onMissingLocalSource = [self](const QString &path) {
        if (!self) {
            return;
        }
        // Queued rather than run at once, so it cannot overlap a re-index that is already in the
        // chain.
        self->enqueueSourceReconciliation([self, path] { return reindexFile(self, path); });
    };
    session->startWithCards(std::move(cards),
                            loadAllCards ? ReviewSessionMode::customRecall
                                         : ReviewSessionMode::scheduled,
                            root, std::move(callbacks));
}

void ReviewCoordinator::enqueueStaleReconciliation(const ReviewStaleLocalSource &stale)
{
    // The note is indexed from the very text the session read, while the file still has the
    // status it had then.
    QPointer<ReviewCoordinator> self(this);
    const WorkspaceEntryStatus expected = toEntryStatus(stale.expectedStat);
    // Path, text and status are captured by value, since the operation may wait behind others long
    // after the caller's argument is gone.
    enqueueSourceReconciliation([self, path = stale.path, source = stale.source, expected] {
        return reindexSnapshot(self, path, source, expected);
    });
}

// Static with parameters by value: they live in the coroutine's own frame, so the task does not
// depend on the callback that created it.
QCoro::Task<void> ReviewCoordinator::reindexFile(QPointer<ReviewCoordinator> self, QString path)
{
    // The page takes the index down after the coordinator; nothing is re-indexed past that.
    if (self) {
        co_await self->search().upsertMarkdownFile(std::move(path));
    }
}

QCoro::Task<void> ReviewCoordinator::reindexSnapshot(QPointer<ReviewCoordinator> self,
                                                     QString path, QString source,
                                                     WorkspaceEntryStatus expectedStat)
{
    if (self) {
        co_await self->search().upsertMarkdownSnapshot(std::move(path), std::move(source),
                                                       expectedStat);
    }
}

// Appends an operation to a chain in which each link waits for the future of the one before. With
// A running, B waits for A and C for B; the stored future always belongs to the newest link.
void ReviewCoordinator::enqueueSourceReconciliation(std::function<QCoro::Task<void>()> operation)
{
    auto link = std::make_shared<QPromise<void>>();
    link->start();
    const QFuture<void> previous =
        m_sourceReconciliation.value_or(QtFuture::makeReadyFuture());
    // The new tail is stored before the task starts. The task may finish straight away, and its
    // cleanup recognises the tail by this pointer.
    m_sourceReconciliation = link->future();
    m_sourceReconciliationLink = link;
    // Captures nothing and takes everything as parameters. Captures would live in the lambda
    // object, which is gone while the coroutine still waits; parameters are kept in its frame.
    auto run = [](QPointer<ReviewCoordinator> self, QFuture<void> previous,
                  std::shared_ptr<QPromise<void>> link,
                  std::function<QCoro::Task<void>()> operation) -> QCoro::Task<void> {
        try {
            // A failed link stops every link behind it; its failure travels down the chain.
            co_await previous;
            co_await operation();
        } catch (...) {
            // The exception is stored in the link instead of being thrown on, so it reaches the
            // next link and anyone awaiting the tail. The link must still be finished afterwards,
            // or they would wait forever.
            link->setException(std::current_exception());
        }
        link->finish();
        // Only the newest link clears the chain. If another was queued meanwhile, the members
        // already belong to that one and must stay.
        if (self && self->m_sourceReconciliationLink == link) {
            self->m_sourceReconciliationLink.reset();
            self->m_sourceReconciliation.reset();
        }
    };
    mkRunDetached(run(QPointer<ReviewCoordinator>(this), previous, std::move(link),
                      std::move(operation)),
                  QStringLiteral("Could not reconcile a review source"), kSearchArea);
}

// Returns true when nothing is queued or when the chain up to the present tail succeeded.
// Operations queued during the wait are not waited for.
QCoro::Task<bool> ReviewCoordinator::flushSourceReconciliation()
{
    if (!m_sourceReconciliation) {
        co_return true;
    }
    QPointer<ReviewCoordinator> self(this);
    // A copy, because the member is reset when the last link ends, which can happen during the
    // wait.
    const QFuture<void> tail = *m_sourceReconciliation;
    try {
        co_await tail;
    } catch (...) {
        mkLogCurrentException(kSearchArea, QStringLiteral("Could not reconcile local review "
                                                          "sources with the search index"));
        if (self) {
            show(QStringLiteral("Could not update text search index"));
        }
        co_return false;
    }
    co_return true;
}

// The index learns of the rating at once, while the batch write comes later. The first event of a
// batch pins the root, so a search folder changed before the write does not redirect it.
void ReviewCoordinator::recordEvent(const SrsReviewEvent &event)
{
    search().recordSrsReviewEvent(event);
    if (!m_pendingEventsRoot) {
        m_pendingEventsRoot = search().searchRootDirectory();
    }
    m_pendingEvents.append(event);
    if (m_pendingEvents.size() >= kFlushThreshold) {
        startDetachedFlush();
    }
}

void ReviewCoordinator::onSessionChanged()
{
    const ReviewSessionViewModel *session = m_dependencies.reviewSession;
    // Writes the remainder that never reached the threshold. Further change signals in the
    // finished state do no harm, because a flush already running is joined, not repeated.
    if (session != nullptr && session->state() == ReviewSessionState::finished
        && !m_pendingEvents.isEmpty()) {
        startDetachedFlush();
    }
}

void ReviewCoordinator::startDetachedFlush()
{
    // The flush logs its own failures and keeps the events for the next one.
    QFuture<bool> flush = flushPendingReviewEvents();
    // Letting go of the future does not stop the write; the detached task owns its run.
    Q_UNUSED(flush);
}

// Callers that arrive during a write get the future of that write, which covers only the events
// taken when it began. With nothing pending the answer is an immediate true.
QFuture<bool> ReviewCoordinator::flushPendingReviewEvents()
{
    if (m_activeFlush) {
        return *m_activeFlush;
    }
    if (m_pendingEvents.isEmpty()) {
        return QtFuture::makeReadyFuture(true);
    }
    auto run = std::make_shared<FlushRun>();
    // Copied, not moved: the pending list keeps the events until the write is known to have
    // succeeded.
    run->events = m_pendingEvents;
    run->root = m_pendingEventsRoot;
    run->promise.start();
    const QFuture<bool> future = run->promise.future();
    // Both members are set before the task is started, since runFlush clears them at its end and
    // may get there without ever being suspended.
    m_activeFlush = future;
    m_activeFlushRun = run;
    // The index is resolved now and handed over as a plain pointer, so that the task can write
    // without the coordinator. It has to stay alive until the write ends.
    mkRunDetached(runFlush(QPointer<ReviewCoordinator>(this), &search(), run),
                  QStringLiteral("Could not flush local review-event batch"), kReviewEventsArea);
    return future;
}

QCoro::Task<void> ReviewCoordinator::runFlush(QPointer<ReviewCoordinator> self,
                                              ReviewCoordinatorSearch *search,
                                              std::shared_ptr<FlushRun> run)
{
    bool written = false;
    try {
        written = co_await search->writeLocalReviewEventBatch(run->events, run->root);
    } catch (...) {
        mkLogCurrentException(kReviewEventsArea,
                              QStringLiteral("Could not flush local review-event batch"));
        written = false;
    }
    if (self) {
        if (written) {
            // Events recorded during the write stay for the next batch.
            const qsizetype count = std::min(run->events.size(), self->m_pendingEvents.size());
            // New events are appended at the end, so the written ones are at the front. With 3
            // taken and 2 recorded during the write, the first 3 of 5 go and 2 remain.
            self->m_pendingEvents.remove(0, count);
            // While events remain, their root is kept, so they are written where they were
            // recorded.
            if (self->m_pendingEvents.isEmpty()) {
                self->m_pendingEventsRoot.reset();
            }
        }
        // Released before the promise finishes, so that a caller resumed by the result can start a
        // new flush instead of joining this finished one.
        if (self->m_activeFlushRun == run) {
            self->m_activeFlushRun.reset();
            self->m_activeFlush.reset();
        }
    }
    // Done even when the coordinator is gone; otherwise whoever holds the future would wait
    // forever.
    run->promise.addResult(written);
    run->promise.finish();
    if (self && !self->m_activeFlush && self->m_pendingEvents.size() >= kFlushThreshold) {
        self->startDetachedFlush();
    }
}

QCoro::Task<void> ReviewCoordinator::exit()
{
    QPointer<ReviewCoordinator> self(this);
    QPointer<ReviewSessionViewModel> session(m_dependencies.reviewSession);
    if (!session) {
        co_return;
    }
    // Saving comes first because it can still change notes, and the list of modified files is read
    // only after it.
    const bool saved = co_await session->saveBeforeNavigate();
    if (!self || !session || !saved) {
        co_return;
    }
    const bool flushed = co_await flushPendingReviewEvents();
    if (!self || !session || !flushed) {
        co_return;
    }
    const bool reconciled = co_await flushSourceReconciliation();
    if (!self || !session || !reconciled) {
        co_return;
    }
    QStringList modified = session->modifiedFiles().values();
    // The paths come from an unordered set; sorting gives the re-indexing a fixed order.
    modified.sort();
    ReviewCoordinatorSearch *index = &search();
    for (const QString &path : modified) {
        // If this throws, the exception leaves the coroutine before session->exit(), so the
        // session stays open.
        co_await index->upsertMarkdownFile(path);
        if (!self || !session) {
            co_return;
        }
    }
    session->exit();
}

// Works in two halves around the dialog: before it, the affected open panes are found and owners
// suggested; after it, the index rewrites the ids and the panes whose files changed are reloaded.
// Returning early before the resolve call leaves the notes as they are.
QCoro::Task<void> ReviewCoordinator::resolveCardIdCollisions()
{
    QPointer<ReviewCoordinator> self(this);
    ReviewCoordinatorSearch *index = &search();
    const MkPathRules &rules = *m_dependencies.pathRules;
    const std::optional<QString> root = index->searchRootDirectory();
    if (!root || root->isEmpty()) {
        co_return;
    }
    const QList<SrsCardIdCollision> collisions = index->loadSrsCardIdCollisions();
    if (collisions.isEmpty()) {
        co_return;
    }
    QList<QString> affectedPaths;
    QSet<QString> ids;
    for (const SrsCardIdCollision &collision : collisions) {
        ids.insert(collision.cardId);
        for (const SrsCard &occurrence : collision.occurrences) {
            // Occurrences carry paths relative to the search root. They are made absolute and
            // normalised to be comparable with the paths of open panes.
            affectedPaths.append(rules.normalize(rules.join(*root, occurrence.filePath())));
        }
    }
    // Compares by the path rules instead of plain string equality, so two spellings the rules
    // treat as equal count as one file.
    const auto isAnyOf = [&rules](const QString &path, const QList<QString> &candidates) {
        return std::any_of(candidates.cbegin(), candidates.cend(),
                           [&](const QString &candidate) { return rules.equals(path, candidate); });
    };
    QList<QPointer<MkDocumentPaneController>> affectedPanes;
    const QList<MkDocumentPaneController *> panes =
        m_dependencies.documentControllers ? m_dependencies.documentControllers()
                                           : QList<MkDocumentPaneController *>();
    for (MkDocumentPaneController *pane : panes) {
        if (pane == nullptr || !pane->filePath()
            || !isAnyOf(rules.normalize(*pane->filePath()), affectedPaths)) {
            continue;
        }
        // Checked only for panes showing an affected note, and before any id is changed, so
        // unsaved edits elsewhere do not stand in the way.
        if (pane->isDirty()) {
            show(QStringLiteral("Save or close affected notes before resolving duplicate card IDs"));
            co_return;
        }
        // Kept as guarded pointers, since a pane can be closed during the waits that follow.
        affectedPanes.append(pane);
    }

    // The suggestions are drawn from review events, so the local ones are brought into the index
    // first.
    co_await index->syncAllLocalReviewEvents();
    if (!self) {
        co_return;
    }
    const MkInsertionOrderedMap<SrsCard> suggested = SrsCardIdentityOwnerSuggester(rules).suggest(
        collisions, index->loadSrsReviewEventsForCardIds(ids));
    SrsCardIdOwners suggestions;
    for (const auto &[id, owner] : suggested) {
        suggestions.insert(id, owner);
    }
    QPointer<QWidget> context = m_dependencies.context;
    if (!context || !m_dependencies.showResolutionDialog) {
        co_return;
    }
    // A copy of the function, so that it stays alive while the dialog is open even if the
    // coordinator is destroyed.
    const CardIdCollisionResolutionDialog dialog = m_dependencies.showResolutionDialog;
    const std::optional<SrsCardIdOwners> owners =
        co_await dialog(std::move(suggestions), collisions, context.data());
    // No owners means that no choice was returned, and nothing is changed.
    if (!self || !owners) {
        co_return;
    }
    const SrsCardIdResolutionResult result = co_await index->resolveSrsCardIdCollisions(*owners);
    if (!self) {
        co_return;
    }

    QList<QString> updatedPaths;
    for (const QString &changed : result.changedPaths()) {
        updatedPaths.append(rules.normalize(rules.join(*root, changed)));
    }
    for (const QPointer<MkDocumentPaneController> &pane : affectedPanes) {
        if (!pane || pane->isDisposed() || !pane->filePath()) {
            continue;
        }
        const QString path = *pane->filePath();
        // An affected note is reloaded only if the result lists it as changed; the others keep
        // their open document.
        if (!isAnyOf(rules.normalize(path), updatedPaths)) {
            continue;
        }
        // Caught for each pane, so one note that cannot be reloaded does not keep the rest from
        // being refreshed or the final message from being shown.
        try {
            co_await pane->openMarkdownFileAtPath(path);
        } catch (...) {
            mkLogCurrentException(QStringLiteral("review"),
                                  QStringLiteral("Could not reload a note after resolving "
                                                 "duplicate card IDs"));
        }
        if (!self) {
            co_return;
        }
    }

    // Changed files decide the message, even when groups remain: with 1 resolved and 2 unresolved
    // it reads "Resolved 1 duplicate card ID group; 2 still need resolution". The other two
    // messages apply only when no file was changed.
    if (!result.changedPaths().isEmpty()) {
        show(resolvedGroupsMessage(result.resolvedIdCount(), result.unresolvedIds().size()));
    } else if (result.hasUnresolvedChanges()) {
        show(QStringLiteral("Duplicate card IDs were not changed. Save, close, or refresh "
                            "affected notes, then try again."));
    } else {
        show(QStringLiteral("No duplicate card IDs were changed"));
    }
}
