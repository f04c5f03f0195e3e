// The search controller's import of the workspace's review-event files into the index, its
// bookkeeping of the files already imported, and the maintenance that follows full syncs.
#include "search/controller/mk_note_search_controller.h"

#include "foundation/mk_json.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_local_review_event_store.h"
#include "srs/review_session/mk_review_exclusion.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace {

const QString kReviewEventArea = QStringLiteral("local review events");

// Carries what one import root yielded until the write job runs: sourceKey files the content ids
// in the bookkeeping, while sourceRoot is needed to rebase event paths and to name the root in the
// error log.
struct LocalReviewEventImport
{
    MkLocalReviewEventImportResult result;
    QString sourceKey;
    QString sourceRoot;
};

// Elements that do not read as a string, and empty strings, are dropped without failing the rest
// of the array, so ["a", 7, "", "a"] gives the set {a}.
QSet<QString> readContentIdArray(const MkJson &array)
{
    QSet<QString> ids;
    for (const MkJson &element : array) {
        const std::optional<QString> id = mkJsonAsString(element);
        if (id && !id->isEmpty()) {
            ids.insert(*id);
        }
    }
    return ids;
}

// Writes the events and the bookkeeping of one import on the index the import read for.
void recordLocalReviewEventImport(SearchIndex &index, const QList<SrsReviewEvent> &events,
                                  const QList<LocalReviewEventImport> &imports,
                                  MkReviewEventScanScope scope)
{
    // Events go in before the bookkeeping. If recording throws, the content ids are not saved, so
    // the next import does not take these files for known.
    if (!events.isEmpty()) {
        index.recordSrsReviewEvents(events);
    }
    // A full scan starts from an empty map, so sources and ids it did not report disappear. Any
    // other scope adds to the stored map, which is loaded again here because another job may have
    // changed it while the files were being read.
    NoteSearchController::ContentIdsBySource bookkeeping =
        scope == MkReviewEventScanScope::full
            ? NoteSearchController::ContentIdsBySource()
            : NoteSearchController::loadLocalReviewEventContentIdsBySource(index);
    for (const LocalReviewEventImport &import : imports) {
        // The index operator creates an empty set for a new source. Uniting instead of assigning
        // keeps the ids already there, also when two roots end up with the same key.
        bookkeeping[import.sourceKey].unite(import.result.contentIds);
    }
    NoteSearchController::saveLocalReviewEventContentIdsBySource(index, bookkeeping);
}

} // namespace

// Import roots and paths --------------------------------------------------------------------

QStringList NoteSearchController::localReviewEventImportRoots(const QString &rootDirectory) const
{
    const MkPathRules &rules = MkPathRules::host();
    QStringList candidates{rules.absolute(rootDirectory)};
    for (const MkWorkspaceConfig &workspace : m_workspaceViewModel.localWorkspaces()) {
        const QString nested = workspace.rootDirectory();
        // Of the other local workspaces only those inside this root, whose directory exists, are
        // import sources.
        if (!nested.isEmpty() && isMkPathWithinRoot(nested, rootDirectory)
            && QFileInfo(nested).isDir()) {
            candidates.append(rules.absolute(nested));
        }
    }
    // One root per spelling that differs only in case; the later spelling wins.
    QMap<QString, QString> byLowerCase;
    for (const QString &candidate : candidates) {
        byLowerCase.insert(candidate.toLower(), candidate);
    }
    QStringList roots = byLowerCase.values();
    // Counts the non-empty parts of a path with either kind of slash: /notes/a has 2 and
    // C:\notes\a has 3.
    const auto segments = [](const QString &path) {
        return QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts).size();
    };
    // Shallow roots come first and equal depths are ordered by text, so /w, /w/b and /w/a/x keep
    // that order (1, 2 and 3 parts). Files are read and events gathered in this order, which makes
    // it repeatable.
    std::sort(roots.begin(), roots.end(), [&segments](const QString &a, const QString &b) {
        const qsizetype left = segments(a);
        const qsizetype right = segments(b);
        return left != right ? left < right : a < b;
    });
    return roots;
}

// Builds the name under which a source's content ids are stored: its path relative to the
// workspace root, such as sub for /w/sub under /w, and "." for the root itself or a path without a
// relative form. The key is saved in the index, so a change to its form makes the stored ids
// unfindable for that source.
QString NoteSearchController::localReviewEventSourceKey(const QString &sourceRoot,
                                                        const QString &rootDirectory) const
{
    const std::optional<QString> relative = mkRelativePathWithinRoot(sourceRoot, rootDirectory);
    if (!relative) {
        return QStringLiteral(".");
    }
    const QString key = normalizeReviewExclusionPath(*relative);
    return key.isEmpty() ? QStringLiteral(".") : key;
}

// Event paths are relative to the root whose files hold them, while the index needs them relative
// to the opened root. With source /w/sub and root /w, a.md becomes sub/a.md. An empty result means
// the path lies outside one of the two roots, and the import then skips the event.
std::optional<SrsReviewEvent>
NoteSearchController::rebaseLocalReviewEvent(const SrsReviewEvent &event, const QString &sourceRoot,
                                             const QString &rootDirectory)
{
    const MkPathRules &rules = MkPathRules::host();
    // Normalising comes before the containment test, so the test judges the final path and not the
    // way the event spelled it.
    const QString joined = rules.normalize(rules.join(sourceRoot, event.path()));
    if (!isMkPathWithinRoot(joined, sourceRoot)) {
        return std::nullopt;
    }
    const std::optional<QString> relative = mkRelativePathWithinRoot(joined, rootDirectory);
    if (!relative) {
        return std::nullopt;
    }
    const QString path = normalizeReviewExclusionPath(*relative);
    if (path == event.path()) {
        return event;
    }
    // Only the path changes. Keeping the id means the rebased event is still the same event to
    // whoever compares ids.
    return SrsReviewEvent(event.id(), path, event.at(), event.due(), event.offset(), event.model(),
                          event.state());
}

// Bookkeeping -------------------------------------------------------------------------------

NoteSearchController::ContentIdsBySource
NoteSearchController::loadLocalReviewEventContentIdsBySource(SearchIndexMetadataStore &index)
{
    // Every early return below yields an empty map, which the import treats as no file known yet.
    ContentIdsBySource bookkeeping;
    try {
        const std::optional<QString> stored = index.metadataValue(kImportedContentKey);
        if (!stored || stored->isEmpty()) {
            return {};
        }
        const MkJson document = mkJsonParse(*stored);
        if (!document.is_object()) {
            return {};
        }
        const std::optional<qint64> version = mkJsonInteger(document, "version");
        // Version 1 had one flat list without sources. It is filed under ".", the key of the
        // workspace root, so {"version":1,"contentIds":["a"]} loads as {".": {a}}. The next save
        // writes it in the version 2 form.
        if (version == 1) {
            if (const MkJson *ids = mkJsonArray(document, "contentIds")) {
                bookkeeping.insert(QStringLiteral("."), readContentIdArray(*ids));
            } else {
                bookkeeping.insert(QStringLiteral("."), {});
            }
            return bookkeeping;
        }
        // A missing version is an empty optional, which is unequal to 2, so it is turned away here
        // along with unknown versions.
        if (version != 2) {
            return {};
        }
        const MkJson *sources = mkJsonObject(document, "sources");
        if (!sources) {
            return {};
        }
        for (auto member = sources->begin(); member != sources->end(); ++member) {
            // One malformed source costs only its own ids; the other sources are still loaded.
            if (!member.value().is_array()) {
                continue;
            }
            bookkeeping.insert(QString::fromStdString(member.key()),
                               readContentIdArray(member.value()));
        }
    } catch (...) {
        // Unreadable bookkeeping only means that every file is read again.
        return {};
    }
    return bookkeeping;
}

// Replaces the whole stored value, for example with
// {"version":2,"sources":{".":["a","b"],"sub":["c"]}}. A caller must therefore load, change and
// save within one write job, or it overwrites changes made in between.
void NoteSearchController::saveLocalReviewEventContentIdsBySource(
    SearchIndexMetadataStore &index, const ContentIdsBySource &contentIds)
{
    MkJson sources = MkJson::object();
    // QMap keeps the keys in ascending order.
    for (auto source = contentIds.constBegin(); source != contentIds.constEnd(); ++source) {
        // QSet has no fixed iteration order. Sorting makes equal sets produce equal text.
        QStringList ids = source.value().values();
        std::sort(ids.begin(), ids.end());
        sources[source.key().toStdString()] = mkJsonFromStringList(ids);
    }
    MkJson document = MkJson::object();
    document["version"] = 2;
    document["sources"] = std::move(sources);
    index.setMetadataValue(kImportedContentKey, QString::fromUtf8(mkJsonCompact(document)));
}

MkLocalReviewEventStore NoteSearchController::localReviewEventStore(const QString &rootPath) const
{
    // A client id store given in the options takes precedence over the shared instance.
    MkReviewEventClientIdStore &clientIds = m_options.reviewClientIds
                                                ? *m_options.reviewClientIds
                                                : MkReviewEventClientIdStore::instance();
    return MkLocalReviewEventStore(rootPath, kMkReviewEventMaxLineBytes, clientIds);
}

// Import ------------------------------------------------------------------------------------

QCoro::Task<void> NoteSearchController::runLocalReviewEventImport(QString rootDirectory,
                                                                  MkReviewEventScanScope scope)
{
    // The guarded pointer tells after each suspension whether the controller still exists. The
    // shared index pointer keeps the index alive meanwhile and lets the code notice that m_index
    // was replaced.
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index || !isActiveRoot(rootDirectory)) {
        co_return;
    }
    // This snapshot only tells the reader which files are known. It is not written back, because
    // it may be out of date by the time the write job runs.
    const ContentIdsBySource known = loadLocalReviewEventContentIdsBySource(*index);
    QList<LocalReviewEventImport> imports;
    for (const QString &sourceRoot : localReviewEventImportRoots(rootDirectory)) {
        const QString sourceKey = localReviewEventSourceKey(sourceRoot, rootDirectory);
        const MkLocalReviewEventStore store = localReviewEventStore(sourceRoot);
        // Named first: GCC 12 destroys temporaries inside a co_await expression twice.
        QSet<QString> knownIds = known.value(sourceKey);
        const std::optional<MkDateTime> cutoff = index->srsReviewEventRetentionCutoff();
        MkLocalReviewEventImportResult result =
            co_await store.readUnseen(std::move(knownIds), cutoff, scope);
        // No member may be touched once the controller is gone, and the next round of the loop
        // would call member functions.
        if (!self) {
            co_return;
        }
        imports.append(LocalReviewEventImport{std::move(result), sourceKey, sourceRoot});
    }
    // Another workspace opened while the files were read: its index gets none of them.
    if (m_index != index || !isActiveRoot(rootDirectory)) {
        co_return;
    }
    QList<SrsReviewEvent> events;
    for (const LocalReviewEventImport &import : imports) {
        for (const SrsReviewEvent &event : import.result.events) {
            // Content ids come from the read result, so a file counts as imported even if some of
            // its events are dropped here.
            if (std::optional<SrsReviewEvent> rebased =
                    rebaseLocalReviewEvent(event, import.sourceRoot, rootDirectory)) {
                events.append(std::move(*rebased));
            }
        }
    }
    // The job owns copies of all it needs, so it does not depend on the controller. It is queued
    // even without events, since the content ids still have to be saved and a full scan still has
    // to replace the stored map.
    auto job = [index, events, imports, scope] {
        recordLocalReviewEventImport(*index, events, imports, scope);
    };
    const QString label = QStringLiteral("importLocalReviewEvents root=") + rootDirectory;
    co_await m_writeQueue.run(std::move(job), label);
    // Without new events the cached card figures are left alone.
    if (self && !events.isEmpty()) {
        invalidateSrsCache();
    }
    // Failures are reported after the readable files have been saved. The loop uses only locals,
    // so it also runs when the controller has gone during the write.
    for (const LocalReviewEventImport &import : imports) {
        if (import.result.failedFileCount > 0) {
            MkAppLogExtras extras;
            extras.details = QStringLiteral("root=") + rootDirectory + QStringLiteral(" source=")
                             + import.sourceRoot + QStringLiteral(" failed=")
                             + QString::number(import.result.failedFileCount)
                             + QStringLiteral(" discovered=")
                             + QString::number(import.result.discoveredFileCount);
            MkAppLogger::error(
                QStringLiteral("Some local review-event files could not be imported"),
                kReviewEventArea, extras);
        }
    }
}

// Removes the given ids from the entry of the workspace root only, because maintenance compacts
// only that root's store. Ids of nested sources stay as they are.
QCoro::Task<void>
NoteSearchController::updateLocalReviewEventContentIds(QString rootDirectory,
                                                       QSet<QString> removedContentIds)
{
    const std::shared_ptr<SearchIndex> index = m_index;
    if (removedContentIds.isEmpty() || !index || !isActiveRoot(rootDirectory)) {
        co_return;
    }
    // Load and save happen in the same queued job, so the change is applied to the bookkeeping as
    // it is when the job runs.
    auto job = [index, removedContentIds] {
        ContentIdsBySource bookkeeping = loadLocalReviewEventContentIdsBySource(*index);
        QSet<QString> own = bookkeeping.value(QStringLiteral("."));
        own.subtract(removedContentIds);
        bookkeeping.insert(QStringLiteral("."), own);
        saveLocalReviewEventContentIdsBySource(*index, bookkeeping);
    };
    const QString label = QStringLiteral("updateLocalReviewEventContentIds root=") + rootDirectory;
    co_await m_writeQueue.run(std::move(job), label);
}

// Maintenance -------------------------------------------------------------------------------

void NoteSearchController::scheduleLocalReviewEventMaintenance(const QString &rootDirectory)
{
    // Each call replaces the root and restarts the delay. Three calls in quick succession thus
    // lead to one run, for the root given last.
    m_localReviewEventMaintenanceRoot = rootDirectory;
    m_localReviewEventMaintenanceTimer->cancel();
    m_localReviewEventMaintenanceTimer->start(m_options.reviewEventMaintenanceDelay);
}

// The workspace may have been closed or its directory removed during the delay, so both are
// checked again before any work starts.
void NoteSearchController::onLocalReviewEventMaintenanceTimer()
{
    const QString rootDirectory = m_localReviewEventMaintenanceRoot;
    if (!m_disposed && isActiveRoot(rootDirectory) && QFileInfo(rootDirectory).isDir()) {
        runLocalReviewEventMaintenance(rootDirectory);
    }
}

// At most one run exists at a time. While it lasts, further callers receive its future and their
// rootDirectory argument is not used.
QFuture<void> NoteSearchController::runLocalReviewEventMaintenance(QString rootDirectory)
{
    if (m_localReviewEventMaintenance) {
        return *m_localReviewEventMaintenance;
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> run = done->future();
    // Both fields must be set before the coroutine is called. A QCoro task starts at once and may
    // finish within the call; set afterwards, the fields would keep a finished run and block later
    // ones.
    m_localReviewEventMaintenance = run;
    m_localReviewEventMaintenanceRun = done;
    // Left to run; it settles `done` and clears the field itself.
    QCoro::Task<void> running = runLocalReviewEventMaintenanceNow(
        QPointer<NoteSearchController>(this), std::move(rootDirectory), done);
    return run;
}

// Each way out has to finish the promise, or holders of the future would wait for ever. The
// controller comes as a guarded pointer because it can be destroyed at any suspension.
QCoro::Task<void>
NoteSearchController::runLocalReviewEventMaintenanceNow(QPointer<NoteSearchController> self,
                                                        QString rootDirectory,
                                                        std::shared_ptr<QPromise<void>> done)
{
    if (!self) {
        done->finish();
        co_return;
    }
    std::exception_ptr importError;
    try {
        co_await self->runLocalReviewEventImport(rootDirectory, MkReviewEventScanScope::automatic);
    } catch (...) {
        // Nothing awaits this run: its failure ends here, logged like any uncaught error.
        mkLogCurrentException(QStringLiteral("app"),
                              QStringLiteral("Local review-event maintenance failed"),
                              QStringLiteral("root=") + rootDirectory);
        importError = std::current_exception();
    }
    // Compaction follows only an import that did not throw, and only while the same root is
    // active.
    if (!importError && self && self->isActiveRoot(rootDirectory)) {
        try {
            const MkLocalReviewEventStore store = self->localReviewEventStore(rootDirectory);
            const MkReviewEventCompactionResult compaction = co_await store.compactEligibleInbox();
            if (self) {
                QSet<QString> removed(compaction.removedContentIds.begin(),
                                      compaction.removedContentIds.end());
                // Ids of files that compaction removed leave the bookkeeping too, so it does not
                // keep growing with ids of files that are gone.
                co_await self->updateLocalReviewEventContentIds(rootDirectory, std::move(removed));
            }
        } catch (...) {
            // A failed compaction is only logged. The future still completes normally, as just the
            // import error is passed on to it.
            mkLogCurrentException(kReviewEventArea,
                                  QStringLiteral("Could not compact local review-event inbox"),
                                  QStringLiteral("root=") + rootDirectory);
        }
    }
    // Comparing the promise makes sure that a run clears only its own registration. This happens
    // before the promise is settled, so that code reacting to the future can start a new run.
    if (self && self->m_localReviewEventMaintenanceRun == done) {
        self->m_localReviewEventMaintenance.reset();
        self->m_localReviewEventMaintenanceRun.reset();
    }
    if (importError) {
        done->setException(importError);
    }
    done->finish();
}
