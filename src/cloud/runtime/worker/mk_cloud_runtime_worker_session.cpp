/*
 * Tracks whether the cloud provider can be reached and keeps the worker's session, status events
 * and retries in step with that. Provider requests pass through track(), whose outcome flips a
 * reachability flag; onReachabilityChanged() turns a flip into a status event plus either a sync
 * or a probe. attachProviderSession() stores the parsed session in m_state before handing it to
 * the provider wrapper, and requireSession() later checks that copy, dropping it when it cannot be
 * used. The remaining helpers normalize workspace paths, hash text, compare review cards and keep
 * the review and open-file working sets.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "logging/mk_app_logger.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cmath>

namespace {

// requireSession() throws this one text for a missing network, a missing session and an expired
// session alike.
const QString kOfflineMessage =
    QStringLiteral("This file is not cached and the cloud workspace is offline.");

// Whether a failure says the provider could not be reached, as opposed to an answer it gave.
bool isTransportFailure(std::exception_ptr failure)
{
    // Rethrowing is how the type behind an exception_ptr is found; handlers are tried in order, so
    // the specific ones stand before MkException.
    try {
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &error) {
        // Other kinds, such as authenticationRequired or staleRevision, are answers from a
        // provider that was reached.
        return error.kind() == MkCloudProviderErrorKind::transient;
    } catch (const MkTimeoutException &) {
        return true;
    } catch (const MkCloudHttpTransportException &) {
        return true;
    } catch (const MkException &) {
        return false;
    } catch (...) {
        return false;
    }
}

// Two missing instants count as equal and one missing as different; two present ones are compared
// as moments, not by how they are written.
bool sameInstant(const std::optional<MkDateTime> &a, const std::optional<MkDateTime> &b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Past the check above both are set or both are empty, so testing a alone makes it valid to
    // dereference b.
    return !a || a->isAtSameMomentAs(*b);
}

} // namespace

// Awaits a provider request and reports what its outcome says about reachability. The exception is
// kept and rethrown at the end, so the caller sees the original failure after the flag has been
// updated.
template <typename T>
QCoro::Task<T> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::track(
    QCoro::Task<T> request)
{
    std::exception_ptr failure;
    // A void request leaves no value to hold in an optional, so it needs its own branch.
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(request);
            setReachable(true);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        // The optional carries the value out of the try block and also tells success from failure
        // below.
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        if (result) {
            setReachable(true);
            co_return std::move(*result);
        }
    }
    // Failures of another sort leave the flag as it was: a stale revision neither marks the
    // provider reachable nor unreachable.
    if (isTransportFailure(failure)) {
        setReachable(false);
    }
    std::rethrow_exception(failure);
}

// Calls the handler on a change of value, so a run of successful requests yields one event. The
// flag is stored first; a nested call with the same value made from the handler therefore returns
// at once.
void MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::setReachable(bool reachable)
{
    if (reachable == m_reachable) {
        return;
    }
    m_reachable = reachable;
    if (m_handler) {
        m_handler(reachable);
    }
}

// A new session counts as reachable before a request has proved it. The handler hears of it if the
// flag was false, as it is after detachSession().
void MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::attachSession(
    const MkCloudProviderSession &session)
{
    m_provider->attachSession(session);
    setReachable(true);
}

void MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::detachSession()
{
    m_provider->detachSession();
    // Written directly instead of through setReachable(), so detaching raises no event; the next
    // attachSession() then sees a change and does.
    m_reachable = false;
}

// This and the forwarding methods below hand the provider's task to track() and add nothing else,
// so a new provider call has to be wrapped the same way to count towards reachability.
QCoro::Task<void> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::checkReachability()
{
    return track<void>(m_provider->checkReachability());
}

QCoro::Task<QList<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::listChildren(QString parentItemId)
{
    return track<QList<MkCloudProviderItem>>(m_provider->listChildren(std::move(parentItemId)));
}

QCoro::Task<MkCloudProviderItem>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::loadItem(QString itemId)
{
    return track<MkCloudProviderItem>(m_provider->loadItem(std::move(itemId)));
}

QCoro::Task<MkCloudProviderItem>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::createFolder(QString name,
                                                                        QString parentItemId)
{
    return track<MkCloudProviderItem>(
        m_provider->createFolder(std::move(name), std::move(parentItemId)));
}

QCoro::Task<MkCloudProviderItem> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::createFile(
    QByteArray bytes, QString contentType, QString name, QString parentItemId)
{
    return track<MkCloudProviderItem>(m_provider->createFile(
        std::move(bytes), std::move(contentType), std::move(name), std::move(parentItemId)));
}

QCoro::Task<MkCloudProviderItem>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::replaceFileContent(
    QByteArray bytes, std::optional<QString> eTag, QString itemId)
{
    return track<MkCloudProviderItem>(
        m_provider->replaceFileContent(std::move(bytes), std::move(eTag), std::move(itemId)));
}

QCoro::Task<MkCloudProviderItem> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::copyItem(
    QString destinationParentItemId, QString itemId, QString name)
{
    return track<MkCloudProviderItem>(m_provider->copyItem(
        std::move(destinationParentItemId), std::move(itemId), std::move(name)));
}

QCoro::Task<MkCloudProviderItem> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::moveItem(
    QString destinationParentItemId, std::optional<QString> eTag, QString itemId, QString name)
{
    return track<MkCloudProviderItem>(m_provider->moveItem(
        std::move(destinationParentItemId), std::move(eTag), std::move(itemId), std::move(name)));
}

QCoro::Task<void> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::deleteItem(
    std::optional<QString> eTag, QString itemId)
{
    return track<void>(m_provider->deleteItem(std::move(eTag), std::move(itemId)));
}

QCoro::Task<QByteArray> MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::downloadFile(
    QString itemId, qint64 maximumBytes)
{
    return track<QByteArray>(m_provider->downloadFile(std::move(itemId), maximumBytes));
}

QCoro::Task<MkCloudProviderChangeBatch>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::loadChanges(
    bool latest, QString rootItemId, std::optional<QString> cursor)
{
    return track<MkCloudProviderChangeBatch>(
        m_provider->loadChanges(latest, std::move(rootItemId), std::move(cursor)));
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi::writeReviewEventBatch(
    MkReviewEventBatch batch, QString clientId)
{
    return track<MkCloudReviewBatchWriteReceipt>(
        m_provider->writeReviewEventBatch(std::move(batch), std::move(clientId)));
}

// Reads the nested "configuration" map, which must hold a text accessToken and an ISO-8601
// expiresAt. The first field that fails throws, and no worker state is touched here.
MkCloudProviderSession MkCloudRuntimeWorkerCore::sessionFromAttachMessage(const QVariantMap &message)
{
    const QVariant configurationValue = message.value(QStringLiteral("configuration"));
    if (configurationValue.typeId() != QMetaType::QVariantMap) {
        throw MkArgumentException::refused(QStringLiteral("configuration"), QStringLiteral("must be a map"));
    }
    const QVariantMap configuration = configurationValue.toMap();
    // The token is the stored credential for some services: its failures never show it.
    const QVariant token = configuration.value(QStringLiteral("accessToken"));
    if (token.typeId() != QMetaType::QString) {
        throw MkArgumentException::refused(QStringLiteral("accessToken"), QStringLiteral("must be text"));
    }
    const QVariant expiresAtValue = configuration.value(QStringLiteral("expiresAt"));
    // A value that is not text and text that does not parse both end as an empty optional and
    // share the refusal below.
    const std::optional<MkDateTime> expiresAt =
        expiresAtValue.typeId() == QMetaType::QString
            ? MkDateTime::parseIso8601(expiresAtValue.toString())
            : std::nullopt;
    if (!expiresAt) {
        throw MkArgumentException::refused(QStringLiteral("expiresAt"),
                                     QStringLiteral("must be an ISO-8601 time"));
    }
    return MkCloudProviderSession {token.toString(), expiresAt->toUtc(), std::nullopt};
}

// Installs a session, stops timers left from before, and starts polling and syncing again. With
// delta polling on and no stored cursor, it first asks the provider for one, so that later polls
// have a starting point.
QCoro::Task<void> MkCloudRuntimeWorkerCore::attachProviderSession(QVariantMap message)
{
    State &state = m_state;
    // Parsing throws before the assignment, so a malformed message leaves the previous session in
    // place.
    state.session = sessionFromAttachMessage(message);
    m_provider->attachSession(*state.session);
    cancelRetryTimer();
    state.remoteChangePollTimer->cancel();
    // The session is kept without a network, but no poll or sync is scheduled.
    if (!state.networkAvailable) {
        m_provider->markUnreachable();
        emitStatus(QStringLiteral("offline"));
        co_return;
    }
    emitStatus(QStringLiteral("connected"));
    if (state.deltaPollingInterval) {
        const QString cursorKey = m_provider->changeCursorStateKey();
        // A missing cursor and an empty one are treated alike; a stored cursor is kept, so polling
        // resumes from where it stood.
        if (state.store->runtimeState(cursorKey).value_or(QString()).isEmpty()) {
            try {
                const std::optional<QString> noCursor;
                const MkCloudProviderChangeBatch page =
                    co_await m_provider->loadChanges(true, state.rootItemId, noCursor);
                // The page's cursor is the one thing used here; changes the page may carry are not
                // applied.
                state.store->setRuntimeState(cursorKey, page.cursor);
            } catch (const MkCloudProviderException &error) {
                // The provider refused the session, so it is dropped on both sides before the
                // events go out.
                if (error.kind() == MkCloudProviderErrorKind::authenticationRequired) {
                    dropSession(true);
                    emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, error.message());
                    emitStatus(QStringLiteral("offline"));
                } else if (error.kind() == MkCloudProviderErrorKind::transient) {
                    // The network flag is read again because it may have changed while the request
                    // was awaited.
                    emitStatus(state.networkAvailable ? QStringLiteral("retrying")
                                                      : QStringLiteral("offline"));
                } else {
                    emitStatus(MkCloudOperationStore::safeError(std::current_exception()));
                }
            } catch (const MkCloudHttpTransportException &) {
                emitStatus(state.networkAvailable ? QStringLiteral("retrying")
                                                  : QStringLiteral("offline"));
            } catch (const MkTimeoutException &) {
                emitStatus(state.networkAvailable ? QStringLiteral("retrying")
                                                  : QStringLiteral("offline"));
            }
        }
        // Also reached after a cursor failure handled above. An exception of a type not caught
        // there leaves the method and skips this and the sync.
        scheduleDeltaPoll(*state.deltaPollingInterval);
    }
    scheduleSyncOnNextTurn();
}

// Gate to pass before provider work: returns the session if the network is up and the session is
// set and not past its expiry. A session whose expiry equals the current time still passes, since
// the comparison is strict. On failure the session is dropped, even if the network alone was
// missing, so a new one must be attached.
MkCloudProviderSession MkCloudRuntimeWorkerCore::requireSession()
{
    State &state = m_state;
    if (state.networkAvailable && state.session && !(state.session->expiresAt < m_clock.now())) {
        return *state.session;
    }
    dropSession(true);
    throw MkStateException(kOfflineMessage);
}

// With false, the worker forgets its copy while the provider wrapper keeps its own state.
void MkCloudRuntimeWorkerCore::dropSession(bool detachFromProvider)
{
    m_state.session.reset();
    if (detachFromProvider) {
        m_provider->detachSession();
    }
}

// A missing network outranks the provider's state: the status is then offline, and neither a sync
// nor a probe is scheduled.
void MkCloudRuntimeWorkerCore::onReachabilityChanged(bool reachable)
{
    State &state = m_state;
    if (!state.networkAvailable) {
        emitStatus(QStringLiteral("offline"));
        return;
    }
    emitStatus(reachable ? QStringLiteral("connected") : QStringLiteral("retrying"));
    if (reachable) {
        cancelReachabilityRetry();
        // While the coordinator holds a blocked-until time, the retry timer is left running.
        if (!m_coordinator->blockedUntil()) {
            cancelRetryTimer();
        }
        scheduleSync();
    } else {
        scheduleReachabilityProbe();
    }
}

// Brings a path to the form used as a key across the worker: forward slashes, no empty segments,
// no slash at either end. For example "\notes//a.md/" becomes "notes/a.md". A path with no
// segments, or with "." or ".." as a whole segment, is refused; a name such as "..a" passes.
QString MkCloudRuntimeWorkerCore::validRemotePath(const QString &path)
{
    QStringList segments = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))
                               .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool escapes = std::any_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
        return segment == QLatin1String(".") || segment == QLatin1String("..");
    });
    if (segments.isEmpty() || escapes) {
        throw MkArgumentException::refused(QStringLiteral("remotePath"),
                                     QStringLiteral("must be workspace-local"), path);
    }
    return segments.join(QLatin1Char('/'));
}

// Like validRemotePath(), but the workspace root is allowed: "" and "/" both give the empty path,
// which validRemotePath() would refuse.
QString MkCloudRuntimeWorkerCore::validDirectoryPath(const QString &path)
{
    const QString slashed = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
        return {};
    }
    return validRemotePath(path);
}

// Expects a normalized path: "notes/a.md" gives "notes", and "a.md" gives the empty path of the
// root.
QString MkCloudRuntimeWorkerCore::parentRemotePath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Hashes workspace, path, discriminator, time and a random number. The random part separates two
// operations on one path at the same instant.
QString MkCloudRuntimeWorkerCore::operationId(const std::optional<QString> &discriminator,
                                              const QString &remotePath,
                                              const MkDateTime &time) const
{
    const quint32 random = QRandomGenerator::system()->generate();
    // The separator keeps neighbouring fields apart: without it "ab" followed by "c" would hash
    // like "a" followed by "bc".
    const QChar nul(u'\0');
    const QString text = m_state.workspaceId + nul + remotePath + nul
                         + discriminator.value_or(QString()) + nul + mkCloudUtcText(time) + nul
                         + QString::number(random);
    return digest(text.toUtf8());
}

// Yields 64 lower-case hex digits, the form that cleanReviewEventImportCache() expects in cached
// file names.
QString MkCloudRuntimeWorkerCore::digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Finds the first card with the same id or, for a card without one, the same line index and front
// text. An id-less card edited or moved to another line is therefore not found.
std::optional<SrsCard> MkCloudRuntimeWorkerCore::matchingCard(const QList<SrsCard> &cards,
                                                              const SrsCard &card)
{
    for (const SrsCard &candidate : cards) {
        const bool matches = card.id() ? candidate.id() == card.id()
                                       : candidate.lineIndex() == card.lineIndex()
                                             && candidate.front() == card.front();
        if (matches) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Compares id, schedule model, state values, due time and review time. Front text and line index
// are left out, so a card that merely moved still counts as the same.
bool MkCloudRuntimeWorkerCore::samePersistedState(const SrsCard &a, const SrsCard &b)
{
    const ReviewSchedule &left = a.schedule();
    const ReviewSchedule &right = b.schedule();
    // The sizes must agree before the loop below may index both state lists.
    if (a.id() != b.id() || left.model() != right.model()
        || left.state().size() != right.state().size()) {
        return false;
    }
    for (qsizetype index = 0; index < left.state().size(); ++index) {
        // A NaN never equals anything, itself included.
        if (!(left.state().at(index) == right.state().at(index))) {
            return false;
        }
    }
    return sameInstant(left.due(), right.due()) && sameInstant(left.reviewedAt(), right.reviewedAt());
}

// Rewrites the paths touched by a rename or move and copies the others. Moving folder "a" to "b"
// turns "a/x.md" into "b" + "/x.md"; "ab/x.md" stays, because the slash is part of the tested
// prefix.
QSet<QString> MkCloudRuntimeWorkerCore::moveWorkingSet(const QSet<QString> &set,
                                                       const QString &oldPath,
                                                       const QString &newPath, bool isFolder)
{
    QSet<QString> moved;
    for (const QString &path : set) {
        if (path == oldPath) {
            moved.insert(newPath);
        } else if (isFolder && path.startsWith(oldPath + QLatin1Char('/'))) {
            moved.insert(newPath + path.mid(oldPath.size()));
        } else {
            moved.insert(path);
        }
    }
    return moved;
}

// Builds a new set without the paths that mkCloudPathIsAffected() ties to the removed path; the
// set passed in is left unchanged.
QSet<QString> MkCloudRuntimeWorkerCore::removeFromWorkingSet(const QSet<QString> &set,
                                                             const QString &path, bool isFolder)
{
    QSet<QString> kept;
    for (const QString &candidate : set) {
        if (!mkCloudPathIsAffected(candidate, path, isFolder)) {
            kept.insert(candidate);
        }
    }
    return kept;
}

// Union of the paths last set by message and those the mailbox reports as active; a path in both
// appears once.
QSet<QString> MkCloudRuntimeWorkerCore::allReviewWorkingSet()
{
    return m_state.reviewWorkingSet + m_state.mailbox->activeReviewWorkingPaths();
}

QSet<QString> MkCloudRuntimeWorkerCore::allOpenFileWorkingSet()
{
    return m_state.openFileWorkingSet + m_state.mailbox->activeOpenFileWorkingPaths();
}

// Replaces one working set as a whole. A missing or non-list "remotePaths" leaves the old set
// alone, whereas an empty list clears it. Elements that are not text are skipped.
void MkCloudRuntimeWorkerCore::setWorkingSet(const QVariantMap &message, bool review)
{
    const QVariant paths = message.value(QStringLiteral("remotePaths"));
    if (paths.typeId() != QMetaType::QVariantList && paths.typeId() != QMetaType::QStringList) {
        return;
    }
    QSet<QString> set;
    for (const QVariant &element : paths.toList()) {
        if (element.typeId() != QMetaType::QString) {
            continue;
        }
        try {
            set.insert(validRemotePath(element.toString()));
        } catch (const MkArgumentException &) {
            // Handled at once with no reply: a path that is not workspace-local is left out.
        }
    }
    (review ? m_state.reviewWorkingSet : m_state.openFileWorkingSet) = set;
    // Runs once the new set is stored, so pruning works from the new paths.
    pruneSnapshots();
}
