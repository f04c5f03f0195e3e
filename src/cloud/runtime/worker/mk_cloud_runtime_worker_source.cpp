/*
 * Brings provider files and folder listings into the local cache and store, imports review-event
 * files, and reads or extends the workspace's shared custom dictionary. File work runs as a job
 * passed to waitForIoLease() under a lane key, and hands its result back through a shared pointer
 * because the job itself returns nothing. Jobs read their store row after the lease is granted,
 * since it may have changed during the wait. Downloads end in publishDownload(), which checks the
 * written file before the store row is saved. Folder listings replace the stored snapshot of their
 * folder, and scanIndex() repeats that over the whole tree for as long as its generation is
 * current.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_shared_future.h"
#include "spell_check/mk_custom_dictionary_codec.h"
#include "srs/review_events/mk_review_event_automatic_window.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <QCoroFuture>

#include <algorithm>

namespace {

const QString kTooLarge = QStringLiteral("The file is too large for the cloud cache.");
const QString kChangedAfterDownload =
    QStringLiteral("The cached cloud document changed after download.");
const QString kFolderWaiting = QStringLiteral("The cloud folder is waiting to synchronize.");
const QString kDictionaryNotAFile = QStringLiteral("The workspace custom dictionary is not a file.");
// Compared with lower-cased names in reviewEventImportFolder(), so it has to stay lower case.
const QString kMetadataFolderName = QStringLiteral(".mnemark");
const QString kDictionaryFileName = QStringLiteral("en_US.dic");
// Loading and extending the dictionary both use this lane. It is keyed by path because the file
// may not exist yet and then has no item id.
const QString kDictionaryLane = QStringLiteral("path:.mnemark/dictionaries/en_US.dic");
// Bounds how often addCustomDictionaryWord() starts over after another writer got in first.
constexpr int kDictionaryAttempts = 5;
// 64 MiB for a client log; the batch file limit below is 4 MiB.
constexpr qint64 kClientLogLimit = 67'108'864LL;
constexpr qint64 kBatchFileLimit = 4'194'304LL;
// Seven days: 7 × 86,400 seconds.
constexpr qint64 kImportCacheMaximumAgeSeconds = 604'800;
// Listings of one index scan under way at once, within the coordinator's request permits.
constexpr qsizetype kIndexScanListingsInFlight = 2;

// Prefers the item id, so one item reached through two paths gets one lane: "item:42" whatever the
// path, or "path:notes/a.md" when the id is empty.
QString fileLane(const QString &itemId, const QString &remotePath)
{
    return itemId.isEmpty() ? QStringLiteral("path:") + remotePath : QStringLiteral("item:") + itemId;
}

// A child of the root gets its bare name with no leading slash, the same form validRemotePath()
// produces.
QString childPath(const QString &folderPath, const QString &name)
{
    return folderPath.isEmpty() ? name : folderPath + QLatin1Char('/') + name;
}

// Applies to a folder directly under the root, in whatever letter case. A folder of that name
// deeper down, or a file of that name, is an ordinary entry.
bool isReservedMetadataFolder(const QString &folderPath, const MkCloudProviderItem &child)
{
    return folderPath.isEmpty() && child.isFolder
           && child.name.compare(kMetadataFolderName, Qt::CaseInsensitive) == 0;
}

// Ignores letter case and returns the first match in the order the provider listed the children.
std::optional<MkCloudProviderItem> providerChildNamed(const QList<MkCloudProviderItem> &children,
                                                      const QString &name)
{
    const QString wanted = name.toLower();
    for (const MkCloudProviderItem &child : children) {
        if (child.name.toLower() == wanted) {
            return child;
        }
    }
    return std::nullopt;
}

QSet<QString> decodeDictionary(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Bad bytes are refused instead of being replaced, because addCustomDictionaryWord() writes
    // the decoded words back and would make the damage permanent.
    if (decoder.hasError()) {
        throw MkFormatException(QStringLiteral("The workspace custom dictionary is not UTF-8 text."));
    }
    return MkCustomDictionaryCodec::decode(text);
}

QByteArray encodeDictionary(const QSet<QString> &words)
{
    return MkCustomDictionaryCodec::encode(words).toUtf8();
}

// Whether the failure is a provider error of the kind (or of the second kind, when given).
bool isProviderError(std::exception_ptr failure, MkCloudProviderErrorKind kind,
                     std::optional<MkCloudProviderErrorKind> otherKind = std::nullopt)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &error) {
        // An empty otherKind compares unequal to a real kind, so leaving it out makes the second
        // test false.
        return error.kind() == kind || error.kind() == otherKind;
    } catch (...) {
        return false;
    }
}

QStringList legacyBatchFolderSegments()
{
    return {kMetadataFolderName, QStringLiteral("review-events"), QStringLiteral("daily")};
}

} // namespace

// Turns a provider listing into entries with full paths. The reserved metadata folder is left out,
// so a provider listing does not bring it into the stored snapshots.
QList<MkCloudDirectoryEntry>
MkCloudRuntimeWorkerCore::directoryEntriesOf(const QString &folderPath,
                                             const QList<MkCloudProviderItem> &children)
{
    QList<MkCloudDirectoryEntry> entries;
    entries.reserve(children.size());
    for (const MkCloudProviderItem &child : children) {
        if (isReservedMetadataFolder(folderPath, child)) {
            continue;
        }
        entries.append(directoryEntryOf(childPath(folderPath, child.name), child));
    }
    return entries;
}

// Entries start as cloudOnly because a provider item says nothing about the local cache.
MkCloudDirectoryEntry MkCloudRuntimeWorkerCore::directoryEntryOf(const QString &remotePath,
                                                                 const MkCloudProviderItem &item)
{
    return MkCloudDirectoryEntry {
        .remotePath = remotePath,
        .itemId = item.id,
        .itemName = item.name,
        .isFolder = item.isFolder,
        .eTag = item.eTag,
        .webUrl = item.webUrl,
        .size = item.size,
        .lastModifiedAt = item.modifiedAt,
        .availability = MkCloudFileAvailability::cloudOnly,
    };
}

// The path comes from the argument, not from entry.remotePath, so a change can be reported under a
// path other than the entry's own.
MkCloudRemoteChange MkCloudRuntimeWorkerCore::remoteChangeOf(MkCloudRemoteChangeKind kind,
                                                             const QString &remotePath,
                                                             const MkCloudDirectoryEntry &entry)
{
    MkCloudRemoteChange change;
    change.kind = kind;
    change.remotePath = remotePath;
    change.itemId = entry.itemId;
    change.itemName = entry.itemName;
    change.isFolder = entry.isFolder;
    change.eTag = entry.eTag;
    change.webUrl = entry.webUrl;
    change.size = entry.size;
    change.lastModifiedAt = entry.lastModifiedAt;
    return change;
}

// Marks the stored row as used and returns the caller's copy, which was read before the touch.
MkCloudSourceSnapshot MkCloudRuntimeWorkerCore::touchedRow(const MkCloudSourceSnapshot &row)
{
    m_state.store->touchSourceSnapshot(row.remotePath);
    return row;
}

// Stores downloaded bytes as a working copy and records the matching row. The row is saved inside
// the publication step, which receives the final path from writeWorkingCopy(). expectedDigest
// describes the cached file as it was before the download and is handed on for that call to use.
QCoro::Task<MkCloudSourceSnapshot>
MkCloudRuntimeWorkerCore::publishDownload(QByteArray bytes, std::optional<MkCloudSourceSnapshot> row,
                                          std::optional<QString> expectedDigest,
                                          QString remotePath, QString itemId, QString itemName,
                                          std::optional<QString> revision)
{
    auto published = std::make_shared<MkCloudSourceSnapshot>();
    // Taken before the bytes are moved away below; the step and the fallback name both need it.
    const QString downloadedDigest = digest(bytes);
    PublicationStep step = [this, published, downloadedDigest, remotePath, itemId, itemName,
                            revision](QString path) -> QCoro::Task<void> {
        // The file is read back from disk. If it is missing or differs from the download, the step
        // throws before saving, so the store does not gain a row for content that was not
        // downloaded.
        const std::optional<QByteArray> written = readFileBytes(path);
        if (!written || digest(*written) != downloadedDigest) {
            throw MkStateException(kChangedAfterDownload);
        }
        *published = MkCloudSourceSnapshot {remotePath, itemId, itemName, path, revision, false};
        m_state.store->saveSourceSnapshot(*published);
        co_return;
    };
    // Without a revision, the content digest names the copy.
    const QString name = revision.value_or(downloadedDigest);
    co_await writeWorkingCopy(std::move(bytes), std::move(row), itemId, itemName, std::move(step),
                              name, std::move(expectedDigest));
    pruneSnapshots();
    co_return *published;
}

// Gives an empty result both when there is no row and when its file cannot be read.
std::optional<QString> MkCloudRuntimeWorkerCore::cacheFileDigest(
    const std::optional<MkCloudSourceSnapshot> &row)
{
    if (!row) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readFileBytes(row->cachePath);
    return bytes ? std::optional<QString>(digest(*bytes)) : std::nullopt;
}

// Returns a cached copy of a file, downloading it if needed. Without validateRemote, a fitting
// cached row is returned before a lease or session is asked for, which lets it work offline.
// Otherwise a leased job checks again and downloads. With validateRemote, the provider's current
// item decides whether the cached copy still holds.
QCoro::Task<MkCloudSourceSnapshot> MkCloudRuntimeWorkerCore::acquireFile(
    QString remotePath, QString itemId, QString itemName, std::optional<QString> eTag, qint64 size,
    bool allowStaleCache, bool validateRemote)
{
    State &state = m_state;
    const QString path = validRemotePath(remotePath);
    // First of three size checks: the caller's figure here, the provider's figure after
    // loadItem(), and the real byte count after the download. The first two may be out of date,
    // and the provider may give no size.
    if (size > state.maximumFileBytes) {
        throw MkStateException(kTooLarge);
    }
    // A row whose file has vanished from disk does not count as cached.
    const auto cached = [](const std::optional<MkCloudSourceSnapshot> &row) {
        return row && QFileInfo::exists(row->cachePath);
    };
    if (!validateRemote) {
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(path);
        // Local edits not yet uploaded win, even over another item id or revision, since a
        // download would replace them.
        if (cached(row) && row->hasPendingMutations) {
            co_return touchedRow(*row);
        }
        // Unless stale copies are allowed, both revisions must be present and equal: a row at "v3"
        // does not serve a request for "v4", and a row without a revision does not match.
        if (cached(row) && row->itemId == itemId
            && (allowStaleCache || (row->eTag && row->eTag == eTag))) {
            co_return touchedRow(*row);
        }
    }
    // Held on the heap and shared with the job, which fills it in.
    auto answer = std::make_shared<MkCloudSourceSnapshot>();
    std::function<QCoro::Task<void>()> download = [this, answer, path, itemId, itemName, eTag,
                                                    validateRemote,
                                                    cached]() -> QCoro::Task<void> {
        State &state = m_state;
        // Read again under the lease, since an earlier job may have published this path during the
        // wait.
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(path);
        const std::optional<QString> expectedDigest = cacheFileDigest(row);
        std::optional<MkCloudProviderItem> item;
        if (validateRemote) {
            (void)requireSession();
            item = co_await m_provider->loadItem(itemId);
            if (item->isFolder) {
                throw MkStateException(QStringLiteral("The cloud source is no longer a file."));
            }
            if (item->size && *item->size > state.maximumFileBytes) {
                throw MkStateException(kTooLarge);
            }
            // The store may have changed while the item was loaded. Another cache path means
            // expectedDigest describes a file no longer in use, so the job stops. An empty path
            // stands for "no row", so a row that appeared or went away is noticed too.
            const std::optional<MkCloudSourceSnapshot> again = state.store->sourceSnapshot(path);
            if ((row ? row->cachePath : QString()) != (again ? again->cachePath : QString())) {
                throw MkStateException(
                    QStringLiteral("The cached cloud document changed during validation."));
            }
            // Edits may also have begun during validation, and they win here as well.
            if (cached(again) && again->hasPendingMutations) {
                *answer = touchedRow(*again);
                co_return;
            }
        }
        // The revision just loaded is preferred; if it is missing or empty, the caller's is used.
        const std::optional<QString> revision =
            item && item->eTag && !item->eTag->isEmpty() ? item->eTag : eTag;
        const QString name = item && !item->name.isEmpty() ? item->name : itemName;
        // Saves the download when an earlier job already fetched this revision or validation
        // showed that the copy is current.
        if (cached(row) && row->itemId == itemId && row->eTag && row->eTag == revision) {
            *answer = touchedRow(*row);
            co_return;
        }
        (void)requireSession();
        QByteArray bytes = co_await m_provider->downloadFile(itemId, state.maximumFileBytes);
        // The limit was also passed to the provider, but the bytes received are what decides.
        if (bytes.size() > state.maximumFileBytes) {
            throw MkStateException(kTooLarge);
        }
        *answer = co_await publishDownload(std::move(bytes), row, expectedDigest, path, itemId,
                                           name, revision);
    };
    co_await waitForIoLease(std::move(download), fileLane(itemId, path), QStringLiteral("download"));
    co_return *answer;
}

// Returns a file for review, checking its revision with the provider whenever a session is usable.
// Without one, the cached copy is served whatever its age; with neither, requireSession() inside
// the job throws the offline message.
QCoro::Task<MkCloudSourceSnapshot> MkCloudRuntimeWorkerCore::acquireReviewSource(QString remotePath,
                                                                                 QString itemId,
                                                                                 QString itemName)
{
    State &state = m_state;
    const QString path = validRemotePath(remotePath);
    const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(path);
    const bool cached = row && QFileInfo::exists(row->cachePath);
    if (cached && row->hasPendingMutations) {
        co_return *row;
    }
    // Same strict comparison as in requireSession(), so both agree on the moment a session ends.
    const bool expired = state.session && state.session->expiresAt < m_clock.now();
    // Offline as the session rule has it: no session, an expired one, or no network.
    if (cached && (!state.session || expired || !state.networkAvailable)) {
        // This path returns without reaching requireSession(), so the expired session has to be
        // dropped here.
        if (expired) {
            dropSession(true);
        }
        co_return touchedRow(*row);
    }
    auto answer = std::make_shared<MkCloudSourceSnapshot>();
    std::function<QCoro::Task<void>()> download = [this, answer, path, itemId,
                                                    itemName]() -> QCoro::Task<void> {
        State &state = m_state;
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(path);
        const std::optional<QString> expectedDigest = cacheFileDigest(row);
        (void)requireSession();
        const MkCloudProviderItem item = co_await m_provider->loadItem(itemId);
        if (item.isFolder) {
            throw MkStateException(QStringLiteral("The review source is no longer a file."));
        }
        const QString tooLarge = QStringLiteral("The review source is too large for the cloud cache.");
        if (item.size && *item.size > state.maximumFileBytes) {
            throw MkStateException(tooLarge);
        }
        // A row without a revision cannot be shown to be current, so its file is downloaded again.
        if (row && row->eTag && row->eTag == item.eTag && QFileInfo::exists(row->cachePath)) {
            *answer = *row;
            co_return;
        }
        QByteArray bytes = co_await m_provider->downloadFile(itemId, state.maximumFileBytes);
        if (bytes.size() > state.maximumFileBytes) {
            throw MkStateException(tooLarge);
        }
        // An empty revision becomes none, which makes publishDownload() name the copy by its
        // content digest.
        const std::optional<QString> revision =
            item.eTag && !item.eTag->isEmpty() ? item.eTag : std::nullopt;
        *answer = co_await publishDownload(std::move(bytes), row, expectedDigest, path, itemId,
                                           itemName, revision);
    };
    co_await waitForIoLease(std::move(download), fileLane(itemId, path), QStringLiteral("download"));
    co_return *answer;
}

// Returns an empty string for a folder the store does not know, and callers must test for that.
// The root is not looked up; its id is part of the worker state.
QString MkCloudRuntimeWorkerCore::folderItemId(const QString &folderPath)
{
    if (folderPath.isEmpty()) {
        return m_state.rootItemId;
    }
    return m_state.store->directoryItemId(folderPath).value_or(QString());
}

// Lists one folder at the provider and replaces its stored snapshot. The store's item id takes
// precedence, and the caller's is used when the store has none.
QCoro::Task<MkCloudDirectorySnapshot>
MkCloudRuntimeWorkerCore::refreshDirectory(QString parentRemotePath, QString parentItemId)
{
    State &state = m_state;
    const QString folder = validDirectoryPath(parentRemotePath);
    QString itemId = folderItemId(folder);
    if (itemId.isEmpty()) {
        itemId = parentItemId;
    }
    // An id starting with "local:" cannot be listed at the provider; the folder is still waiting
    // to synchronize.
    if (itemId.isEmpty() || itemId.startsWith(QLatin1String("local:"))) {
        throw MkStateException(kFolderWaiting);
    }
    (void)requireSession();
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(itemId);
    const MkCloudDirectorySnapshot listing {folder, m_clock.now().toUtc(),
                                            directoryEntriesOf(folder, children)};
    state.store->replaceDirectorySnapshot(listing, itemId);
    // Answers with what the store now holds and falls back to the raw listing if the store returns
    // nothing.
    co_return state.store->directorySnapshot(folder).value_or(listing);
}

// Stores a folder listing that arrives in a message instead of from the provider. Entries are
// checked before the store is touched, so one bad entry leaves the previous snapshot as it was.
void MkCloudRuntimeWorkerCore::recordDirectorySnapshot(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString folder = validDirectoryPath(fields.requiredText(QStringLiteral("parentRemotePath")));
    const QVariant entriesValue = message.value(QStringLiteral("entries"));
    if (entriesValue.typeId() != QMetaType::QVariantList) {
        throw MkStateException(QStringLiteral("The cloud directory snapshot is invalid."));
    }
    QList<MkCloudDirectoryEntry> entries;
    for (const QVariant &element : entriesValue.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) {
            throw MkStateException(QStringLiteral("The cloud directory entry is invalid."));
        }
        MkCloudDirectoryEntry entry = MkCloudDirectoryEntry::fromMessage(element.toMap());
        // Normalized first, because the parent comparison below needs forward slashes and no empty
        // segments.
        entry.remotePath = validRemotePath(entry.remotePath);
        // Entries must be direct children. For folder "notes", "notes/a.md" passes, while
        // "notes/sub/a.md" has the parent "notes/sub" and is refused.
        if (parentRemotePath(entry.remotePath) != folder
            || entry.itemName.contains(QLatin1Char('/'))
            || entry.itemName.contains(QLatin1Char('\\'))) {
            throw MkStateException(QStringLiteral("The cloud directory entry is outside its parent."));
        }
        // Overrides whatever availability the message claimed.
        entry.availability = MkCloudFileAvailability::cloudOnly;
        entries.append(entry);
    }
    const MkCloudDirectorySnapshot listing {folder, m_clock.now().toUtc(), entries};
    m_state.store->replaceDirectorySnapshot(listing, folderItemId(folder));
}

// Walks the folder tree breadth-first from the root, refreshing the stored snapshot of each folder
// it lists and gathering the entries. A newer generation or a closed worker ends the walk early;
// the entries gathered so far are then returned with isComplete false.
QCoro::Task<MkCloudIndexScanResult> MkCloudRuntimeWorkerCore::scanIndex(qint64 generation)
{
    using Listing = QFuture<QList<MkCloudProviderItem>>;
    State &state = m_state;
    (void)requireSession();
    // Tested before a folder is taken and again after its listing arrives, so an outdated scan
    // does not overwrite snapshots written by a newer one.
    const auto current = [this, generation] {
        return m_state.scanGeneration == generation && !m_state.closed;
    };
    QList<std::pair<QString, QString>> queue;
    queue.append(std::make_pair(QString(), state.rootItemId));
    // Keyed by item id, so a folder reached by two paths is listed once and a loop in the tree
    // cannot keep the walk going.
    QSet<QString> visited;
    MkCloudIndexScanResult result;
    // Reads from the store instead of the provider's answer, so it also serves folders that have
    // no provider listing yet.
    const auto collect = [&](const QString &folder) {
        const std::optional<MkCloudDirectorySnapshot> listing = state.store->directorySnapshot(folder);
        if (!listing) {
            return;
        }
        for (const MkCloudDirectoryEntry &entry : listing->entries) {
            result.entries.append(entry);
            if (entry.isFolder) {
                queue.append({entry.remotePath, entry.itemId});
            }
        }
    };
    // Folders are still written to the manifest one at a time in walking order, but the next
    // queued folders are already being listed meanwhile, so the manifest's writes overlap the
    // provider's latency. A listing that failed ahead of its turn is asked again in its turn.
    QHash<QString, Listing> inFlight;
    // Remembers which listings were begun early: a failure of one of these earns a second request,
    // while a listing begun in its own turn fails the scan.
    QSet<QString> listedAhead;
    // The item id is captured by value because a listing begun early runs on past the loop turn
    // that started it.
    const auto startListing = [this](const QString &itemId) {
        return mkStartShared<QList<MkCloudProviderItem>>(
            [this, itemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
                co_return co_await m_provider->listChildren(itemId);
            });
    };
    const auto listAhead = [&] {
        for (const auto &[folder, itemId] : queue) {
            if (inFlight.size() >= kIndexScanListingsInFlight) {
                return;
            }
            // Such folders stay in the queue and are dealt with in their own turn; no request is
            // spent on them here.
            if (itemId.isEmpty() || itemId.startsWith(QLatin1String("local:"))
                || visited.contains(itemId) || inFlight.contains(itemId)) {
                continue;
            }
            inFlight.insert(itemId, startListing(itemId));
            listedAhead.insert(itemId);
        }
    };
    std::exception_ptr failure;
    try {
        while (!queue.isEmpty() && current()) {
            const auto [folder, itemId] = queue.takeFirst();
            if (itemId.isEmpty() || visited.contains(itemId)) {
                continue;
            }
            visited.insert(itemId);
            // There is nothing to ask the provider for, so the entries come from the snapshot
            // already stored.
            if (itemId.startsWith(QLatin1String("local:"))) {
                collect(folder);
                continue;
            }
            if (!inFlight.contains(itemId)) {
                inFlight.insert(itemId, startListing(itemId));
            }
            // The current folder's listing is still in inFlight and takes one of the two places.
            // With A, B and C queued, taking A starts A and B; when B's turn comes it is already
            // under way, and C is started.
            listAhead();
            // Taken out before the wait, so the cleanup after the loop sees just the listings
            // nobody has awaited.
            const Listing pending = inFlight.take(itemId);
            QList<MkCloudProviderItem> children;
            bool failedAhead = false;
            try {
                children = co_await pending;
            } catch (...) {
                if (!listedAhead.contains(itemId)) {
                    throw;
                }
                // The second request cannot be made here, as co_await is not allowed inside a
                // catch handler; the flag carries the decision out.
                failedAhead = true;
            }
            if (failedAhead) {
                children = co_await m_provider->listChildren(itemId);
            }
            if (!current()) {
                break;
            }
            const MkCloudDirectorySnapshot listing {folder, m_clock.now().toUtc(),
                                                    directoryEntriesOf(folder, children)};
            state.store->replaceDirectorySnapshot(listing, itemId);
            collect(folder);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of the scan outlives it: listings still under way are waited for and dropped.
    const QList<Listing> unfinished = inFlight.values();
    for (const Listing &listing : unfinished) {
        try {
            co_await listing;
        } catch (...) {
            // Not the scan's outcome any more.
        }
    }
    // Raised after the wait above, so a failed scan also leaves no listing running; those listings
    // still use this worker.
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Checked once more, because the generation may have changed while leftover listings were
    // awaited.
    result.isComplete = current();
    co_return result;
}

// Decides by file name whether a client log is imported. Names that fit neither the daily nor the
// monthly pattern are refused even in a full scan.
bool MkCloudRuntimeWorkerCore::includeReviewEventClientLog(const QString &name, bool full,
                                                           const MkDateTime &now)
{
    const QRegularExpressionMatch daily =
        MkCloudReviewEventLayout::dailyLogFilePattern().match(name);
    if (daily.hasMatch()) {
        return full || MkReviewEventAutomaticWindow::includesUtcDate(daily.captured(1), now);
    }
    const QRegularExpressionMatch monthly =
        MkCloudReviewEventLayout::monthlyLogFilePattern().match(name);
    if (!monthly.hasMatch()) {
        return false;
    }
    if (full) {
        return true;
    }
    // A monthly log is taken if its month touches the automatic window. Year and zero-padded month
    // compare correctly as text: if the window starts in month 02 and ends in month 03 of a year,
    // logs for 02 and 03 pass and the one for 01 does not.
    const QString month = monthly.captured(1) + QLatin1Char('-') + monthly.captured(2);
    const QString oldest = MkReviewEventAutomaticWindow::oldestIncludedUtcDate(now).left(7);
    const QString newest = MkReviewEventAutomaticWindow::currentUtcDate(now).left(7);
    return month >= oldest && month <= newest;
}

// Follows folder names down from the root with one listing per level. A missing level gives an
// empty result, while a file in a folder's place throws. The folder ids met on the way are
// recorded in the state, which scanReviewEventFiles() saves at its end.
QCoro::Task<std::optional<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::reviewEventImportFolder(QStringList segments)
{
    State &state = m_state;
    // The root is represented by an item built from its known id, so no request is spent on it.
    std::optional<MkCloudProviderItem> folder =
        MkCloudProviderItem {.id = state.rootItemId, .isFolder = true};
    for (qsizetype depth = 0; depth < segments.size(); ++depth) {
        const QString parentId = folder->id;
        const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(parentId);
        folder = providerChildNamed(children, segments.at(depth));
        if (!folder) {
            co_return std::nullopt;
        }
        if (!folder->isFolder) {
            throw MkStateException(QStringLiteral("A file named \"") + segments.at(depth)
                                   + QStringLiteral("\" blocks review-event import."));
        }
        const QString lowered = folder->name.toLower();
        // For .mnemark/review-events/daily, level 0 sets the metadata id, level 1 is recorded by
        // its name, and level 2 is recorded because its parent was added one step earlier.
        if (depth == 0 && lowered == kMetadataFolderName) {
            state.metadataFolderItemId = folder->id;
        } else if (lowered == QLatin1String("review-events")
                   || state.reviewEventFolderItemIds.contains(parentId)) {
            state.reviewEventFolderItemIds.insert(folder->id);
        }
    }
    co_return folder;
}

// Deletes import copies last modified more than seven days ago.
void MkCloudRuntimeWorkerCore::cleanReviewEventImportCache()
{
    static const QRegularExpression importName(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}\\.(?:json|jsonl)")));
    // Microseconds are brought down to milliseconds to match the file times below; the age limit
    // becomes 604,800,000 ms.
    const qint64 cutoff = m_clock.now().microsecondsSinceEpoch() / 1000
                          - kImportCacheMaximumAgeSeconds * 1000;
    const QFileInfoList files = QDir(m_state.reviewEventImportCacheDirectory)
                                    .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        // The name pattern fits what importReviewEventFile() writes, so links and unrelated files
        // in the directory are left alone.
        if (!file.isSymLink() && importName.match(file.fileName()).hasMatch()
            && file.lastModified().toMSecsSinceEpoch() < cutoff) {
            // Whatever cannot be removed now goes with a later scan.
            QFile::remove(file.absoluteFilePath());
        }
    }
}

// Downloads one review-event file into the import cache and describes it for the importer.
// Failures are thrown, and the scan counts them.
QCoro::Task<MkCloudReviewEventFileSnapshot>
MkCloudRuntimeWorkerCore::importReviewEventFile(MkCloudProviderItem candidate, bool isClientLog)
{
    auto answer = std::make_shared<MkCloudReviewEventFileSnapshot>();
    std::function<QCoro::Task<void>()> import = [this, answer, candidate,
                                                  isClientLog]() -> QCoro::Task<void> {
        // The candidate came from an earlier listing, so its type, size and revision are loaded
        // afresh.
        const MkCloudProviderItem item = co_await m_provider->loadItem(candidate.id);
        if (item.isFolder) {
            throw MkFormatException(QStringLiteral("A review-event import source became a folder."));
        }
        const qint64 limit = isClientLog ? kClientLogLimit : kBatchFileLimit;
        if (item.size && *item.size > limit) {
            throw MkFormatException(
                QStringLiteral("A review-event import source exceeds its size limit."));
        }
        const QByteArray bytes = co_await m_provider->downloadFile(candidate.id, limit);
        // The provider may have reported no size, so the real length is checked as well.
        if (bytes.size() > limit) {
            throw MkFormatException(
                QStringLiteral("A review-event import source exceeds its size limit."));
        }
        const QString contentDigest = digest(bytes);
        // Without a revision, the content digest serves as one, so the snapshot's revision is
        // filled in either way.
        const QString revision =
            item.eTag && !item.eTag->isEmpty() ? *item.eTag : contentDigest;
        const QChar nul(u'\0');
        // Item, revision and content all enter the name: an unchanged file maps to the same cache
        // file, and a change to one of them gives a new file beside the old.
        const QString name = digest((candidate.id + nul + revision + nul + contentDigest).toUtf8())
                             + (isClientLog ? QStringLiteral(".jsonl") : QStringLiteral(".json"));
        const QString path = QDir(m_state.reviewEventImportCacheDirectory).filePath(name);
        // The name covers the content digest, so an existing file is reused without being
        // rewritten.
        if (!QFileInfo::exists(path)) {
            co_await MkSafeFileOperations::instance().replaceBytes(path, bytes);
        }
        *answer = MkCloudReviewEventFileSnapshot {candidate.id, candidate.name, revision, path,
                                                  isClientLog};
    };
    // Same key that fileLane() builds for an item id, so a document download of this item falls in
    // the same lane.
    co_await waitForIoLease(std::move(import), QStringLiteral("item:") + candidate.id,
                            QStringLiteral("reviewEventImport"));
    co_return *answer;
}

// Gathers import candidates from two places, client logs and the older batches kept in one folder
// per day, then imports them one by one. With full set, the automatic date window is ignored, but
// the file and folder name rules still apply.
QCoro::Task<MkCloudReviewEventScanResult> MkCloudRuntimeWorkerCore::scanReviewEventFiles(bool full)
{
    State &state = m_state;
    (void)requireSession();
    cleanReviewEventImportCache();
    // Read once, so the date window cannot shift if the scan runs past midnight.
    const MkDateTime now = m_clock.now().toUtc();
    QList<std::pair<MkCloudProviderItem, bool>> candidates;
    const std::optional<MkCloudProviderItem> logFolder =
        co_await reviewEventImportFolder(MkCloudReviewEventLayout::clientLogFolderSegments());
    if (logFolder) {
        QList<MkCloudProviderItem> logs;
        const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(logFolder->id);
        for (const MkCloudProviderItem &child : children) {
            if (!child.isFolder && includeReviewEventClientLog(child.name, full, now)) {
                logs.append(child);
            }
        }
        // Sorting by name makes the import order independent of the order in which the provider
        // lists files.
        std::sort(logs.begin(), logs.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
        for (const MkCloudProviderItem &log : logs) {
            candidates.append({log, true});
        }
    }
    const QStringList dailySegments = legacyBatchFolderSegments();
    const std::optional<MkCloudProviderItem> dailyFolder =
        co_await reviewEventImportFolder(dailySegments);
    if (dailyFolder) {
        static const QRegularExpression dayName(
            QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")));
        QList<MkCloudProviderItem> days;
        const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(dailyFolder->id);
        for (const MkCloudProviderItem &child : children) {
            // The pattern has to hold before the name is passed on as a date; it checks the digit
            // layout, not whether the day exists.
            if (child.isFolder && dayName.match(child.name).hasMatch()
                && (full || MkReviewEventAutomaticWindow::includesUtcDate(child.name, now))) {
                days.append(child);
            }
        }
        std::sort(days.begin(), days.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
        for (const MkCloudProviderItem &day : days) {
            // Day folders lie below the levels that reviewEventImportFolder() walks, so their ids
            // are recorded here.
            state.reviewEventFolderItemIds.insert(day.id);
            QList<MkCloudProviderItem> files;
            const QList<MkCloudProviderItem> dayChildren = co_await m_provider->listChildren(day.id);
            for (const MkCloudProviderItem &child : dayChildren) {
                if (!child.isFolder && child.name.toLower().endsWith(QLatin1String(".json"))) {
                    files.append(child);
                }
            }
            std::sort(files.begin(), files.end(),
                      [](const auto &a, const auto &b) { return a.name < b.name; });
            for (const MkCloudProviderItem &file : files) {
                candidates.append({file, false});
            }
        }
    }
    MkCloudReviewEventScanResult result;
    for (const auto &[candidate, isClientLog] : candidates) {
        // The guard covers single imports; a listing that fails above ends the whole scan.
        try {
            const MkCloudReviewEventFileSnapshot file =
                co_await importReviewEventFile(candidate, isClientLog);
            result.files.append(file);
        } catch (...) {
            // One bad file never fails the scan; the importer sees the count.
            ++result.failedFileCount;
        }
    }
    // Keeps the folder ids collected during the walk; a scan that threw earlier does not get this
    // far.
    saveReviewEventDetectionState();
    co_return result;
}

// Finds the dictionary by walking the metadata folders from the root. A missing folder or file
// means no words yet and gives an empty set, whereas an item of the wrong type throws.
QCoro::Task<QSet<QString>> MkCloudRuntimeWorkerCore::loadCustomDictionary()
{
    auto words = std::make_shared<QSet<QString>>();
    std::function<QCoro::Task<void>()> load = [this, words]() -> QCoro::Task<void> {
        (void)requireSession();
        const QList<MkCloudProviderItem> top = co_await m_provider->listChildren(m_state.rootItemId);
        const std::optional<MkCloudProviderItem> metadata = providerChildNamed(top, kMetadataFolderName);
        if (!metadata) {
            co_return;
        }
        if (!metadata->isFolder) {
            throw MkStateException(QStringLiteral("Reserved workspace metadata is not a folder."));
        }
        const QList<MkCloudProviderItem> inMetadata = co_await m_provider->listChildren(metadata->id);
        const std::optional<MkCloudProviderItem> folder =
            providerChildNamed(inMetadata, QStringLiteral("dictionaries"));
        if (!folder) {
            co_return;
        }
        if (!folder->isFolder) {
            throw MkStateException(
                QStringLiteral("Workspace dictionaries metadata is not a folder."));
        }
        const QList<MkCloudProviderItem> inFolder = co_await m_provider->listChildren(folder->id);
        const std::optional<MkCloudProviderItem> file = providerChildNamed(inFolder, kDictionaryFileName);
        if (!file) {
            co_return;
        }
        if (file->isFolder) {
            throw MkStateException(kDictionaryNotAFile);
        }
        const QByteArray bytes = co_await m_provider->downloadFile(file->id, m_state.maximumFileBytes);
        *words = decodeDictionary(bytes);
    };
    co_await waitForIoLease(std::move(load), kDictionaryLane, QStringLiteral("loadCustomDictionary"));
    co_return *words;
}

// Returns the named child folder, creating it if it is absent. Losing a race to another writer is
// not an error: the parent is listed again and that writer's folder is used.
QCoro::Task<MkCloudProviderItem> MkCloudRuntimeWorkerCore::findOrCreateMetadataFolder(QString name,
                                                                                      QString parentItemId)
{
    const QString notAFolder =
        QStringLiteral("Workspace metadata \"") + name + QStringLiteral("\" is not a folder.");
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(parentItemId);
    if (const std::optional<MkCloudProviderItem> found = providerChildNamed(children, name)) {
        if (!found->isFolder) {
            throw MkStateException(notAFolder);
        }
        co_return *found;
    }
    std::exception_ptr conflict;
    try {
        co_return co_await m_provider->createFolder(name, parentItemId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
            throw;
        }
        // Kept for later because the new listing needs co_await, which a catch handler does not
        // allow.
        conflict = std::current_exception();
    }
    // Another writer created it first.
    const QList<MkCloudProviderItem> again = co_await m_provider->listChildren(parentItemId);
    const std::optional<MkCloudProviderItem> created = providerChildNamed(again, name);
    // If the name is taken by a file, or the folder still does not show up, the original conflict
    // is thrown below.
    if (created && created->isFolder) {
        co_return *created;
    }
    std::rethrow_exception(conflict);
}

// Adds a word without losing words that other clients save meanwhile. The file is read, extended
// and replaced on condition of its revision; if it changed in between, the whole cycle starts
// again from a fresh listing. Returns the complete set, including words found in the cloud.
QCoro::Task<QSet<QString>> MkCloudRuntimeWorkerCore::addCustomDictionaryWord(QString word)
{
    // Done before the lease, so an unusable word costs no provider request.
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
    if (!normalized) {
        throw MkFormatException(QStringLiteral("This word cannot be added to the dictionary."));
    }
    auto words = std::make_shared<QSet<QString>>();
    std::function<QCoro::Task<void>()> add = [this, words, added = *normalized]() -> QCoro::Task<void> {
        (void)requireSession();
        const MkCloudProviderItem metadata =
            co_await findOrCreateMetadataFolder(kMetadataFolderName, m_state.rootItemId);
        const MkCloudProviderItem folder =
            co_await findOrCreateMetadataFolder(QStringLiteral("dictionaries"), metadata.id);
        // If another client saves between the download and the replacement, the provider reports a
        // stale revision. The next round downloads that client's words and adds this one to them.
        for (int attempt = 0; attempt < kDictionaryAttempts; ++attempt) {
            const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(folder.id);
            const std::optional<MkCloudProviderItem> file =
                providerChildNamed(children, kDictionaryFileName);
            std::exception_ptr failure;
            if (!file) {
                QSet<QString> fresh;
                fresh.insert(added);
                try {
                    const QByteArray bytes = encodeDictionary(fresh);
                    (void)co_await m_provider->createFile(
                        bytes, QStringLiteral("text/plain; charset=utf-8"), kDictionaryFileName,
                        folder.id);
                    *words = fresh;
                    co_return;
                } catch (...) {
                    failure = std::current_exception();
                }
                // A name conflict means another client has just created the file; the next round
                // finds it and merges. Other failures end the job.
                if (!isProviderError(failure, MkCloudProviderErrorKind::nameConflict)) {
                    std::rethrow_exception(failure);
                }
                // There is no file in this round, so the code below must not run, since it
                // dereferences it.
                continue;
            }
            if (file->isFolder) {
                throw MkStateException(kDictionaryNotAFile);
            }
            const QByteArray existing =
                co_await m_provider->downloadFile(file->id, m_state.maximumFileBytes);
            QSet<QString> current = decodeDictionary(existing);
            // The word is already there, so nothing is written and the revision stays as it is.
            if (current.contains(added)) {
                *words = current;
                co_return;
            }
            // Without a revision the replacement could not detect a change by another writer and
            // might erase its words.
            if (!file->eTag || file->eTag->isEmpty()) {
                throw MkStateException(
                    QStringLiteral("The cloud provider did not return a dictionary revision."));
            }
            current.insert(added);
            try {
                const QByteArray bytes = encodeDictionary(current);
                (void)co_await m_provider->replaceFileContent(bytes, file->eTag, file->id);
                *words = current;
                co_return;
            } catch (...) {
                failure = std::current_exception();
            }
            // A stale revision calls for a new merge, and notFound means the file was deleted
            // meanwhile, in which case the next round creates it.
            if (!isProviderError(failure, MkCloudProviderErrorKind::staleRevision,
                                 MkCloudProviderErrorKind::notFound)) {
                std::rethrow_exception(failure);
            }
        }
        // Reached when five rounds in a row lost to other writers; the word has not been saved.
        throw MkStateException(
            QStringLiteral("The cloud custom dictionary kept changing while it was saved."));
    };
    co_await waitForIoLease(std::move(add), kDictionaryLane, QStringLiteral("addCustomDictionaryWord"));
    co_return *words;
}
