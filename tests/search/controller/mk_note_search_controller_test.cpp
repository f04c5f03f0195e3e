/*
 * Drives a NoteSearchController against real index databases in a temporary folder, with the view
 * model, the reminder service and the message display replaced by recorders. A typical test writes
 * notes, calls make() and openIndex(), awaits one operation with mkWaitFor, then compares index
 * entries, recorded calls, messages and captured log entries. Tests of overlapping work start a
 * task without awaiting it, hold its worker at a gate, act meanwhile, and release the gate before
 * awaiting. Worker, clock and delay settings have to be in place before make() or the opening that
 * picks them up.
 */
#include "search/controller/mk_note_search_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "search/controller/mk_note_search_controller_test_support.h"
#include "search/mk_search_index_test_access.h"
#include "search/mk_search_log_capture.h"
#include "search/sync/mk_workspace_sync_metadata.h"

#include <QRegularExpression>

#include <functional>

using namespace std::chrono_literals;

namespace {

class NoteSearchControllerTest : public NoteSearchControllerFixture
{
};

// Takes the lease named after the database path plus ".full-sync", so that the controller finds a
// full sync of this index already claimed. The caller has to keep the handle for as long as the
// claim should last and release it afterwards.
MkLeaseHandle holdFullSyncLease(const SearchIndex &index)
{
    MkLeaseHandle handle = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance()
            .pathResources({index.databasePath() + QStringLiteral(".full-sync")})
            .first());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a handle.
    EXPECT_TRUE(handle.tryLock());
    return handle;
}

} // namespace

TEST_F(NoteSearchControllerTest, OpenSyncsTheActiveWorkspaceAfterTheStartupDelay)
{
    write(rootA, QStringLiteral("notes/a.md"), QStringLiteral("# Alpha\nwords"));
    NoteSearchController &search = make();

    mkWaitFor(search.open());
    ASSERT_NE(search.index(), nullptr);
    EXPECT_EQ(search.indexWorkspaceId(), QStringLiteral("ws-a"));
    EXPECT_EQ(model.index, search.index());
    // Awaiting open() isn't enough to see the sync, which starts only after the startup delay, 10
    // ms in this fixture. Events are pumped until the view model has been told that indexing
    // stopped.
    ASSERT_TRUE(pumpSearchEventsUntil(
        [this] { return model.calls.contains(QStringLiteral("indexing:off")); }));

    // Folders have entries of their own, so one note in a subfolder gives two.
    EXPECT_EQ(entries(*search.index()),
              (QStringList{QStringLiteral("notes"), QStringLiteral("notes/a.md")}));
    EXPECT_EQ(model.calls, (QStringList{QStringLiteral("index:none"), QStringLiteral("index"),
                                        QStringLiteral("indexing:on"),
                                        QStringLiteral("indexing:off"), QStringLiteral("todos")}));
    EXPECT_EQ(model.scanCounts.first(), 0);
    // An empty count at the end takes the number away again; leaving the last one would look like
    // a scan still running.
    EXPECT_EQ(model.scanCounts.last(), std::nullopt);
    EXPECT_TRUE(WorkspaceSyncMetadata::loadLastFullSyncAt(*search.index(), rootA).has_value());
    // Reminders are reconciled independently of the calls checked above, so the second round may
    // still be on its way and has to be waited for.
    EXPECT_TRUE(pumpSearchEventsUntil([this] { return reminders.calls >= 2; }));
    EXPECT_EQ(reminders.lastCloudWorkspace, std::nullopt);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NoteSearchControllerTest, OpenWithoutALocalWorkspaceClosesTheIndexAndRequestsNothing)
{
    NoteSearchController &search = make();
    openIndex();
    // A weak pointer, so that the test itself doesn't keep the index alive. It can only expire if
    // both the controller and the view model have let go.
    const std::weak_ptr<SearchIndex> previous = search.index();
    model.calls.clear();
    model.activeId.reset();

    mkWaitFor(search.open());
    // Five times the startup delay of 10 ms, so a sync requested by mistake would have shown up in
    // the recorded calls.
    pumpSearchEventsFor(50);

    EXPECT_EQ(search.index(), nullptr);
    EXPECT_EQ(search.indexWorkspaceId(), std::nullopt);
    EXPECT_EQ(model.calls, QStringList{QStringLiteral("index:none")});
    EXPECT_TRUE(previous.expired());
    // The one opening is the one made by openIndex(); open() added none.
    EXPECT_EQ(openCount, 1);
}

TEST_F(NoteSearchControllerTest, OpeningTheOpenIdAgainGivesTheSameIndexAndLeavesTheViewModelAlone)
{
    NoteSearchController &search = make();
    const std::shared_ptr<SearchIndex> first =
        mkWaitFor(search.openWorkspaceIndex(QStringLiteral("ws-a")));
    // Taken after the first opening, which does tell the view model about its index. Only calls
    // made by the second opening can make the comparison below fail.
    const QStringList callsBefore = model.calls;

    const std::shared_ptr<SearchIndex> second =
        mkWaitFor(search.openWorkspaceIndex(QStringLiteral("ws-a")));

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The controller keeps the index it answered with: the page's cards and todos read it.
    EXPECT_EQ(search.index(), first);
    EXPECT_EQ(search.indexWorkspaceId(), QStringLiteral("ws-a"));
    EXPECT_EQ(model.calls, callsBefore);
    // openCount goes up each time the opening callback runs, so 1 means the second request was
    // answered without opening the database again.
    EXPECT_EQ(openCount, 1);
}

TEST_F(NoteSearchControllerTest, AFailingOpenLeavesNoIndexAndShowsItsMessageOnce)
{
    SearchLogCapture log;
    NoteSearchController &search = make();
    // A working index for ws-a comes first, so the test also shows that a failed switch to ws-b
    // doesn't leave the controller answering with the old workspace's index.
    openIndex();
    // Can be set after make(), since the callback reads the flag at each opening.
    failOpen = true;

    const std::shared_ptr<SearchIndex> opened =
        mkWaitFor(search.openWorkspaceIndex(QStringLiteral("ws-b")));

    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(search.index(), nullptr);
    EXPECT_EQ(search.indexWorkspaceId(), std::nullopt);
    EXPECT_EQ(model.index, nullptr);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not open text search index")});
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not open text search index"));
    EXPECT_EQ(errors[0].area, QStringLiteral("search"));
    // The shown message stays general, while the cause from the thrown exception is kept in the
    // log entry's error text.
    EXPECT_TRUE(errors[0].error.value_or(QString()).contains(
        QStringLiteral("Could not open the database")));
}

TEST_F(NoteSearchControllerTest, AnIndexOpenedAfterThePageClosedIsDroppedAtOnce)
{
    NoteSearchController &search = make();
    // The controller asks for this through a callback, so from here on it finds the page closed,
    // although the opening itself still succeeds.
    mounted = false;

    const std::shared_ptr<SearchIndex> opened =
        mkWaitFor(search.openWorkspaceIndex(QStringLiteral("ws-a")));

    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(search.index(), nullptr);
    // Only the detaching call is there: the index was never handed to the view model, which would
    // otherwise hold on to it after the page had gone.
    EXPECT_EQ(model.calls, QStringList{QStringLiteral("index:none")});
}

TEST_F(NoteSearchControllerTest, PathUpdatesIssuedDuringAFullSyncRunAfterItInOrder)
{
    SearchLogCapture log;
    // Has to come before openIndex(), because the worker entry is copied into the index when it is
    // opened.
    workerEntry = gatedWorker();
    const QString broken = write(rootA, QStringLiteral("broken.md"), QStringLiteral("one"));
    const QString fine = write(rootA, QStringLiteral("fine.md"), QStringLiteral("two"));
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    fileSystem->failStatusOf(broken);

    QCoro::Task<void> sync = search.syncRoot(rootA);
    // Without this wait the updates could be issued before the sync has reached its worker, and
    // the test would no longer show them waiting behind a running one.
    ASSERT_TRUE(pumpSearchEventsUntil([this] { return gate->entered == 1; }));
    QCoro::Task<void> first = search.upsertPath(broken);
    QCoro::Task<void> second = search.upsertPath(fine);
    // Gives the updates time to overtake the sync if nothing held them back. An empty index and no
    // status read of the second note show that both are still queued.
    pumpSearchEventsFor(50);
    EXPECT_TRUE(entries(index).isEmpty());
    EXPECT_FALSE(fileSystem->statusReads().contains(fine));

    gate->release();
    mkWaitFor(std::move(sync));
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));

    // The worker walked both notes first; then the two updates came, in their order.
    const QStringList reads = fileSystem->statusReads();
    // The walk may read the same paths, so only the last read of each belongs to its update. With
    // reads of broken, fine, broken, fine the last positions are 2 and 3, and the order holds.
    const qsizetype brokenUpdate = reads.lastIndexOf(broken);
    const qsizetype fineUpdate = reads.lastIndexOf(fine);
    EXPECT_LT(brokenUpdate, fineUpdate);
    // Only the first update fails and is shown. The second still runs, so one failed job doesn't
    // block those queued after it.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not update text search index")});
    const QList<ParsedLogEntry> errors = log.errors();
    QStringList messagesLogged;
    for (const ParsedLogEntry &entry : errors) {
        messagesLogged.append(entry.message);
    }
    // The log may hold further entries for the same failure, as the write queue logs it too, so
    // this looks for the message instead of comparing the whole list.
    EXPECT_TRUE(
        messagesLogged.contains(QStringLiteral("Could not update text search index for path")));
    EXPECT_EQ(model.calls.count(QStringLiteral("results")), 1);
}

TEST_F(NoteSearchControllerTest, PathsOutsideTheRootOrNotMarkdownChangeAndShowNothing)
{
    const QString outside = write(temp.path(), QStringLiteral("outside/a.md"), QStringLiteral("x"));
    // Lies inside the root, so its extension alone has to be the reason for leaving it out.
    const QString picture = write(rootA, QStringLiteral("picture.png"), QStringLiteral("png"));
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // Drops the calls made while opening, so that the list must stay empty from here on.
    model.calls.clear();

    // Kept as functions, so that each operation starts only when the loop reaches it and has ended
    // before the next one begins.
    const std::function<QCoro::Task<void>()> operations[] = {
        [&] { return search.upsertPath(outside); },
        [&] { return search.upsertMarkdownFile(outside); },
        [&] { return search.upsertMarkdownFile(picture); },
        [&] { return search.syncSubtree(QFileInfo(outside).path()); },
        [&] { return search.removePath(outside, true); },
        [&] { return search.upsertPath(QString()); },
        [&] {
            // statusOf() asks the host file system directly, so this read isn't among those
            // recorded by fileSystem and doesn't disturb the last check.
            return search.upsertMarkdownSnapshot(outside, QStringLiteral("x"), statusOf(outside));
        },
    };
    for (const auto &operation : operations) {
        mkWaitFor(operation());
    }
    pumpSearchEventsFor(30);

    EXPECT_TRUE(entries(index).isEmpty());
    EXPECT_TRUE(model.calls.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    // The paths are turned down by their name and place alone, before the scripted file system is
    // asked about them.
    EXPECT_TRUE(fileSystem->statusReads().isEmpty());
}

TEST_F(NoteSearchControllerTest, SavedNotesAreIndexedFromTheirTextOnlyWhileTheFileIsAsSaved)
{
    // The file says "ondisk" and the saved text "inmemory", so the queries below can tell which of
    // the two was indexed.
    const QString unchanged =
        write(rootA, QStringLiteral("kept.md"), QStringLiteral("# Kept\nondisk"));
    const QString touched =
        write(rootA, QStringLiteral("touched.md"), QStringLiteral("# T\nfirst"));
    // A note in the .mnemark folder must stay out of the index, even when it is handed over as
    // saved with a matching status.
    const QString reserved =
        write(rootA, QStringLiteral(".mnemark/inner.md"), QStringLiteral("# R\nhidden"));
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // Read before the file is rewritten, so it no longer describes the file when the notes are
    // handed over. The rewrite also changes the length, from 9 to 24 bytes, so the two versions
    // differ even if both writes get the same time stamp.
    const WorkspaceEntryStatus touchedAtSave = statusOf(touched);
    write(rootA, QStringLiteral("touched.md"), QStringLiteral("# T\nrewritten afterwards"));

    QList<NoteSearchSavedNote> notes{
        {statusOf(unchanged), unchanged, QStringLiteral("# Kept\ninmemory")},
        {touchedAtSave, touched, QStringLiteral("# T\nfirst")},
        {statusOf(reserved), reserved, QStringLiteral("# R\nhidden")},
    };
    mkWaitFor(search.upsertMarkdownSnapshots(notes));

    EXPECT_EQ(entries(index),
              (QStringList{QStringLiteral("kept.md"), QStringLiteral("touched.md")}));
    EXPECT_EQ(index.query(QStringLiteral("inmemory")).size(), 1);
    EXPECT_TRUE(index.query(QStringLiteral("ondisk")).isEmpty());
    // For the note changed since the save, the text on disk wins over the text handed over;
    // indexing the latter would leave the search with outdated words.
    EXPECT_EQ(index.query(QStringLiteral("rewritten")).size(), 1);
    EXPECT_TRUE(index.query(QStringLiteral("hidden")).isEmpty());
    EXPECT_EQ(model.calls.count(QStringLiteral("todos")), 1);
    EXPECT_FALSE(model.calls.contains(QStringLiteral("results")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NoteSearchControllerTest, ASavedNoteTellsWhetherItsCardIdIsUsedElsewhere)
{
    const QString card = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\n");
    write(rootA, QStringLiteral("other.md"), card);
    const QString saved = write(rootA, QStringLiteral("saved.md"), card);
    const QString alone =
        write(rootA, QStringLiteral("alone.md"), QStringLiteral("[Q](mk:card:id=lqu5m2o9)\n"));
    NoteSearchController &search = make();
    openIndex();
    // Files on disk count for the check only once they are indexed. This puts the card id ending
    // in "o0" into the index before the second note with the same id is saved.
    mkWaitFor(search.upsertMarkdownFile(QDir(rootA).filePath(QStringLiteral("other.md"))));

    EXPECT_TRUE(mkWaitFor(
        search.upsertMarkdownSnapshotAndCheckSrsCardIdCollision(saved, card, statusOf(saved))));
    // The note contains this id itself, and that use isn't reported as a collision.
    EXPECT_FALSE(mkWaitFor(search.upsertMarkdownSnapshotAndCheckSrsCardIdCollision(
        alone, QStringLiteral("[Q](mk:card:id=lqu5m2o9)\n"), statusOf(alone))));
}

TEST_F(NoteSearchControllerTest, ARebuildWhileAnotherProcessSynchronisesShowsThatAndChangesNothing)
{
    write(rootA, QStringLiteral("a.md"), QStringLiteral("text"));
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    MkLeaseHandle other = holdFullSyncLease(index);

    mkWaitFor(search.rebuildRoot(rootA));

    // A rebuild that can't get the lease ends normally and shows a message; it neither throws nor
    // waits for the lease. The index stays as it was, here empty.
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Another instance is updating the search index")});
    EXPECT_TRUE(entries(index).isEmpty());
    other.release();

    // The same call succeeds once the lease is free, so the earlier refusal left nothing behind
    // that blocks a later rebuild.
    mkWaitFor(search.rebuildRoot(rootA));
    EXPECT_EQ(messages.last(), QStringLiteral("Search database rebuilt"));
    EXPECT_EQ(entries(index), QStringList{QStringLiteral("a.md")});
}

TEST_F(NoteSearchControllerTest, TheScanCountReachesTheViewModelAtMostOncePerInterval)
{
    auto stepped = std::make_shared<SteppedSearchClock>();
    // A plain pointer, which make() passes on to the controller, so it has to be set before that
    // call.
    clock = stepped.get();
    workerEntry = [stepped](SearchSyncStartMessage, SearchSyncReplyPort port) {
        // Reads made while the sync was starting would otherwise satisfy the first waits, and the
        // worker would run ahead of the interface thread.
        stepped->forgetReads();
        for (qint64 count = 1; count <= 50; ++count) {
            stepped->advanceMilliseconds(10);
            port.send(QVariant(count));
            // Holds the worker until the controller has read the clock for this count. Otherwise
            // the time could move on by several steps before a count is looked at, and which
            // counts get through would depend on thread timing. A missing read ends the loop after
            // five seconds.
            if (!stepped->waitForRead()) {
                break;
            }
        }
        // An empty value ends the run as a success; a number is a scan count, and a string list,
        // as used further down, reports a failure.
        port.send(QVariant());
    };
    NoteSearchController &search = make();
    openIndex();

    mkWaitFor(search.syncRoot(rootA));

    // Each count comes 10 ms after the one before, so 50 counts cover 500 ms. Every tenth gets
    // through, which makes one per 100 ms, between the 0 at the start and the empty value at the
    // end.
    EXPECT_EQ(model.scanCounts,
              (QList<std::optional<qint64>>{0, 10, 20, 30, 40, 50, std::nullopt}));
    // Lets go of the controller while the stepped clock, which it knows only by pointer, is still
    // in scope.
    controller.reset();
}

TEST_F(NoteSearchControllerTest, SwitchingWorkspacesDuringAFullSyncKeepsItsWritesInTheFirstDatabase)
{
    workerEntry = gatedWorker();
    write(rootA, QStringLiteral("a.md"), QStringLiteral("alpha"));
    write(rootB, QStringLiteral("b.md"), QStringLiteral("beta"));
    NoteSearchController &search = make();
    openIndex();
    std::weak_ptr<SearchIndex> first = search.index();

    QCoro::Task<void> sync = search.syncRoot(rootA);
    ASSERT_TRUE(pumpSearchEventsUntil([this] { return gate->entered == 1; }));
    // The active workspace changes while the first sync stands at the gate with its walk still to
    // do.
    model.activeId = QStringLiteral("ws-b");
    mkWaitFor(search.openActiveWorkspaceIndex());
    ASSERT_EQ(search.indexWorkspaceId(), QStringLiteral("ws-b"));
    EXPECT_FALSE(first.expired()); // the running job still holds it

    gate->release();
    mkWaitFor(std::move(sync));
    pumpSearchEventsFor(30);

    // With the job finished and the controller and view model on ws-b, nothing holds the first
    // index any longer.
    EXPECT_TRUE(first.expired());
    // Neither note is here: a.md went to the other database, and b.md isn't indexed because
    // opening an index doesn't sync it.
    EXPECT_TRUE(entries(*search.index()).isEmpty());
    // Opened straight from its file, past the controller, to see what the sync really stored after
    // the switch. The time of the full sync has to be there as well as the entry.
    const std::unique_ptr<SearchIndex> reopened =
        SearchIndex::openAtPath(databasePath(QStringLiteral("ws-a")));
    EXPECT_EQ(entries(*reopened), QStringList{QStringLiteral("a.md")});
    EXPECT_TRUE(WorkspaceSyncMetadata::loadLastFullSyncAt(*reopened, rootA).has_value());
}

TEST_F(NoteSearchControllerTest,
       AStartupWaitingWhileAnotherWorkspaceOpensDoesNotWalkItsRootIntoTheNewIndex)
{
    // Long enough for the other workspace to be opened while the startup sync is still waiting out
    // its delay.
    syncPolicy.startupDelay = 200ms;
    write(rootA, QStringLiteral("a.md"), QStringLiteral("alpha"));
    NoteSearchController &search = make();
    openIndex();
    QCoro::Task<void> startup = search.syncRoot(rootA, WorkspaceSyncReason::startup);
    // Once this is set the view model reports no active local workspace, although activeId still
    // names ws-a.
    model.cloud = MkCloudWorkspaceConfig(
        QStringLiteral("cloud-1"), QStringLiteral("dropbox"), QStringLiteral("C"),
        QStringLiteral("me"), QStringLiteral("acc"), QStringLiteral("root"), QStringLiteral("/"));
    const std::shared_ptr<SearchIndex> cloudIndex =
        mkWaitFor(search.openWorkspaceIndex(QStringLiteral("cloud-1")));

    mkWaitFor(std::move(startup));

    ASSERT_NE(cloudIndex, nullptr);
    // When the delay is over, the startup has to notice that its index was replaced. Otherwise
    // a.md would be written into the cloud workspace's index.
    EXPECT_TRUE(entries(*cloudIndex).isEmpty());
    EXPECT_TRUE(pumpSearchEventsUntil([this] { return reminders.lastCloudWorkspace.has_value(); }));
    // The two types take their values in opposite order: the workspace config starts with the id,
    // the reminder workspace with the provider.
    EXPECT_EQ(reminders.lastCloudWorkspace,
              (TodoReminderCloudWorkspace{QStringLiteral("dropbox"), QStringLiteral("cloud-1")}));
}

TEST_F(NoteSearchControllerTest, DisposeCompletesAPendingSyncAndLetsGoOfTheIndex)
{
    // Far longer than the test should take, so the task can end promptly only if dispose()
    // completes it.
    syncPolicy.startupDelay = 10s;
    NoteSearchController &search = make();
    openIndex();
    std::weak_ptr<SearchIndex> opened = search.index();
    QCoro::Task<void> startup = search.syncRoot(rootA, WorkspaceSyncReason::startup);

    search.dispose();
    // The view model owns a share of the index too, so it has to be detached before the pointer
    // can expire.
    model.setFullTextSearchIndex(nullptr);
    mkWaitFor(std::move(startup));

    EXPECT_TRUE(opened.expired());
    EXPECT_FALSE(model.calls.contains(QStringLiteral("indexing:on")));
}

TEST_F(NoteSearchControllerTest, EveryFailureIsLoggedAndShownAsItsOwnText)
{
    const QString note = write(rootA, QStringLiteral("note.md"), QStringLiteral("# Note\ntext"));
    const QString folder =
        QFileInfo(write(rootA, QStringLiteral("sub/x.md"), QStringLiteral("x"))).path();
    // Ends the run with a string list, the form in which a worker reports an error, so the failure
    // takes the normal way from worker to controller.
    const auto failingWorker = [](SearchSyncStartMessage, SearchSyncReplyPort port) {
        port.send(QVariant(QStringList{QStringLiteral("walk failed"), QString()}));
    };
    // Breaks the open database itself, so the error comes from a real statement. The table name
    // goes into the SQL as it is, which limits this to fixed names.
    const auto dropTable = [](SearchIndex &index, const char *table) {
        SearchIndexWriteAccess::database(index).exec(QStringLiteral("DROP TABLE ")
                                                     + QLatin1String(table) + QStringLiteral(";"));
    };
    // One way of failing, together with what must be logged and what must be shown. The two texts
    // are kept apart because the log often says more: an update failing for one path is shown only
    // as "Could not update text search index".
    struct Row
    {
        const char *name;
        // Runs before the controller is made and the index opened, which is the time to choose a
        // worker. It may be empty.
        std::function<void(NoteSearchControllerTest &)> before;
        // Runs with the index open and the opening's own messages cleared away, so what it causes
        // is all that is checked.
        std::function<void(NoteSearchControllerTest &, NoteSearchController &, SearchIndex &)> act;
        QString message;
        QString area;
        // Compared as it is, so an empty optional demands a log entry without details.
        std::optional<QString> details;
        QStringList shown;
    };
    const QString pathDetails = QStringLiteral("path=") + note + QStringLiteral(" root=") + rootA;
    const Row rows[] = {
        {"open",
         {},
         [](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             // Set here and not in the first callback, because openIndex() has to succeed before
             // this row can act. The id must also differ from the open one, or the controller
             // would answer with the index it has.
             test.failOpen = true;
             mkWaitFor(search.openWorkspaceIndex(QStringLiteral("elsewhere")));
         },
         QStringLiteral("Could not open text search index"),
         QStringLiteral("search"),
         std::nullopt,
         {QStringLiteral("Could not open text search index")}},
        {"sync request",
         {},
         [&](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &index) {
             // A view in the table's place: every read of the metadata fails.
             dropTable(index, "search_metadata");
             SearchIndexWriteAccess::database(index).exec(
                 QStringLiteral("CREATE VIEW search_metadata AS SELECT 1 AS unrelated;"));
             // No reason is given, and the log has to show this as reason=manualRefresh.
             mkWaitFor(search.syncRoot(test.rootA));
         },
         QStringLiteral("Could not update text search index"),
         QStringLiteral("search"),
         QStringLiteral("root=") + rootA + QStringLiteral(" reason=manualRefresh"),
         {QStringLiteral("Could not update text search index")}},
        {"full sync",
         [&](NoteSearchControllerTest &test) { test.workerEntry = failingWorker; },
         [](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             mkWaitFor(search.syncRoot(test.rootA));
         },
         QStringLiteral("Could not update text search index during full sync"),
         QStringLiteral("search"),
         QStringLiteral("root=") + rootA,
         {QStringLiteral("Could not update text search index")}},
        {"rebuild",
         [&](NoteSearchControllerTest &test) { test.workerEntry = failingWorker; },
         [](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             mkWaitFor(search.rebuildRoot(test.rootA));
         },
         QStringLiteral("Could not rebuild search database"),
         QStringLiteral("search"),
         QStringLiteral("root=") + rootA,
         {QStringLiteral("Could not rebuild search database")}},
        {"subtree",
         [&](NoteSearchControllerTest &test) { test.workerEntry = failingWorker; },
         [&](NoteSearchControllerTest &, NoteSearchController &search, SearchIndex &) {
             // A subtree goes through a worker like a full sync, so the same failing worker serves
             // here.
             mkWaitFor(search.syncSubtree(folder));
         },
         QStringLiteral("Could not update text search index subtree"),
         QStringLiteral("search"),
         QStringLiteral("path=") + folder + QStringLiteral(" root=") + rootA,
         {QStringLiteral("Could not update text search index")}},
        {"path",
         {},
         [&](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             // Stays in force for the rows that follow, since they share one file system object
             // and the setting can't be taken back.
             test.fileSystem->failStatusOf(note);
             mkWaitFor(search.upsertPath(note));
         },
         QStringLiteral("Could not update text search index for path"),
         QStringLiteral("search"),
         pathDetails,
         {QStringLiteral("Could not update text search index")}},
        {"note",
         {},
         [&](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             test.fileSystem->failStatusOf(note);
             mkWaitFor(search.upsertMarkdownFile(note));
         },
         QStringLiteral("Could not update text search index for Markdown file"),
         QStringLiteral("search"),
         pathDetails,
         {QStringLiteral("Could not update text search index")}},
        {"removal",
         {},
         [&](NoteSearchControllerTest &, NoteSearchController &search, SearchIndex &index) {
             dropTable(index, "search_entries");
             // Called without the recursive argument, which the log has to show as false.
             mkWaitFor(search.removePath(note));
         },
         QStringLiteral("Could not remove path from text search index"),
         QStringLiteral("search"),
         pathDetails + QStringLiteral(" recursive=false"),
         {QStringLiteral("Could not update text search index")}},
        {"saved note",
         {},
         [&](NoteSearchControllerTest &, NoteSearchController &search, SearchIndex &index) {
             dropTable(index, "search_entries");
             // A single saved note is logged as a batch of one, hence count=1 and no path in the
             // details.
             mkWaitFor(search.upsertMarkdownSnapshot(note, QStringLiteral("# Note\ntext"),
                                                     statusOf(note)));
         },
         QStringLiteral("Could not update text search index from saved Markdown snapshot"),
         QStringLiteral("search"),
         QStringLiteral("count=1 root=") + rootA,
         {QStringLiteral("Could not update text search index")}},
        {"reminders",
         {},
         [](NoteSearchControllerTest &test, NoteSearchController &search, SearchIndex &) {
             // Switched on only now, so that reminders reconciled while the index was being opened
             // don't fail.
             test.reminders.fail = true;
             mkWaitFor(search.reconcileTodoReminders());
         },
         QStringLiteral("Could not update todo reminders"),
         QStringLiteral("todo reminders"),
         std::nullopt,
         {QStringLiteral("Could not update todo reminders")}},
    };
    int rowNumber = 0;
    for (const Row &row : rows) {
        // Each row gets a workspace id of its own, row-1 to row-10, and with it a database file of
        // its own. Tables dropped by one row are therefore still there for the next, although all
        // rows share rootA.
        const QString id = QStringLiteral("row-") + QString::number(++rowNumber);
        model.workspaces.append(MkWorkspaceConfig(id, id, rootA));
        model.activeId = id;
        // Takes back what an earlier row may have changed, before this row's own preparation runs.
        workerEntry = {};
        failOpen = false;
        reminders.fail = false;
        if (row.before) {
            row.before(*this);
        }
        NoteSearchController &search = make();
        SearchIndex &index = openIndex();
        // Lets work started by the opening finish, so that its messages are cleared below and its
        // log entries fall before the capture begins.
        pumpSearchEventsFor(20);
        messages.clear();
        SearchLogCapture log;

        row.act(*this, search, index);
        pumpSearchEventsFor(20);

        EXPECT_EQ(messages, row.shown) << row.name;
        QList<ParsedLogEntry> logged;
        for (const ParsedLogEntry &entry : log.errors()) {
            // The same failure may be logged by other parts as well, such as the write queue, so
            // only entries with the row's message are counted, and there must be exactly one.
            if (entry.message == row.message) {
                logged.append(entry);
            }
        }
        ASSERT_EQ(logged.size(), 1) << row.name;
        EXPECT_EQ(logged[0].area, row.area) << row.name;
        EXPECT_EQ(logged[0].details, row.details) << row.name;
        EXPECT_TRUE(logged[0].error.has_value()) << row.name;
        // Ends this row's controller before the next row changes the settings they share.
        controller.reset();
    }
}

TEST_F(NoteSearchControllerTest, AFailedJobIsAlsoLoggedByTheWriteQueueWithItsLabel)
{
    const QString note = write(rootA, QStringLiteral("note.md"), QStringLiteral("text"));
    NoteSearchController &search = make();
    openIndex();
    fileSystem->failStatusOf(note);
    SearchLogCapture log;

    mkWaitFor(search.upsertPath(note));

    QList<ParsedLogEntry> queueFailures;
    for (const ParsedLogEntry &entry : log.errors()) {
        // The controller logs the failure under its own message too; only the queue's entry is of
        // interest here.
        if (entry.message == QStringLiteral("Search write queue failed")) {
            queueFailures.append(entry);
        }
    }
    ASSERT_EQ(queueFailures.size(), 1);
    EXPECT_EQ(queueFailures[0].area, QStringLiteral("search db"));
    // The elapsed time differs from run to run, so it is matched as digits. The path is escaped
    // because its dots would otherwise match any character, and the anchors rule out further
    // details.
    const QRegularExpression details(QStringLiteral("^operation=upsertPath path=")
                                     + QRegularExpression::escape(note)
                                     + QStringLiteral(" elapsedMs=\\d+$"));
    EXPECT_TRUE(details.match(queueFailures[0].details.value_or(QString())).hasMatch());
}
