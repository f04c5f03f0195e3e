/*
 * Carries out the provider operations of one workspace over the WebDAV service. Each operation
 * runs as a coroutine inside `translated`, fetches the attached session anew for every request and
 * maps the service's items to provider items. Writes go straight to their target where the server
 * enforces If-Match; elsewhere the bytes are staged below the workspace root, read back and moved
 * into place. The answer of that probe and the readiness of the upload folder are kept for later
 * writes. Change polls list the whole tree and compare it with the snapshot held in the cursor.
 */
#include "cloud/providers/webdav/webdav_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"
#include "cloud/providers/webdav/webdav_paths.h"
#include "foundation/mk_text.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace {

const QString kProviderId = QStringLiteral("webdav");
// Below the workspace root: where uploads are staged, and the name of the one probe of whether
// the server enforces If-Match. Both come and go with this device's writes, so change polls
// leave them out.
const QString kUploadFolderPath = QStringLiteral(".mnemark/uploads");
const QString kWriteProbePrefix = QStringLiteral(".mnemark-write-probe-");

const MkCloudSnapshotFormat &snapshotFormat()
{
    static const MkCloudSnapshotFormat format {QStringLiteral("webdav1:"),
                                               QStringLiteral("The WebDAV change cursor is invalid.")};
    return format;
}

// `W/"abc"` becomes `"abc"`, while a strong `"abc"` comes back unchanged, so both spellings of one
// version compare equal.
QString withoutWeakPrefix(const QString &token)
{
    return token.startsWith(QLatin1String("W/")) ? token.mid(2) : token;
}

// The item's revision never holds a weak prefix; an expected one may (weak comparison, RFC 9110).
// The write itself is guarded by the strong ETag alone.
void requireExpectedRevision(const WebDavItem &item, const QString &expected)
{
    const QString token = item.revisionToken();
    if (token == withoutWeakPrefix(expected)) {
        return;
    }
    // Only a mismatch gets here; the shared check receives the expected token as it was given,
    // weak prefix included.
    mkRequireExpectedCloudRevision(kProviderId, token, expected);
}

void rejectAmbiguousNames(const QList<WebDavItem> &children)
{
    QStringList names;
    names.reserve(children.size());
    for (const WebDavItem &child : children) {
        names.append(child.name);
    }
    mkRejectAmbiguousCloudNames(QStringLiteral("WebDAV"), names);
}

// `encodedName` must already be percent-encoded, because it is appended to the encoded path and
// parsed strictly: "a%20b.md" below ".../dav/" gives ".../dav/a%20b.md". It may hold several
// segments, and a final "/" makes the result the id of a folder. No separator is added here, so
// the collection form of the folder has to end with "/".
QString childItemId(const QString &folderId, const QString &encodedName)
{
    QUrl uri = mkWebDavCollectionUri(QUrl(folderId, QUrl::StrictMode));
    uri.setPath(uri.path(QUrl::FullyEncoded) + encodedName, QUrl::StrictMode);
    return uri.toString(QUrl::FullyEncoded);
}

// The transient kind marks a failure that a later attempt may cure, unlike the unsupported kind
// used for a server that cannot do the write.
[[noreturn]] void failIncompleteUpload()
{
    throw MkCloudProviderException(
        QStringLiteral("The WebDAV server did not store the whole upload; it will be sent again."),
        MkCloudProviderErrorKind::transient);
}

// A file the server reports shorter or longer than what was sent never counts as written.
void requireWrittenLength(const WebDavItem &written, const QByteArray &bytes)
{
    // With 1200 bytes sent, a reported length of 800 fails. A server that reports no length
    // passes, since there is nothing to compare; on the staged path the read-back still checks the
    // content itself.
    if (written.isCollection || (written.contentLength && *written.contentLength != bytes.size())) {
        failIncompleteUpload();
    }
}

// A server that neither checks If-Match nor moves files leaves no safe way to write: said in
// words that name what it lacks and what still works. Other failures stay as they are.
std::exception_ptr refusedMoveFailure(const WebDavApiException &error)
{
    // The failure is returned instead of thrown, because the caller must first find out whether
    // the move happened after all. The code and status of the original error are carried over into
    // the reworded one.
    if (mkWebDavErrorKind(error) != MkCloudProviderErrorKind::unsupported) {
        return std::make_exception_ptr(error);
    }
    return std::make_exception_ptr(MkCloudProviderException(
        QStringLiteral("This WebDAV server neither checks file versions on upload (If-Match) nor moves "
                       "files (MOVE), so notes cannot be written to it safely. Notes can still be "
                       "opened and read; changes wait on this device."),
        MkCloudProviderErrorKind::unsupported, error.code(), error.statusCode()));
}

// T cannot be deduced from a lambda, so callers name it. A coroutine lambda reads its captures
// from the function object, not from its own frame; `body` is therefore handed on by value and has
// to live until the coroutine ends. The captured `this` must outlive the task as well.
template <typename T>
QCoro::Task<T> translated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkWebDavErrorTranslation(), std::move(body));
}

} // namespace

WebDavCloudProviderApi::WebDavCloudProviderApi(std::shared_ptr<const WebDavApiService> service,
                                               MkWebDavWorkspaceConfig configuration,
                                               const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString WebDavCloudProviderApi::providerId() const
{
    return kProviderId;
}

QString WebDavCloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("webdav.recursive-snapshot.v1");
}

void WebDavCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // The access token is the complete Authorization value, which requireSession passes on
    // unchanged as `authorization`.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void WebDavCloudProviderApi::detachSession()
{
    // Only the session is dropped. The probe answer and the upload folder flag stay, and apply
    // again once another session is attached.
    m_session.reset();
}

WebDavSession WebDavCloudProviderApi::requireSession() const
{
    // This check has to come before the dereferences below. As it runs for every request, a
    // session that is detached or expires in the middle of a staged write stops the next step
    // instead of being used to the end.
    mkRequireCloudProviderSession(m_session, kProviderId, m_clock.now());
    return WebDavSession {m_session->accessToken, m_session->expiresAt, QString()};
}

MkCloudProviderItem WebDavCloudProviderApi::providerItem(const WebDavItem &item)
{
    MkCloudProviderItem mapped;
    mapped.id = item.id();
    mapped.name = item.name;
    mapped.isFolder = item.isCollection;
    // Callers get the revision token, not the raw ETag, and hand the same value back as the
    // expected revision of a later write, where requireExpectedRevision compares it with a fresh
    // token.
    mapped.eTag = item.revisionToken();
    mapped.size = item.contentLength;
    mapped.modifiedAt = item.modifiedAt;
    if (!item.isCollection) {
        mapped.mimeType = item.contentType ? *item.contentType : mkCloudMimeTypeForName(item.name);
    }
    return mapped;
}

bool WebDavCloudProviderApi::sameResource(const QUrl &a, const QUrl &b)
{
    return mkWebDavResourceKey(a) == mkWebDavResourceKey(b);
}

// Works on the encoded path, so a "%2F" inside a name is not taken for a separator. The final "/"
// of a folder is removed first, or the folder would come out as its own parent: "/dav/notes/"
// becomes "/dav/notes" and then "/dav/".
QString WebDavCloudProviderApi::parentItemId(const QUrl &item) const
{
    QString path = item.path(QUrl::FullyEncoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/a.md" the last slash is at 0 and the parent is the host's root "/", which the left
    // part alone would turn into an empty path plus a slash only by chance of spelling.
    const QString parentPath = slash > 0 ? path.left(slash) + QLatin1Char('/') : QStringLiteral("/");
    QUrl parent = item;
    parent.setPath(parentPath, QUrl::StrictMode);
    // A parent that is the workspace root is returned in the configured spelling, so that callers
    // can compare ids as text even when the server writes the same URL differently.
    if (sameResource(parent, QUrl(m_configuration.rootItemId))) {
        return m_configuration.rootItemId;
    }
    return parent.toString(QUrl::FullyEncoded);
}

QString WebDavCloudProviderApi::relativeWorkspacePath(const QUrl &item) const
{
    // Splitting comes before decoding, so an encoded slash stays within its segment. Empty
    // segments are dropped, which makes a final "/" on either URL irrelevant.
    const auto segments = [](const QUrl &uri) {
        QStringList parts;
        for (const QString &segment : uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'))) {
            if (!segment.isEmpty()) {
                parts.append(QUrl::fromPercentEncoding(segment.toUtf8()));
            }
        }
        return parts;
    };
    const QStringList itemSegments = segments(item);
    // With the root at "/dav/" the count is 1, and "/dav/sub/a%20b.md" yields "sub/a b.md"; the
    // root itself yields an empty path. The leading segments are counted, not compared, so the
    // result is relative only for an item below the root.
    const qsizetype rootCount = segments(QUrl(m_configuration.rootItemId)).size();
    if (itemSegments.size() < rootCount) {
        return itemSegments.join(QLatin1Char('/'));
    }
    return itemSegments.mid(rootCount).join(QLatin1Char('/'));
}

QCoro::Task<void> WebDavCloudProviderApi::checkReachability()
{
    return translated<void>([this]() -> QCoro::Task<void> {
        // The identity itself is dropped; what counts is that the request succeeds with the
        // current session.
        co_await m_service->loadIdentity(requireSession());
    });
}

QCoro::Task<QList<MkCloudProviderItem>> WebDavCloudProviderApi::listChildren(QString parentItemId)
{
    return translated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            QList<WebDavItem> children = co_await m_service->listChildren(requireSession(), parentItemId);
            // The extra lookup is made for the workspace root alone, and only when the listing
            // lacks the folder, so other listings and servers that show dot names cost no second
            // request.
            if (sameResource(QUrl(parentItemId), QUrl(m_configuration.rootItemId))
                && std::none_of(children.cbegin(), children.cend(), [](const WebDavItem &child) {
                       return child.name == QLatin1String(".mnemark");
                   })) {
                // nginx leaves names that begin with a dot out of its listings: the reserved
                // folder, which holds the review history, is looked up by its name.
                try {
                    children.append(co_await m_service->loadItem(requireSession(), metadataFolderId()));
                } catch (const WebDavApiException &error) {
                    // A workspace that has no such folder yet is normal. Any other failure ends
                    // the listing, as a result without the folder would otherwise look complete.
                    if (error.code() != QLatin1String("not_found")) {
                        throw;
                    }
                }
            }
            // Checked after the reserved folder is added, so its name takes part, and before
            // anything is mapped.
            rejectAmbiguousNames(children);
            QList<MkCloudProviderItem> items;
            items.reserve(children.size());
            for (const WebDavItem &child : children) {
                items.append(providerItem(child));
            }
            co_return items;
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::loadItem(QString itemId)
{
    return translated<MkCloudProviderItem>([this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
        co_return providerItem(co_await m_service->loadItem(requireSession(), itemId));
    });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::createFolder(QString name,
                                                                      QString parentItemId)
{
    return translated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_return providerItem(
                co_await m_service->createFolder(requireSession(), name, parentItemId));
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::createFile(QByteArray bytes,
                                                                    QString contentType,
                                                                    QString name,
                                                                    QString parentItemId)
{
    return translated<MkCloudProviderItem>(
        [this, bytes, contentType, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The first write pays for the probe; later ones use the remembered answer.
            if (co_await enforcesWritePreconditions()) {
                const WebDavItem created = co_await m_service->createFile(
                    requireSession(), bytes, contentType, name, parentItemId);
                requireWrittenLength(created, bytes);
                co_return providerItem(created);
            }
            // Staged and verified, then moved to the new name without replacing anything there:
            // the note appears whole or not at all.
            const WebDavItem staged = co_await stageUpload(bytes, contentType);
            // Read only when the move fails, to see whether the note landed. It must be the same
            // URL the service forms from the parent and `name`, hence the trimming and encoding: "
            // My note.md " becomes "My%20note.md".
            const QString target = childItemId(parentItemId, mkRfc3986Encode(mkTrim(name)));
            co_return providerItem(co_await landStagedUpload(
                staged.id(), target, bytes,
                [this, parentItemId, stagedId = staged.id(), name, bytes]() -> QCoro::Task<WebDavItem> {
                    const WebDavItem created = co_await m_service->moveItem(
                        requireSession(), parentItemId, std::nullopt, false, stagedId, name);
                    // Checked inside the move, so a wrong length counts as a failed move and the
                    // target's content is then compared byte for byte.
                    requireWrittenLength(created, bytes);
                    co_return created;
                }));
        });
}

QCoro::Task<MkCloudProviderItem>
WebDavCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                           QString itemId)
{
    return translated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            // The expected revision is required here: none never matches.
            if (!eTag) {
                mkRequireExpectedCloudRevision(kProviderId, loaded.revisionToken(), QString());
            }
            requireExpectedRevision(loaded, eTag.value_or(QString()));
            if (loaded.isCollection) {
                throw MkCloudProviderException(
                    QStringLiteral("A WebDAV folder cannot be replaced with file content."),
                    MkCloudProviderErrorKind::unsupported);
            }
            // The note keeps the content type the server already has for it; the name decides only
            // when none was reported.
            const QString contentType =
                loaded.contentType ? *loaded.contentType : mkCloudMimeTypeForName(loaded.name);
            WebDavItem written;
            const std::optional<QString> strong = loaded.strongETag();
            // The order matters: a file without a strong ETag has nothing to send as If-Match, so
            // it goes to the staged path without causing a probe.
            if (strong && co_await enforcesWritePreconditions()) {
                // The server checks the version itself and writes the body only once it has
                // all of it.
                written = co_await m_service->replaceFileContent(requireSession(), bytes, contentType,
                                                                 *strong, itemId);
                requireWrittenLength(written, bytes);
            } else {
                // A server that cannot check the version while it writes: the whole upload is
                // staged and verified first, the version is checked right before it is renamed
                // over the note, and the note never holds part of it.
                const WebDavItem staged = co_await stageUpload(bytes, contentType);
                written = co_await landStagedUpload(
                    staged.id(), itemId, bytes,
                    [this, itemId, stagedId = staged.id(), eTag]() -> QCoro::Task<WebDavItem> {
                        // Staging takes several requests, during which another device may have
                        // changed the note. The check made at the start is therefore repeated
                        // against the caller's revision, not against what was loaded then.
                        const WebDavItem current = co_await m_service->loadItem(requireSession(), itemId);
                        requireExpectedRevision(current, eTag.value_or(QString()));
                        co_return co_await m_service->moveFileOver(requireSession(), stagedId, itemId);
                    });
                requireWrittenLength(written, bytes);
            }
            // Later writes and change polls tell versions apart by this token alone. If it did not
            // change, the upload would be invisible to them, so it is not reported as done.
            if (written.revisionToken() == loaded.revisionToken()) {
                throw MkCloudProviderException(
                    QStringLiteral(
                        "The WebDAV server did not confirm a new file revision after upload."),
                    MkCloudProviderErrorKind::transient);
            }
            co_return providerItem(written);
        });
}

QCoro::Task<bool> WebDavCloudProviderApi::enforcesWritePreconditions()
{
    // An exception from the probe leaves the answer unset and the next write probes again. The
    // random name keeps two probes apart and meets the service's demand that the probed item does
    // not exist.
    if (!m_enforcesWritePreconditions) {
        // A server that enforces If-Match creates nothing; one that does not holds the empty
        // probe for a moment only, under a name that the folder views hide.
        const QString probe = childItemId(m_configuration.rootItemId,
                                          kWriteProbePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_enforcesWritePreconditions = co_await m_service->enforcesWritePreconditions(requireSession(), probe);
    }
    co_return *m_enforcesWritePreconditions;
}

bool WebDavCloudProviderApi::isOwnTransientItem(const QUrl &item) const
{
    // Matches from the start of the workspace path. ".mnemark/uploads/x.upload" is hidden, while
    // ".mnemark" itself and a sibling such as ".mnemark/uploads-old" stay visible, because the
    // folder is matched either exactly or with its slash.
    const QString path = relativeWorkspacePath(item);
    return path.startsWith(kWriteProbePrefix) || path == kUploadFolderPath
        || path.startsWith(kUploadFolderPath + QLatin1Char('/'));
}

QString WebDavCloudProviderApi::metadataFolderId() const
{
    return childItemId(m_configuration.rootItemId, QStringLiteral(".mnemark/"));
}

QString WebDavCloudProviderApi::uploadFolderId() const
{
    return childItemId(m_configuration.rootItemId, kUploadFolderPath + QLatin1Char('/'));
}

QCoro::Task<WebDavItem> WebDavCloudProviderApi::stageUpload(QByteArray bytes, QString contentType)
{
    // The outer folder comes first, since MKCOL does not create missing parents. The flag is set
    // only after both succeed, so a failure in between repeats both steps on the next upload.
    if (!m_uploadFolderReady) {
        co_await m_service->ensureFolder(requireSession(), metadataFolderId());
        co_await m_service->ensureFolder(requireSession(), uploadFolderId());
        m_uploadFolderReady = true;
    }
    // The PUT below is unconditional and would replace anything of that name; a fresh UUID for
    // each upload keeps simultaneous uploads from overwriting one another.
    const QString staged = childItemId(
        uploadFolderId(), QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".upload"));
    // C++ allows no co_await inside a catch handler, so the failure is kept here and thrown again
    // after the cleanup.
    std::exception_ptr failure;
    try {
        const WebDavItem written =
            co_await m_service->putFile(requireSession(), bytes, std::move(contentType), staged);
        requireWrittenLength(written, bytes);
        // Read back: a server that stored a cut body under the full length is caught here.
        const QByteArray stored =
            co_await m_service->downloadFile(requireSession(), staged, qint64(bytes.size()));
        if (stored != bytes) {
            failIncompleteUpload();
        }
        co_return written;
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after a failed PUT too, which may have left part of the body on the server.
    co_await discardStagedUpload(staged);
    std::rethrow_exception(failure);
}

// Finishes a staged write with the caller's `move`. If the move throws, `targetId` is examined:
// when it holds exactly `bytes`, the write counts as done whatever the error was; otherwise the
// staged file is removed and the failure is passed on.
QCoro::Task<WebDavItem> WebDavCloudProviderApi::landStagedUpload(
    QString stagedId, QString targetId, QByteArray bytes, std::function<QCoro::Task<WebDavItem>()> move)
{
    std::exception_ptr failure;
    try {
        co_return co_await move();
    } catch (const WebDavApiException &error) {
        // Only errors of the service can mean that MOVE is unsupported. Others, such as a revision
        // mismatch found just before the move, keep their own wording.
        failure = refusedMoveFailure(error);
    } catch (...) {
        failure = std::current_exception();
    }
    // A move whose answer was lost may have happened: the target then holds the bytes.
    if (const std::optional<WebDavItem> landed = co_await holdingExactly(targetId, bytes)) {
        co_return *landed;
    }
    // Deleting waits until the target has been examined, so the staged copy is not given up while
    // the outcome of the move is still open.
    co_await discardStagedUpload(stagedId);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<WebDavItem>> WebDavCloudProviderApi::holdingExactly(QString itemId, QByteArray bytes)
{
    try {
        const WebDavItem item = co_await m_service->loadItem(requireSession(), itemId);
        // The length is compared first to spare a download that cannot match. An unreported length
        // is unequal to any number, so such an item is not taken as holding the bytes.
        if (item.isCollection || item.contentLength != qint64(bytes.size())) {
            co_return std::nullopt;
        }
        const QByteArray stored = co_await m_service->downloadFile(requireSession(), itemId, qint64(bytes.size()));
        if (stored == bytes) {
            co_return item;
        }
    } catch (...) {
        // Not known to hold them: the write failed as it reported.
    }
    co_return std::nullopt;
}

QCoro::Task<void> WebDavCloudProviderApi::discardStagedUpload(QString stagedId)
{
    // Callers run this between a failure and its rethrow; an exception escaping from here would
    // replace the error that explains why the write failed.
    try {
        co_await m_service->deleteItem(requireSession(), std::nullopt, stagedId);
    } catch (...) {
        // A staged file left behind lies in the reserved folder, which no listing shows.
    }
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::copyItem(QString destinationParentItemId,
                                                                  QString itemId, QString name)
{
    return translated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            // Loaded only to learn whether the source is a folder, which the service has to be
            // told.
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            co_return providerItem(co_await m_service->copyItem(
                requireSession(), destinationParentItemId, loaded.isCollection, itemId, name));
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::moveItem(QString destinationParentItemId,
                                                                  std::optional<QString> eTag,
                                                                  QString itemId, QString name)
{
    return translated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            // Without an expected revision no comparison is made, but the strong ETag just loaded
            // is still sent, so an enforcing server refuses the move if the item changes after
            // this lookup.
            if (eTag) {
                requireExpectedRevision(loaded, *eTag);
            }
            // Without a strong ETag the revision checked above is all a server like nginx allows.
            const std::optional<QString> precondition = loaded.strongETag();
            co_return providerItem(co_await m_service->moveItem(requireSession(),
                                                                destinationParentItemId,
                                                                precondition, loaded.isCollection,
                                                                itemId, name));
        });
}

QCoro::Task<void> WebDavCloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return translated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
        if (eTag) {
            requireExpectedRevision(loaded, *eTag);
        }
        // Sent even when the caller expects no particular revision: it ties the deletion to the
        // version just loaded.
        const std::optional<QString> precondition = loaded.strongETag();
        co_await m_service->deleteItem(requireSession(), precondition, itemId);
    });
}

QCoro::Task<QByteArray> WebDavCloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    return translated<QByteArray>([this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
        co_return co_await m_service->downloadFile(requireSession(), itemId, maximumBytes);
    });
}

QCoro::Task<MkCloudProviderChangeBatch>
WebDavCloudProviderApi::loadChanges(bool latest, QString, std::optional<QString> cursor)
{
    return translated<MkCloudProviderChangeBatch>(
        [this, latest, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            // The tree is listed in full for every poll, whether or not there is a cursor to
            // compare it with.
            QList<WebDavItem> listed = co_await m_service->listDescendants(
                requireSession(), m_configuration.rootItemId);
            MkCloudSnapshot snapshot;
            // Maps an item id to its index in `listed`. The snapshot keeps only revision and kind,
            // so the name, size and time of a changed item are fetched through this map.
            QHash<QString, qsizetype> positions;
            positions.reserve(listed.size());
            for (qsizetype index = 0; index < listed.size(); ++index) {
                const WebDavItem &item = listed.at(index);
                if (isOwnTransientItem(item.uri)) {
                    continue;
                }
                const QString id = item.id();
                if (snapshot.insert(id, MkCloudSnapshotEntry {item.revisionToken(),
                                                              item.isCollection})) {
                    positions.insert(id, index);
                }
            }
            MkCloudProviderChangeBatch batch;
            // Without a usable cursor, or when only the latest state is asked for, the result is a
            // starting point: a cursor for the present tree and no changes.
            if (latest || !cursor || cursor->isEmpty()) {
                batch.cursor = mkEncodeCloudSnapshot(snapshotFormat(), snapshot);
                co_return batch;
            }
            const MkCloudSnapshot before = mkDecodeCloudSnapshot(snapshotFormat(), *cursor);
            // rclone replaces a file by deleting it and then renaming the new one onto its name:
            // a file missing from one listing is looked up once more before it counts as gone.
            for (const MkCloudSnapshotChange &change : mkCompareCloudSnapshots(before, snapshot)) {
                // A missing folder is accepted as gone without a lookup; each missing file costs
                // one request.
                if (!change.gone || change.entry.isFolder) {
                    continue;
                }
                std::optional<WebDavItem> back;
                try {
                    back = co_await m_service->loadItem(requireSession(), change.itemId);
                } catch (const WebDavApiException &error) {
                    // Only a clear "not_found" confirms the deletion. Any other error ends the
                    // poll, so a passing failure is neither reported as a deleted note nor written
                    // into a new cursor.
                    if (error.code() != QLatin1String("not_found")) {
                        throw;
                    }
                }
                // A folder that now stands at the file's address does not bring the file back; the
                // file stays reported as gone.
                if (back && !back->isCollection) {
                    snapshot.insert(change.itemId, MkCloudSnapshotEntry {back->revisionToken(), false});
                    // The index is taken before the append: with 40 items listed the position is
                    // 40, where the next line puts the item.
                    positions.insert(change.itemId, listed.size());
                    listed.append(*back);
                }
            }
            // Encoded only after the files found again are back in the snapshot. An earlier cursor
            // would lack them, and the next poll would report them as new.
            batch.cursor = mkEncodeCloudSnapshot(snapshotFormat(), snapshot);
            // Compared afresh because the snapshot may have grown: a file found again with its old
            // revision drops out, and one with a new revision appears as changed instead of gone.
            for (const MkCloudSnapshotChange &change : mkCompareCloudSnapshots(before, snapshot)) {
                MkCloudProviderChange mapped;
                const QUrl uri(change.itemId);
                mapped.itemId = change.itemId;
                mapped.isFolder = change.entry.isFolder;
                mapped.deleted = change.gone;
                mapped.path = relativeWorkspacePath(uri);
                if (change.gone) {
                    // Nothing but the URL is left of a gone item, so the name is read from it, and
                    // parent, revision, size and time stay unset.
                    mapped.name = mkWebDavNameFromUri(uri);
                } else {
                    // Every id put into the snapshot also got a position, in the first loop or in
                    // the lookup loop, so the default of 0 for a missing key does not come into
                    // play.
                    const WebDavItem &item = listed.at(positions.value(change.itemId));
                    mapped.parentItemId = parentItemId(item.uri);
                    mapped.name = item.name;
                    mapped.eTag = change.entry.revisionToken;
                    mapped.size = item.contentLength;
                    mapped.modifiedAt = item.modifiedAt;
                }
                batch.changes.append(std::move(mapped));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
WebDavCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return translated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            // The shared writer is given this object as its provider, so a file it creates through
            // it takes the same direct or staged path as a note.
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId);
        });
}
