/*
 * Serves the cards of cloud notes to a review session and queues what the session changes.
 * m_snapshots maps a note's path to its cached file and parsed cards; m_acquisitions holds the
 * loads still running. ensureSourceAvailable fills the first map through runAcquisition and
 * acquireSource, currentCard and sourcePath only read it, and both persist methods take their
 * entry from requireSnapshot, which loads it when needed. A queued write replaces the entry with
 * the receipt's snapshot, so the next write builds on that. The object must be owned by a
 * shared_ptr, because a running load holds one.
 */
#include "cloud/workspace/mk_cloud_review_session_source.h"

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "srs/cards/mk_card_parser.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <QCoroFuture>

#include <exception>
#include <utility>
#include <vector>

MkCloudReviewSessionSource::MkCloudReviewSessionSource(
    MkCloudIndexController &localIndexController, std::shared_ptr<MkCloudRuntimeClient> runtime,
    std::function<void(const QString &)> showMessage, MkCloudWorkspaceConfig config)
    : m_localIndexController(&localIndexController), m_runtime(std::move(runtime)),
      m_showMessage(std::move(showMessage)), m_config(std::move(config))
{
}

QString MkCloudReviewSessionSource::logDetails(const QString &path) const
{
    return QStringLiteral("workspace=") + m_config.id() + QStringLiteral(" file=") + path;
}

void MkCloudReviewSessionSource::show(const QString &message) const
{
    if (m_showMessage) {
        m_showMessage(message);
    }
}

bool MkCloudReviewSessionSource::matches(const SrsCard &candidate, const SrsCard &card)
{
    if (card.id()) {
        return candidate.id() == card.id();
    }
    return candidate.lineIndex() == card.lineIndex() && candidate.front() == card.front();
}

// The map entry alone is not enough: when the cached file is gone from disk this is false, and
// ensureSourceAvailable loads the note again.
bool MkCloudReviewSessionSource::hasCachedSnapshot(const QString &path) const
{
    const auto found = m_snapshots.constFind(path);
    return found != m_snapshots.cend() && QFileInfo(found->snapshot.cachePath).isFile();
}

// Loads each note once, however many of its cards are due: five cards from two files give two
// paths and two loads. With no cards the runtime still gets the empty working set.
QCoro::Task<void> MkCloudReviewSessionSource::prefetch(QList<SrsCard> cards)
{
    QStringList paths;
    QList<SrsCard> firstCards;
    QSet<QString> seen;
    for (const SrsCard &card : cards) {
        if (!seen.contains(card.filePath())) {
            seen.insert(card.filePath());
            paths.append(card.filePath());
            firstCards.append(card);
        }
    }
    m_runtime->setReviewWorkingSet(paths);
    // Every acquisition is started before the first is awaited, so they run side by side.
    std::vector<QCoro::Task<bool>> running;
    running.reserve(std::size_t(firstCards.size()));
    for (const SrsCard &card : firstCards) {
        running.push_back(ensureSourceAvailable(card));
    }
    // The results are dropped on purpose: a note that failed to load does not stop the others, and
    // acquireSource has dealt with the failure.
    for (QCoro::Task<bool> &acquisition : running) {
        co_await std::move(acquisition);
    }
}

// Callers that ask for the same path while it is loading share one future, so the note is fetched
// once and they all get the same answer.
QCoro::Task<bool> MkCloudReviewSessionSource::ensureSourceAvailable(SrsCard card)
{
    const QString path = card.filePath();
    if (hasCachedSnapshot(path)) {
        co_return true;
    }
    // A path with no running load yields a default future, which is not valid.
    QFuture<bool> acquisition = m_acquisitions.value(path);
    if (!acquisition.isValid()) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        acquisition = promise->future();
        // Must come before runAcquisition is called. A task runs at once up to its first real
        // wait, and for a path that is not indexed it ends without one; inserted afterwards, its
        // finished entry would stay and answer false to every later caller.
        m_acquisitions.insert(path, acquisition);
        mkRunDetached(runAcquisition(shared_from_this(), std::move(card), std::move(promise)),
                      QStringLiteral("Could not load cloud card source for recall"), kLogArea);
    }
    const bool available = co_await acquisition;
    co_return available;
}

QCoro::Task<void>
MkCloudReviewSessionSource::runAcquisition(std::shared_ptr<MkCloudReviewSessionSource> self,
                                           SrsCard card, std::shared_ptr<QPromise<bool>> promise)
{
    const QString path = card.filePath();
    // acquireSource reports its own failures and never throws. No other acquisition of the path
    // can have been registered meanwhile, so the path's entry is this one.
    const bool available = co_await self->acquireSource(std::move(card));
    // Removed before the promise finishes, so a waiter that is told false and tries again starts a
    // new load instead of joining the ended one.
    self->m_acquisitions.remove(path);
    promise->addResult(available);
    promise->finish();
}

QCoro::Task<bool> MkCloudReviewSessionSource::acquireSource(SrsCard card)
{
    const QString path = card.filePath();
    // A missing index controller, an unknown path and a folder are answered with a plain false;
    // only a load that was tried and failed is logged and shown to the user.
    if (!m_localIndexController) {
        co_return false;
    }
    const std::optional<MkCloudIndexedItem> indexed = m_localIndexController->indexedItemForPath(path);
    if (!indexed || indexed->item.isFolder) {
        co_return false;
    }
    try {
        const MkCloudProviderItem &item = indexed->item;
        QCoro::Task<MkCloudSourceSnapshot> acquiring =
            m_runtime->acquireFile(indexed->remotePath, item.id, item.name, item.eTag, item.size);
        const MkCloudSourceSnapshot snapshot = co_await std::move(acquiring);
        QFile file(snapshot.cachePath);
        if (!file.open(QIODevice::ReadOnly)) {
            // Thrown to reach the handler below, so an unreadable cache file is reported just like
            // a failed download.
            throw MkFileSystemException(QStringLiteral("The cached cloud note cannot be read"),
                                        snapshot.cachePath);
        }
        const QString text = QString::fromUtf8(file.readAll());
        m_snapshots.insert(path, CloudReviewSourceSnapshot {snapshot,
                                                            CardParser::parseMarkdown(text, path)});
        co_return true;
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not load cloud card source for recall"),
                              logDetails(path));
    }
    show(QStringLiteral("Could not load this card from ")
         + MkCloudDocumentSaveController::providerNameOf(m_config) + u'.');
    co_return false;
}

// Finds the present form of a card the session holds. Before the note is loaded, the card itself
// is returned as long as its path is indexed. Once loaded, exactly one cached card must match:
// none or two give no card.
std::optional<SrsCard> MkCloudReviewSessionSource::currentCard(const SrsCard &card)
{
    const auto found = m_snapshots.constFind(card.filePath());
    if (found == m_snapshots.cend()) {
        if (m_localIndexController && m_localIndexController->indexedItemForPath(card.filePath())) {
            return card;
        }
        return std::nullopt;
    }
    std::optional<SrsCard> candidate;
    for (const SrsCard &cached : found->cards) {
        if (!matches(cached, card)) {
            continue;
        }
        if (candidate) {
            // Two copies: which one the user meant cannot be told.
            return std::nullopt;
        }
        candidate = cached;
    }
    return candidate;
}

// Only looks the path up: it starts no load and does not check that the cached file still exists.
std::optional<QString> MkCloudReviewSessionSource::sourcePath(const SrsCard &card) const
{
    const auto found = m_snapshots.constFind(card.filePath());
    if (found == m_snapshots.cend()) {
        return std::nullopt;
    }
    return found->snapshot.cachePath;
}

QCoro::Task<MkCloudReviewSessionSource::CloudReviewSourceSnapshot>
MkCloudReviewSessionSource::requireSnapshot(SrsCard card)
{
    // Taken before the card is moved into the load, since the path is needed again afterwards.
    const QString path = card.filePath();
    if (!hasCachedSnapshot(path)) {
        const bool available = co_await ensureSourceAvailable(std::move(card));
        if (!available || !m_snapshots.contains(path)) {
            throw MkStateException(kUnavailable);
        }
    }
    // A copy, not a reference into the map, because callers keep it across waits during which
    // other tasks may change the map.
    CloudReviewSourceSnapshot known = m_snapshots.value(path);
    co_return known;
}

// Returns the card as the receipt has it, or none when the card is stale, in which case the cached
// cards stay as they were. Other failures are logged and passed on to the caller.
QCoro::Task<std::optional<SrsCard>>
MkCloudReviewSessionSource::persistReview(SrsCard reviewed, SrsCard source, SrsReviewEvent event,
                                          QString sessionKey)
{
    const QString path = source.filePath();
    try {
        const CloudReviewSourceSnapshot known = co_await requireSnapshot(source);
        const MkDateTime reviewedAt = event.at().toUtc();
        const SrsRating rating = event.rating();
        // Built before the wait: the conversions to the request's optional fields make
        // temporaries that must not live inside the co_await.
        QCoro::Task<MkCloudCardMutationReceipt> queueing = m_runtime->enqueueCardRating(
            known.snapshot, source, reviewed, reviewedAt, rating, event, sessionKey);
        const MkCloudCardMutationReceipt receipt = co_await std::move(queueing);
        // Looked up again because the entry may have been replaced during the wait; the snapshot
        // from before the wait serves only if the entry is gone. The match is against the card
        // before the rating, as that is what the cache still holds.
        QList<SrsCard> cards = m_snapshots.value(path, known).cards;
        for (SrsCard &cached : cards) {
            if (matches(cached, source)) {
                cached = receipt.card;
                break;
            }
        }
        m_snapshots.insert(path, CloudReviewSourceSnapshot {receipt.snapshot, cards});
        std::optional<SrsCard> stored = receipt.card;
        co_return stored;
    } catch (const MkCloudStaleCardException &) {
        // The session treats the card as changed elsewhere; nothing went wrong here.
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not queue cloud card rating"),
                              logDetails(path));
        throw;
    }
    co_return std::nullopt;
}

// Queues a whole new text for the note, together with the text the edit started from as the
// expected bytes, and then passes the new text to the local index. Any failure is logged, shown
// and rethrown.
QCoro::Task<void> MkCloudReviewSessionSource::persistSourceDocument(SrsCard card,
                                                                    QString previousSource,
                                                                    QString newSource)
{
    const QString path = card.filePath();
    try {
        const CloudReviewSourceSnapshot known = co_await requireSnapshot(card);
        const QList<SrsCard> cards = CardParser::parseMarkdown(newSource, path);
        const QByteArray expectedBytes = previousSource.toUtf8();
        const QByteArray bytes = newSource.toUtf8();
        QCoro::Task<MkCloudDocumentMutationReceipt> queueing =
            m_runtime->enqueueBackgroundDocumentSave(known.snapshot, expectedBytes, bytes);
        const MkCloudDocumentMutationReceipt receipt = co_await std::move(queueing);
        const MkCloudSourceSnapshot written = receipt.snapshot;
        // Stored as soon as the save is queued, so cards and snapshot already belong to the new
        // text while the index is being updated. A failure in that later step does not take them
        // back.
        m_snapshots.insert(path, CloudReviewSourceSnapshot {written, cards});

        MkCloudProviderItem item;
        item.id = written.itemId;
        item.name = written.itemName;
        item.isFolder = false;
        item.eTag = written.eTag;
        // Counted in UTF-8 bytes, not in characters: a text of "é" alone has size 2.
        item.size = bytes.size();
        item.modifiedAt = MkClock::system().now().toUtc();
        MkCloudDocumentReference reference;
        reference.workspaceId = m_config.id();
        reference.providerAccountId = m_config.providerAccountId();
        reference.itemId = written.itemId;
        reference.itemName = written.itemName;
        reference.remotePath = written.remotePath;
        reference.eTag = written.eTag;
        reference.cachePath = written.cachePath;
        // Tested only here, after the waits, because the controller may have gone away during
        // them.
        if (!m_localIndexController) {
            throw MkStateException(kUnavailable);
        }
        QCoro::Task<bool> indexing = m_localIndexController->recordUploadedMarkdown(
            std::move(item), newSource, std::move(reference), MkCloudUploadIndexing());
        co_await std::move(indexing);
    } catch (...) {
        mkLogCurrentException(kLogArea, QStringLiteral("Could not queue a cloud review source edit"),
                              logDetails(path));
        show(QStringLiteral("Could not save this source to the local cloud update queue."));
        throw;
    }
}
