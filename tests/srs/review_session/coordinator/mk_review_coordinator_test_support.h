/*
 * Gives a coordinator test a scripted search index: loads answer from public lists the test fills,
 * and asynchronous calls finish when and how the test decides. Upserts, batch writes, imports and
 * collision resolutions add a line to the borrowed call list as soon as they start, so their order
 * can be compared with that of other recorded work. A held upsert or write then suspends on a
 * promise until the matching release, and the failure settings are consulted only after that.
 */
#pragma once

#include "foundation/mk_exceptions.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QStringList>

#include <QCoroFuture>

#include <functional>
#include <memory>

// A search index in memory that records what the coordinator asks of it, in one list of calls
// shared with whatever else a test records, and whose writes can be held, refused or made to fail.
class RecordingReviewSearch : public ReviewCoordinatorSearch
{
public:
    explicit RecordingReviewSearch(QStringList &calls) : m_calls(calls) {}

    std::optional<QString> searchRootDirectory() const override { return root; }
    QList<SrsCard> loadDueSrsCards() override { return dueCards; }
    QList<SrsCard> loadAllSrsCards() override { return allCards; }
    QList<SrsCardIdCollision> loadSrsCardIdCollisions() override { return collisions; }
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &ids) override
    {
        // Hits keep the order of `events`, repeats included; an empty id set finds nothing.
        QList<SrsReviewEvent> found;
        for (const SrsReviewEvent &event : events) {
            if (ids.contains(event.id())) {
                found.append(event);
            }
        }
        return found;
    }
    void recordSrsReviewEvent(const SrsReviewEvent &event) override
    {
        // Kept out of the shared call list, so a test comparing that list sees no entry for it.
        recorded.append(event);
    }
    QCoro::Task<void> upsertMarkdownFile(QString path) override
    {
        m_calls.append(QStringLiteral("upsert file ") + path);
        // The call is already listed by now, so a test can see that the upsert has begun while it
        // is still held.
        co_await holdIfAsked(path);
        if (failingPaths.contains(path)) {
            throw MkStateException(QStringLiteral("index write failed"));
        }
    }
    QCoro::Task<void> upsertMarkdownSnapshot(QString path, QString source,
                                             WorkspaceEntryStatus expectedStat) override
    {
        m_calls.append(QStringLiteral("upsert snapshot ") + path);
        snapshots.append({expectedStat, path, source});
        co_await holdIfAsked(path);
        if (failingPaths.contains(path)) {
            throw MkStateException(QStringLiteral("index write failed"));
        }
    }
    QCoro::Task<bool> writeLocalReviewEventBatch(QList<SrsReviewEvent> batch,
                                                 std::optional<QString> rootDirectory) override
    {
        m_calls.append(QStringLiteral("write ") + QString::number(batch.size()));
        batches.append(batch);
        batchRoots.append(rootDirectory);
        if (heldWrite) {
            // The future is a local copy because releaseWrites() drops the promise while this
            // coroutine is suspended on it.
            const QFuture<void> held = heldWrite->future();
            co_await held;
        }
        // Read after the wait, so a test can still turn a held write into a failing one before
        // releasing it.
        if (throwOnWrite) {
            throw MkFileSystemException(QStringLiteral("disk full"), QStringLiteral("/log"));
        }
        co_return writeResult;
    }
    QCoro::Task<void> syncAllLocalReviewEvents() override
    {
        m_calls.append(QStringLiteral("import review events"));
        co_return;
    }
    QCoro::Task<SrsCardIdResolutionResult>
    resolveSrsCardIdCollisions(SrsCardIdOwners owners) override
    {
        m_calls.append(QStringLiteral("resolve"));
        chosenOwners = owners;
        // Runs before `resolution` is read, so the callback can still change the result handed
        // back.
        if (onResolve) {
            onResolve();
        }
        co_return resolution;
    }

    // Holds the next write until the test releases it.
    void holdWrites()
    {
        heldWrite = std::make_shared<QPromise<void>>();
        heldWrite->start();
    }
    void releaseWrites()
    {
        if (heldWrite) {
            // Finished before it is dropped: destroying an unfinished QPromise would cancel its
            // future instead.
            heldWrite->finish();
            heldWrite.reset();
        }
    }
    void holdPath(const QString &path)
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        heldPaths.insert(path, promise);
    }
    void releasePath(const QString &path)
    {
        // Taking the promise out also ends the hold for later upserts of the path; a path that is
        // not held yields null and nothing happens.
        if (const auto promise = heldPaths.take(path)) {
            promise->finish();
        }
    }

    struct Snapshot
    {
        // upsertMarkdownSnapshot() fills this by position, so the order of the fields matters.
        WorkspaceEntryStatus expectedStat;
        QString path;
        QString source;
    };

    std::optional<QString> root;
    QList<SrsCard> dueCards;
    QList<SrsCard> allCards;
    QList<SrsCardIdCollision> collisions;
    QList<SrsReviewEvent> events;
    QList<SrsReviewEvent> recorded;
    QList<QList<SrsReviewEvent>> batches;
    // Runs parallel to `batches`: the same index belongs to the same write.
    QList<std::optional<QString>> batchRoots;
    QList<Snapshot> snapshots;
    QSet<QString> failingPaths;
    QHash<QString, std::shared_ptr<QPromise<void>>> heldPaths;
    std::shared_ptr<QPromise<void>> heldWrite;
    bool writeResult = true;
    bool throwOnWrite = false;
    SrsCardIdResolutionResult resolution;
    std::optional<SrsCardIdOwners> chosenOwners;
    std::function<void()> onResolve;

private:
    // The path is taken by value because the coroutine may outlive the caller's string while
    // suspended.
    QCoro::Task<void> holdIfAsked(QString path)
    {
        if (const auto promise = heldPaths.value(path)) {
            const QFuture<void> held = promise->future();
            co_await held;
        }
    }

    // Borrowed, so the list must outlive this object.
    QStringList &m_calls;
};
