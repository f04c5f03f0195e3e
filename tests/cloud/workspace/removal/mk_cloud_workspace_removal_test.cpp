/*
 * Runs removals of cloud workspaces from the confirmation dialog to their outcome and checks what
 * the user, the registry file, the mailbox and the local data are left with. A test builds the
 * actions, seeds the registry, starts the removal as a coroutine, answers the dialogs it finds by
 * object name, and only then waits for the coroutine to end. Waiting sooner would hang, because
 * the removal is itself waiting for a click. The outcomes are read back through messages, stored
 * ids, the workspace's mailbox row and the count of credential deletions.
 */
#include "mk_cloud_removal_test_fixture.h"

#include "workspace/actions/mk_workspace_file_actions.h"

#include <QLabel>
#include <QPushButton>

// Removing a cloud workspace through its dialogs, offscreen, over the real mailbox, operation
// store, registry file and configuration.

namespace {

class MkCloudWorkspaceRemovalTest : public CloudRemovalTest
{
protected:
    void SetUp() override
    {
        CloudRemovalTest::SetUp();
        // The hook installed by the base class is copied and called first, so this class adds to
        // its work instead of replacing it. It is called unconditionally, so the base SetUp has to
        // run before this line and leave a callable there.
        const auto base = customizeDependencies;
        customizeDependencies = [this, base](MkCloudWorkspaceActionsDependencies &dependencies) {
            base(dependencies);
            // The lookup reads the member when it is called, not when the actions are built. A
            // test can therefore create fileActions after build(), and until then the lookup
            // answers null.
            dependencies.workspaceFileActions = [this] { return fileActions.get(); };
        };
    }
    void TearDown() override
    {
        // The lookup hands out a raw pointer, so the file actions are freed only after the base
        // teardown has run.
        CloudRemovalTest::TearDown();
        fileActions.reset();
    }

    // w1 ("notes", WebDAV) and w2 (Dropbox), both with their local data; w1 is the last active.
    void buildWithTwo()
    {
        build();
        seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"), QStringLiteral("dropbox"))},
                     QStringLiteral("w1"));
        seedLocalData(QStringLiteral("w1"));
    }

    // Joins the text of the labels at any depth, one per line. A phrase passed to contains()
    // therefore has to sit inside a single label to be found.
    static QString dialogText(QDialog &dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            texts.append(label->text());
        }
        return texts.join(QLatin1Char('\n'));
    }
    // Presses the first button whose whole text matches, and returns at once because the click may
    // close the dialog. A missing button is recorded as a failure, but the calling test carries
    // on.
    static void click(QDialog &dialog, const QString &text)
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Starts removing w1, confirms, and answers a second dialog when one is given.
    QCoro::Task<void> startRemoving(const QString &id = QStringLiteral("w1"))
    {
        return actions->removeCloudWorkspace(workspace(id));
    }
    // A failed assertion here leaves only this helper; the caller continues with its next line.
    void confirmRemoval()
    {
        QDialog *confirmation = shownDialog(QStringLiteral("removeCloudWorkspace"));
        ASSERT_NE(confirmation, nullptr);
        click(*confirmation, QStringLiteral("Remove workspace"));
    }
    // For removals that ask nothing after the confirmation. If a second dialog came up, nobody
    // would answer it and the wait would not end. The task is kept in a variable because the
    // dialog has to be clicked between starting the removal and waiting for it.
    void removeConfirmed(const QString &id = QStringLiteral("w1"))
    {
        QCoro::Task<void> removing = startRemoving(id);
        confirmRemoval();
        mkWaitFor(std::move(removing));
    }

    std::unique_ptr<WorkspaceFileActions> fileActions;
};

TEST_F(MkCloudWorkspaceRemovalTest, TheConfirmationNamesWhatGoesAndCancelOrEscapeChangesNothing)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // Only the first round builds. The Escape round starts from what the Cancel round left, so
        // it also shows that a cancelled removal can be started again.
        if (!actions) {
            buildWithTwo();
        }
        QCoro::Task<void> removing = startRemoving();
        QDialog *confirmation = shownDialog(QStringLiteral("removeCloudWorkspace"));
        ASSERT_NE(confirmation, nullptr);
        EXPECT_TRUE(dialogText(*confirmation).contains(QStringLiteral(
            "Remove \"notes\" from Mnemark? Files in cloud storage will not be deleted. Its local cache and "
            "search index will be deleted.")));
        if (escape) {
            QTest::keyClick(confirmation, Qt::Key_Escape);
        } else {
            click(*confirmation, QStringLiteral("Cancel"));
        }
        mkWaitFor(std::move(removing));
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(storedIds(), (QStringList {QStringLiteral("w1"), QStringLiteral("w2")}));
        // No row means that a removal given up at the first dialog left no claim in the mailbox.
        EXPECT_FALSE(rowOf(QStringLiteral("w1")));
        EXPECT_EQ(credentialDeletes, 0);
        EXPECT_GT(operationStoreRows(QStringLiteral("w1")), 0);
    }
}

TEST_F(MkCloudWorkspaceRemovalTest, AnotherWindowHoldingTheWorkspaceRefuses)
{
    // What the second process is told to do with the mailbox, the line it prints once it has done
    // so, and the refusal this window must then show.
    struct Case
    {
        QStringList peerCommand;
        QString firstLine;
        QString message;
    };
    buildWithTwo();
    const QString mailbox = mailboxOf(QStringLiteral("w1"));
    const QList<Case> cases {
        {{QStringLiteral("client"), mailbox}, QStringLiteral("open"),
         QStringLiteral("Close this cloud workspace in the other Mnemark window before removing it.")},
        {{QStringLiteral("remove"), mailbox, QStringLiteral("claim")}, QStringLiteral("claimed"),
         QStringLiteral("Another Mnemark window is already removing this cloud workspace.")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.message.toStdString());
        // Messages collect over the whole test, so the previous case's refusal has to go before
        // the exact comparison below.
        messages.clear();
        RemovalPeerProcess peer(root.path(), testCase.peerCommand);
        ASSERT_TRUE(peer.started);
        ASSERT_EQ(peer.firstLine, testCase.firstLine);
        removeConfirmed();
        EXPECT_EQ(messages, QStringList {testCase.message});
        EXPECT_EQ(storedIds(), (QStringList {QStringLiteral("w1"), QStringLiteral("w2")}));
        EXPECT_EQ(credentialDeletes, 0);
        // The first peer must be gone before the second case starts, or the workspace would still
        // count as open elsewhere and the claim would not be what causes the refusal.
        ASSERT_TRUE(peer.leave());
    }
    // Checked after the loop, when both peers have left, so that a claim held by a peer is not
    // mistaken for one left behind by this window.
    EXPECT_FALSE(rowOf(QStringLiteral("w1")));
}

TEST_F(MkCloudWorkspaceRemovalTest, UnsynchronizedChangesAreCountedAndCancelLeavesNoTrace)
{
    struct Case
    {
        int pending;
        QString text;
    };
    // One and three changes cover the singular and the plural wording.
    const QList<Case> cases {
        {1, QStringLiteral("One local change has not finished synchronizing. Removing this workspace will "
                           "permanently delete that local change. Cloud files will not be deleted.")},
        {3, QStringLiteral("3 local changes have not finished synchronizing. Removing this workspace will "
                           "permanently delete those local changes. Cloud files will not be deleted.")},
    };
    // No local data is seeded here, so the store holds just the operations added below and its row
    // count can be compared with the pending count exactly.
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    int added = 0;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.pending);
        // Cancelling keeps the operations, so each round adds only the difference: 1 - 0 = 1 in
        // the first, then 3 - 1 = 2, which makes 3 in the store.
        addPendingOperations(QStringLiteral("w1"), testCase.pending - added);
        added = testCase.pending;
        QCoro::Task<void> removing = startRemoving();
        confirmRemoval();
        QDialog *discard = shownDialog(QStringLiteral("discardUnsynchronizedChanges"));
        ASSERT_NE(discard, nullptr);
        EXPECT_EQ(discard->windowTitle(), QStringLiteral("Discard unsynchronized changes?"));
        EXPECT_TRUE(dialogText(*discard).contains(testCase.text)) << dialogText(*discard).toStdString();
        click(*discard, QStringLiteral("Cancel"));
        mkWaitFor(std::move(removing));
        EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
        EXPECT_FALSE(rowOf(QStringLiteral("w1")));
        EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), testCase.pending);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(MkCloudWorkspaceRemovalTest, ANoteSavedWhileTheDocumentsCloseIsCountedBeforeAsking)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, QStringLiteral("w1"));
    activate(QStringLiteral("w1"));
    // The close prompt's save enters the outbox.
    onCloseDocuments = [this] { addPendingOperations(QStringLiteral("w1"), 1); };

    QCoro::Task<void> removing = startRemoving();
    confirmRemoval();
    QDialog *discard = shownDialog(QStringLiteral("discardUnsynchronizedChanges"));
    ASSERT_NE(discard, nullptr);
    // The store was empty until the documents closed. Had the changes been counted before that,
    // the count would have been 0 and there would have been nothing to ask about.
    EXPECT_EQ(documentCloses, 1);
    EXPECT_TRUE(dialogText(*discard).contains(QStringLiteral("One local change has not finished synchronizing.")));
    click(*discard, QStringLiteral("Discard and remove"));
    mkWaitFor(std::move(removing));

    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), 0);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Removed \"notes\".")});
}

TEST_F(MkCloudWorkspaceRemovalTest, RefusingToCloseTheDocumentsCancelsTheClaim)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, QStringLiteral("w1"));
    activate(QStringLiteral("w1"));
    // The documents refuse to close, as when the user cancels a save prompt. The removal then has
    // to end without a message, with the workspace still active and its claim withdrawn.
    closeDocuments = false;

    removeConfirmed();

    EXPECT_FALSE(rowOf(QStringLiteral("w1")));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w1"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudWorkspaceRemovalTest, RemovingTheActiveWorkspaceSwitchesToTheLocalOneElseTheNextCloudOneElseNothing)
{
    buildWithTwo();
    const QString folderA = root.filePath(QStringLiteral("a"));
    const QString folderB = root.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(folderA));
    ASSERT_TRUE(QDir().mkpath(folderB));
    // The id given last is "lb", the second in the list, so the expectation below cannot be met by
    // simply taking the first local workspace.
    seedLocalWorkspaces({MkWorkspaceConfig(QStringLiteral("la"), QStringLiteral("A"), folderA),
                         MkWorkspaceConfig(QStringLiteral("lb"), QStringLiteral("B"), folderB)},
                        QStringLiteral("lb"));
    WorkspaceFileActionsDependencies files;
    files.viewModel = &model;
    files.configStore = configStore.get();
    fileActions = std::make_unique<WorkspaceFileActions>(std::move(files));
    activate(QStringLiteral("w1"));

    removeConfirmed();

    EXPECT_EQ(messages, QStringList {QStringLiteral("Removed \"notes\".")});
    ASSERT_TRUE(model.activeLocalWorkspace());
    EXPECT_EQ(model.activeLocalWorkspace()->id(), QStringLiteral("lb"));
    EXPECT_FALSE(model.activeCloudWorkspaceId());
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w2")});
    // A local workspace took over, so the registry names no last active cloud workspace, although
    // w2 is still stored.
    EXPECT_FALSE(storedRegistry().lastActiveWorkspaceId);
    EXPECT_FALSE(QFileInfo::exists(indexFolder(QStringLiteral("w1"))));
    EXPECT_FALSE(QFileInfo::exists(cacheEntryMetadata(QStringLiteral("w1"))));
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), 0);
    EXPECT_EQ(credentialDeletes, 1);
    // Unlike a cancelled removal, a finished one keeps its row in the mailbox, but without a
    // lease.
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
}

TEST_F(MkCloudWorkspaceRemovalTest, WithoutALocalWorkspaceTheFirstRemainingCloudOneIsActivated)
{
    buildWithTwo();
    // Activating w2 may load its folders, so the loader is replaced first. It is set on the
    // controller and therefore needs build() to have run.
    listEmptyFolders();
    activate(QStringLiteral("w1"));

    removeConfirmed();

    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
    EXPECT_EQ(storedRegistry().lastActiveWorkspaceId, QStringLiteral("w2"));
    EXPECT_EQ(modelIds(), QStringList {QStringLiteral("w2")});
}

TEST_F(MkCloudWorkspaceRemovalTest, RemovingTheLastWorkspaceStoresTheStartKindNone)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, QStringLiteral("w1"));
    // The start kind is set to cloud beforehand, so the none read at the end must have been
    // written by the removal.
    mkWaitFor(configStore->update([](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::cloud;
        return config.copyWith(changes);
    }));
    activate(QStringLiteral("w1"));

    removeConfirmed();

    EXPECT_FALSE(model.activeCloudWorkspaceId());
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_EQ(mkWaitFor(configStore->load()).startupWorkspaceKind(), MkStartupWorkspaceKind::none);
}

TEST_F(MkCloudWorkspaceRemovalTest, RemovingAnotherWorkspaceKeepsTheActiveOneAndTheLastActiveId)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"), QStringLiteral("dropbox"))},
                 QStringLiteral("w2"));
    seedLocalData(QStringLiteral("w1"));
    activate(QStringLiteral("w2"));

    removeConfirmed(QStringLiteral("w1"));

    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
    EXPECT_EQ(storedRegistry().lastActiveWorkspaceId, QStringLiteral("w2"));
    EXPECT_EQ(modelIds(), QStringList {QStringLiteral("w2")});
    // The open documents belong to w2, so removing w1 must not ask to close them.
    EXPECT_EQ(documentCloses, 0);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Removed \"notes\".")});
}

TEST_F(MkCloudWorkspaceRemovalTest, TheFolderControllersSessionStaysWhileAnotherWorkspaceOfTheAccountRemains)
{
    for (const bool sharedAccount : {true, false}) {
        SCOPED_TRACE(sharedAccount ? "two of one account" : "the last of its account");
        build();
        listEmptyFolders();
        // Either w3 shares account-w1 with the workspace being removed, or it has an account of
        // its own and w1 is the last one of its account.
        const MkCloudWorkspaceConfig other = sharedAccount
            ? notesWorkspace(QStringLiteral("w3"), QStringLiteral("webdav"), QStringLiteral("account-w1"))
            : notesWorkspace(QStringLiteral("w3"));
        seedRegistry({notesWorkspace(QStringLiteral("w1")), other}, std::nullopt);
        mkWaitFor(actions->controller().attachSession(session(), workspace(QStringLiteral("w1"))));

        removeConfirmed();

        // A workspace of w1's account opens with the account's session only while it was kept.
        mkWaitFor(actions->controller().activate(
            notesWorkspace(QStringLiteral("w9"), QStringLiteral("webdav"), QStringLiteral("account-w1"))));
        EXPECT_EQ(actions->controller().status() != MkCloudWorkspaceStatus::disconnected, sharedAccount);
        // The next round builds new actions, so a session kept by this controller cannot carry
        // over into it.
        mkWaitFor(actions->dispose());
        actions.reset();
    }
}

TEST_F(MkCloudWorkspaceRemovalTest, AWorkspaceAlreadyMarkedRemovedIsRemovedAgainWithoutRevoking)
{
    buildWithTwo();
    seedAbandonedRemoval(QStringLiteral("w1"), true);

    removeConfirmed();

    // The credential is still stored under its "provider/id" key, so the repeated removal clears
    // the local data without deleting the credential again.
    EXPECT_EQ(credentialDeletes, 0);
    EXPECT_TRUE(credentials.contains(QStringLiteral("webdav/w1")));
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), 0);
    EXPECT_FALSE(QFileInfo::exists(indexFolder(QStringLiteral("w1"))));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w2")});
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Removed \"notes\".")});
}

TEST_F(MkCloudWorkspaceRemovalTest, AClaimLostWhileTheUserDecidesFailsTheNextStep)
{
    buildWithTwo();
    addPendingOperations(QStringLiteral("w1"), 1);
    QCoro::Task<void> removing = startRemoving();
    confirmRemoval();
    QDialog *discard = shownDialog(QStringLiteral("discardUnsynchronizedChanges"));
    ASSERT_NE(discard, nullptr);
    // Another remover took the row over, so every renewal past the lease changes nothing.
    MkSqliteDatabase(mailboxOf(QStringLiteral("w1")))
        .exec(QStringLiteral("UPDATE cloud_runtime_workspace_state SET source_instance_id = 'workspace-removal:1:other';"));
    // Time has to pass while the dialog is still open, so that the claim is already lost when the
    // user agrees to discard.
    advance(std::chrono::seconds(31));
    click(*discard, QStringLiteral("Discard and remove"));
    mkWaitFor(std::move(removing));

    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not remove workspace.")});
    // The lost claim is noticed before anything is destroyed: the credential, both registry
    // entries and the operations are all still there.
    EXPECT_EQ(credentialDeletes, 0);
    EXPECT_EQ(storedIds(), (QStringList {QStringLiteral("w1"), QStringLiteral("w2")}));
    EXPECT_GT(operationStoreRows(QStringLiteral("w1")), 0);
}

TEST_F(MkCloudWorkspaceRemovalTest, AFailedCleanupWarnsAndTheRecoveryFinishesItOnceTheLeaseRanOut)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    indexDeletionFailure = true;

    removeConfirmed();

    EXPECT_EQ(messages, QStringList {QStringLiteral(
                            "Removed \"notes\", but some local cache or search data could not be deleted.")});
    // The window no longer lists the workspace, but the registry file keeps it until the cleanup
    // succeeds.
    EXPECT_TRUE(modelIds().isEmpty());
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    EXPECT_TRUE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));

    indexDeletionFailure = false;
    // This window's own removal lease holds the recovery off until it runs out.
    advance(std::chrono::seconds(2));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    // Together with the step above this allows up to 2 + 15 * 2 = 32 seconds of manual time and
    // stops as soon as the registry is empty. The short real wait lets the event loop run work
    // that the timers have queued.
    for (int retry = 0; retry < 15 && !storedIds().isEmpty(); ++retry) {
        advance(std::chrono::seconds(2));
        QTest::qWait(1);
    }
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
    EXPECT_FALSE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    // One deletion is the failed attempt and the other the recovery's. Recoveries held off by the
    // lease did not reach the index.
    EXPECT_EQ(deletedIndexes.count(QStringLiteral("w1")), 2);
}

TEST_F(MkCloudWorkspaceRemovalTest, ThePeerKilledAfterTheCommitLeavesTheRemovalToTheNextWindow)
{
    buildWithTwo();
    RemovalPeerProcess peer(root.path(), {QStringLiteral("remove"), mailboxOf(QStringLiteral("w1")),
                                          QStringLiteral("commit"), QStringLiteral("kill")});
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.firstLine, QStringLiteral("committed"));
    ASSERT_TRUE(peer.waitForExit());
    mkWaitFor(actions->dispose());
    actions.reset();
    // Time moves on only after this window's actions are gone, so the cleanup can come only from
    // the window built next.
    clock.advanceMilliseconds(45000);

    // The next window.
    build();
    const MkCloudWorkspaceRegistry loaded = mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded());

    // Loading the registry finishes the abandoned removal first, so w1 is already missing from the
    // result.
    ASSERT_EQ(loaded.workspaces.size(), 1);
    EXPECT_EQ(loaded.workspaces.first().id(), QStringLiteral("w2"));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w2")});
    EXPECT_EQ(credentialDeletes, 1);
}

} // namespace
