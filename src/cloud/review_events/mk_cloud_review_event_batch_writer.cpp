/*
 * Adds one review-event batch to a device's daily log in the cloud, creating the folders and the
 * log when they are missing. The log is changed by listing, downloading, merging and replacing it
 * under the revision seen in the listing, and the whole round is repeated when another writer gets
 * in between. A batch already in the log counts as written, so the same call can be made again.
 * Except for the two races it handles, a create conflict and a stale revision, provider failures
 * pass through to the caller.
 */
#include "cloud/runtime/mk_cloud_provider_api.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "srs/review_events/mk_review_event_log_codec.h"

namespace {

// Daily logs are read and rewritten whole, so they stay below this size.
constexpr qint64 kReviewLogMaximumBytes = 67'108'864;
// A lost race to create the log and a stale revision on replacing it each use up one attempt;
// after the fourth the write fails as transient.
constexpr int kReviewLogWriteAttempts = 4;

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

MkCloudProviderException reviewLogFailure(MkCloudProviderErrorKind kind, const QString &message)
{
    return MkCloudProviderException(message, kind);
}

// The one child named `name` ignoring case, or none.
QCoro::Task<std::optional<MkCloudProviderItem>>
findReviewLogChild(MkCloudProviderApi &api, QString name, QString parentItemId)
{
    const QList<MkCloudProviderItem> children = co_await api.listChildren(parentItemId);
    std::optional<MkCloudProviderItem> found;
    for (const MkCloudProviderItem &child : children) {
        if (child.name.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Providers may keep names that differ only in case, such as "v2" and "V2". Picking either
        // could split the history, so two matches are an error. Files and folders both match,
        // which is why the callers check isFolder themselves.
        if (found) {
            throw reviewLogFailure(MkCloudProviderErrorKind::nameConflict,
                                   QStringLiteral("The cloud provider contains more than one item named ")
                                       + quoted(name) + QLatin1Char('.'));
        }
        found = child;
    }
    co_return found;
}

// Looks first, creates second, and looks again only after a name conflict. The second lookup
// stands behind the catch block because C++ allows no co_await inside a handler. It throws if the
// name is still missing or belongs to a file.
QCoro::Task<MkCloudProviderItem> ensureReviewLogFolder(MkCloudProviderApi &api, QString name,
                                                       QString parentItemId)
{
    const std::optional<MkCloudProviderItem> existing =
        co_await findReviewLogChild(api, name, parentItemId);
    if (existing) {
        if (!existing->isFolder) {
            throw reviewLogFailure(MkCloudProviderErrorKind::nameConflict,
                                   QStringLiteral("A file named ") + quoted(name)
                                       + QStringLiteral(" blocks review-event storage."));
        }
        co_return *existing;
    }
    try {
        co_return co_await api.createFolder(name, parentItemId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
            throw;
        }
    }
    // Another device created it meanwhile.
    const std::optional<MkCloudProviderItem> again =
        co_await findReviewLogChild(api, name, parentItemId);
    if (!again || !again->isFolder) {
        throw reviewLogFailure(MkCloudProviderErrorKind::nameConflict,
                               QStringLiteral("Could not resolve the review-event folder ")
                                   + quoted(name) + QLatin1Char('.'));
    }
    co_return *again;
}

MkCloudProviderException reviewLogTooLarge()
{
    return reviewLogFailure(MkCloudProviderErrorKind::responseTooLarge,
                            QStringLiteral("The review-event daily log is too large to update."));
}

} // namespace

// `api` is held by reference across every suspension and must outlive the task; the batch and both
// ids are the coroutine's own copies.
QCoro::Task<MkCloudReviewBatchWriteReceipt>
mkWriteCloudReviewEventBatch(MkCloudProviderApi &api, MkReviewEventBatch batch, QString clientId,
                             QString rootItemId)
{
    if (!MkCloudReviewEventLayout::clientIdPattern().match(clientId).hasMatch()) {
        throw MkArgumentException::invalidValue(QStringLiteral("clientId"), clientId,
                                                QStringLiteral("is invalid"));
    }
    // Each folder's id becomes the parent of the next, from the root through ".mnemark" and
    // "review-events" to "v2", so the segments must be resolved in order.
    QString folderId = rootItemId;
    for (const QString &segment : MkCloudReviewEventLayout::clientLogFolderSegments()) {
        const MkCloudProviderItem folder = co_await ensureReviewLogFolder(api, segment, folderId);
        folderId = folder.id;
    }
    const QString fileName = MkCloudReviewEventLayout::dailyLogFileName(batch, clientId);
    const MkCloudReviewBatchWriteReceipt receipt {
        MkCloudReviewEventLayout::clientLogFolderSegments().join(QLatin1Char('/'))
        + QLatin1Char('/') + fileName};
    const QByteArray line = MkReviewEventLogCodec::batchLine(batch);

    for (int attempt = 0; attempt < kReviewLogWriteAttempts; ++attempt) {
        // Listed anew in each round, because a retry needs the log's new revision as well as its
        // new content.
        const std::optional<MkCloudProviderItem> log =
            co_await findReviewLogChild(api, fileName, folderId);
        if (!log) {
            bool createdElsewhere = false;
            try {
                const QString contentType = QStringLiteral("application/x-ndjson; charset=utf-8");
                co_await api.createFile(line, contentType, fileName, folderId);
            } catch (const MkCloudProviderException &error) {
                if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
                    throw;
                }
                // Another writer created the log first: merge into it next time.
                createdElsewhere = true;
            }
            if (createdElsewhere) {
                continue;
            }
            co_return receipt;
        }
        if (log->isFolder) {
            throw reviewLogFailure(MkCloudProviderErrorKind::nameConflict,
                                   QStringLiteral("A folder blocks the review-event daily log."));
        }
        // The listing may lack a size; the limit passed to downloadFile then stands in for this
        // early check. A log of exactly 67,108,864 bytes still passes.
        if (log->size && *log->size > kReviewLogMaximumBytes) {
            throw reviewLogTooLarge();
        }
        const QByteArray current = co_await api.downloadFile(log->id, kReviewLogMaximumBytes);
        const MkReviewEventLogSnapshot snapshot =
            MkReviewEventLogCodec::decode(current, kMkReviewEventMaxLineBytes);
        // Covers a repeated call, for instance after an earlier replace took effect but its answer
        // was lost: nothing is uploaded a second time.
        if (snapshot.batchIds().contains(batch.batchId())) {
            co_return receipt;
        }
        const QByteArray merged = MkReviewEventLogCodec::merge(snapshot, {batch});
        // Checked again after merging, since a log just under the limit can cross it with the new
        // batch.
        if (merged.size() > kReviewLogMaximumBytes) {
            throw reviewLogTooLarge();
        }
        // Without a revision the replace could not be tied to the content just read, and batches
        // added by another writer meanwhile could be overwritten.
        if (!log->eTag || log->eTag->isEmpty()) {
            throw reviewLogFailure(
                MkCloudProviderErrorKind::staleRevision,
                QStringLiteral("The cloud provider did not provide a review-log revision."));
        }
        bool changedMeanwhile = false;
        try {
            // The revision comes from the listing made before the download. A change after that
            // listing therefore shows up as a stale revision, even if the download already
            // contained it.
            co_await api.replaceFileContent(merged, log->eTag, log->id);
        } catch (const MkCloudProviderException &error) {
            if (error.kind() != MkCloudProviderErrorKind::staleRevision) {
                throw;
            }
            // The log changed since it was read: read and merge again.
            changedMeanwhile = true;
        }
        if (!changedMeanwhile) {
            co_return receipt;
        }
    }
    throw reviewLogFailure(MkCloudProviderErrorKind::transient,
                           QStringLiteral("The review-event daily log kept changing during update."));
}
