/*
 * Shows the sync queue dialog through the workspace actions and checks its texts, its buttons and
 * what closing it sets off. The fixture replaces the worker factory, so attaching a workspace
 * creates a fake worker whose answers a test fills in through queueWorker. A test sets these
 * answers and the sync status before it starts the action, because the dialog is built from what
 * is read then. It then closes the dialog and waits for the action's task. The test of the
 * diagnostics rows needs no worker and builds its data and dialog directly.
 */
#include "mk_cloud_management_test_fixture.h"

#include "cloud/workspace/dialogs/mk_cloud_sync_queue_dialog.h"
#include "search/mk_search_log_capture.h"

#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWidget>

// The sync queue dialog, offscreen, over a fake worker that answers its queue and diagnostics.

namespace {

// A fake worker client that also offers diagnostics; its queue read can be held.
class SyncQueueTestClient final : public MkFakeCloudRuntimeClient, public MkCloudRuntimeDiagnosticsClient
{
public:
    using MkFakeCloudRuntimeClient::MkFakeCloudRuntimeClient;

    // Counts the read when it starts, so a read that is still held is counted too. The entries are
    // copied after the gate has opened, so the answer holds what is set at that moment.
    QCoro::Task<QList<MkCloudSyncQueueEntry>> syncQueue() override
    {
        ++queueReads;
        // The local copy keeps the promise alive while the coroutine is suspended, even if a test
        // replaces or clears queueGate.
        if (std::shared_ptr<QPromise<void>> gate = queueGate) {
            const QFuture<void> released = gate->future();
            co_await released;
        }
        const QList<MkCloudSyncQueueEntry> answered = entries;
        co_return answered;
    }
    // Counts the read before it can fail, so failed reads are included in the count.
    QCoro::Task<MkCloudRuntimeDiagnostics> runtimeDiagnostics() override
    {
        ++diagnosticsReads;
        if (!diagnostics) {
            throw MkStateException(QStringLiteral("The worker is gone."));
        }
        const MkCloudRuntimeDiagnostics answered = *diagnostics;
        co_return answered;
    }

    QList<MkCloudSyncQueueEntry> entries;
    // None: the read fails.
    std::optional<MkCloudRuntimeDiagnostics> diagnostics = MkCloudRuntimeDiagnostics {};
    // Null lets reads answer at once. A test that sets a gate has to start the promise and later
    // finish it, or the read stays suspended.
    std::shared_ptr<QPromise<void>> queueGate;
    int queueReads = 0;
    int diagnosticsReads = 0;
};

// Owns the fake client and hands out the same object in two forms: client() as the interface the
// actions use, and fake() as the type whose answers and counters the tests reach.
class SyncQueueTestHandle final : public MkCloudRuntimeHandle
{
public:
    SyncQueueTestHandle(QString workspaceId, QString cacheFolder)
        : m_client(std::move(workspaceId), std::move(cacheFolder))
    {
    }
    MkCloudRuntimeClient &client() override { return m_client; }
    SyncQueueTestClient &fake() { return m_client; }
    const QString &instanceId() const override { return m_instanceId; }
    void pollMailboxNow() override {}
    // Finishes at once and records nothing, so these tests can't tell from the handle whether a
    // worker was closed.
    QCoro::Task<void> close() override { co_return; }

private:
    SyncQueueTestClient m_client;
    QString m_instanceId = QStringLiteral("instance:queue");
};

// Builds an entry whose id and path follow from the item name: "plan.md" gives the id "op-plan.md"
// and the path "Notes/plan.md". Without a message the dialog shows the text of the entry's kind
// instead.
MkCloudSyncQueueEntry syncQueueTestEntry(MkCloudSyncQueueEntryKind kind, MkCloudSyncQueueEntryState state,
                                         QString itemName, std::optional<QString> message = std::nullopt)
{
    MkCloudSyncQueueEntry entry;
    entry.id = QStringLiteral("op-") + itemName;
    entry.kind = kind;
    entry.state = state;
    entry.remotePath = QStringLiteral("Notes/") + itemName;
    // Moved from last, because the id and the path above are still built from the name.
    entry.itemName = std::move(itemName);
    entry.message = std::move(message);
    return entry;
}

class MkCloudSyncQueueDialogTest : public CloudManagementTest
{
protected:
    void SetUp() override
    {
        CloudManagementTest::SetUp();
        // The earlier hook is copied and called first, so that its other dependencies stay and
        // just the worker factory is replaced.
        const auto base = customizeDependencies;
        customizeDependencies = [this, base](MkCloudWorkspaceActionsDependencies &dependencies) {
            base(dependencies);
            // The settings and the worker entry are ignored, as the fake worker neither polls nor
            // runs in the background. The workspace id still reaches the client.
            dependencies.spawnRuntime = [this](QVariantMap, MkCloudWorkerEntry,
                                               QString workspaceId) -> QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>> {
                auto made = std::make_unique<SyncQueueTestHandle>(workspaceId, root.filePath(QStringLiteral("cache")));
                // Remembered before ownership goes to the actions. The pointer is valid as long as
                // they keep the handle, and a later spawn would replace it.
                queueWorker = &made->fake();
                // Converted to the base type by hand, because that is the type the task returns.
                std::unique_ptr<MkCloudRuntimeHandle> handle = std::move(made);
                co_return handle;
            };
        };
    }

    // Brings "w1" to the state of being signed in with an attached session. Entries and
    // diagnostics can be set only after this, since queueWorker is null until the worker has been
    // created.
    void startConnected()
    {
        build();
        listEmptyFolders();
        seedRegistry(workspaces, QStringLiteral("w1"));
        activate(QStringLiteral("w1"));
        mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, session(),
                                                    workspace(QStringLiteral("w1"))));
        ASSERT_NE(queueWorker, nullptr);
    }
    void setStatus(bool connected, int pending, int conflicts, bool retrying)
    {
        // Written straight into the observed status, so a test picks a combination without the
        // fake worker having to report it. The status and the queue entries are independent here
        // and need not agree.
        actions->syncStatus().setValue(MkCloudSyncStatus(connected, pending, conflicts, retrying));
    }
    // Null when the dialog is not open, which the tests also rely on to see whether it has opened.
    MkCloudSyncQueueDialog *shownQueue()
    {
        return qobject_cast<MkCloudSyncQueueDialog *>(shownDialog(QStringLiteral("cloudSyncQueue")));
    }
    static QStringList buttonTexts(const MkCloudSyncQueueDialog &dialog)
    {
        QStringList texts;
        for (const QPushButton *button : dialog.buttons()) {
            texts.append(button->text());
        }
        return texts;
    }
    // Finds the button by its visible text. A missing button is reported as a failure but does not
    // stop the test, and the dialog then stays open.
    static void closeWith(MkCloudSyncQueueDialog &dialog, const QString &text)
    {
        for (QPushButton *button : dialog.buttons()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Returns the value of the first row with the label, or nothing when there is no such row, so
    // a missing row differs from an empty value.
    static std::optional<QString> diagnosticValue(const MkCloudSyncQueueDialog &dialog, const QString &label)
    {
        for (const QPair<QString, QString> &row : dialog.shownDiagnostics()) {
            if (row.first == label) {
                return row.second;
            }
        }
        return std::nullopt;
    }

    // Not owned; the handle held by the actions owns the client.
    SyncQueueTestClient *queueWorker = nullptr;
};

TEST_F(MkCloudSyncQueueDialogTest, OfflineAndRetryingWithAConflictOffersReconnectResolveAndClose)
{
    startConnected();
    queueWorker->entries = {syncQueueTestEntry(MkCloudSyncQueueEntryKind::documentSave,
                                               MkCloudSyncQueueEntryState::conflict, QStringLiteral("plan.md"))};
    // Offline, one pending change, one conflict, retrying. Being offline brings the Reconnect
    // button and the conflict brings Resolve, while Close is there in either case.
    setStatus(false, 1, 1, true);
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cloud synchronization"));
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("Offline. Mnemark will retry automatically."));
    EXPECT_EQ(buttonTexts(*dialog),
              (QStringList {QStringLiteral("Reconnect"), QStringLiteral("Resolve"), QStringLiteral("Close")}));
    ASSERT_EQ(dialog->entryTexts().size(), 1);
    // The entry has no message, so its second text falls back to the name of its kind.
    EXPECT_EQ(dialog->entryTexts().first().second->text(), QStringLiteral("Save document"));
    // The width is fixed, while the height may be smaller than its limit when there are few
    // entries.
    EXPECT_EQ(dialog->content()->width(), MkCloudSyncQueueDialog::kContentWidth);
    EXPECT_LE(dialog->content()->height(), MkCloudSyncQueueDialog::kMaximumContentHeight);
    // Opening the dialog reads the queue and the diagnostics once.
    EXPECT_EQ(queueWorker->queueReads, 1);
    EXPECT_EQ(queueWorker->diagnosticsReads, 1);

    // Reconnect closes the dialog first, then renews the stored sign-in.
    const int restoresBefore = restoreCount;
    closeWith(*dialog, QStringLiteral("Reconnect"));
    mkWaitFor(std::move(showing));
    EXPECT_FALSE(anyDialogShown(QStringLiteral("cloudSyncQueue")));
    // The renewal may still be under way when the dialog's task has ended, so the count is polled
    // for up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return restoreCount == restoresBefore + 1; }, 5000));
}

TEST_F(MkCloudSyncQueueDialogTest, ConnectedWithoutConflictsListsTheEntriesWithCloseOnly)
{
    startConnected();
    queueWorker->entries = {
        syncQueueTestEntry(MkCloudSyncQueueEntryKind::createFolder, MkCloudSyncQueueEntryState::pending,
                           QStringLiteral("Ideas")),
        syncQueueTestEntry(MkCloudSyncQueueEntryKind::cardRating, MkCloudSyncQueueEntryState::retry,
                           QStringLiteral("deck.md"), QStringLiteral("The server answered 503.")),
    };
    // Connected with two changes waiting and no conflict, so neither Reconnect nor Resolve is
    // offered.
    setStatus(true, 2, 0, true);
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("Connected. Some changes are waiting to retry."));
    EXPECT_EQ(buttonTexts(*dialog), QStringList {QStringLiteral("Close")});
    // The text for an empty queue is not created at all when there are entries.
    EXPECT_EQ(dialog->emptyText(), nullptr);
    ASSERT_EQ(dialog->entryTexts().size(), 2);
    // The folder entry has no message and shows its kind, while the message of the second entry
    // takes the place of the kind.
    EXPECT_EQ(dialog->entryTexts().at(0).second->text(), QStringLiteral("Create folder"));
    EXPECT_EQ(dialog->entryTexts().at(1).second->text(), QStringLiteral("The server answered 503."));
    // The icons are found by their object names, one for each of the two entries.
    EXPECT_EQ(dialog->findChildren<QLabel *>(QStringLiteral("create_new_folder")).size(), 1);
    EXPECT_EQ(dialog->findChildren<QLabel *>(QStringLiteral("sync_problem")).size(), 1);
    QStringList stateTexts;
    // Picks the state texts out of all labels in the dialog. They are compared as a list, so their
    // order has to match the order of the entries.
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Pending") || label->text() == QStringLiteral("Waiting to retry")) {
            stateTexts.append(label->text());
        }
    }
    EXPECT_EQ(stateTexts, (QStringList {QStringLiteral("Pending"), QStringLiteral("Waiting to retry")}));

    // The technical section starts folded.
    ASSERT_NE(dialog->technicalDetailsToggle(), nullptr);
    EXPECT_FALSE(dialog->technicalDetails()->isVisible());
    dialog->technicalDetailsToggle()->click();
    EXPECT_TRUE(dialog->technicalDetails()->isVisible());
    closeWith(*dialog, QStringLiteral("Close"));
    mkWaitFor(std::move(showing));
    // Closing with Close must not renew the sign-in, which is what Reconnect does.
    EXPECT_EQ(restoreCount, 0);
}

TEST_F(MkCloudSyncQueueDialogTest, AClickOutsideClosesTheDialogAndRunsNoCallback)
{
    startConnected();
    // Offline and with a conflict, so the dialog offers both Reconnect and Resolve, and a click
    // outside has callbacks that it could run by mistake.
    setStatus(false, 1, 1, true);
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    QWidget *barrier = dialog->outsideBarrier();
    ASSERT_NE(barrier, nullptr);
    // It covers the page, so a click anywhere on it lands on the barrier and not on the page.
    EXPECT_EQ(page->childAt(5, 5), barrier);
    const int restoresBefore = restoreCount;

    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    mkWaitFor(std::move(showing));

    EXPECT_FALSE(anyDialogShown(QStringLiteral("cloudSyncQueue")));
    // The barrier may be deleted a little after the dialog has closed, so its removal is polled.
    // If it stayed, it would go on taking the clicks meant for the page.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return page->findChildren<QWidget *>(QStringLiteral("dialogOutsideBarrier")).isEmpty(); },
        1000));
    // Gives a callback that was queued late the chance to run before the count is compared.
    mkSettleEvents();
    EXPECT_EQ(restoreCount, restoresBefore);
}

TEST_F(MkCloudSyncQueueDialogTest, WhileTheWorkerRestartsThePanelSaysSo)
{
    startConnected();
    MkCloudRuntimeDiagnostics restarting;
    restarting.coordinationState = MkCloudRuntimeCoordinationState::restartingWorker;
    // The same id for this process and for the worker's process, which makes the row add "(this
    // process)".
    restarting.processId = QStringLiteral("4242");
    restarting.coordinatorProcessId = QStringLiteral("4242");
    queueWorker->diagnostics = restarting;
    setStatus(true, 0, 0, false);
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->emptyText(), nullptr);
    EXPECT_EQ(dialog->emptyText()->text(), QStringLiteral("No pending changes."));
    // The full list in its order, for diagnostics left almost entirely at their defaults. The rows
    // for the worker generation and the provider are missing because neither is set, and a budget
    // without a capacity reads "Provider managed".
    EXPECT_EQ(dialog->shownDiagnostics(),
              (QList<QPair<QString, QString>> {
                  {QStringLiteral("Role"), QStringLiteral("Independent instance")},
                  {QStringLiteral("Coordination"), QStringLiteral("Restarting worker")},
                  {QStringLiteral("This process"), QStringLiteral("4242")},
                  {QStringLiteral("Worker process"), QStringLiteral("4242 (this process)")},
                  {QStringLiteral("Worker"), QStringLiteral("Idle")},
                  {QStringLiteral("File lanes"), QStringLiteral("0 of 0 active")},
                  {QStringLiteral("Provider requests"), QStringLiteral("0 of 0 active")},
                  {QStringLiteral("Request budget"), QStringLiteral("Provider managed")},
                  {QStringLiteral("Background scan"), QStringLiteral("Manual")},
                  {QStringLiteral("Provider cooldown"), QStringLiteral("Inactive")},
              }));
    EXPECT_TRUE(dialog->shownLanes().isEmpty());
    closeWith(*dialog, QStringLiteral("Close"));
    mkWaitFor(std::move(showing));
}

TEST_F(MkCloudSyncQueueDialogTest, TheDiagnosticsRowsShowTimesBudgetsLanesAndTheCooldown)
{
    // A fixed local time, because the rows show times of day. The expected texts therefore hold in
    // whatever time zone the test runs.
    const MkDateTime now = *MkDateTime::local(2026, 3, 5, 7, 5, 0);
    MkCloudRuntimeDiagnostics diagnostics;
    diagnostics.providerId = QStringLiteral("webdav");
    diagnostics.processId = QStringLiteral("10");
    diagnostics.coordinatorProcessId = QStringLiteral("11");
    diagnostics.coordinatorGeneration = QStringLiteral("gen-3");
    diagnostics.isSynchronizing = true;
    diagnostics.maximumFileLanes = 4;
    // One active lane out of a maximum of four gives "1 of 4 active".
    diagnostics.activeFileLanes = {MkCloudRuntimeLaneDiagnostics {QStringLiteral("1"),
                                                                  MkCloudSyncQueueEntryKind::documentSave,
                                                                  QStringLiteral("Notes/plan.md"),
                                                                  QStringLiteral("plan.md")}};
    diagnostics.activeProviderRequests = 2;
    diagnostics.maximumProviderRequests = 6;
    diagnostics.providerRequestBudgetUsed = 3;
    diagnostics.providerRequestBudgetCapacity = 10;
    diagnostics.providerRequestBudgetResetAt = now.addMicroseconds(9'000'000);
    // Enabled but with no time for the next scan yet, so the row reads "Awaiting reservation".
    diagnostics.backgroundScanEnabled = true;
    // The end is 1.2 s away. The time of day drops the fraction and gives 07:05:01, while the
    // remaining time is rounded up to 2 s, so the two parts of the row seem to differ by a second.
    diagnostics.providerCooldownUntil = now.addMicroseconds(1'200'000);
    const QList<QPair<QString, QString>> rows = MkCloudSyncQueueDialog::diagnosticsRows(diagnostics, now);
    EXPECT_EQ(rows, (QList<QPair<QString, QString>> {
                        {QStringLiteral("Role"), QStringLiteral("Independent instance")},
                        {QStringLiteral("Coordination"), QStringLiteral("Active")},
                        {QStringLiteral("This process"), QStringLiteral("10")},
                        {QStringLiteral("Worker process"), QStringLiteral("11")},
                        {QStringLiteral("Worker generation"), QStringLiteral("gen-3")},
                        {QStringLiteral("Provider"), QStringLiteral("webdav")},
                        {QStringLiteral("Worker"), QStringLiteral("Synchronizing")},
                        {QStringLiteral("File lanes"), QStringLiteral("1 of 4 active")},
                        {QStringLiteral("Provider requests"), QStringLiteral("2 of 6 active")},
                        {QStringLiteral("Request budget"), QStringLiteral("3 of 10 used; resets 07:05:09")},
                        {QStringLiteral("Background scan"), QStringLiteral("Awaiting reservation")},
                        {QStringLiteral("Provider cooldown"), QStringLiteral("Until 07:05:01 (2 s remaining)")},
                    }));

    // From here the optional values change one by one: a scan 30 s ahead gives 07:05:30, a budget
    // without a reset time loses the second half of its text, and a missing worker process reads
    // "Starting".
    diagnostics.nextProviderScanAt = now.addMicroseconds(30'000'000);
    // A cooldown that ends exactly now is already over.
    diagnostics.providerCooldownUntil = now;
    diagnostics.providerRequestBudgetResetAt.reset();
    diagnostics.coordinatorProcessId.reset();
    const QList<QPair<QString, QString>> later = MkCloudSyncQueueDialog::diagnosticsRows(diagnostics, now);
    EXPECT_TRUE(later.contains(qMakePair(QStringLiteral("Background scan"), QStringLiteral("Next permit 07:05:30"))));
    EXPECT_TRUE(later.contains(qMakePair(QStringLiteral("Provider cooldown"), QStringLiteral("Inactive"))));
    EXPECT_TRUE(later.contains(qMakePair(QStringLiteral("Request budget"), QStringLiteral("3 of 10 used"))));
    EXPECT_TRUE(later.contains(qMakePair(QStringLiteral("Worker process"), QStringLiteral("Starting"))));

    // The lanes as the dialog lists them, and the cooldown against the dialog's clock.
    MkManualClock at(now);
    diagnostics.providerCooldownUntil = now.addMicroseconds(1'200'000);
    // Declared before the dialog, so that the dialog is destroyed first. In the other order the
    // parent would try to delete a child that lives on the stack.
    QWidget parent;
    MkCloudSyncQueueDialog dialog(MkCloudSyncStatus(true, 0, 0, false), {}, diagnostics, false, {}, {}, &parent, at);
    // A lane is listed with the item's name, then its kind and path, then its number.
    EXPECT_EQ(dialog.shownLanes(),
              QList<QStringList> {(QStringList {QStringLiteral("plan.md"), QStringLiteral("Save document · Notes/plan.md"),
                                                QStringLiteral("Lane 1")})});
    EXPECT_EQ(diagnosticValue(dialog, QStringLiteral("Provider cooldown")),
              QStringLiteral("Until 07:05:01 (2 s remaining)"));
}

TEST_F(MkCloudSyncQueueDialogTest, ASlowQueueOrFailingDiagnosticsStillOpenTheDialog)
{
    startConnected();
    queueWorker->entries = {syncQueueTestEntry(MkCloudSyncQueueEntryKind::rename,
                                               MkCloudSyncQueueEntryState::pending, QStringLiteral("late.md"))};
    // Holds the queue read, while clearing the diagnostics makes the other read fail at once. Both
    // problems thus occur in the same opening.
    queueWorker->queueGate = std::make_shared<QPromise<void>>();
    queueWorker->queueGate->start();
    queueWorker->diagnostics.reset();
    setStatus(true, 1, 0, false);
    SearchLogCapture capture;
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    mkSettleEvents();
    // The failed diagnostics alone don't open the dialog, because the action is still waiting for
    // the queue.
    EXPECT_FALSE(anyDialogShown(QStringLiteral("cloudSyncQueue")));
    // The wait for the queue ends after 2000 ms. Stopping at 1999 ms and then adding one pins the
    // limit to the millisecond, without real waiting, because the timers are moved by hand.
    timers.advance(std::chrono::milliseconds(1999));
    mkSettleEvents();
    EXPECT_FALSE(anyDialogShown(QStringLiteral("cloudSyncQueue")));
    timers.advance(std::chrono::milliseconds(1));
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->emptyText(), nullptr);
    // The status says that one change is pending, but the list comes from the queue read, which
    // has given nothing by now.
    EXPECT_EQ(dialog->emptyText()->text(), QStringLiteral("No pending changes."));
    ASSERT_NE(dialog->technicalDetailsToggle(), nullptr);
    ASSERT_NE(dialog->technicalDetails(), nullptr);
    // When the read has failed, the technical section is a single label with a notice in place of
    // the rows, and the toggle remains.
    const auto *unavailable = qobject_cast<QLabel *>(dialog->technicalDetails());
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->text(), QStringLiteral("Runtime diagnostics are temporarily unavailable."));
    closeWith(*dialog, QStringLiteral("Close"));
    mkWaitFor(std::move(showing));

    // The late answer is dropped.
    queueWorker->queueGate->finish();
    mkSettleEvents();
    QStringList logged;
    for (const ParsedLogEntry &entry : capture.errors()) {
        EXPECT_EQ(entry.area, QStringLiteral("cloud runtime"));
        EXPECT_EQ(entry.details.value_or(QString()), QStringLiteral("workspace=w1"));
        logged.append(entry.message);
    }
    // Sorted because the order in which the two errors are logged is not part of what is tested.
    // Comparing the whole list also shows that there is no third one.
    logged.sort();
    EXPECT_EQ(logged, (QStringList {QStringLiteral("Could not load cloud runtime diagnostics"),
                                    QStringLiteral("Could not load the cloud synchronization queue")}));
}

TEST_F(MkCloudSyncQueueDialogTest, WithoutARuntimeTheDialogHasNoEntriesAndNoTechnicalSection)
{
    build();
    seedRegistry(workspaces, QStringLiteral("w1"));
    // Activated without being authorized and with no session attached, so there is no worker to
    // ask.
    activate(QStringLiteral("w1"), false);
    setStatus(false, 0, 0, false);
    QCoro::Task<void> showing = actions->showCloudSyncQueue();
    MkCloudSyncQueueDialog *dialog = shownQueue();
    ASSERT_NE(dialog, nullptr);
    // Without a pending retry the summary drops the sentence about retrying.
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("Offline."));
    ASSERT_NE(dialog->emptyText(), nullptr);
    // Having no worker leaves the technical section out completely. That differs from a failed
    // read, where it stays and shows a notice.
    EXPECT_EQ(dialog->technicalDetailsToggle(), nullptr);
    EXPECT_EQ(buttonTexts(*dialog), (QStringList {QStringLiteral("Reconnect"), QStringLiteral("Close")}));
    // Escape ends the action as well, without running Reconnect.
    QTest::keyClick(dialog, Qt::Key_Escape);
    mkWaitFor(std::move(showing));
}

} // namespace
