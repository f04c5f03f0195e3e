#include "cloud/providers/webdav/webdav_cloud_provider_api.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "support/mk_fault_proxy.h"
#include "support/mk_test_paths.h"
#include "support/mk_webdav_test_servers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

// Two devices' runtimes on one folder of a real WebDAV server, each with its own runtime folder
// as two installations would have; device A may talk to the server through the fault proxy.

namespace {

using Kind = MkWebDavTestServer::Kind;

QString twoDeviceAuthorization()
{
    return WebDavApiService::basicAuthorization(QString::fromLatin1(MkWebDavTestServer::kUser),
                                                QString::fromLatin1(MkWebDavTestServer::kPassword));
}

bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (condition()) {
            return true;
        }
        QTest::qWait(100);
    }
    return condition();
}

// One device: its runtime over the workspace folder at `baseUrl` (the server or the proxy).
class WebDavTwoDeviceRuntime
{
public:
    WebDavTwoDeviceRuntime(const QString &folder, const QString &device, const QString &baseUrl,
                           const QString &workspaceFolder)
        : m_runtimeDirectory(QDir(folder).filePath(QStringLiteral("runtime-") + device)),
          m_rootId(baseUrl + workspaceFolder + QLatin1Char('/'))
    {
        const QVariantMap configuration {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("runtimeDirectory"), m_runtimeDirectory},
            {QStringLiteral("rootItemId"), m_rootId},
            {QStringLiteral("providerCoordinationDatabasePath"),
             QDir(folder).filePath(QStringLiteral("coordination-") + device + QStringLiteral(".sqlite"))},
            {QStringLiteral("ioLeaseDurationSeconds"), 5},
            {QStringLiteral("deltaPollingIntervalSeconds"), 1},
            {QStringLiteral("accessToken"), twoDeviceAuthorization()},
            {QStringLiteral("expiresAt"), MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
        };
        const QString serverUrl = baseUrl;
        const QString rootId = m_rootId;
        MkCloudWorkerEntry entry = [serverUrl, rootId](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            startMkCloudRuntimeWorker(
                bootstrap, lifetime,
                [serverUrl, rootId](MkCloudProviderRequestRunner runner) {
                    auto service = std::make_shared<const WebDavApiService>(serverUrl, std::move(runner));
                    return std::make_unique<WebDavCloudProviderApi>(service, MkWebDavWorkspaceConfig {rootId});
                },
                QStringLiteral("webdav"));
        };
        MkCloudWorkspaceRuntimeEnvironment environment;
        const QString clientId = QStringLiteral("device-") + device;
        environment.reviewEventClientId = [clientId]() -> QCoro::Task<QString> { co_return clientId; };
        m_runtime = mkWaitFor(MkCloudWorkspaceRuntime::spawn(configuration, std::move(entry),
                                                             QStringLiteral("w1"), environment));
        // As the app does once it has restored the sign-in: this starts the remote-change polls.
        mkWaitFor(m_runtime->attachProviderSession(
            {{QStringLiteral("accessToken"), configuration.value(QStringLiteral("accessToken"))},
             {QStringLiteral("expiresAt"), configuration.value(QStringLiteral("expiresAt"))}}));
    }
    ~WebDavTwoDeviceRuntime()
    {
        if (m_runtime) {
            mkWaitFor(m_runtime->close());
        }
    }

    MkCloudWorkspaceRuntime &runtime() { return *m_runtime; }
    const QString &rootId() const { return m_rootId; }

    MkCloudDirectoryEntry note(const QString &name)
    {
        for (const MkCloudDirectoryEntry &entry : mkWaitFor(m_runtime->refreshDirectory(QString(), m_rootId)).entries) {
            if (entry.itemName == name) {
                return entry;
            }
        }
        ADD_FAILURE() << "no note " << name.toStdString();
        return {};
    }

    // The note's bytes as this device opens it now.
    QByteArray read(const QString &name)
    {
        const MkCloudDirectoryEntry entry = note(name);
        const MkCloudSourceSnapshot opened = mkWaitFor(
            m_runtime->acquireFile(entry.remotePath, entry.itemId, entry.itemName, entry.eTag, entry.size));
        QFile cached(opened.cachePath);
        EXPECT_TRUE(cached.open(QIODevice::ReadOnly)) << name.toStdString();
        return cached.readAll();
    }

    // What the note's pane does on a save: queue the bytes, write the working copy, commit.
    void save(const MkCloudSourceSnapshot &opened, const QByteArray &bytes)
    {
        const MkCloudDocumentMutationReceipt receipt = mkWaitFor(m_runtime->enqueueDocumentSave(
            opened.remotePath, opened.itemId, opened.itemName, opened.eTag, bytes));
        MkSafeFileOperations::instance().replaceStringSync(receipt.snapshot.cachePath, QString::fromUtf8(bytes));
        mkWaitFor(m_runtime->commitDocumentSave(receipt.operationId));
    }

    qint64 unresolvedCount() const
    {
        MkCloudOperationStore store;
        store.open(QDir(m_runtimeDirectory).filePath(QStringLiteral("operations.sqlite")));
        return store.unresolvedOperationCount();
    }

    // Set once the remote-change poll has taken its first listing, from which it tells changes.
    bool polledOnce() const
    {
        MkCloudOperationStore store;
        store.open(QDir(m_runtimeDirectory).filePath(QStringLiteral("operations.sqlite")));
        return store.runtimeState(QStringLiteral("webdav.recursive-snapshot.v1")).has_value();
    }

    QList<MkCloudDocumentConflict> conflicts() { return mkWaitFor(m_runtime->documentConflicts()); }

private:
    QString m_runtimeDirectory;
    QString m_rootId;
    std::unique_ptr<MkCloudWorkspaceRuntime> m_runtime;
};

class WebDavTwoDeviceTest : public testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        m_server = MkWebDavTestServer::shared(GetParam(), mkTestBinaryPath(QStringLiteral("webdav-test-servers")));
        if (!m_server) {
            GTEST_SKIP() << "the WebDAV server is not installed; run scripts/setup";
        }
        ASSERT_TRUE(m_folder.isValid());
        static std::atomic<int> counter {0};
        m_workspaceFolder = QStringLiteral("two-device-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        const WebDavApiService service(m_server->url());
        const WebDavSession session = mkWaitFor(service.connect(
            QString::fromLatin1(MkWebDavTestServer::kUser), QString::fromLatin1(MkWebDavTestServer::kPassword)));
        mkWaitFor(service.createFolder(session, m_workspaceFolder, service.serverUri().toString(QUrl::FullyEncoded)));
        m_proxy = std::make_unique<MkFaultProxy>(m_server->port());
    }

    // Written through the server, as by a third party before the devices start (rclone does not
    // see files written behind its back at once).
    void seed(const QString &name, const QByteArray &bytes)
    {
        const WebDavApiService service(m_server->url());
        const WebDavSession session = mkWaitFor(service.connect(
            QString::fromLatin1(MkWebDavTestServer::kUser), QString::fromLatin1(MkWebDavTestServer::kPassword)));
        mkWaitFor(service.putFile(session, bytes, QStringLiteral("text/markdown"),
                                  m_server->url(m_workspaceFolder + u'/' + name)));
    }
    QString serverFile(const QString &name) const { return m_server->dataPath(m_workspaceFolder + u'/' + name); }
    QByteArray onServer(const QString &name) const
    {
        QFile file(serverFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    std::unique_ptr<WebDavTwoDeviceRuntime> device(const QString &name, bool throughProxy)
    {
        return device(name, throughProxy ? m_proxy.get() : nullptr);
    }
    std::unique_ptr<WebDavTwoDeviceRuntime> device(const QString &name, const MkFaultProxy *proxy)
    {
        return std::make_unique<WebDavTwoDeviceRuntime>(m_folder.path(), name,
                                                        proxy ? proxy->url() : m_server->url(), m_workspaceFolder);
    }

    MkWebDavTestServer *m_server = nullptr;
    QTemporaryDir m_folder;
    QString m_workspaceFolder;
    std::unique_ptr<MkFaultProxy> m_proxy;
};

QByteArray twoDeviceNote(qsizetype size, char seed)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int line = 0; bytes.size() < size; ++line) {
        bytes += "line " + QByteArray::number(line) + " of a note from device " + seed + "\n";
    }
    bytes.truncate(size);
    return bytes;
}

// B only opened the note; A's edit reaches B as the note's new revision, never as a conflict
// whose "Keep local" would upload B's old copy over it.
TEST_P(WebDavTwoDeviceTest, ANoteTheOtherDeviceOnlyOpenedTakesTheEditWithoutConflict)
{
    const QByteArray before = "# Log\n\nnothing yet, only a first line.\n";
    const QByteArray after = before + "A's line, typed on device A after B opened it.\n";
    seed(QStringLiteral("log.md"), before);
    const auto a = device(QStringLiteral("a"), false);
    const auto b = device(QStringLiteral("b"), false);
    const MkCloudDirectoryEntry onB = b->note(QStringLiteral("log.md"));
    const MkCloudSourceSnapshot openedOnB = mkWaitFor(b->runtime().acquireFile(
        onB.remotePath, onB.itemId, onB.itemName, onB.eTag, onB.size));
    b->runtime().setOpenFileWorkingSet({onB.remotePath});
    ASSERT_TRUE(waitUntil([&] { return b->polledOnce(); }, 20'000));

    const MkCloudDirectoryEntry onA = a->note(QStringLiteral("log.md"));
    a->save(mkWaitFor(a->runtime().acquireFile(onA.remotePath, onA.itemId, onA.itemName, onA.eTag, onA.size)),
            after);
    ASSERT_TRUE(waitUntil([&] { return a->unresolvedCount() == 0; }, 30'000));
    EXPECT_EQ(onServer(QStringLiteral("log.md")), after);

    // B's poll sees the change: the manifest takes A's revision.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<MkCloudDirectoryEntry> entry =
            mkWaitFor(b->runtime().directoryEntryForItemId(onB.itemId));
        return entry && entry->eTag != onB.eTag;
    }, 30'000));
    QTest::qWait(1500);
    EXPECT_TRUE(b->conflicts().isEmpty());
    EXPECT_EQ(b->unresolvedCount(), 0);
    const MkCloudDirectoryEntry changed = *mkWaitFor(b->runtime().directoryEntryForItemId(onB.itemId));
    const MkCloudSourceSnapshot refreshed = mkWaitFor(b->runtime().acquireFile(
        changed.remotePath, changed.itemId, changed.itemName, changed.eTag, changed.size));
    QFile cached(refreshed.cachePath);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), after);
    EXPECT_EQ(onServer(QStringLiteral("log.md")), after);
    (void)openedOnB;
}

struct UploadFault
{
    const char *name;
    MkFaultProxy::FaultKind kind;
    qint64 afterBytes;
};

// A's upload of a 2 MB note fails on the way; the note on the server is its old or its whole new
// version at every moment, B never takes anything else, and A's retry finishes the upload rather
// than reading its own broken one as a change made elsewhere.
TEST_P(WebDavTwoDeviceTest, AnInterruptedUploadNeverLeavesAPartialNoteAndIsRetriedToTheEnd)
{
    const QList<UploadFault> faults = {
        {"body cut before its first byte", MkFaultProxy::FaultKind::cutRequestBody, 0},
        {"body cut in the middle", MkFaultProxy::FaultKind::cutRequestBody, 1'044'480},
        {"connection dropped", MkFaultProxy::FaultKind::drop, 0},
        {"answer lost", MkFaultProxy::FaultKind::cutResponse, 0},
    };
    const QByteArray original = twoDeviceNote(2'097'554, 'o');
    seed(QStringLiteral("big.md"), original);
    const auto a = device(QStringLiteral("a"), true);
    const auto b = device(QStringLiteral("b"), false);
    MkCloudDirectoryEntry onA = a->note(QStringLiteral("big.md"));
    QByteArray current = original;
    char version = 'a';
    for (const UploadFault &fault : faults) {
        SCOPED_TRACE(fault.name);
        const QByteArray next = twoDeviceNote(2'097'554, version++);
        m_proxy->addFault({fault.kind, "PUT", fault.afterBytes, {}, 1});
        const MkCloudSourceSnapshot opened = mkWaitFor(
            a->runtime().acquireFile(onA.remotePath, onA.itemId, onA.itemName, onA.eTag, onA.size));
        a->save(opened, next);
        bool onlyWhole = true;
        const bool synced = waitUntil([&] {
            const QByteArray stored = onServer(QStringLiteral("big.md"));
            // rclone renames over a file by deleting it first: for that moment it is missing.
            const bool replacing = GetParam() == Kind::rclone && stored == "<missing>";
            onlyWhole = onlyWhole && (stored == current || stored == next || replacing);
            return a->unresolvedCount() == 0;
        }, 60'000);
        EXPECT_EQ(m_proxy->faultsApplied(), int(&fault - faults.constData()) + 1);
        ASSERT_TRUE(synced);
        EXPECT_TRUE(onlyWhole);
        EXPECT_TRUE(a->conflicts().isEmpty());
        EXPECT_TRUE(onServer(QStringLiteral("big.md")) == next);
        current = next;
        onA = a->note(QStringLiteral("big.md"));
    }
    const MkCloudDirectoryEntry onB = b->note(QStringLiteral("big.md"));
    EXPECT_EQ(onB.size, current.size());
    const MkCloudSourceSnapshot onBFile =
        mkWaitFor(b->runtime().acquireFile(onB.remotePath, onB.itemId, onB.itemName, onB.eTag, onB.size));
    QFile cached(onBFile.cachePath);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cached.readAll() == current);
}

// The answer to the request that puts A's new text in place is lost after the server has done
// it: the note then holds the new text, and nothing sent again over it deletes or replaces it
// (rclone deletes the target of a repeated move whose source is gone).
TEST_P(WebDavTwoDeviceTest, AWriteWhoseAnswerIsLostLeavesTheNoteWithItsNewText)
{
    // Apache checks If-Match and is written in place; the others get a staged upload moved over.
    const QByteArray method = GetParam() == Kind::apache ? "PUT" : "MOVE";
    seed(QStringLiteral("answer.md"), "# Answer\n\nfirst\n");
    const auto a = device(QStringLiteral("a"), true);
    const auto b = device(QStringLiteral("b"), false);
    QByteArray text = "# Answer\n\nfirst\n";
    const QList<qint64> cuts = {0, 7, 12, 60};
    for (qsizetype index = 0; index < cuts.size(); ++index) {
        const qint64 cut = cuts.at(index);
        SCOPED_TRACE(cut);
        const MkCloudDirectoryEntry note = a->note(QStringLiteral("answer.md"));
        text += "line after an answer cut at " + QByteArray::number(cut) + "\n";
        m_proxy->addFault({MkFaultProxy::FaultKind::cutResponse, method, cut, {}, 1});
        a->save(mkWaitFor(a->runtime().acquireFile(note.remotePath, note.itemId, note.itemName, note.eTag, note.size)),
                text);
        ASSERT_TRUE(waitUntil([&] { return a->unresolvedCount() == 0 || !a->conflicts().isEmpty(); }, 30'000));
        EXPECT_EQ(m_proxy->faultsApplied(), int(index) + 1);
        EXPECT_TRUE(a->conflicts().isEmpty());
        ASSERT_EQ(onServer(QStringLiteral("answer.md")), text);
    }
    EXPECT_EQ(b->read(QStringLiteral("answer.md")), text);
}

// A download cut short is never taken for the note: the open fails, or a retry reads it whole.
// Whether the HTTP client reports the early close depends on when the rest of the connection's
// bytes are read, so the cut falls at several points, each on a note of its own.
TEST_P(WebDavTwoDeviceTest, ADownloadCutShortIsNeverTakenForTheNote)
{
    const QByteArray note = twoDeviceNote(300'000, 'd');
    const QList<qint64> cuts = {1, 200, 4'000, 65'536, 70'000, 150'000, 299'000};
    for (const qint64 cut : cuts) {
        seed(QStringLiteral("read-%1.md").arg(cut), note);
    }
    const auto b = device(QStringLiteral("b"), true);
    for (const qint64 cut : cuts) {
        SCOPED_TRACE(cut);
        const MkCloudDirectoryEntry entry = b->note(QStringLiteral("read-%1.md").arg(cut));
        m_proxy->addFault({MkFaultProxy::FaultKind::cutResponse, "GET", cut, {}, 1});
        for (int open = 0; open < 2; ++open) {
            try {
                const MkCloudSourceSnapshot read = mkWaitFor(b->runtime().acquireFile(
                    entry.remotePath, entry.itemId, entry.itemName, entry.eTag, entry.size));
                QFile file(read.cachePath);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_TRUE(file.readAll() == note) << "open " << open;
                break;
            } catch (const std::exception &) {
                // Refused, as it should be when no retry read it whole; the next open reads it.
                EXPECT_EQ(open, 0);
            }
        }
    }
    EXPECT_EQ(m_proxy->faultsApplied(), int(cuts.size()));
}

// A new note and its later edits reach the server whole, also where the listings carry no ETag
// and writes are not conditional (nginx), and the other device reads them.
TEST_P(WebDavTwoDeviceTest, ANewNoteAndItsEditsReachTheServerAndTheOtherDevice)
{
    const auto a = device(QStringLiteral("a"), false);
    const auto b = device(QStringLiteral("b"), false);
    const MkCloudItemMutationReceipt created = mkWaitFor(
        a->runtime().createItem(false, QString(), a->rootId(), QStringLiteral("plan.md"), "# Plan\n"));
    EXPECT_FALSE(created.isPending);
    EXPECT_EQ(onServer(QStringLiteral("plan.md")), QByteArray("# Plan\n"));
    // A note made empty, as the folder panel's "New note" does.
    EXPECT_FALSE(mkWaitFor(a->runtime().createItem(false, QString(), a->rootId(), QStringLiteral("empty.md"), {}))
                     .isPending);
    EXPECT_EQ(onServer(QStringLiteral("empty.md")), QByteArray());
    QByteArray text = "# Plan\n";
    for (int edit = 1; edit <= 3; ++edit) {
        const MkCloudDirectoryEntry note = a->note(QStringLiteral("plan.md"));
        text += "edit " + QByteArray::number(edit) + "\n";
        a->save(mkWaitFor(a->runtime().acquireFile(note.remotePath, note.itemId, note.itemName, note.eTag, note.size)),
                text);
        ASSERT_TRUE(waitUntil([&] { return a->unresolvedCount() == 0; }, 30'000)) << edit;
        EXPECT_EQ(onServer(QStringLiteral("plan.md")), text);
        EXPECT_TRUE(a->conflicts().isEmpty());
    }
    EXPECT_EQ(b->read(QStringLiteral("plan.md")), text);
}


// ---- the on-demand soak ----

class WebDavTwoDeviceSoakTest : public WebDavTwoDeviceTest
{
};

// The first line of a note names it for good: renames keep it, and a conflict copy holds it too.
QString soakTitleOf(const QByteArray &bytes)
{
    const QByteArray first = bytes.left(bytes.indexOf('\n'));
    return first.startsWith("# ") ? QString::fromUtf8(first.mid(2)) : QString();
}

QString soakDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What both users did, as the soak checks it afterwards.
struct WebDavSoakJournal
{
    // Every version a device committed or created.
    QSet<QString> digests;
    // The lines each note's committed edits added, by title.
    QHash<QString, QSet<QByteArray>> lines;
    // Notes a user deleted (or tried to): their lines may be gone.
    QSet<QString> deleted;
};

class WebDavSoakUser
{
public:
    WebDavSoakUser(WebDavTwoDeviceRuntime &device, QString name, WebDavSoakJournal &journal, quint32 seed,
                   std::FILE *trace)
        : m_device(device), m_name(std::move(name)), m_journal(journal), m_random(seed), m_trace(trace)
    {
    }

    void act(int index)
    {
        try {
            resolveConflicts();
            const QList<MkCloudDirectoryEntry> notes = ownNotes();
            const int roll = int(m_random.bounded(100));
            if (roll < 55 && !notes.isEmpty()) {
                edit(pick(notes), index);
            } else if (roll < 75 || notes.size() < 3) {
                create(index);
            } else if (roll < 90) {
                const MkCloudDirectoryEntry note = pick(notes);
                const QString name =
                    note.itemName.chopped(3) + QStringLiteral("-r") + QString::number(index) + QStringLiteral(".md");
                trace(QStringLiteral("%1 rename %2 (%3) to %4").arg(index).arg(note.itemName, note.eTag.value_or(QString()), name));
                mkWaitFor(m_device.runtime().renameItem(note, QString(), m_device.rootId(), name));
            } else {
                const MkCloudDirectoryEntry note = pick(notes);
                const QString title = titleOfEntry(note);
                trace(QStringLiteral("%1 delete %2 (%3) titled %4").arg(index).arg(note.itemName, note.eTag.value_or(QString()), title));
                m_journal.deleted.insert(title);
                mkWaitFor(m_device.runtime().deleteItem(note));
            }
        } catch (const std::exception &error) {
            // Refused (the item changed, the lane is busy, the network failed): the user goes on.
            trace(QStringLiteral("%1 refused: %2").arg(index).arg(QString::fromUtf8(error.what())));
        }
    }

    // Syncs and keeps both versions of every conflict until nothing is left to upload.
    bool drain()
    {
        for (int round = 0; round < 600; ++round) {
            if (round % 8 == 0) {
                m_device.runtime().requestSync();
            }
            QTest::qWait(250);
            try {
                resolveConflicts();
            } catch (const std::exception &) {
            }
            if (m_device.unresolvedCount() == 0) {
                return true;
            }
        }
        return false;
    }

private:
    void trace(const QString &text)
    {
        if (!m_trace) {
            return;
        }
        std::fprintf(m_trace, "%lld %s %s\n", qlonglong(QDateTime::currentMSecsSinceEpoch()),
                     m_name.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(m_trace);
    }

    QList<MkCloudDirectoryEntry> ownNotes()
    {
        std::optional<MkCloudDirectorySnapshot> snapshot;
        try {
            snapshot = mkWaitFor(m_device.runtime().refreshDirectory(QString(), m_device.rootId()));
        } catch (const std::exception &) {
            snapshot = mkWaitFor(m_device.runtime().cachedDirectorySnapshot(QString()));
        }
        QList<MkCloudDirectoryEntry> notes;
        for (const MkCloudDirectoryEntry &entry : snapshot ? snapshot->entries : QList<MkCloudDirectoryEntry>()) {
            if (!entry.isFolder && entry.itemName.endsWith(QLatin1String(".md"))
                && !entry.itemName.contains(QLatin1String("conflict"))
                && !entry.itemId.startsWith(QLatin1String("local:"))) {
                notes.append(entry);
            }
        }
        return notes;
    }

    MkCloudDirectoryEntry pick(const QList<MkCloudDirectoryEntry> &notes)
    {
        return notes.at(int(m_random.bounded(int(notes.size()))));
    }

    QByteArray cachedBytes(const MkCloudDirectoryEntry &note)
    {
        const MkCloudSourceSnapshot opened = mkWaitFor(m_device.runtime().acquireFile(
            note.remotePath, note.itemId, note.itemName, note.eTag, note.size, true));
        QFile file(opened.cachePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The note's first line; when it cannot be read now (the network failed, the request slots
    // are busy), the title its name was made from, since renames only add "-r<n>" to it.
    QString titleOfEntry(const MkCloudDirectoryEntry &note)
    {
        try {
            const QString title = soakTitleOf(cachedBytes(note));
            if (!title.isEmpty()) {
                return title;
            }
        } catch (const std::exception &) {
        }
        static const QRegularExpression renamed(QStringLiteral("(-r[0-9]+)*\\.md$"));
        return QString(note.itemName).remove(renamed);
    }

    void edit(const MkCloudDirectoryEntry &note, int index)
    {
        const MkCloudSourceSnapshot opened = mkWaitFor(m_device.runtime().acquireFile(
            note.remotePath, note.itemId, note.itemName, note.eTag, note.size, true));
        QFile file(opened.cachePath);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        const QByteArray before = file.readAll();
        const QString title = soakTitleOf(before);
        if (title.isEmpty()) {
            return;
        }
        const QByteArray line = m_name.toUtf8() + "-" + QByteArray::number(index) + "-"
                                + QByteArray::number(m_random.generate());
        const QByteArray after = before + line + "\n";
        trace(QStringLiteral("%1 edit %2 (%3, %4 bytes) titled %5 adds %6")
                  .arg(index)
                  .arg(note.itemName, opened.eTag.value_or(QString()))
                  .arg(before.size())
                  .arg(title, QString::fromUtf8(line)));
        m_device.save(opened, after);
        m_journal.digests.insert(soakDigest(after));
        m_journal.lines[title].insert(line);
    }

    void create(int index)
    {
        const QString title = QStringLiteral("note-%1-%2").arg(m_name).arg(index);
        const QByteArray bytes = "# " + title.toUtf8() + "\n";
        m_journal.digests.insert(soakDigest(bytes));
        trace(QStringLiteral("%1 create %2").arg(index).arg(title));
        mkWaitFor(m_device.runtime().createItem(false, QString(), m_device.rootId(), title + QStringLiteral(".md"), bytes));
    }

    void resolveConflicts()
    {
        for (const MkCloudDocumentConflict &conflict : mkWaitFor(m_device.runtime().documentConflicts())) {
            trace(QStringLiteral("save both of %1").arg(conflict.operationId));
            mkWaitFor(m_device.runtime().resolveDocumentConflict(conflict.operationId,
                                                                 MkCloudDocumentConflictResolution::saveBoth));
        }
        for (const MkCloudItemMutationConflict &conflict : mkWaitFor(m_device.runtime().itemMutationConflicts())) {
            trace(QStringLiteral("use cloud for %1").arg(conflict.operationId));
            mkWaitFor(m_device.runtime().resolveItemMutationConflict(
                conflict.operationId, MkCloudItemMutationConflictResolution::useCloud));
        }
    }

    WebDavTwoDeviceRuntime &m_device;
    QString m_name;
    WebDavSoakJournal &m_journal;
    QRandomGenerator m_random;
    std::FILE *m_trace;
};

// Run on demand, never by CI: MK_WEBDAV_SOAK names the server (apache, rclone or nginx),
// MK_WEBDAV_SOAK_OPERATIONS the number of user operations (10,000 unless set), MK_WEBDAV_SOAK_SEED
// the random seed (printed; a new one unless set) and MK_WEBDAV_SOAK_TRACE a file that gets every
// user operation and every request of both devices. Each device talks to the server through a
// fault proxy of its own, which stalls, cuts and drops requests at random.
TEST_P(WebDavTwoDeviceSoakTest, TwoDevicesBehindFaultsLoseDuplicateAndTruncateNothing)
{
    const QString operationsText = qEnvironmentVariable("MK_WEBDAV_SOAK_OPERATIONS");
    const int operations = operationsText.isEmpty() ? 10'000 : operationsText.toInt();
    const QString seedText = qEnvironmentVariable("MK_WEBDAV_SOAK_SEED");
    const quint32 seed = seedText.isEmpty() ? QRandomGenerator::global()->generate() : seedText.toUInt();
    std::printf("soak: random seed %u\n", seed);
    std::fflush(stdout);
    SCOPED_TRACE(testing::Message() << "random seed " << seed);
    QRandomGenerator random(seed);
    const QString tracePath = qEnvironmentVariable("MK_WEBDAV_SOAK_TRACE");
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> trace(
        tracePath.isEmpty() ? nullptr : std::fopen(QFile::encodeName(tracePath).constData(), "w"),
        [](std::FILE *file) { return file ? std::fclose(file) : 0; });
    MkFaultProxy proxyB(m_server->port());
    m_proxy->traceTo(trace.get(), "a");
    proxyB.traceTo(trace.get(), "b");
    WebDavSoakJournal journal;
    const auto a = device(QStringLiteral("a"), m_proxy.get());
    const auto b = device(QStringLiteral("b"), &proxyB);
    WebDavSoakUser userA(*a, QStringLiteral("a"), journal, random.generate(), trace.get());
    WebDavSoakUser userB(*b, QStringLiteral("b"), journal, random.generate(), trace.get());
    const QList<QByteArray> methods = {"PUT", "GET", "PROPFIND", "MOVE", "DELETE"};
    const auto faultsApplied = [&] { return m_proxy->faultsApplied() + proxyB.faultsApplied(); };
    for (int index = 0; index < operations; ++index) {
        if (random.bounded(100) < 4) {
            MkFaultProxy::Fault fault;
            fault.kind = MkFaultProxy::FaultKind(random.bounded(4));
            fault.method = methods.at(int(random.bounded(int(methods.size()))));
            fault.afterBytes = random.bounded(400);
            fault.stallFor = std::chrono::milliseconds(random.bounded(50, 800));
            (random.bounded(2) == 0 ? *m_proxy : proxyB).addFault(fault);
        }
        (random.bounded(2) == 0 ? userA : userB).act(index);
        if (index % 1000 == 999) {
            std::printf("soak: %d operations, %d faults\n", index + 1, faultsApplied());
            std::fflush(stdout);
        }
    }
    m_proxy->clearFaults();
    proxyB.clearFaults();
    EXPECT_TRUE(userA.drain()) << "device A's outbox did not empty";
    EXPECT_TRUE(userB.drain()) << "device B's outbox did not empty";
    // Each device's last poll, so that the other's last changes reach it as well.
    QTest::qWait(3000);
    EXPECT_TRUE(userA.drain());
    EXPECT_TRUE(userB.drain());

    // What the server holds.
    QHash<QString, QList<QByteArray>> filesByTitle;
    QHash<QString, int> notesByTitle;
    qsizetype truncated = 0;
    qsizetype copies = 0;
    const QDir folder(m_server->dataPath(m_workspaceFolder));
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (!journal.digests.contains(soakDigest(bytes))) {
            ++truncated;
            ADD_FAILURE() << "no device wrote " << info.fileName().toStdString() << " as it is ("
                          << bytes.size() << " bytes)";
        }
        const QString title = soakTitleOf(bytes);
        filesByTitle[title].append(bytes);
        if (info.fileName().contains(QLatin1String("conflict"))) {
            ++copies;
        } else {
            ++notesByTitle[title];
        }
    }
    qsizetype duplicated = 0;
    for (auto note = notesByTitle.cbegin(); note != notesByTitle.cend(); ++note) {
        if (note.value() > 1) {
            duplicated += note.value() - 1;
            ADD_FAILURE() << note.key().toStdString() << " is on the server " << note.value() << " times";
        }
    }
    qsizetype lost = 0;
    qsizetype kept = 0;
    for (auto note = journal.lines.cbegin(); note != journal.lines.cend(); ++note) {
        if (journal.deleted.contains(note.key())) {
            continue;
        }
        for (const QByteArray &line : note.value()) {
            const QList<QByteArray> files = filesByTitle.value(note.key());
            const bool found = std::any_of(files.cbegin(), files.cend(), [&](const QByteArray &bytes) {
                return bytes.contains("\n" + line + "\n");
            });
            (found ? kept : lost) += 1;
            if (!found) {
                ADD_FAILURE() << "edit " << line.toStdString() << " of " << note.key().toStdString() << " is lost";
            }
        }
    }
    std::printf("webdav soak on %s: %d operations, %d faults; edits kept %lld, lost %lld, duplicated %lld, "
                "truncated %lld; conflict copies %lld\n",
                MkWebDavTestServer::nameOf(GetParam()), operations, faultsApplied(), qlonglong(kept),
                qlonglong(lost), qlonglong(duplicated), qlonglong(truncated), qlonglong(copies));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(truncated, 0);
}

QList<Kind> soakServers()
{
    const QString name = qEnvironmentVariable("MK_WEBDAV_SOAK").toLower();
    for (const Kind kind : MkWebDavTestServer::allKinds()) {
        if (name == QString::fromLatin1(MkWebDavTestServer::nameOf(kind)).toLower()) {
            return {kind};
        }
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(OnDemand, WebDavTwoDeviceSoakTest, testing::ValuesIn(soakServers()),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return std::string(MkWebDavTestServer::nameOf(info.param));
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WebDavTwoDeviceSoakTest);

INSTANTIATE_TEST_SUITE_P(Servers, WebDavTwoDeviceTest, testing::ValuesIn(MkWebDavTestServer::allKinds()),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return std::string(MkWebDavTestServer::nameOf(info.param));
                         });

} // namespace
