// cloud_outbox_bench [--operations N] [--worker]: the cloud operation store against raw SQLite
// doing the equivalent writes, both in WAL with SQLite's default synchronous mode (the store's),
// in a folder of the build tree so that both write to a disk. With --worker: saves enqueued and
// committed through a sync worker's commands against the same durable work done by hand, and
// uploads per second through three lanes against their bound. Prints figures and ratios.
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_sqlite_database.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <functional>

namespace {

// Times the cloud operation store, or with a flag a whole sync worker, against hand-written SQLite
// statements doing comparable writes. The store benches use fresh database files in a work folder
// and hand both durations to report(). The worker benches first seed a cloud and its cached copies
// on disk, then start BenchWorker on those files and drive it with messages while this thread's
// event loop runs. Their commit figures come from a hook that has to be installed before the
// connections it counts are opened.
constexpr int kListingEntries = 10'000;
// A page of new folders nested ten deep, in ten chains, each folder holding files.
constexpr int kDeltaChains = 10;
constexpr int kDeltaDepth = 10;
// (10,000 - 100) / 100 = 99 files in each of the 100 folders, so the page has 100 + 9,900 = 10,000
// entries. The division has to come out even for that: 7 chains would give 141 files per folder
// and only 9,940 entries, while the printed label still says 10,000.
constexpr int kFilesPerFolder = (10'000 - kDeltaChains * kDeltaDepth) / (kDeltaChains * kDeltaDepth);

// The clock is monotonic, so changes to the system time do not disturb a run. Preparation that
// should not count has to happen before the call.
double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The -wal and -shm files go together with the database, because a log left by an earlier run must
// not end up beside a new file of the same name. The tables serve several benches, each of which
// fills only those it needs.
MkSqliteDatabase openRaw(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    MkSqliteDatabase database(path);
    database.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
    database.exec(QStringLiteral(
        "CREATE TABLE operations (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, "
        "kind TEXT NOT NULL, remote_path TEXT NOT NULL, item_id TEXT NOT NULL, "
        "item_name TEXT NOT NULL, base_etag TEXT, local_snapshot_path TEXT NOT NULL, "
        "status TEXT NOT NULL, held INTEGER NOT NULL, created_at TEXT NOT NULL);"));
    database.exec(QStringLiteral(
        "CREATE TABLE entries (remote_path TEXT PRIMARY KEY, parent_remote_path TEXT NOT NULL, "
        "parent_item_id TEXT, item_id TEXT NOT NULL, item_name TEXT NOT NULL, "
        "is_folder INTEGER NOT NULL, etag TEXT);"));
    // Makes the raw side pay for keeping a second index up to date with each inserted entry,
    // besides the one behind the primary key.
    database.exec(QStringLiteral("CREATE INDEX entries_item ON entries(item_id);"));
    database.exec(
        QStringLiteral("CREATE TABLE markers (parent_remote_path TEXT PRIMARY KEY, at TEXT);"));
    return database;
}

// Starts from an empty file like openRaw, so that rows from an earlier run neither slow the store
// down nor spare it work.
std::unique_ptr<MkCloudOperationStore> openStore(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    auto store = std::make_unique<MkCloudOperationStore>();
    store->open(path);
    return store;
}

// The ratio is store time over raw time, so above 1 the store is slower. With 1,000 operations,
// 250 ms against 200 ms prints 4000/s, 5000/s and 1.25.
void report(const char *what, double storeMilliseconds, double rawMilliseconds, int count)
{
    std::printf("%-34s store %9.1f ms (%9.0f/s)  raw %9.1f ms (%9.0f/s)  ratio %.2f (goal <= 2)\n",
                what, storeMilliseconds, count / (storeMilliseconds / 1000.0), rawMilliseconds,
                count / (rawMilliseconds / 1000.0), storeMilliseconds / rawMilliseconds);
}

// Runs the full life of a save, one save after another, so the store never has a long queue here.
// The modulo spreads the saves over 50 notes: 1,000 operations write each note 20 times, under a
// new operation id each time.
void benchSaves(const QDir &folder, int operations)
{
    const auto store = openStore(folder.filePath(QStringLiteral("saves-store.sqlite")));
    const QString cache = folder.filePath(QStringLiteral("cache-file"));
    const double storeTime = millisecondsOf([&] {
        for (int index = 0; index < operations; ++index) {
            MkCloudPendingDocumentMutation save;
            save.id = QStringLiteral("save-%1").arg(index);
            save.workspaceId = QStringLiteral("w");
            save.remotePath = QStringLiteral("notes/%1.md").arg(index % 50);
            save.itemId = QStringLiteral("item-%1").arg(index % 50);
            save.itemName = QStringLiteral("%1.md").arg(index % 50);
            save.baseEtag = QStringLiteral("r");
            // All saves name the same cached file, which main creates, so no file is written
            // within the timed loop.
            save.localSnapshotPath = cache;
            store->enqueueDocumentMutation(save);
            store->releaseHeldDocumentMutation(save.id);
            store->markSynchronized(cache, QStringLiteral("r"), save);
        }
    });

    MkSqliteDatabase raw = openRaw(folder.filePath(QStringLiteral("saves-raw.sqlite")));
    MkSqliteStatement insert = raw.prepare(QStringLiteral(
        "INSERT INTO operations VALUES (?1, 'w', 'documentReplace', ?2, ?3, ?4, 'r', ?5, "
        "'pending', 1, ?6);"));
    MkSqliteStatement release =
        raw.prepare(QStringLiteral("UPDATE operations SET held = 0 WHERE id = ?1;"));
    MkSqliteStatement synced =
        raw.prepare(QStringLiteral("UPDATE operations SET status = 'synced' WHERE id = ?1;"));
    // There is no BEGIN here, so SQLite commits each statement by itself: one insert and two
    // updates make the three transactions per save.
    const double rawTime = millisecondsOf([&] {
        for (int index = 0; index < operations; ++index) {
            const QString id = QStringLiteral("save-%1").arg(index);
            // A statement that has been run must be reset before new values can be bound; SQLite
            // refuses the binding otherwise. The same holds for the other reused statements.
            insert.reset();
            insert.bindText(1, id);
            insert.bindText(2, QStringLiteral("notes/%1.md").arg(index % 50));
            insert.bindText(3, QStringLiteral("item-%1").arg(index % 50));
            insert.bindText(4, QStringLiteral("%1.md").arg(index % 50));
            insert.bindText(5, cache);
            insert.bindText(6, QStringLiteral("2025-01-01T00:00:00.000Z"));
            insert.run();
            // The order follows the store's calls: the row is inserted as held and pending, then
            // released, then marked as synced.
            for (MkSqliteStatement *update : {&release, &synced}) {
                update->reset();
                update->bindText(1, id);
                update->run();
            }
        }
    });
    std::printf("saves: %d, three transactions each on both sides\n", operations);
    report("enqueue, release, synchronize", storeTime, rawTime, operations);
}

void benchListing(const QDir &folder)
{
    const auto store = openStore(folder.filePath(QStringLiteral("listing-store.sqlite")));
    MkCloudDirectorySnapshot listing;
    listing.parentRemotePath = QStringLiteral("big");
    listing.recordedAt = MkClock::system().now();
    // The listing is built before either timer starts, and both sides write these same entries.
    for (int index = 0; index < kListingEntries; ++index) {
        MkCloudDirectoryEntry entry;
        entry.remotePath = QStringLiteral("big/file-%1.md").arg(index);
        entry.itemId = QStringLiteral("item-%1").arg(index);
        entry.itemName = QStringLiteral("file-%1.md").arg(index);
        entry.eTag = QStringLiteral("e");
        listing.entries.append(entry);
    }
    const double storeTime =
        millisecondsOf([&] { store->replaceDirectorySnapshot(listing, QStringLiteral("big-id")); });

    MkSqliteDatabase raw = openRaw(folder.filePath(QStringLiteral("listing-raw.sqlite")));
    MkSqliteStatement insert = raw.prepare(
        QStringLiteral("INSERT INTO entries VALUES (?1, 'big', 'big-id', ?2, ?3, 0, 'e');"));
    const double rawTime = millisecondsOf([&] {
        // One transaction for the whole listing, so the raw side pays for a single commit. Without
        // it, each of the 10,000 inserts would commit on its own and the baseline would be far
        // slower.
        raw.exec(QStringLiteral("BEGIN IMMEDIATE;"));
        for (const MkCloudDirectoryEntry &entry : std::as_const(listing.entries)) {
            insert.reset();
            insert.bindText(1, entry.remotePath);
            insert.bindText(2, entry.itemId);
            insert.bindText(3, entry.itemName);
            insert.run();
        }
        raw.exec(QStringLiteral("COMMIT;"));
    });
    report("replaceDirectorySnapshot 10,000", storeTime, rawTime, kListingEntries);
}

// An entry with its full path already worked out. The delta page carries only ids and names, so
// the raw side writes these rows without having to find any parent.
struct PlacedRow
{
    QString path;
    QString parentPath;
    QString parentItemId;
    QString itemId;
    QString name;
    bool isFolder;
};

void benchDelta(const QDir &folder)
{
    // Children are listed before their folders, so placement needs a pass per level.
    QList<MkCloudDirectoryDeltaEntry> page;
    QList<PlacedRow> rows;
    for (int chain = 0; chain < kDeltaChains; ++chain) {
        QString parentId = QStringLiteral("root");
        QString parentPath;
        for (int depth = 0; depth < kDeltaDepth; ++depth) {
            const QString folderId = QStringLiteral("folder-%1-%2").arg(chain).arg(depth);
            const QString name = QStringLiteral("level-%1").arg(depth);
            // In chain 3 the paths run chain-3, chain-3/level-1, chain-3/level-1/level-2. The top
            // folder takes the chain's name, which keeps the ten chains apart under the common
            // root.
            const QString path = parentPath.isEmpty() ? QStringLiteral("chain-%1").arg(chain)
                                                      : parentPath + QLatin1Char('/') + name;
            const QString folderName = path.section(QLatin1Char('/'), -1);
            MkCloudDirectoryDeltaEntry entry;
            entry.itemId = folderId;
            entry.parentItemId = parentId;
            entry.name = folderName;
            entry.isFolder = true;
            entry.eTag = QStringLiteral("e");
            rows.append({path, parentPath, parentId, folderId, folderName, true});
            // Files are appended to the page while folders are prepended, so the page starts with
            // folder-9-9 and reaches folder-0-0 just before the first file. The rows keep the
            // opposite order, each folder ahead of what it holds.
            for (int file = 0; file < kFilesPerFolder; ++file) {
                MkCloudDirectoryDeltaEntry child;
                child.itemId = QStringLiteral("%1-file-%2").arg(folderId).arg(file);
                child.parentItemId = folderId;
                child.name = QStringLiteral("note-%1.md").arg(file);
                child.eTag = QStringLiteral("e");
                page.append(child);
                rows.append({path + QLatin1Char('/') + child.name, path, folderId, child.itemId,
                             child.name, false});
            }
            page.prepend(entry);
            parentId = folderId;
            parentPath = path;
        }
    }
    // The folders come first, deepest first, then their files.

    const auto store = openStore(folder.filePath(QStringLiteral("delta-store.sqlite")));
    MkCloudDirectoryDeltaApplyResult result;
    const double storeTime = millisecondsOf([&] {
        result = store->applyDirectoryDelta(page, {}, QStringLiteral("root"), QStringLiteral("w"));
    });
    // A page that was placed only in part would make the store look faster than it is, so the run
    // ends instead of reporting the time.
    if (result.changes.size() != page.size() || !result.unresolvedParentItemIds.isEmpty()) {
        std::fprintf(stderr, "the page was not applied completely\n");
        std::exit(1);
    }
    // Every placed entry commits its row and its folder's listing marker on their own.
    const int commits = 2 * static_cast<int>(rows.size());

    // Writes the placed rows into an empty database, either with a commit per statement or all in
    // one transaction. The statements are prepared before the timer starts, so only binding,
    // running and committing are measured.
    const auto writeRaw = [&](MkSqliteDatabase &raw, bool oneTransaction) {
        MkSqliteStatement insert =
            raw.prepare(QStringLiteral("INSERT INTO entries VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'e') "
                                       "ON CONFLICT(remote_path) DO NOTHING;"));
        // The 99 files of a folder all name the same parent, so repeated markers are expected and
        // must not raise a constraint error.
        MkSqliteStatement marker = raw.prepare(
            QStringLiteral("INSERT OR IGNORE INTO markers VALUES (?1, '2025-01-01T00:00:00Z');"));
        return millisecondsOf([&] {
            if (oneTransaction) {
                raw.exec(QStringLiteral("BEGIN IMMEDIATE;"));
            }
            for (const PlacedRow &row : std::as_const(rows)) {
                insert.reset();
                insert.bindText(1, row.path);
                insert.bindText(2, row.parentPath);
                insert.bindText(3, row.parentItemId);
                insert.bindText(4, row.itemId);
                insert.bindText(5, row.name);
                insert.bindInt64(6, row.isFolder ? 1 : 0);
                insert.run();
                marker.reset();
                marker.bindText(1, row.parentPath);
                marker.run();
            }
            if (oneTransaction) {
                raw.exec(QStringLiteral("COMMIT;"));
            }
        });
    };
    MkSqliteDatabase raw = openRaw(folder.filePath(QStringLiteral("delta-raw.sqlite")));
    const double rawTime = writeRaw(raw, false);
    // The batch run needs a database of its own: in the first one every path already exists, and
    // the insert would skip all rows instead of writing them.
    MkSqliteDatabase rawBatch = openRaw(folder.filePath(QStringLiteral("delta-raw-batch.sqlite")));
    const double batchTime = writeRaw(rawBatch, true);
    std::printf("delta page: %lld changes in %d chains %d folders deep; %d commits on both sides\n",
                static_cast<long long>(page.size()), kDeltaChains, kDeltaDepth, commits);
    report("applyDirectoryDelta 10,000", storeTime, rawTime, static_cast<int>(page.size()));
    std::printf("%-34s raw %9.1f ms in one transaction (store / that: %.2f, for reference)\n",
                "", batchTime, storeTime / batchTime);
}

} // namespace

// Commits of every connection opened after installCommitCounting, by database file name.
std::mutex g_commitMutex;
// Keyed by file name without its folder, so databases with the same name in different bench
// folders share one count. Callers therefore take the difference between two readings.
std::map<std::string, long long> g_commits;

// SQLite calls this on whichever thread commits, hence the lock. It has to return 0, since any
// other value turns the commit into a rollback, and it must not use the connection that is
// committing.
int countCommit(void *name)
{
    const std::lock_guard lock(g_commitMutex);
    ++g_commits[*static_cast<std::string *>(name)];
    return 0;
}

// SQLite runs this for every connection opened after it was registered, and opening goes on only
// if it returns SQLITE_OK.
int installCommitHook(sqlite3 *database, const char **, const sqlite3_api_routines *)
{
    const char *file = sqlite3_db_filename(database, "main");
    // One name per connection, kept for the run.
    auto *name = new std::string(QFileInfo(QString::fromUtf8(file ? file : "")).fileName().toStdString());
    // The hook keeps just the pointer, so the string has to outlive the connection; it is never
    // freed.
    sqlite3_commit_hook(database, countCommit, name);
    return SQLITE_OK;
}

// A name that has not committed yet gets a new entry and reads as 0.
long long commitsOf(const char *file)
{
    const std::lock_guard lock(g_commitMutex);
    return g_commits[file];
}

QVariantList byteList(const QByteArray &bytes)
{
    QVariantList list;
    list.reserve(bytes.size());
    for (const char byte : bytes) {
        list.append(qlonglong(quint8(byte)));
    }
    return list;
}

// A worker of the in-memory cloud on this thread, spoken to through its ports.
class BenchWorker
{
public:
    // Returns only once the worker has sent its command port, so ask() and tell() can use the port
    // without checking for it.
    BenchWorker(const QDir &folder, const QVariantMap &extra)
    {
        // The handshake carries a single thing, the port for commands; the constructor's wait loop
        // ends when it has arrived.
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_commands = mkCloudPortFromValue(message); });
        // Only the newest event is kept, so a caller has to look again after each round of the
        // event loop.
        QObject::connect(&m_events, &MkCloudReceivePort::messageReceived, &m_events,
                         [this](const QVariant &message) { m_lastEvent = message.toMap(); });
        QVariantMap configuration {
            {QStringLiteral("workspaceId"), QStringLiteral("w")},
            {QStringLiteral("instanceId"), QStringLiteral("instance:1:1")},
            {QStringLiteral("runtimeDirectory"), folder.filePath(QStringLiteral("runtime"))},
            {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
            {QStringLiteral("providerCoordinationDatabasePath"),
             folder.filePath(QStringLiteral("coordination.sqlite"))},
            {QStringLiteral("inMemoryProviderStatePath"), folder.filePath(QStringLiteral("cloud.sqlite"))},
            {QStringLiteral("accessToken"), QStringLiteral("bench")},
            {QStringLiteral("expiresAt"), MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
        };
        // Goes last, so a caller can replace a default as well as add settings.
        for (auto entry = extra.cbegin(); entry != extra.cend(); ++entry) {
            configuration.insert(entry.key(), entry.value());
        }
        inMemoryCloudRuntimeWorkerEntry(
            MkCloudWorkerBootstrap {m_handshake.sendPort(), m_events.sendPort(), configuration},
            m_lifetime);
        // The worker answers through this thread's event loop; waiting without running the loop
        // would never see the message. The flag lets the thread sleep until an event comes.
        while (!m_commands) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Sends a command with a fresh reply port and runs the event loop until the answer is there,
    // so requests go out one at a time. Other messages are handled meanwhile and can change the
    // last event. A command that gets no answer would keep this waiting for ever.
    QVariantMap ask(QVariantMap command)
    {
        const MkCloudRequestChannel channel = MkCloudReceivePort::openRequest(&m_lifetime);
        command.insert(QStringLiteral("replyPort"), mkCloudPortValue(channel.port));
        m_commands->send(command);
        while (!channel.reply.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return channel.reply.result().toMap();
    }
    // Carries no reply port, so nothing tells the caller when the worker has acted on it. Use
    // ask() where that matters.
    void tell(const QVariantMap &command) { m_commands->send(command); }
    const QVariantMap &lastEvent() const { return m_lastEvent; }

    // Waits for the answer to close while the ports still exist, because the members are destroyed
    // only after this body.
    ~BenchWorker() { ask({{QStringLiteral("type"), QStringLiteral("close")}}); }

private:
    // Declared first and so destroyed last: the worker and the request channels are tied to this
    // object.
    QObject m_lifetime;
    MkCloudReceivePort m_handshake;
    MkCloudReceivePort m_events;
    std::optional<MkCloudReplyPort> m_commands;
    QVariantMap m_lastEvent;
};

// The files of the cloud and their cached copies, as acquisition leaves them.
QList<MkCloudSourceSnapshot> seedFiles(const QDir &folder, int count)
{
    // The cloud state and the operations database lie at the paths that BenchWorker passes to its
    // worker, so seeding has to come first; the worker then finds these items and snapshots in
    // place.
    MkInMemoryCloudProvider cloud(
        {.statePath = folder.filePath(QStringLiteral("cloud.sqlite"))});
    MkCloudOperationStore store;
    QDir().mkpath(folder.filePath(QStringLiteral("runtime/snapshots")));
    store.open(folder.filePath(QStringLiteral("runtime/operations.sqlite")));
    QList<MkCloudSourceSnapshot> files;
    for (int index = 0; index < count; ++index) {
        const QString name = QStringLiteral("n%1.md").arg(index);
        const MkCloudProviderItem item = cloud.seedItem(
            {.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
             .name = name,
             .bytes = "old"});
        const QString cachePath = folder.filePath(QStringLiteral("runtime/snapshots/") + item.id);
        QFile file(cachePath);
        file.open(QIODevice::WriteOnly);
        file.write("old");
        // The row links the item to its cached copy and to the item's eTag in the cloud, so a
        // later save starts from a known state.
        const MkCloudSourceSnapshot row {name, item.id, name, cachePath, item.eTag, false};
        store.saveSourceSnapshot(row);
        files.append(row);
    }
    // Closed before the caller starts a worker on the same database.
    store.close();
    return files;
}

void benchWorkerSaves(const QDir &root, int operations)
{
    const QDir folder(root.filePath(QStringLiteral("worker-saves")));
    QDir().mkpath(folder.path());
    const QList<MkCloudSourceSnapshot> files = seedFiles(folder, 50);
    // 8 bytes of heading and 2,000 of filler, so each save carries 2,008 bytes; the raw side
    // writes the same ones.
    const QByteArray bytes = QByteArray("# Note\n\n") + QByteArray(2000, 'x');
    double workerTime = 0;
    long long workerCommits = 0;
    {
        // The inner scope closes the worker before the raw side is timed, so the two do not
        // compete for the disk.
        BenchWorker worker(folder, {});
        // Nothing uploads: only the enqueue and the commit are measured.
        worker.tell({{QStringLiteral("type"), QStringLiteral("setNetworkAvailable")},
                     {QStringLiteral("available"), false}});
        // The answer is awaited before the first count is read, so what the worker commits up to
        // then stays out of the result. The difference also leaves out the commits made by
        // seeding.
        worker.ask({{QStringLiteral("type"), QStringLiteral("syncQueue")}});
        const long long before = commitsOf("operations.sqlite");
        workerTime = millisecondsOf([&] {
            for (int index = 0; index < operations; ++index) {
                const MkCloudSourceSnapshot &file = files.at(index % files.size());
                const QVariantMap answer = worker.ask(
                    {{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                     {QStringLiteral("remotePath"), file.remotePath},
                     {QStringLiteral("itemId"), file.itemId},
                     {QStringLiteral("itemName"), file.itemName},
                     {QStringLiteral("bytes"), bytes}});
                // The save is committed under the operation id from the first answer, so each save
                // takes two round trips, and the second cannot start before the first has ended.
                worker.ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                            {QStringLiteral("operationId"), answer.value(QStringLiteral("operationId"))}});
            }
        });
        // Read while the worker is still open, so commits made on closing are not charged to the
        // saves.
        workerCommits = commitsOf("operations.sqlite") - before;
    }
    // Rounds up, so the raw side never does fewer commits than the worker: 3,500 commits for 1,000
    // saves give (3,500 + 999) / 1,000 = 4.
    const int commitsPerSave = int((workerCommits + operations - 1) / operations);
    MkSqliteDatabase raw = openRaw(folder.filePath(QStringLiteral("raw.sqlite")));
    const QString rawFile = folder.filePath(QStringLiteral("raw-cache-file"));
    const double rawTime = millisecondsOf([&] {
        for (int index = 0; index < operations; ++index) {
            // The worker has to keep the content as well as its rows, so the baseline replaces a
            // file on each save before it makes the commits.
            mkWaitFor(MkSafeFileOperations::instance().replaceBytes(rawFile, bytes));
            for (int commit = 0; commit < commitsPerSave; ++commit) {
                // Runs outside any transaction, so each turn is one commit. The commit's number is
                // stored as the value, and the rows repeat after 50 saves, which keeps the table
                // small.
                MkSqliteStatement insert = raw.prepare(QStringLiteral(
                    "INSERT OR REPLACE INTO markers (parent_remote_path, at) VALUES (?1, ?2);"));
                insert.bindText(1, QStringLiteral("p%1").arg(index % 50));
                insert.bindText(2, QString::number(commit));
                insert.run();
            }
        }
    });
    std::printf("worker: %lld commits for %d saves, %.2f per save\n", workerCommits, operations,
                double(workerCommits) / operations);
    report("worker save and commit", workerTime, rawTime, operations);
}

void benchWorkerUploads(const QDir &root, int uploads)
{
    const QDir folder(root.filePath(QStringLiteral("worker-uploads")));
    QDir().mkpath(folder.path());
    // One file per upload, so no two queued saves concern the same item.
    const QList<MkCloudSourceSnapshot> files = seedFiles(folder, uploads);
    BenchWorker worker(folder, {{QStringLiteral("maximumConcurrentFileSynchronizations"), 3},
                                {QStringLiteral("maximumConcurrentProviderRequests"), 3},
                                {QStringLiteral("inMemoryProviderLatencyMilliseconds"), 20}});
    // Keeps the uploads back while the queue is filled, so that the clock covers uploading and not
    // the requests that enqueue the saves.
    worker.tell({{QStringLiteral("type"), QStringLiteral("setNetworkAvailable")},
                 {QStringLiteral("available"), false}});
    for (const MkCloudSourceSnapshot &file : files) {
        const QVariantMap answer = worker.ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                               {QStringLiteral("remotePath"), file.remotePath},
                                               {QStringLiteral("itemId"), file.itemId},
                                               {QStringLiteral("itemName"), file.itemName},
                                               {QStringLiteral("bytes"), QByteArray("new")}});
        worker.ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                    {QStringLiteral("operationId"), answer.value(QStringLiteral("operationId"))}});
    }
    // Both counts are read after the queue is filled and before the network returns, so seeding
    // and enqueueing do not add to the commits per upload.
    const long long coordinatorBefore = commitsOf("coordination.sqlite");
    const long long storeBefore = commitsOf("operations.sqlite");
    QElapsedTimer timer;
    timer.start();
    worker.tell({{QStringLiteral("type"), QStringLiteral("setNetworkAvailable")},
                 {QStringLiteral("available"), true}});
    while (true) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QVariantMap &event = worker.lastEvent();
        // A missing pendingCount also reads as 0, so the kind has to match too; otherwise the
        // empty map before the first event, or an event of another kind, would end the wait.
        if (event.value(QStringLiteral("pendingCount")).toLongLong() == 0
            && event.value(QStringLiteral("kind")) == QLatin1String("status")) {
            break;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double perSecond = uploads / seconds;
    // Each of the three lanes is taken to spend two waits of 20 ms on an upload: 3 / 0.040 s = 75
    // uploads per second. For 300 uploads that means at least 4 s, and a run of 5 s reaches 60/s,
    // a ratio of 0.80.
    const double bound = 3.0 / (2 * 0.020);
    std::printf("worker uploads: %d in %.2f s, %.1f/s against the lanes' bound %.1f/s, ratio %.2f "
                "(goal >= 0.7); coordinator transactions per upload %.2f, store and mailbox "
                "commits per upload %.2f\n",
                uploads, seconds, perSecond, bound, perSecond / bound,
                double(commitsOf("coordination.sqlite") - coordinatorBefore) / uploads,
                double(commitsOf("operations.sqlite") - storeBefore) / uploads);
}

// Chooses between the store benches and the worker benches; one run never does both. Bad arguments
// return 2 before any folder is created.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int operations = 1000;
    bool worker = false;
    const QStringList arguments = application.arguments();
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        // A final --operations without a number fails this test and ends in the usage message. The
        // value is consumed here, so the loop does not take it for a flag.
        if (arguments.at(index) == QLatin1String("--operations") && index + 1 < arguments.size()) {
            bool valid = false;
            operations = arguments.at(++index).toInt(&valid);
            if (!valid || operations < 1) {
                std::fprintf(stderr, "--operations takes a positive number\n");
                return 2;
            }
        } else if (arguments.at(index) == QLatin1String("--worker")) {
            worker = true;
        } else {
            std::fprintf(stderr, "usage: cloud_outbox_bench [--operations N] [--worker]\n");
            return 2;
        }
    }
    QDir folder(QCoreApplication::applicationDirPath());
    folder.mkpath(QStringLiteral("cloud_outbox_bench.work"));
    // cd() fails on a folder that does not exist, so it has to follow mkpath.
    folder.cd(QStringLiteral("cloud_outbox_bench.work"));
    // Creates the empty file that benchSaves names as the cached copy of its saves.
    QFile(folder.filePath(QStringLiteral("cache-file"))).open(QIODevice::WriteOnly);
    {
        // The synchronous mode belongs to a connection and is not stored in the file, so a new
        // connection shows the default. The scope closes the probe before the benches start.
        MkSqliteDatabase probe(folder.filePath(QStringLiteral("probe.sqlite")));
        MkSqliteStatement mode = probe.prepare(QStringLiteral("PRAGMA synchronous;"));
        mode.step();
        std::printf("folder %s, synchronous mode %lld on both sides\n",
                    qPrintable(folder.path()), static_cast<long long>(mode.columnInt64(0)));
    }
    if (worker) {
        // SQLite declares the parameter as a function without arguments but calls it with three,
        // hence the cast. Registered before the worker benches open anything, so their connections
        // are all counted.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installCommitHook));
        benchWorkerSaves(folder, operations);
        // The number of uploads is fixed, so --operations changes only the saves.
        benchWorkerUploads(folder, 300);
    } else {
        benchSaves(folder, operations);
        benchListing(folder);
        benchDelta(folder);
    }
    // The databases are local to the bench functions and closed by now, which matters on systems
    // that refuse to delete open files.
    folder.removeRecursively();
    return 0;
}
