/*
 * Emulates a cloud file service on top of one SQLite database, held in memory or in a file that
 * several processes can share. A remote-style operation packs its work into a lambda and passes it
 * to call, which has the request runner start perform; that logs the call, picks a scripted fault,
 * waits out the latency, checks the session and runs the lambda in one transaction. Inside it the
 * methods ending in Now validate first, then write cloud_items and append to cloud_changes, which
 * changesNow later replays from a cursor. Seeding and inspection methods go straight to the
 * database, without session, latency or faults.
 */
#include "cloud/runtime/mk_in_memory_cloud_provider.h"

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "foundation/mk_sqlite_statement.h"

#include <QCryptographicHash>

#include <QCoroTimer>

#include <array>
#include <utility>

// Mirrors one record of cloud_items. findRow fills it by position, so the order of the fields has
// to stay the order of kRowColumns.
struct MkInMemoryCloudProvider::Row
{
    QString id;
    // Empty only for the root folder. moveNow and deleteNow recognise the root by this, and pathOf
    // stops climbing here.
    std::optional<QString> parentId;
    QString name;
    bool isFolder = false;
    // None: the item has no eTag.
    std::optional<qint64> revision;
    QByteArray content;
    // Size to show to clients in place of the length of content. Only seedItem sets it, copies
    // inherit it, and replaceNow clears it.
    std::optional<qint64> reportedSize;
    // Microseconds since the epoch, as nowMicroseconds returns them.
    qint64 modifiedAt = 0;
    // Empty for folders and for files created with an empty content type; toItem then shows a
    // generic binary type for the file.
    std::optional<QString> mimeType;
};

namespace {

// The order is shared by two places: findRow reads these as columns 0 to 8, and insertRow binds
// them as parameters 1 to 9. A new column has to be added to both and to Row.
const char *const kRowColumns =
    "id, parent_id, name, is_folder, revision, content, reported_size, modified_at, mime_type";

MkCloudProviderException providerFailure(MkCloudProviderErrorKind kind, const QString &message)
{
    return MkCloudProviderException(message, kind);
}

// Keeps SQL NULL apart from empty text: NULL becomes no value, while '' stays a present, empty
// string.
std::optional<QString> optionalTextColumn(const MkSqliteStatement &statement, int column)
{
    return statement.isNull(column) ? std::nullopt : std::optional(statement.columnText(column));
}

std::optional<qint64> optionalIntegerColumn(const MkSqliteStatement &statement, int column)
{
    return statement.isNull(column) ? std::nullopt
                                    : std::optional<qint64>(statement.columnInt64(column));
}

// Parameter indexes start at 1, unlike the column numbers of the reading helpers above, which
// start at 0.
void bindOptionalText(MkSqliteStatement &statement, int index, const std::optional<QString> &text)
{
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

void bindOptionalInteger(MkSqliteStatement &statement, int index, const std::optional<qint64> &value)
{
    if (value) {
        statement.bindInt64(index, *value);
    } else {
        statement.bindNull(index);
    }
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Keeps names usable as path segments: itemAtPath splits on '/' and pathOf joins with it, so a
// name such as "a/b" would read back as two levels. Names that only contain dots among other
// characters, such as "a..b", pass. seedItem does not go through this check.
void requireValidName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".")
        || name == QStringLiteral("..")) {
        throw providerFailure(MkCloudProviderErrorKind::other,
                              QStringLiteral("The item name ") + quotedName(name)
                                  + QStringLiteral(" is not allowed."));
    }
}

// Gives 64 lower-case hex digits, also for empty content, so equal contents can be recognised in
// the write log without storing the bytes there.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// These codes are stored in cloud_item_log and read back by itemEventKind, so both functions have
// to change together. The stored word for remove is "delete".
QString itemEventCode(MkInMemoryCloudItemEventKind kind)
{
    switch (kind) {
    case MkInMemoryCloudItemEventKind::create:
        return QStringLiteral("create");
    case MkInMemoryCloudItemEventKind::move:
        return QStringLiteral("move");
    case MkInMemoryCloudItemEventKind::remove:
        return QStringLiteral("delete");
    }
    // Reached only by a value that none of the cases above names; it is stored as a creation.
    return QStringLiteral("create");
}

// Inverse of itemEventCode. Any text other than "move" and "delete" reads as a creation.
MkInMemoryCloudItemEventKind itemEventKind(const QString &code)
{
    if (code == QStringLiteral("move")) {
        return MkInMemoryCloudItemEventKind::move;
    }
    if (code == QStringLiteral("delete")) {
        return MkInMemoryCloudItemEventKind::remove;
    }
    return MkInMemoryCloudItemEventKind::create;
}

} // namespace

// The runner and the database are set up from m_options, not from the parameter, which has been
// moved from by then. This relies on m_options being declared before them in the class, because
// members are initialised in declaration order. An empty state path gives a database that is
// private to this object and ends with it.
MkInMemoryCloudProvider::MkInMemoryCloudProvider(MkInMemoryCloudProviderOptions options)
    : m_options(std::move(options)),
      m_runner(m_options.requestRunner.value_or(MkCloudProviderRequestRunner())),
      m_database(m_options.statePath.isEmpty() ? QStringLiteral(":memory:") : m_options.statePath)
{
    // Another process may hold the file's lock for a moment; a fake cloud needs no durability
    // beyond the processes that share it. The journal is kept between transactions: creating
    // and deleting it for every call cost the worker's thread more than the calls themselves.
    m_database.setBusyTimeout(std::chrono::seconds(30));
    // Has to run before BEGIN, since SQLite does not change either setting inside a transaction.
    m_database.exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=PERSIST;"));
    // Takes the write lock before looking for the root. Two processes opening the same file
    // therefore take turns, and the second finds the tables and the root already there instead of
    // inserting another root.
    m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    mkCommitOrRollBack(m_database, [this] {
        m_database.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS cloud_items (id TEXT PRIMARY KEY, parent_id TEXT,"
            " name TEXT NOT NULL, is_folder INTEGER NOT NULL, revision INTEGER,"
            " content BLOB NOT NULL DEFAULT x'', reported_size INTEGER,"
            " modified_at INTEGER NOT NULL, mime_type TEXT);"
            "CREATE INDEX IF NOT EXISTS cloud_items_parent ON cloud_items (parent_id);"
            "CREATE TABLE IF NOT EXISTS cloud_state (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS cloud_changes (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
            " item_id TEXT NOT NULL, parent_id TEXT, name TEXT NOT NULL, is_folder INTEGER NOT NULL,"
            " deleted INTEGER NOT NULL, revision INTEGER, size INTEGER, modified_at INTEGER,"
            " path TEXT);"
            "CREATE TABLE IF NOT EXISTS cloud_writes (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
            " item_id TEXT NOT NULL, base_etag TEXT, new_etag TEXT NOT NULL, digest TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS cloud_item_log (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
            " kind TEXT NOT NULL, item_id TEXT NOT NULL);"
            "INSERT OR IGNORE INTO cloud_state (key, value) VALUES ('revision', 0), ('item', 0),"
            " ('cursor_epoch', 1);"));
        // True only for a new database; a reopened file keeps its items, counters and logs. The
        // root is not written to cloud_changes, so a new database starts with the cursor "1:0".
        if (!findRow(QString::fromLatin1(kRootItemId))) {
            Row root;
            root.id = QString::fromLatin1(kRootItemId);
            root.isFolder = true;
            // On a new database this takes revision 1, so the first item created afterwards gets
            // the id "item-1" and the eTag "2". Items and revisions count separately.
            root.revision = nextCounter("revision");
            root.modifiedAt = nowMicroseconds();
            insertRow(root);
        }
    });
}

MkInMemoryCloudProvider::~MkInMemoryCloudProvider() = default;

// Known provider ids map to fixed keys; another id gets a key of its own, so "demo" yields
// "demo.in-memory-cursor.v1".
QString MkInMemoryCloudProvider::changeCursorStateKey() const
{
    static const std::array<std::pair<const char *, const char *>, 6> kKeys = {{
        {"onedrive", "onedrive.directory-delta.v1"},
        {"dropbox", "dropbox.list-folder-cursor.v1"},
        {"google_drive", "google-drive.changes-token.v1"},
        {"baidu_pan", "baidu-pan.recursive-snapshot.v1"},
        {"s3", "s3.recursive-snapshot.v1"},
        {"webdav", "webdav.recursive-snapshot.v1"},
    }};
    for (const auto &[id, key] : kKeys) {
        if (m_options.providerId == QLatin1String(id)) {
            return QString::fromLatin1(key);
        }
    }
    return m_options.providerId + QStringLiteral(".in-memory-cursor.v1");
}

// Takes effect at once, outside the runner. The call is logged but not counted by takeFault, so a
// fault scripted for this member does not strike. An operation still waiting out its latency is
// checked against the session present when the wait ends.
void MkInMemoryCloudProvider::attachSession(const MkCloudProviderSession &session)
{
    m_calls.append({QStringLiteral("attachSession"), {}});
    // The refresh token never reaches an adapter's state.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void MkInMemoryCloudProvider::detachSession()
{
    m_calls.append({QStringLiteral("detachSession"), {}});
    m_session.reset();
}

// The work is empty, so only the latency, the session check, a scripted fault or a failure to open
// the transaction can affect the outcome.
QCoro::Task<void> MkInMemoryCloudProvider::checkReachability()
{
    return call<void>(QStringLiteral("checkReachability"), {}, [] {});
}

// Like its neighbours this is a plain function that returns a task, so its parameters are gone
// once it returns. The lambda holds copies because it runs later.
QCoro::Task<QList<MkCloudProviderItem>> MkInMemoryCloudProvider::listChildren(QString parentItemId)
{
    return call<QList<MkCloudProviderItem>>(QStringLiteral("listChildren"), {parentItemId},
                                            [this, parentItemId] {
                                                return listChildrenNow(parentItemId);
                                            });
}

QCoro::Task<MkCloudProviderItem> MkInMemoryCloudProvider::loadItem(QString itemId)
{
    return call<MkCloudProviderItem>(QStringLiteral("loadItem"), {itemId},
                                     [this, itemId] { return toItem(requireRow(itemId)); });
}

// Empty bytes and an empty content type are passed on, so the new row has neither content nor a
// MIME type.
QCoro::Task<MkCloudProviderItem> MkInMemoryCloudProvider::createFolder(QString name,
                                                                       QString parentItemId)
{
    return call<MkCloudProviderItem>(QStringLiteral("createFolder"), {name, parentItemId},
                                     [this, name, parentItemId] {
                                         return createNow(name, parentItemId, true, {}, {});
                                     });
}

// The bytes are left out of the logged arguments; their digest reaches the write log through
// createNow.
QCoro::Task<MkCloudProviderItem> MkInMemoryCloudProvider::createFile(QByteArray bytes,
                                                                     QString contentType,
                                                                     QString name,
                                                                     QString parentItemId)
{
    return call<MkCloudProviderItem>(
        QStringLiteral("createFile"), {contentType, name, parentItemId},
        [this, bytes, contentType, name, parentItemId] {
            return createNow(name, parentItemId, false, bytes, contentType);
        });
}

// A missing eTag is logged as an empty string, but the lambda gets the optional itself, so
// requireRevision still sees that none was given.
QCoro::Task<MkCloudProviderItem>
MkInMemoryCloudProvider::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                            QString itemId)
{
    return call<MkCloudProviderItem>(QStringLiteral("replaceFileContent"),
                                     {eTag.value_or(QString()), itemId},
                                     [this, bytes, eTag, itemId] {
                                         return replaceNow(bytes, eTag, itemId);
                                     });
}

// Takes no eTag, because the source is only read: a copy succeeds whatever revision the caller
// last saw.
QCoro::Task<MkCloudProviderItem> MkInMemoryCloudProvider::copyItem(QString destinationParentItemId,
                                                                   QString itemId, QString name)
{
    return call<MkCloudProviderItem>(QStringLiteral("copyItem"),
                                     {destinationParentItemId, itemId, name},
                                     [this, destinationParentItemId, itemId, name] {
                                         return copyNow(destinationParentItemId, itemId, name);
                                     });
}

// Covers renaming too: pass the current parent with a new name.
QCoro::Task<MkCloudProviderItem> MkInMemoryCloudProvider::moveItem(QString destinationParentItemId,
                                                                   std::optional<QString> eTag,
                                                                   QString itemId, QString name)
{
    return call<MkCloudProviderItem>(
        QStringLiteral("moveItem"),
        {destinationParentItemId, eTag.value_or(QString()), itemId, name},
        [this, destinationParentItemId, eTag, itemId, name] {
            return moveNow(destinationParentItemId, eTag, itemId, name);
        });
}

QCoro::Task<void> MkInMemoryCloudProvider::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return call<void>(QStringLiteral("deleteItem"), {eTag.value_or(QString()), itemId},
                      [this, eTag, itemId] { deleteNow(eTag, itemId); });
}

QCoro::Task<QByteArray> MkInMemoryCloudProvider::downloadFile(QString itemId, qint64 maximumBytes)
{
    return call<QByteArray>(QStringLiteral("downloadFile"),
                            {itemId, QString::number(maximumBytes)},
                            [this, itemId, maximumBytes] {
                                return downloadNow(itemId, maximumBytes);
                            });
}

// The latest flag matters only without a cursor, where it asks for the current position and no
// changes. With a cursor changesNow ignores it.
QCoro::Task<MkCloudProviderChangeBatch>
MkInMemoryCloudProvider::loadChanges(bool latest, QString rootItemId,
                                     std::optional<QString> cursor)
{
    const QString latestText = latest ? QStringLiteral("latest") : QString();
    return call<MkCloudProviderChangeBatch>(QStringLiteral("loadChanges"),
                                            {latestText, rootItemId, cursor.value_or(QString())},
                                            [this, latest, rootItemId, cursor] {
                                                return changesNow(latest, rootItemId, cursor);
                                            });
}

// Unlike the operations above this is itself a coroutine and does not pass through call. It is
// logged once here, and a fault scripted under its own name does not strike; script the members it
// calls instead. Those commit one by one, so a failure midway leaves the earlier steps stored.
QCoro::Task<MkCloudReviewBatchWriteReceipt>
MkInMemoryCloudProvider::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    m_calls.append({QStringLiteral("writeReviewEventBatch"), {batch.batchId(), clientId}});
    // The helper's own calls run through the runner one by one, as an adapter's requests do.
    const QString root = QString::fromLatin1(kRootItemId);
    // The batch id had to be read for the log before this line, since batch is moved from here.
    co_return co_await mkWriteCloudReviewEventBatch(*this, std::move(batch), std::move(clientId),
                                                    root);
}

// Faults for one member queue up in the order they were scripted, each with its own remaining
// count. Their afterCalls limit is compared with the calls counted since this object was built,
// not since the fault was added.
void MkInMemoryCloudProvider::scriptFault(const QString &member, MkInMemoryCloudFault fault)
{
    // Read before the fault is moved into the list entry.
    const int count = fault.count;
    m_faults[member].append(ActiveFault {std::move(fault), count});
}

// The call counts stay, so a fault scripted later with afterCalls 2 can strike at once if the
// member was already called twice. A call that has already taken its fault keeps it.
void MkInMemoryCloudProvider::clearFaults()
{
    m_faults.clear();
}

QStringList MkInMemoryCloudProvider::calledMembers() const
{
    QStringList members;
    for (const MkInMemoryCloudCall &recorded : m_calls) {
        members.append(recorded.member);
    }
    return members;
}

// Read from the database, so it also holds writes of other processes sharing the state file and of
// earlier runs, whereas calledMembers covers this object alone.
QList<MkInMemoryCloudWrite> MkInMemoryCloudProvider::writeLog()
{
    QList<MkInMemoryCloudWrite> writes;
    MkSqliteStatement statement = m_database.prepare(QStringLiteral(
        "SELECT item_id, base_etag, new_etag, digest FROM cloud_writes ORDER BY sequence;"));
    while (statement.step()) {
        writes.append({statement.columnText(0), optionalTextColumn(statement, 1),
                       statement.columnText(2), statement.columnText(3)});
    }
    return writes;
}

QList<MkInMemoryCloudItemEvent> MkInMemoryCloudProvider::itemLog()
{
    QList<MkInMemoryCloudItemEvent> events;
    MkSqliteStatement statement = m_database.prepare(
        QStringLiteral("SELECT kind, item_id FROM cloud_item_log ORDER BY sequence;"));
    while (statement.step()) {
        events.append({itemEventKind(statement.columnText(0)), statement.columnText(1)});
    }
    return events;
}

// Raises the epoch and leaves the change log as it is. A cursor "1:7" no longer matches once the
// current one is "2:7", and changesNow rejects it; a caller then starts again without a cursor.
void MkInMemoryCloudProvider::expireCursors()
{
    inTransaction<qint64>([this] { return nextCounter("cursor_epoch"); });
}

// Skips the name checks of createNow, so it can set up states that the normal operations refuse,
// such as two siblings with the same name. The item enters the change log but neither the write
// log nor the item log.
MkCloudProviderItem MkInMemoryCloudProvider::seedItem(const MkInMemoryCloudSeed &seed)
{
    return inTransaction<MkCloudProviderItem>([this, &seed] {
        requireFolder(seed.parentItemId);
        Row row;
        row.id = QStringLiteral("item-") + QString::number(nextCounter("item"));
        row.parentId = seed.parentItemId;
        row.name = seed.name;
        row.isFolder = seed.isFolder;
        row.revision = nextCounter("revision");
        // The counter has been advanced all the same. An item without a revision is refused by
        // requireRevision whatever eTag is given, so it cannot be replaced, moved or deleted by
        // itself, though it can be copied or go with a parent folder.
        if (seed.withoutETag) {
            row.revision.reset();
        }
        row.content = seed.bytes;
        row.reportedSize = seed.reportedSize;
        row.modifiedAt = nowMicroseconds();
        insertRow(row);
        recordChange(row, false);
        return toItem(row);
    });
}

// Starts at the root and matches one segment per level, with exact case. Empty segments are
// dropped, so "/a//b/" means "a/b", and "" or "/" gives the root. A path that leads through a file
// finds no children and gives no value.
std::optional<MkCloudProviderItem> MkInMemoryCloudProvider::itemAtPath(const QString &path)
{
    return inTransaction<std::optional<MkCloudProviderItem>>(
        [this, &path]() -> std::optional<MkCloudProviderItem> {
            Row current = requireRow(QString::fromLatin1(kRootItemId));
            for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                std::optional<Row> next;
                // The loop runs to the end, so among siblings with the same name the last in
                // childRows order is taken.
                for (const Row &child : childRows(current.id)) {
                    if (child.name == segment) {
                        next = child;
                    }
                }
                if (!next) {
                    return std::nullopt;
                }
                current = *next;
            }
            return toItem(current);
        });
}

// Gives the stored bytes whatever size is reported for the item. An unknown id throws notFound
// instead of giving empty content.
QByteArray MkInMemoryCloudProvider::contentOf(const QString &itemId)
{
    return inTransaction<QByteArray>([this, &itemId] { return requireRow(itemId).content; });
}

// The root comes first, then its descendants level by level.
QList<MkCloudProviderItem> MkInMemoryCloudProvider::allItems()
{
    return inTransaction<QList<MkCloudProviderItem>>([this] {
        QList<MkCloudProviderItem> items;
        for (const Row &row : subtreeRows(requireRow(QString::fromLatin1(kRootItemId)))) {
            items.append(toItem(row));
        }
        return items;
    });
}

// Passes the runner a function that starts the work, not a task already under way. Each time the
// runner invokes it a new perform begins, which is logged, counted and matched against the faults
// separately.
template <typename T>
QCoro::Task<T> MkInMemoryCloudProvider::call(QString member, QStringList arguments,
                                             std::function<T()> commit)
{
    return m_runner.run<T>([this, member, arguments, commit]() {
        return perform<T>(member, arguments, commit);
    });
}

// Parameters are taken by value because the coroutine suspends, and references to the caller's
// objects might not live that long.
template <typename T>
QCoro::Task<T> MkInMemoryCloudProvider::perform(QString member, QStringList arguments,
                                                std::function<T()> commit)
{
    // Logged before anything can fail, so refused and faulted calls appear too.
    m_calls.append({member, arguments});
    // Picked before the wait, so with overlapping calls the faults follow the order in which calls
    // started, not the order in which they wake.
    const std::optional<MkInMemoryCloudFault> fault = takeFault(member);
    if (m_options.latency.count() > 0) {
        co_await QCoro::sleepFor(m_options.latency);
    }
    // Checked after the latency, so a session that runs out or is detached during the wait counts
    // as it stands now. A call refused here has already used up the fault it took.
    mkRequireCloudProviderSession(m_session, m_options.providerId,
                                  (m_options.clock ? *m_options.clock : MkClock::system()).now());
    // A failure here leaves the stored items and logs untouched.
    co_await strike(fault, MkInMemoryCloudFaultPhase::beforeCommit);
    if constexpr (std::is_void_v<T>) {
        inTransaction<T>(commit);
        // The transaction is already committed, so a failure here looks like a lost answer: the
        // caller sees an error although the change is stored. A repeated createFile would then
        // meet a nameConflict.
        co_await strike(fault, MkInMemoryCloudFaultPhase::afterCommit);
    } else {
        T result = inTransaction<T>(commit);
        co_await strike(fault, MkInMemoryCloudFaultPhase::afterCommit);
        co_return result;
    }
}

// Counts the call even if no fault is scripted, as afterCalls depends on it. With afterCalls 2 and
// count 1, calls one and two pass, the third gets the fault and the fourth passes again.
std::optional<MkInMemoryCloudFault> MkInMemoryCloudProvider::takeFault(const QString &member)
{
    const int callNumber = ++m_callCounts[member];
    const auto found = m_faults.find(member);
    if (found == m_faults.end()) {
        return std::nullopt;
    }
    // The first entry that is due and not used up wins; a later one waits until the earlier no
    // longer applies. Used-up entries stay in the list with remaining 0.
    for (ActiveFault &active : *found) {
        if (callNumber > active.fault.afterCalls && active.remaining > 0) {
            --active.remaining;
            return active.fault;
        }
    }
    return std::nullopt;
}

// perform calls this on both sides of the commit, and the phase decides which of the two acts. Of
// several failures set in one fault the timeout goes first, then the transport error, then the
// error kind. A fault with none of them only delays the call.
QCoro::Task<void> MkInMemoryCloudProvider::strike(std::optional<MkInMemoryCloudFault> fault,
                                                  MkInMemoryCloudFaultPhase phase)
{
    if (!fault || fault->phase != phase) {
        co_return;
    }
    if (fault->delay.count() > 0) {
        co_await QCoro::sleepFor(fault->delay);
    }
    if (fault->timeout) {
        throw MkTimeoutException(fault->message.isEmpty() ? QStringLiteral("The request timed out.")
                                                          : fault->message,
                                 fault->delay);
    }
    if (fault->transportError) {
        throw MkCloudHttpTransportException(
            fault->message.isEmpty() ? QStringLiteral("Scripted transport failure.") : fault->message,
            *fault->transportError);
    }
    if (fault->kind) {
        const QString message = fault->message.isEmpty()
                                    ? QStringLiteral("Scripted ") + toCode(*fault->kind)
                                          + QStringLiteral(" failure.")
                                    : fault->message;
        // This is the only failure that carries retryAfter; a timeout or transport error drops it.
        throw MkCloudProviderException(message, *fault->kind, std::nullopt, std::nullopt,
                                       fault->retryAfter);
    }
}

// Runs body in one transaction, so its rows, counters and log entries are stored together or not
// at all. SQLite does not nest BEGIN, so body and the helpers it uses must not call this again.
// Body cannot suspend either, which keeps other coroutines on this connection out of the open
// transaction.
template <typename T>
T MkInMemoryCloudProvider::inTransaction(const std::function<T()> &body)
{
    // Takes the write lock at the start, even for reading. Most bodies read before they write, and
    // a lock taken only at the first write could be refused after another process had changed the
    // file.
    m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    if constexpr (std::is_void_v<T>) {
        mkCommitOrRollBack(m_database, body);
    } else {
        // An optional lets T lack a default constructor. If body throws, the exception leaves
        // before the value is read.
        std::optional<T> result;
        mkCommitOrRollBack(m_database, [&] { result.emplace(body()); });
        return std::move(*result);
    }
}

QList<MkCloudProviderItem> MkInMemoryCloudProvider::listChildrenNow(const QString &parentItemId)
{
    // Without this an unknown id or a file would give an empty list instead of notFound.
    requireFolder(parentItemId);
    QList<MkCloudProviderItem> children;
    for (const Row &row : childRows(parentItemId)) {
        children.append(toItem(row));
    }
    return children;
}

// On a new database the first file becomes "item-1" with eTag "2" and moves the cursor from "1:0"
// to "1:1". The parent keeps its revision, so adding children does not make a folder's eTag stale.
MkCloudProviderItem MkInMemoryCloudProvider::createNow(const QString &name,
                                                       const QString &parentItemId, bool isFolder,
                                                       const QByteArray &bytes,
                                                       const QString &contentType)
{
    requireValidName(name);
    requireFolder(parentItemId);
    requireNameFree(parentItemId, name, std::nullopt);
    Row row;
    row.id = QStringLiteral("item-") + QString::number(nextCounter("item"));
    row.parentId = parentItemId;
    row.name = name;
    row.isFolder = isFolder;
    row.revision = nextCounter("revision");
    row.content = bytes;
    row.modifiedAt = nowMicroseconds();
    if (!isFolder && !contentType.isEmpty()) {
        row.mimeType = contentType;
    }
    insertRow(row);
    recordChange(row, false);
    recordItemEvent(MkInMemoryCloudItemEventKind::create, row.id);
    // Only content counts as a write, so folders are left out. The base eTag is empty because
    // nothing was replaced.
    if (!isFolder) {
        recordWrite(row.id, std::nullopt, row);
    }
    return toItem(row);
}

// A folder is refused as unsupported before its eTag is looked at. No entry goes to the item log,
// which holds only creations, moves and deletions.
MkCloudProviderItem MkInMemoryCloudProvider::replaceNow(const QByteArray &bytes,
                                                        const std::optional<QString> &eTag,
                                                        const QString &itemId)
{
    Row row = requireRow(itemId);
    if (row.isFolder) {
        throw providerFailure(MkCloudProviderErrorKind::unsupported,
                              QStringLiteral("A folder has no content to replace."));
    }
    requireRevision(row, eTag);
    row.content = bytes;
    // A seeded size described the old content; from here on the size follows the new bytes.
    row.reportedSize.reset();
    row.revision = nextCounter("revision");
    row.modifiedAt = nowMicroseconds();
    // The change log and the returned item are built from row, not read back, so this statement
    // has to store the same values that were set on it above.
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_items SET content = ?1, reported_size = NULL, revision = ?2,"
                       " modified_at = ?3 WHERE id = ?4;"));
    update.bindBlob(1, row.content);
    update.bindInt64(2, *row.revision);
    update.bindInt64(3, row.modifiedAt);
    update.bindText(4, row.id);
    update.run();
    recordChange(row, false);
    recordWrite(row.id, eTag, row);
    return toItem(row);
}

// Copies a whole subtree, giving every copy a new id and revision while content, reported size and
// MIME type carry over. If folder item-1 holds item-2 and both counters for ids stand at 2, the
// copies become item-3 and, inside it, item-4. Copies enter the change and item logs but not the
// write log.
MkCloudProviderItem MkInMemoryCloudProvider::copyNow(const QString &destinationParentItemId,
                                                     const QString &itemId, const QString &name)
{
    requireValidName(name);
    const Row source = requireRow(itemId);
    requireFolder(destinationParentItemId);
    requireNameFree(destinationParentItemId, name, std::nullopt);
    // Parents come before their children in the subtree, so each copy finds its new parent.
    QHash<QString, QString> copiedIds;
    std::optional<Row> top;
    // The subtree is read in full before the first insert, so copying a folder into itself ends:
    // the new rows are not visited.
    for (Row row : subtreeRows(source)) {
        const QString originalId = row.id;
        row.id = QStringLiteral("item-") + QString::number(nextCounter("item"));
        if (originalId == source.id) {
            row.parentId = destinationParentItemId;
            row.name = name;
        } else {
            // The top row was handled above, so each row here has a parent that was copied earlier
            // in this loop.
            row.parentId = copiedIds.value(*row.parentId);
        }
        row.revision = nextCounter("revision");
        row.modifiedAt = nowMicroseconds();
        copiedIds.insert(originalId, row.id);
        insertRow(row);
        recordChange(row, false);
        recordItemEvent(MkInMemoryCloudItemEventKind::create, row.id);
        if (!top) {
            top = row;
        }
    }
    return toItem(*top);
}

MkCloudProviderItem MkInMemoryCloudProvider::moveNow(const QString &destinationParentItemId,
                                                     const std::optional<QString> &eTag,
                                                     const QString &itemId, const QString &name)
{
    requireValidName(name);
    Row row = requireRow(itemId);
    if (!row.parentId) {
        throw providerFailure(MkCloudProviderErrorKind::other,
                              QStringLiteral("The root folder cannot be moved."));
    }
    requireRevision(row, eTag);
    requireFolder(destinationParentItemId);
    // The list begins with the item itself, so the check below refuses both the item and anything
    // under it as destination. Without it the moved branch would become a ring cut off from the
    // root, and pathOf would climb it without end.
    const QList<Row> subtree = subtreeRows(row);
    for (const Row &inside : subtree) {
        if (inside.id == destinationParentItemId) {
            throw providerFailure(MkCloudProviderErrorKind::other,
                                  QStringLiteral("A folder cannot be moved into itself."));
        }
    }
    // The item's own id is exempt, so a move within the same folder can keep the name or change
    // only its case, as from "a.txt" to "A.txt".
    requireNameFree(destinationParentItemId, name, row.id);
    row.parentId = destinationParentItemId;
    row.name = name;
    row.revision = nextCounter("revision");
    row.modifiedAt = nowMicroseconds();
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_items SET parent_id = ?1, name = ?2, revision = ?3,"
                       " modified_at = ?4 WHERE id = ?5;"));
    update.bindText(1, *row.parentId);
    update.bindText(2, row.name);
    update.bindInt64(3, *row.revision);
    update.bindInt64(4, row.modifiedAt);
    update.bindText(5, row.id);
    update.run();
    // Has to follow the UPDATE, because pathOf reads names and parents from the table and would
    // otherwise log the old path.
    recordChange(row, false);
    if (m_options.pathAddressed) {
        // Services that address items by path report every moved descendant at its new path.
        for (const Row &inside : subtree.mid(1)) {
            // The first entry was logged just above, hence mid(1). Descendants keep their revision
            // and parent; only the path differs, since it is worked out through the ancestor
            // already moved.
            recordChange(inside, false);
        }
    }
    recordItemEvent(MkInMemoryCloudItemEventKind::move, row.id);
    return toItem(row);
}

// Removes the item with everything below it. Only the eTag of the item itself is compared, so a
// folder can be deleted although its children changed since it was read.
void MkInMemoryCloudProvider::deleteNow(const std::optional<QString> &eTag, const QString &itemId)
{
    const Row row = requireRow(itemId);
    if (!row.parentId) {
        throw providerFailure(MkCloudProviderErrorKind::other,
                              QStringLiteral("The root folder cannot be deleted."));
    }
    requireRevision(row, eTag);
    const QList<Row> subtree = subtreeRows(row);
    // Children first, so a path-addressed change still finds its parents' names.
    for (auto inside = subtree.crbegin(); inside != subtree.crend(); ++inside) {
        // Logged before the rows go, as pathOf needs them in the table. The entry carries the last
        // revision and modification time; a deletion draws no new ones.
        recordChange(*inside, true);
    }
    MkSqliteStatement remove =
        m_database.prepare(QStringLiteral("DELETE FROM cloud_items WHERE id = ?1;"));
    for (const Row &inside : subtree) {
        // A statement that has run must be reset before SQLite accepts a new binding.
        remove.reset();
        remove.bindText(1, inside.id);
        remove.run();
    }
    // One event for the item named in the call, however many rows went with it; the change log has
    // an entry for each of them.
    recordItemEvent(MkInMemoryCloudItemEventKind::remove, row.id);
}

// The limit is inclusive: with maximumBytes 10 a content of 10 bytes is returned and one of 11
// throws. The stored length is compared, not the reported size.
QByteArray MkInMemoryCloudProvider::downloadNow(const QString &itemId, qint64 maximumBytes)
{
    const Row row = requireRow(itemId);
    if (row.isFolder) {
        throw providerFailure(MkCloudProviderErrorKind::unsupported,
                              QStringLiteral("A folder cannot be downloaded."));
    }
    if (row.content.size() > maximumBytes) {
        throw providerFailure(MkCloudProviderErrorKind::responseTooLarge,
                              QStringLiteral("The download is larger than ")
                                  + QString::number(maximumBytes) + QStringLiteral(" bytes."));
    }
    return row.content;
}

// A cursor has the form "epoch:sequence". The batch carries the current cursor, read in the same
// transaction as the changes, so no change can fall between the two.
MkCloudProviderChangeBatch MkInMemoryCloudProvider::changesNow(bool latest,
                                                               const QString &rootItemId,
                                                               const std::optional<QString> &cursor)
{
    requireFolder(rootItemId);
    MkCloudProviderChangeBatch batch;
    batch.cursor = cursorText();
    if (!cursor) {
        if (latest) {
            return batch;
        }
        // Without a cursor the whole tree comes as upserts, as a first delta does.
        for (const Row &row : subtreeRows(requireRow(rootItemId)).mid(1)) {
            const MkCloudProviderItem item = toItem(row);
            batch.changes.append({item.id, row.parentId, item.name, item.isFolder, false, item.eTag,
                                  item.webUrl, item.size, item.modifiedAt,
                                  m_options.pathAddressed ? std::optional(pathOf(row.id))
                                                          : std::nullopt});
        }
        return batch;
    }
    const QStringList parts = cursor->split(QLatin1Char(':'));
    bool epochValid = false;
    bool sequenceValid = false;
    // Text without exactly one colon leaves both flags false and is treated as expired below, as
    // is a part that is not a number.
    const qint64 epoch = parts.size() == 2 ? parts[0].toLongLong(&epochValid) : 0;
    const qint64 sequence = parts.size() == 2 ? parts[1].toLongLong(&sequenceValid) : 0;
    const QStringList current = batch.cursor.split(QLatin1Char(':'));
    // With "1:5" as current cursor, "1:3" returns entries 4 and 5 and "1:5" returns none. "0:3"
    // has another epoch, and "1:9" lies ahead of the log, as a cursor from another database may;
    // both are expired.
    if (!epochValid || !sequenceValid || epoch != current[0].toLongLong()
        || sequence > current[1].toLongLong()) {
        throw providerFailure(MkCloudProviderErrorKind::cursorExpired,
                              QStringLiteral("The change cursor has expired."));
    }
    MkSqliteStatement statement = m_database.prepare(QStringLiteral(
        "SELECT item_id, parent_id, name, is_folder, deleted, revision, size, modified_at, path"
        " FROM cloud_changes WHERE sequence > ?1 ORDER BY sequence;"));
    statement.bindInt64(1, sequence);
    while (statement.step()) {
        const std::optional<qint64> revision = optionalIntegerColumn(statement, 5);
        const std::optional<qint64> modifiedAt = optionalIntegerColumn(statement, 7);
        // Each entry shows the item as it was when logged, not as it is now, and an item changed
        // twice appears twice. The fixed empty value stands in the place of webUrl, which is not
        // stored.
        batch.changes.append(
            {statement.columnText(0), optionalTextColumn(statement, 1), statement.columnText(2),
             statement.columnInt64(3) != 0, statement.columnInt64(4) != 0,
             revision ? std::optional(QString::number(*revision)) : std::nullopt, std::nullopt,
             optionalIntegerColumn(statement, 6),
             modifiedAt ? std::optional(MkDateTime::fromMicrosecondsSinceEpoch(*modifiedAt, true))
                        : std::nullopt,
             optionalTextColumn(statement, 8)});
    }
    return batch;
}

std::optional<MkInMemoryCloudProvider::Row> MkInMemoryCloudProvider::findRow(const QString &itemId)
{
    MkSqliteStatement statement = m_database.prepare(QStringLiteral("SELECT ")
                                                     + QLatin1String(kRowColumns)
                                                     + QStringLiteral(" FROM cloud_items WHERE id = ?1;"));
    statement.bindText(1, itemId);
    if (!statement.step()) {
        return std::nullopt;
    }
    // Values are matched to the fields of Row by position, with column numbers following
    // kRowColumns.
    return Row {statement.columnText(0),         optionalTextColumn(statement, 1),
                statement.columnText(2),         statement.columnInt64(3) != 0,
                optionalIntegerColumn(statement, 4), statement.columnBlob(5),
                optionalIntegerColumn(statement, 6), statement.columnInt64(7),
                optionalTextColumn(statement, 8)};
}

MkInMemoryCloudProvider::Row MkInMemoryCloudProvider::requireRow(const QString &itemId)
{
    if (std::optional<Row> row = findRow(itemId)) {
        return std::move(*row);
    }
    throw providerFailure(MkCloudProviderErrorKind::notFound,
                          QStringLiteral("The item ") + quotedName(itemId)
                              + QStringLiteral(" does not exist."));
}

// A file in place of a folder is reported as notFound, the same kind as an unknown id.
MkInMemoryCloudProvider::Row MkInMemoryCloudProvider::requireFolder(const QString &itemId)
{
    Row row = requireRow(itemId);
    if (!row.isFolder) {
        throw providerFailure(MkCloudProviderErrorKind::notFound,
                              QStringLiteral("The folder ") + quotedName(itemId)
                                  + QStringLiteral(" does not exist."));
    }
    return row;
}

// Collects the ids first and then loads each row, so the listing is finished before further
// queries run. The default order compares bytes: "B" comes before "a", and for equal names
// "item-10" before "item-2".
QList<MkInMemoryCloudProvider::Row> MkInMemoryCloudProvider::childRows(const QString &parentItemId)
{
    MkSqliteStatement statement = m_database.prepare(
        QStringLiteral("SELECT id FROM cloud_items WHERE parent_id = ?1 ORDER BY name, id;"));
    statement.bindText(1, parentItemId);
    QStringList ids;
    while (statement.step()) {
        ids.append(statement.columnText(0));
    }
    QList<Row> rows;
    for (const QString &id : ids) {
        rows.append(requireRow(id));
    }
    return rows;
}

// Walks level by level, using the growing list as its own queue. A root with folders A and B,
// where A holds a1, gives root, A, B, a1. Callers rely on top being first and on parents preceding
// their children.
QList<MkInMemoryCloudProvider::Row> MkInMemoryCloudProvider::subtreeRows(const Row &top)
{
    QList<Row> rows {top};
    // An index is used because append may move the list's storage, which would invalidate an
    // iterator.
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows[index].isFolder) {
            rows.append(childRows(rows[index].id));
        }
    }
    return rows;
}

// Compares without regard to case, so "Notes" and "notes" clash within one folder. The message
// shows the existing item's spelling.
void MkInMemoryCloudProvider::requireNameFree(const QString &parentItemId, const QString &name,
                                              const std::optional<QString> &exceptItemId)
{
    const QString folded = name.toCaseFolded();
    for (const Row &sibling : childRows(parentItemId)) {
        // When exceptItemId is empty the second comparison is true for every sibling, so none is
        // exempt.
        if (sibling.name.toCaseFolded() == folded && sibling.id != exceptItemId) {
            throw providerFailure(MkCloudProviderErrorKind::nameConflict,
                                  QStringLiteral("An item named ") + quotedName(sibling.name)
                                      + QStringLiteral(" already exists."));
        }
    }
}

// An eTag is the revision as decimal text: a row at revision 7 accepts "7" alone. A missing eTag,
// or a row without a revision, counts as stale too, so there is no way to write unconditionally.
void MkInMemoryCloudProvider::requireRevision(const Row &row, const std::optional<QString> &eTag)
{
    if (!eTag || !row.revision || *eTag != QString::number(*row.revision)) {
        throw providerFailure(MkCloudProviderErrorKind::staleRevision,
                              QStringLiteral("The item ") + quotedName(row.name)
                                  + QStringLiteral(" changed since it was read."));
    }
}

// Adds one and then reads the value back, which is unique only while the caller's transaction
// holds the write lock. A rollback also takes the counter back. The key has to be one that the
// constructor inserts.
qint64 MkInMemoryCloudProvider::nextCounter(const char *key)
{
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_state SET value = value + 1 WHERE key = ?1;"));
    update.bindText(1, QString::fromLatin1(key));
    update.run();
    return stateValue(key);
}

qint64 MkInMemoryCloudProvider::stateValue(const char *key)
{
    MkSqliteStatement select =
        m_database.prepare(QStringLiteral("SELECT value FROM cloud_state WHERE key = ?1;"));
    select.bindText(1, QString::fromLatin1(key));
    select.step();
    return select.columnInt64(0);
}

// Joins the epoch and the newest sequence number; COALESCE gives 0 while the log is empty, as in
// "1:0".
QString MkInMemoryCloudProvider::cursorText()
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT COALESCE(MAX(sequence), 0) FROM cloud_changes;"));
    select.step();
    return QString::number(stateValue("cursor_epoch")) + QLatin1Char(':')
         + QString::number(select.columnInt64(0));
}

// Climbs from the item to the root and puts each name in front, so c inside b inside a gives
// "a/b/c". The root adds no segment, so its own path is empty, as is that of an unknown id.
QString MkInMemoryCloudProvider::pathOf(const QString &itemId)
{
    QStringList segments;
    std::optional<Row> current = findRow(itemId);
    while (current && current->parentId) {
        segments.prepend(current->name);
        current = findRow(*current->parentId);
    }
    return segments.join(QLatin1Char('/'));
}

void MkInMemoryCloudProvider::insertRow(const Row &row)
{
    MkSqliteStatement insert = m_database.prepare(
        QStringLiteral("INSERT INTO cloud_items (") + QLatin1String(kRowColumns)
        + QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);"));
    insert.bindText(1, row.id);
    bindOptionalText(insert, 2, row.parentId);
    insert.bindText(3, row.name);
    insert.bindInt64(4, row.isFolder ? 1 : 0);
    bindOptionalInteger(insert, 5, row.revision);
    insert.bindBlob(6, row.content);
    bindOptionalInteger(insert, 7, row.reportedSize);
    insert.bindInt64(8, row.modifiedAt);
    bindOptionalText(insert, 9, row.mimeType);
    insert.run();
}

// Call it while the row is in the table with its final name and parent, that is after an insert or
// update and before a delete, since the path is looked up there.
void MkInMemoryCloudProvider::recordChange(const Row &row, bool deleted)
{
    // Taken from toItem so that the logged size is the one clients see: the reported size if set,
    // otherwise the content's length, and none for a folder.
    const MkCloudProviderItem item = toItem(row);
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_changes (item_id, parent_id, name, is_folder, deleted, revision, size,"
        " modified_at, path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);"));
    insert.bindText(1, row.id);
    bindOptionalText(insert, 2, row.parentId);
    insert.bindText(3, row.name);
    insert.bindInt64(4, row.isFolder ? 1 : 0);
    insert.bindInt64(5, deleted ? 1 : 0);
    bindOptionalInteger(insert, 6, row.revision);
    bindOptionalInteger(insert, 7, item.size);
    insert.bindInt64(8, row.modifiedAt);
    bindOptionalText(insert, 9,
                     m_options.pathAddressed ? std::optional(pathOf(row.id)) : std::nullopt);
    insert.run();
}

void MkInMemoryCloudProvider::recordWrite(const QString &itemId,
                                          const std::optional<QString> &baseETag,
                                          const Row &written)
{
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_writes (item_id, base_etag, new_etag, digest) VALUES (?1, ?2, ?3, ?4);"));
    insert.bindText(1, itemId);
    bindOptionalText(insert, 2, baseETag);
    // Both callers assign a revision just before, so the fallback 0 is not used by them.
    insert.bindText(3, QString::number(written.revision.value_or(0)));
    insert.bindText(4, digestOf(written.content));
    insert.run();
}

void MkInMemoryCloudProvider::recordItemEvent(MkInMemoryCloudItemEventKind kind,
                                              const QString &itemId)
{
    MkSqliteStatement insert = m_database.prepare(
        QStringLiteral("INSERT INTO cloud_item_log (kind, item_id) VALUES (?1, ?2);"));
    insert.bindText(1, itemEventCode(kind));
    insert.bindText(2, itemId);
    insert.run();
}

// Folders get neither size nor MIME type. A reported size wins over the real length, so a file of
// 3 bytes seeded with 500 shows 500.
MkCloudProviderItem MkInMemoryCloudProvider::toItem(const Row &row) const
{
    MkCloudProviderItem item;
    item.id = row.id;
    item.name = row.name;
    item.isFolder = row.isFolder;
    if (row.revision) {
        item.eTag = QString::number(*row.revision);
    }
    if (!row.isFolder) {
        item.size = row.reportedSize.value_or(row.content.size());
        item.mimeType = row.mimeType.value_or(QStringLiteral("application/octet-stream"));
    }
    item.modifiedAt = MkDateTime::fromMicrosecondsSinceEpoch(row.modifiedAt, true);
    return item;
}

// Uses the same clock as the session check in perform, so a supplied clock governs both the item
// times and session expiry.
qint64 MkInMemoryCloudProvider::nowMicroseconds() const
{
    return (m_options.clock ? *m_options.clock : MkClock::system()).now().microsecondsSinceEpoch();
}
