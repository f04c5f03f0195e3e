/*
 * Builds the environment of the removal tests and supplies helpers that seed and inspect it.
 * SetUp() creates the page and the stores and then installs a hook that fills in the dependencies;
 * a test calls build() afterwards to get its actions. Seeding writes through the same stores,
 * mailboxes and folders the code under test uses, while the inspecting helpers open them afresh,
 * so they report what is on disk and not what an object remembers. Counters, failure flags and
 * gates are fixture members read by the fake dependencies at the moment of each call.
 */
#include "mk_cloud_removal_test_fixture.h"

QCoro::Task<MkCloudWorkspaceRegistry> RemovalGatedRegistryStore::load()
{
    // Counted before the gate, so a load that is still held is already visible to the test.
    ++loads;
    if (gate) {
        // The future is copied into the coroutine because a test swaps the gate pointer to null
        // while this load is suspended.
        const QFuture<void> held = gate->future();
        co_await held;
    }
    const MkCloudWorkspaceRegistry loaded = co_await MkCloudWorkspaceStore::load();
    co_return loaded;
}

RemovalPeerProcess::RemovalPeerProcess(const QString &root, const QStringList &arguments)
{
    // The root is given twice, just as SetUp() uses it for both locations of the configuration
    // store.
    m_process.start(mkTestBinaryPath(QStringLiteral("tests/mk_cloud_peer")),
                    QStringList {root, root} + arguments);
    // Started also means that output arrived. A peer that exits without printing leaves this false
    // and firstLine empty, so tests check it before anything else.
    started = m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000);
    if (started) {
        firstLine = QString::fromUtf8(m_process.readLine().trimmed());
    }
}

bool RemovalPeerProcess::leave()
{
    // Makes a second call harmless: the destructor calls this again after a test has already let
    // the peer go or seen it killed.
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    // End of input is the signal to leave. If the peer ignores it for 10 s the result is false,
    // and the QProcess destructor then kills it.
    m_process.closeWriteChannel();
    return m_process.waitForFinished(10000);
}

// On a timeout the test is marked failed but goes on, and the result is null, so a caller has to
// check it before use. Hidden dialogs of the same name are passed over.
QDialog *CloudRemovalTest::shownDialog(const QString &name)
{
    QDialog *dialog = nullptr;
    const bool found = QTest::qWaitFor([&] {
        for (QDialog *candidate : page->findChildren<QDialog *>(name)) {
            if (candidate->isVisible()) {
                dialog = candidate;
                return true;
            }
        }
        return false;
    }, 5000);
    EXPECT_TRUE(found) << "no dialog " << name.toStdString();
    return dialog;
}

void CloudRemovalTest::SetUp()
{
    CloudActionsTest::SetUp();
    page = std::make_unique<QWidget>();
    MkViewContext::install(page.get(), buildLightTheme(QLocale(QStringLiteral("en"))), false);
    page->resize(900, 700);
    page->show();
    configStore = std::make_unique<MkAppConfigStore>(
        MkAppConfigLocations::fixed(root.path(), root.path()));
    store = std::make_unique<RemovalGatedRegistryStore>(*configStore);
    // The actions receive plain pointers to objects this fixture owns. The lambdas capture the
    // fixture itself, so a flag or hook set after build() still takes effect on the next call.
    customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
        dependencies.appConfigStore = configStore.get();
        dependencies.cloudWorkspaceStore = store.get();
        dependencies.registryWatchPlatform = &watch;
        dependencies.currentContext = [this]() -> QObject * { return page.get(); };
        dependencies.deleteWorkspaceIndex = [this](QString workspaceId) -> QCoro::Task<void> {
            // Recorded before the failure check, so a failed attempt appears in the list too,
            // while its folder stays in place.
            deletedIndexes.append(workspaceId);
            if (indexDeletionFailure) {
                throw MkFileSystemException(QStringLiteral("Could not delete the search index folder"),
                                            workspaceId);
            }
            SearchIndex::deleteWorkspaceStorageInLocalDataRoot(localRoot(), workspaceId);
            co_return;
        };
        dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
            ++documentCloses;
            if (onCloseDocuments) {
                onCloseDocuments();
            }
            co_return closeDocuments;
        };
        dependencies.providerRegistry = [this] {
            MkCloudProviderModule webDav = fakeModule(
                QStringLiteral("webdav"), QStringLiteral("WebDAV"),
                {{QStringLiteral("accountId"), QStringLiteral("acct")},
                 {QStringLiteral("serverUrl"), QStringLiteral("https://dav.example/remote.php/dav/files/me/")}},
                600);
            webDav.deleteCredential = [this](MkCloudWorkspaceConfig workspace) -> QCoro::Task<void> {
                // The order matters to the tests: the count rises first, then the hook runs, then
                // the gate holds. A held deletion is therefore already counted while its
                // credential is still present.
                ++credentialDeletes;
                if (onCredentialDelete) {
                    onCredentialDelete();
                }
                if (credentialDeleteGate) {
                    const QFuture<void> held = credentialDeleteGate->future();
                    co_await held;
                }
                credentials.remove(QStringLiteral("webdav/") + workspace.id());
            };
            return MkCloudProviderRegistry(
                {webDav, fakeModule(QStringLiteral("dropbox"), QStringLiteral("Dropbox"),
                                    {{QStringLiteral("accountId"), QStringLiteral("dbid:1")}}, 30)});
        };
    };
}

void CloudRemovalTest::TearDown()
{
    // The page outlives the base teardown, because the actions were given it as their current
    // context.
    CloudActionsTest::TearDown();
    page.reset();
}

MkCloudWorkspaceConfig CloudRemovalTest::notesWorkspace(const QString &id, const QString &provider,
                                                        const QString &account)
{
    // Ids are derived from the workspace id, so w1 gets account-w1 and root-w1 and two workspaces
    // do not share an account unless a test passes one. seedLocalData() relies on the same root-
    // prefix.
    return MkCloudWorkspaceConfig(id, provider, QStringLiteral("notes"), QStringLiteral("someone"),
                                  account.isEmpty() ? QStringLiteral("account-") + id : account,
                                  QStringLiteral("root-") + id, QStringLiteral("/Notes"));
}

void CloudRemovalTest::seedRegistry(const QList<MkCloudWorkspaceConfig> &listed,
                                    std::optional<QString> lastActive)
{
    workspaces = listed;
    model.setCloudWorkspaces(std::nullopt, listed);
    mkWaitFor(store->update([listed, lastActive](const MkCloudWorkspaceRegistry &registry) {
        // The outer optional is engaged even when lastActive is nullopt, so having no last active
        // workspace is passed as a value and not as a missing argument.
        return registry.copyWith(listed, std::make_optional(lastActive));
    }));
}

QStringList CloudRemovalTest::storedIds()
{
    QStringList ids;
    for (const MkCloudWorkspaceConfig &listed : storedRegistry().workspaces) {
        ids.append(listed.id());
    }
    return ids;
}

QStringList CloudRemovalTest::modelIds() const
{
    QStringList ids;
    for (const MkCloudWorkspaceConfig &listed : model.cloudWorkspaces()) {
        ids.append(listed.id());
    }
    return ids;
}

void CloudRemovalTest::seedLocalWorkspaces(const QList<MkWorkspaceConfig> &local,
                                           std::optional<QString> lastActive)
{
    mkWaitFor(configStore->update([local, lastActive](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.localWorkspaces = local;
        changes.lastActiveLocalWorkspaceId = lastActive;
        return config.copyWith(changes);
    }));
}

// Creates the folder as well as naming it, so mailboxOf() and the helpers built on it leave a
// runtime folder behind even for a workspace that had none.
QString CloudRemovalTest::runtimeDirectory(const QString &workspaceId)
{
    const QString directory = mkWaitFor(actions->cloudRuntimeDirectory(workspaceId));
    EXPECT_TRUE(QDir().mkpath(directory));
    return directory;
}

QString CloudRemovalTest::mailboxOf(const QString &workspaceId)
{
    return QDir(runtimeDirectory(workspaceId)).filePath(QStringLiteral("operations.sqlite"));
}

std::optional<MkCloudRuntimeWorkspaceState> CloudRemovalTest::rowOf(const QString &workspaceId)
{
    // Opens a mailbox of its own for each read and closes it again, so the row is the stored one.
    // The result is empty when the workspace has no row.
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
        MkCloudRuntimeMailbox::open(QStringLiteral("test-reader"), mailboxOf(workspaceId), clock);
    std::optional<MkCloudRuntimeWorkspaceState> state = mailbox->workspaceState();
    mailbox->close();
    return state;
}

void CloudRemovalTest::seedAbandonedRemoval(const QString &workspaceId, bool completed,
                                            const QString &clientProcessId)
{
    // The lease is granted by a clock 31 s behind the fixture's, so it has run out by the time the
    // code under test looks at it.
    MkManualClock past(clock.now().addSeconds(-31));
    const QString remover = QStringLiteral("workspace-removal:999999:gone");
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
        MkCloudRuntimeMailbox::open(remover, mailboxOf(workspaceId), past);
    const MkCloudWorkspaceRemovalClaim claim = mailbox->beginWorkspaceRemoval(clientProcessId, remover);
    // A failed ASSERT in a helper returns from the helper alone; the test is marked failed but
    // continues with its next line.
    ASSERT_EQ(claim.status, MkCloudWorkspaceRemovalClaimStatus::acquired);
    // Commit and completion have to name the generation and the remover of the claim just
    // acquired, and they follow it in this order.
    ASSERT_TRUE(mailbox->commitWorkspaceRemoval(claim.state->generation, remover));
    if (completed) {
        ASSERT_TRUE(mailbox->completeWorkspaceRemoval(claim.state->generation, remover));
    }
    mailbox->close();
}

void CloudRemovalTest::seedLocalData(const QString &workspaceId, int pendingOperations)
{
    const QString directory = runtimeDirectory(workspaceId);
    addPendingOperations(workspaceId, pendingOperations);
    MkCloudOperationStore operations(clock);
    operations.open(QDir(directory).filePath(QStringLiteral("operations.sqlite")));
    // The root id has to match the one notesWorkspace() builds, or the listing would belong to a
    // different folder.
    operations.replaceDirectorySnapshot(
        MkCloudDirectorySnapshot {QString(), clock.now(), {}}, QStringLiteral("root-") + workspaceId);
    operations.close();
    writeFile(QDir(directory).filePath(QStringLiteral("snapshots/a/copy.md")), "cached");
    writeFile(cacheEntryMetadata(workspaceId),
              QByteArray("{\"workspaceId\":\"") + workspaceId.toUtf8() + "\"}");
    writeFile(QDir(indexFolder(workspaceId)).filePath(QStringLiteral("notes_fts.sqlite")), "index");
    // This is the key the fake WebDAV module removes, so its absence later shows that the deletion
    // ran to its end.
    credentials.insert(QStringLiteral("webdav/") + workspaceId, QStringLiteral("secret"));
}

void CloudRemovalTest::addPendingOperations(const QString &workspaceId, int count)
{
    MkCloudOperationStore operations(clock);
    operations.open(mailboxOf(workspaceId));
    for (int number = 0; number < count; ++number) {
        MkCloudPendingItemOperation operation;
        // The counter runs on across calls, which keeps ids and folder names distinct. Two
        // operations for w1 become op-w1-1 and op-w1-2, and one added next for w2 becomes op-w2-3.
        // It is incremented here, before the folder name below uses it.
        operation.id = QStringLiteral("op-%1-%2").arg(workspaceId).arg(++m_operationCounter);
        operation.workspaceId = workspaceId;
        operation.kind = MkCloudItemMutationKind::createFolder;
        operation.remotePath = QStringLiteral("Folder %1").arg(m_operationCounter);
        operation.destinationName = operation.remotePath;
        operation.createdAt = clock.now();
        operations.enqueueItemOperation(operation);
    }
    operations.close();
}

qint64 CloudRemovalTest::operationStoreRows(const QString &workspaceId)
{
    MkSqliteDatabase database(mailboxOf(workspaceId));
    // One sum over the tables is enough for the tests: it is zero exactly when every table listed
    // is empty.
    qint64 rows = 0;
    for (const char *table :
         {"cloud_review_event_staging", "cloud_review_event_operations", "cloud_item_operations",
          "cloud_operations", "cloud_ignored_remote_items", "cloud_io_leases", "cloud_runtime_state",
          "cloud_directory_entries", "cloud_directory_snapshots", "cloud_source_snapshots"}) {
        // A table name cannot be bound as an SQL parameter, so it is joined into the text; the
        // names are the constants above.
        MkSqliteStatement count =
            database.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + u';');
        if (count.step()) {
            rows += count.columnInt64(0);
        }
    }
    return rows;
}

// Counts events, clients and authorization state but not the row that rowOf() reads, so this can
// be zero while the workspace is still recorded as removed.
qint64 CloudRemovalTest::coordinationRows(const QString &workspaceId)
{
    MkSqliteDatabase database(mailboxOf(workspaceId));
    qint64 rows = 0;
    for (const char *table :
         {"cloud_runtime_events", "cloud_runtime_clients", "cloud_runtime_authorization_state"}) {
        MkSqliteStatement count =
            database.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + u';');
        if (count.step()) {
            rows += count.columnInt64(0);
        }
    }
    return rows;
}

QString CloudRemovalTest::cacheEntryMetadata(const QString &workspaceId) const
{
    // For w1 this is the metadata file in the folder entry-w1 below the cache folder.
    return QDir(localRoot()).filePath(MkCloudFileCache::kFolderName + QStringLiteral("/entry-")
                                      + workspaceId + QLatin1Char('/') + MkCloudFileCache::kMetadataFileName);
}

QString CloudRemovalTest::indexFolder(const QString &workspaceId) const
{
    // Must stay the folder that SearchIndex deletes for this workspace, or the checks that it has
    // gone would look in the wrong place.
    return QDir(localRoot()).filePath(QStringLiteral("search/workspaces/") + workspaceId);
}

void CloudRemovalTest::writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are created, so callers can name nested paths such as
    // snapshots/a/copy.md directly.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // WriteOnly truncates, so an existing file is replaced whole; the QFile destructor closes it
    // and flushes the bytes.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void CloudRemovalTest::advance(std::chrono::milliseconds duration)
{
    // Due timers fire first, then one pass delivers the events they queued. Work that needs more
    // turns of the event loop is not finished on return, so tests follow up with qWaitFor.
    timers.advance(duration);
    QCoreApplication::processEvents();
}

QCoro::Task<MkCloudWorkspaceRegistry> CloudRemovalTest::configStoreLessLoad()
{
    // The plain base store is used here. It lives in the coroutine frame, so it stays valid while
    // the load is suspended.
    MkCloudWorkspaceStore reader(*configStore);
    const MkCloudWorkspaceRegistry loaded = co_await reader.load();
    co_return loaded;
}
