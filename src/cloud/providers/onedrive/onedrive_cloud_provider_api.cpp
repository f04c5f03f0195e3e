/*
 * Adapts the Graph service to the provider interface the sync worker calls. Each remote operation
 * wraps its work in a coroutine lambda that oneDriveTranslated runs, so service exceptions are
 * turned into the shared cloud errors in one place. Inside that lambda the attached session is
 * checked and the configured drive id is added before the service is called. A session therefore
 * has to be attached before the first remote call. Writes to existing items also need a revision,
 * and change loading turns a drained delta feed into one batch with its next cursor.
 */
#include "cloud/providers/onedrive/onedrive_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_error_translation.h"

namespace {

const QString kOneDriveProviderId = QStringLiteral("onedrive");

// The callers are plain functions whose parameters are gone once they return the task. The bodies
// therefore capture by value, and the closure is moved along, since a coroutine lambda reads its
// captures from the closure object while it runs.
template <typename T>
QCoro::Task<T> oneDriveTranslated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkOneDriveErrorTranslation(), std::move(body));
}

} // namespace

OneDriveCloudProviderApi::OneDriveCloudProviderApi(std::shared_ptr<const OneDriveGraphService> service,
                                                   MkCloudWorkspaceConfig configuration,
                                                   const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString OneDriveCloudProviderApi::providerId() const
{
    return kOneDriveProviderId;
}

QString OneDriveCloudProviderApi::changeCursorStateKey() const
{
    // Names the kind of cursor loadChanges hands out, which is a delta link. Cursors stored under
    // a different key would not be found again, so changing this text abandons the saved position.
    return QStringLiteral("onedrive.directory-delta.v1");
}

void OneDriveCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // Only the token and its expiry are kept. The third member is left empty, so whatever the
    // worker's session holds there never gets into a service call.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void OneDriveCloudProviderApi::detachSession() {}

MkCloudProviderSession OneDriveCloudProviderApi::requireSession() const
{
    // The check has to leave by exception when no session is attached, because the next line
    // dereferences the optional. Callers get a copy, so replacing the session later does not alter
    // a request already under way.
    mkRequireCloudProviderSession(m_session, kOneDriveProviderId, m_clock.now());
    return *m_session;
}

QString OneDriveCloudProviderApi::requireRevision(const std::optional<QString> &eTag)
{
    // An absent eTag and an empty one are treated alike: neither can serve as an if-match
    // condition. Since this runs before the service call, the failure costs no request.
    if (!eTag || eTag->isEmpty()) {
        throw MkCloudProviderException(QStringLiteral("OneDrive did not provide an item revision."),
                                       MkCloudProviderErrorKind::staleRevision);
    }
    return *eTag;
}

MkCloudProviderChange OneDriveCloudProviderApi::providerChange(const OneDriveDeltaEntry &entry)
{
    // Copies field by field, except for the entry's MIME type, which is not passed on. A deletion
    // may arrive with little more than its id, in which case the name is empty and the optional
    // fields are unset.
    MkCloudProviderChange change;
    change.itemId = entry.id;
    change.parentItemId = entry.parentId;
    change.name = entry.name;
    change.isFolder = entry.isFolder;
    change.deleted = entry.isDeleted;
    change.eTag = entry.eTag;
    change.webUrl = entry.webUrl;
    change.size = entry.size;
    change.modifiedAt = entry.lastModifiedDateTime;
    return change;
}

QCoro::Task<void> OneDriveCloudProviderApi::checkReachability()
{
    return oneDriveTranslated<void>([this]() -> QCoro::Task<void> {
        // Reading the workspace root tests the connection, the session and the root's existence in
        // one request. The item itself is dropped; only an exception matters.
        co_await m_service->loadItem(requireSession(), driveId(), m_configuration.rootItemId());
    });
}

QCoro::Task<QList<MkCloudProviderItem>> OneDriveCloudProviderApi::listChildren(QString parentItemId)
{
    return oneDriveTranslated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            // The session is checked within the translated body, here and in the other operations,
            // so a missing or expired one takes the same error path as a failed request.
            co_return co_await m_service->listChildren(requireSession(), driveId(), parentItemId);
        });
}

QCoro::Task<MkCloudProviderItem> OneDriveCloudProviderApi::loadItem(QString itemId)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_return co_await m_service->loadItem(requireSession(), driveId(), itemId);
        });
}

QCoro::Task<QByteArray> OneDriveCloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    // The limit is handed through unchanged; the service applies it to a successful body and
    // throws when the file is larger.
    return oneDriveTranslated<QByteArray>([this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
        co_return co_await m_service->downloadFile(requireSession(), driveId(), itemId,
                                                   maximumBytes);
    });
}

QCoro::Task<MkCloudProviderItem> OneDriveCloudProviderApi::createFolder(QString name,
                                                                        QString parentItemId)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The service asks Graph to fail on a name that is already taken, so this neither
            // merges with nor renames around an existing folder.
            co_return co_await m_service->createFolder(requireSession(), driveId(), name,
                                                       parentItemId);
        });
}

QCoro::Task<MkCloudProviderItem> OneDriveCloudProviderApi::createFile(QByteArray bytes,
                                                                      QString contentType,
                                                                      QString name,
                                                                      QString parentItemId)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, bytes, contentType, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The service takes the drive id between the content type and the name. All three are
            // QString, so swapped arguments would still compile.
            co_return co_await m_service->createFile(requireSession(), bytes, contentType,
                                                     driveId(), name, parentItemId);
        });
}

QCoro::Task<MkCloudProviderItem>
OneDriveCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                             QString itemId)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            // Without a revision the write would go out unconditionally over whatever is there.
            const QString revision = requireRevision(eTag);
            co_return co_await m_service->replaceFileContent(requireSession(), bytes, driveId(),
                                                             revision, itemId);
        });
}

QCoro::Task<MkCloudProviderItem> OneDriveCloudProviderApi::copyItem(QString destinationParentItemId,
                                                                    QString itemId, QString name)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            // Needs no revision, as the source item is only read. The task finishes once Graph
            // reports the copy complete and the new item has been loaded.
            co_return co_await m_service->copyItem(requireSession(), destinationParentItemId,
                                                   driveId(), itemId, name);
        });
}

QCoro::Task<MkCloudProviderItem> OneDriveCloudProviderApi::moveItem(QString destinationParentItemId,
                                                                    std::optional<QString> eTag,
                                                                    QString itemId, QString name)
{
    return oneDriveTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            // Taken before the session check, so a call lacking both reports the stale revision.
            const QString revision = requireRevision(eTag);
            co_return co_await m_service->moveItem(requireSession(), destinationParentItemId,
                                                   driveId(), revision, itemId, name);
        });
}

QCoro::Task<void> OneDriveCloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return oneDriveTranslated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        // The revision makes the delete conditional: a file changed remotely since it was last
        // seen is not removed.
        const QString revision = requireRevision(eTag);
        co_await m_service->deleteItem(requireSession(), driveId(), revision, itemId);
    });
}

QCoro::Task<MkCloudProviderChangeBatch>
OneDriveCloudProviderApi::loadChanges(bool latest, QString rootItemId, std::optional<QString> cursor)
{
    return oneDriveTranslated<MkCloudProviderChangeBatch>(
        [this, latest, rootItemId, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            // A stored cursor that is no Graph link can never be followed; only cursorExpired
            // makes the worker drop it and start from a fresh baseline instead of failing every
            // poll from now on.
            if (cursor && !latest && !m_service->isTrustedGraphContinuation(*cursor)) {
                throw MkCloudProviderException(
                    QStringLiteral("OneDrive returned an invalid continuation address."),
                    MkCloudProviderErrorKind::cursorExpired);
            }
            // Returns only after all pages have been read, and throws if no delta link came. The
            // batch is therefore complete, and its cursor is never empty.
            const OneDriveDeltaResult delta =
                co_await m_service->loadDelta(requireSession(), driveId(), rootItemId, cursor, latest);
            MkCloudProviderChangeBatch batch;
            batch.cursor = delta.deltaLink;
            for (const OneDriveDeltaEntry &entry : delta.entries) {
                // Changes keep the order in which the feed delivered them, and an item that
                // appears twice is passed on twice.
                batch.changes.append(providerChange(entry));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
OneDriveCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return oneDriveTranslated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            // The shared routine receives this object as its provider, so any provider call it
            // makes comes back through the methods above, with their session and revision checks.
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId());
        });
}
