/*
 * Imports review events from a OneDrive workspace into the search index, either for a recent
 * window of dates or in full. An import first reads the client logs, which may change and are
 * therefore tracked by revision and scope, then the daily batch files, tracked by item id alone.
 * Both passes share one set of keys in the index metadata. A file's events are recorded before its
 * key is saved, so an interruption leads to a second read and not to a gap. A file that fails is
 * logged and counted while the rest go on; a failed folder listing ends the import.
 */
#include "cloud/providers/onedrive/onedrive_review_event_store.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "logging/mk_app_logger.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <algorithm>
#include <exception>

namespace {

const QString kOneDriveReviewEventsArea = QStringLiteral("onedrive review events");

// These words become part of the stored import keys. Changing one would make the known keys stop
// matching, and the logs would be downloaded again.
QString oneDriveScopeName(MkReviewEventScanScope scope)
{
    return scope == MkReviewEventScanScope::automatic ? QStringLiteral("automatic")
                                                      : QStringLiteral("full");
}

// Gives a repeatable import order whatever order the listing has; for day folders, name order is
// also date order. Items with equal names keep their listing order.
QList<MkCloudProviderItem> oneDriveSortedFilesByName(QList<MkCloudProviderItem> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const MkCloudProviderItem &left, const MkCloudProviderItem &right) {
                         return left.name < right.name;
                     });
    return items;
}

// The cutoff is inclusive: an event exactly at it is kept. Without a cutoff everything is kept.
QList<SrsReviewEvent> oneDriveKeptEvents(const QList<SrsReviewEvent> &events,
                                         const std::optional<MkDateTime> &cutoff)
{
    if (!cutoff) {
        return events;
    }
    QList<SrsReviewEvent> kept;
    for (const SrsReviewEvent &event : events) {
        if (event.at() >= *cutoff) {
            kept.append(event);
        }
    }
    return kept;
}

} // namespace

// The clock is held by reference and has to outlive the store. The session is a copy and is used
// unchanged for the store's requests.
OneDriveReviewEventStore::OneDriveReviewEventStore(std::shared_ptr<const OneDriveGraphService> service,
                                                   MkCloudWorkspaceConfig workspace,
                                                   MkCloudProviderSession session,
                                                   const MkClock &clock)
    : m_service(std::move(service)), m_workspace(std::move(workspace)),
      m_session(std::move(session)), m_clock(clock)
{
}

// Anchoring matters because a plain match would also accept a longer name that contains a date.
// Only the shape is tested, not whether the day exists in the calendar.
const QRegularExpression &OneDriveReviewEventStore::dailyFolderPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")));
    return pattern;
}

QCoro::Task<MkCloudReviewEventImportResult> OneDriveReviewEventStore::importUnseen(SearchIndex &index)
{
    return importFiles(index, MkReviewEventScanScope::automatic);
}

// "All" widens the range of dates but does not force a new read: files whose key is already stored
// for this scope are still skipped, as are batch files known by id.
QCoro::Task<MkCloudReviewEventImportResult> OneDriveReviewEventStore::importAll(SearchIndex &index)
{
    return importFiles(index, MkReviewEventScanScope::full);
}

QCoro::Task<QList<MkCloudProviderItem>> OneDriveReviewEventStore::listChildren(QString parentItemId)
{
    co_return co_await m_service->listChildren(m_session, m_workspace.providerAccountId(),
                                               parentItemId);
}

QCoro::Task<std::optional<MkCloudProviderItem>>
OneDriveReviewEventStore::findChild(QString name, QString parentItemId)
{
    // OneDrive treats names as equal regardless of case, so both sides are lowered before
    // comparing.
    const QString folded = name.toLower();
    // Folders come first in a listing, so a folder wins over a file of the same name.
    const QList<MkCloudProviderItem> children = co_await listChildren(parentItemId);
    for (const MkCloudProviderItem &child : children) {
        if (child.name.toLower() == folded) {
            co_return child;
        }
    }
    co_return std::nullopt;
}

// Walks down from the workspace root with one folder listing per name, so a path of three names
// costs up to three listings. An empty list of names gives none, not the root.
QCoro::Task<std::optional<MkCloudProviderItem>>
OneDriveReviewEventStore::findFolderPath(QStringList names)
{
    std::optional<MkCloudProviderItem> current;
    QString parent = m_workspace.rootItemId();
    for (const QString &name : names) {
        current = co_await findChild(name, parent);
        if (!current) {
            co_return std::nullopt;
        }
        // A missing folder simply means there is nothing to import, but a file in its place is
        // reported, as it would otherwise look like an empty store.
        if (!current->isFolder) {
            throw OneDriveReviewEventStoreException(
                QStringLiteral("A OneDrive file named \"%1\" blocks review-event storage.").arg(name));
        }
        parent = current->id;
    }
    co_return current;
}

// Stored text that is missing, malformed or of another version gives an empty set. The cost is
// that files are read again; the import itself does not fail, and the next save replaces the
// value.
QSet<QString> OneDriveReviewEventStore::loadImportedItemIds(SearchIndex &index)
{
    const std::optional<QString> stored = index.metadataValue(kImportedItemsKey);
    if (!stored || stored->isEmpty()) {
        return {};
    }
    const QByteArray utf8 = stored->toUtf8();
    // With exceptions turned off, bad JSON yields a discarded value, which the object test below
    // then rejects.
    const MkJson value = MkJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (!value.is_object()) {
        return {};
    }
    const auto version = value.find("version");
    const auto itemIds = value.find("itemIds");
    if (version == value.end() || !version->is_number_integer() || version->get<qint64>() != 1
        || itemIds == value.end() || !itemIds->is_array()) {
        return {};
    }
    QSet<QString> ids;
    // Entries that are not text, or are empty, are dropped one by one without giving up the rest.
    for (const MkJson &itemId : *itemIds) {
        if (itemId.is_string() && !itemId.get_ref<const std::string &>().empty()) {
            ids.insert(QString::fromStdString(itemId.get<std::string>()));
        }
    }
    return ids;
}

// Replaces the whole stored list, so the caller has to pass the complete set and not just the
// additions. Sorting makes equal sets give equal text, since QSet has no fixed order.
void OneDriveReviewEventStore::saveImportedItemIds(SearchIndex &index, const QSet<QString> &ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    MkJson value = MkJson::object();
    value["version"] = 1;
    value["itemIds"] = mkJsonFromStringList(sorted);
    index.setMetadataValue(kImportedItemsKey, QString::fromUtf8(mkJsonCompact(value)));
}

// Identifies one revision of a log as read in one scope. Item "X1" with eTag "abc" gives
// "v2:automatic:X1@abc"; without an eTag, with size 120 and no time, a full import gives
// "v2:full:X1@120:null". The scope belongs in the key because an automatic import may take only
// part of a log, and a later full import must still read it.
QString OneDriveReviewEventStore::mutableImportKey(const MkCloudProviderItem &item,
                                                   MkReviewEventScanScope scope)
{
    QString revision;
    if (item.eTag) {
        revision = *item.eTag;
    } else {
        revision = (item.size ? QString::number(*item.size) : QStringLiteral("null"))
            + QLatin1Char(':')
            + (item.modifiedAt ? item.modifiedAt->toUtc().toIso8601String() : QStringLiteral("null"));
    }
    return QStringLiteral("v2:") + oneDriveScopeName(scope) + QLatin1Char(':') + item.id
        + QLatin1Char('@') + revision;
}

// Decides by file name alone, before anything is downloaded. A name that fits neither the daily
// nor the monthly pattern is left out in both scopes.
bool OneDriveReviewEventStore::includeClientLog(const QString &name, const MkDateTime &now,
                                                MkReviewEventScanScope scope)
{
    const QRegularExpressionMatch daily = MkCloudReviewEventLayout::dailyLogFilePattern().match(name);
    if (daily.hasMatch()) {
        return scope == MkReviewEventScanScope::full
            || MkReviewEventAutomaticWindow::includesUtcDate(daily.captured(1), now);
    }
    const QRegularExpressionMatch monthly =
        MkCloudReviewEventLayout::monthlyLogFilePattern().match(name);
    if (monthly.hasMatch()) {
        if (scope == MkReviewEventScanScope::full) {
            return true;
        }
        // Zero-padded "yyyy-MM" text sorts in time order, so strings can be compared. With a
        // window from 2024-04-28 to 2024-05-04, the logs of 2024-04 and 2024-05 qualify and
        // 2024-03 does not. A month that only touches the window is taken whole; importClientLogs
        // then drops the batches of other days.
        const QString month = monthly.captured(1) + QLatin1Char('-') + monthly.captured(2);
        return month >= MkReviewEventAutomaticWindow::oldestIncludedUtcDate(now).left(7)
            && month <= MkReviewEventAutomaticWindow::currentUtcDate(now).left(7);
    }
    return false;
}

void OneDriveReviewEventStore::logFailure(const QString &message, const MkCloudProviderItem &item,
                                          const std::exception_ptr &failure) const
{
    MkAppLogger::error(message, kOneDriveReviewEventsArea,
                       MkAppLogExtras {QStringLiteral("workspace=%1 item=%2 name=%3")
                                           .arg(m_workspace.id(), item.id, item.name),
                                       mkExceptionText(failure), std::nullopt});
}

QCoro::Task<MkCloudReviewEventImportResult>
OneDriveReviewEventStore::importClientLogs(SearchIndex &index, MkReviewEventScanScope scope)
{
    MkCloudReviewEventImportResult result;
    const std::optional<MkCloudProviderItem> folder =
        co_await findFolderPath(MkCloudReviewEventLayout::clientLogFolderSegments());
    if (!folder) {
        co_return result;
    }
    // Read once for the whole pass, so that midnight passing during the downloads cannot shift the
    // window between two logs.
    const MkDateTime now = m_clock.now().toUtc();
    QList<MkCloudProviderItem> logs;
    const QList<MkCloudProviderItem> listed = co_await listChildren(folder->id);
    for (const MkCloudProviderItem &child : listed) {
        if (!child.isFolder && includeClientLog(child.name, now, scope)) {
            logs.append(child);
        }
    }
    logs = oneDriveSortedFilesByName(std::move(logs));
    // Counts the logs that qualify, including those skipped below because this revision is already
    // known.
    result.fileCount = int(logs.size());
    QSet<QString> imported = loadImportedItemIds(index);
    const QString scopePrefix = QStringLiteral("v2:") + oneDriveScopeName(scope) + QLatin1Char(':');
    for (const MkCloudProviderItem &log : logs) {
        const QString key = mutableImportKey(log, scope);
        if (imported.contains(key)) {
            continue;
        }
        // The exception is carried out of the handler, so that failures are counted and logged in
        // one place and the loop goes on with the next log.
        std::exception_ptr failure;
        try {
            // A known size saves a pointless download. The listing may have no size, so the same
            // limit is passed to the download as well.
            if (log.size && *log.size > kMaximumLogBytes) {
                throw OneDriveReviewEventStoreException(
                    QStringLiteral("Review-event log exceeds its limit."));
            }
            const QByteArray bytes = co_await m_service->downloadFile(
                m_session, m_workspace.providerAccountId(), log.id, kMaximumLogBytes);
            const MkReviewEventLogSnapshot snapshot =
                MkReviewEventLogCodec::decode(bytes, kMaximumBatchBytes);
            QList<SrsReviewEvent> events;
            for (const MkReviewEventBatch &batch : snapshot.batches) {
                // Repeats the date test for each batch, because a monthly log also holds days
                // outside the automatic window.
                if (scope == MkReviewEventScanScope::full
                    || MkReviewEventAutomaticWindow::includesUtcDate(batch.dailyFolderDate(), now)) {
                    events.append(batch.events());
                }
            }
            // Events older than the retention cutoff are dropped before the merge, so an import
            // does not bring back what the index no longer keeps.
            const QList<SrsReviewEvent> merged = MkReviewEventCodec::canonicalUnion(
                oneDriveKeptEvents(events, index.srsReviewEventRetentionCutoff()));
            if (!merged.isEmpty()) {
                index.recordSrsReviewEvents(merged);
            }
            // Reached even when no event was kept: the log then counts as imported and its key is
            // stored, so it is not downloaded again until it changes.
            ++result.importedFileCount;
            result.eventCount += int(merged.size());
            // Earlier revisions of this log in this scope give way to the one just read.
            const QString itemPrefix = scopePrefix + log.id + QLatin1Char('@');
            imported.removeIf([&itemPrefix](const QString &known) {
                return known.startsWith(itemPrefix);
            });
            // Must follow the removal above, since the new key starts with the same prefix and
            // would be removed too.
            imported.insert(key);
            // Saved after each log and not once at the end, so a later failure does not undo the
            // progress made so far.
            saveImportedItemIds(index, imported);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            ++result.failedFileCount;
            logFailure(QStringLiteral("Could not import OneDrive review-event log"), log, failure);
        }
    }
    co_return result;
}

QCoro::Task<MkCloudReviewEventImportResult>
OneDriveReviewEventStore::importFiles(SearchIndex &index, MkReviewEventScanScope scope)
{
    MkCloudReviewEventImportResult result = co_await importClientLogs(index, scope);
    QStringList dailyPath;
    dailyPath << QStringLiteral(".mnemark") << QStringLiteral("review-events") << QStringLiteral("daily");
    const std::optional<MkCloudProviderItem> daily = co_await findFolderPath(dailyPath);
    if (!daily) {
        co_return result;
    }
    // Loaded only after importClientLogs has saved its keys. A copy taken earlier would overwrite
    // them at the first save below, and the logs would be read again next time.
    QSet<QString> imported = loadImportedItemIds(index);
    const MkDateTime now = m_clock.now().toUtc();
    QList<MkCloudProviderItem> days;
    const QList<MkCloudProviderItem> dayFolders = co_await listChildren(daily->id);
    for (const MkCloudProviderItem &child : dayFolders) {
        // The name pattern is tested first, so the window test gets only names shaped like a date;
        // a full import takes each such folder.
        if (child.isFolder && dailyFolderPattern().match(child.name).hasMatch()
            && (scope == MkReviewEventScanScope::full
                || MkReviewEventAutomaticWindow::includesUtcDate(child.name, now))) {
            days.append(child);
        }
    }
    days = oneDriveSortedFilesByName(std::move(days));
    for (const MkCloudProviderItem &day : days) {
        QList<MkCloudProviderItem> files;
        const QList<MkCloudProviderItem> dayChildren = co_await listChildren(day.id);
        for (const MkCloudProviderItem &child : dayChildren) {
            if (!child.isFolder && child.name.toLower().endsWith(QLatin1String(".json"))) {
                files.append(child);
            }
        }
        files = oneDriveSortedFilesByName(std::move(files));
        result.fileCount += int(files.size());
        for (const MkCloudProviderItem &file : files) {
            // The key is the bare item id, without revision or scope. A batch is taken or skipped
            // as a whole file, so one read by an automatic import is not read again by a full one.
            if (imported.contains(file.id)) {
                continue;
            }
            std::exception_ptr failure;
            try {
                const OneDriveReviewEventStoreException tooLarge(
                    QStringLiteral("Review-event batch exceeds the size limit."));
                // The limit is applied three times: to the listed size, which spares the download,
                // as the cap of the download, and to the bytes received, which covers a listing
                // without a size.
                if (file.size && *file.size > kMaximumBatchBytes) {
                    throw tooLarge;
                }
                const QByteArray bytes = co_await m_service->downloadFile(
                    m_session, m_workspace.providerAccountId(), file.id, kMaximumBatchBytes);
                if (bytes.size() > kMaximumBatchBytes) {
                    throw tooLarge;
                }
                const MkReviewEventBatch batch = MkReviewEventBatch::fromJsonBytes(bytes);
                const QList<SrsReviewEvent> kept =
                    oneDriveKeptEvents(batch.events(), index.srsReviewEventRetentionCutoff());
                // A batch whose events are all past the cutoff records nothing but is still marked
                // as imported below, so it is not fetched each time.
                if (!kept.isEmpty()) {
                    index.recordSrsReviewEvents(kept);
                }
                ++result.importedFileCount;
                result.eventCount += int(kept.size());
                // Comes after the events are recorded. In the opposite order, a failure between
                // the two steps would leave the file marked as imported with its events missing.
                imported.insert(file.id);
                saveImportedItemIds(index, imported);
            } catch (const MkCloudProviderException &error) {
                // The download cap's own refusal reads as the batch limit it is.
                failure = error.kind() == MkCloudProviderErrorKind::responseTooLarge
                    ? std::make_exception_ptr(OneDriveReviewEventStoreException(
                          QStringLiteral("Review-event batch exceeds the size limit.")))
                    : std::current_exception();
            } catch (...) {
                // Keeps the original exception, so the log shows its own text, whether the
                // download, the parsing or the index failed.
                failure = std::current_exception();
            }
            // The file's failure ends here: the loop continues with the next file, and the caller
            // learns of it from the count in the result, not from an exception.
            if (failure) {
                ++result.failedFileCount;
                logFailure(QStringLiteral("Could not import OneDrive review-event batch"), file,
                           failure);
            }
        }
    }
    co_return result;
}
