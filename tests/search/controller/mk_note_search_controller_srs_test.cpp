/*
 * Tests how the note search controller treats cards and review events: importing event files from
 * a workspace and its nested workspaces, the delayed maintenance run, cached card counts,
 * duplicate card ids, review batches, and what is logged and shown on failure. A test picks its
 * clock, timers or client id store first, then calls make(), then openIndex() if it needs an
 * index; make() hands those pointers to the controller, so a later change does not reach it.
 * Outcomes are read from the index, from the JSON stored under kImportedKey, from the fixture's
 * message list and from captured log entries. Work that nobody awaits gets its time by pumping
 * events before the checks.
 */
#include "search/controller/mk_note_search_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_json.h"
#include "foundation/mk_manual_timer_factory.h"
#include "search/controller/mk_note_search_controller_test_support.h"
#include "search/mk_search_index_test_access.h"
#include "search/mk_search_log_capture.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_local_review_event_store.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_client_id_store.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QThreadPool>

using namespace std::chrono_literals;

// Lets tests start a maintenance run directly, without waiting for the timer that follows a sync
// request. It stands outside the anonymous namespace, so that a friend declaration in a header can
// name it.
class NoteSearchControllerTestAccess
{
public:
    static QFuture<void> runMaintenance(NoteSearchController &search, const QString &root)
    {
        return search.runLocalReviewEventMaintenance(root);
    }
    // The optional is engaged while a run is held, so a test can tell that a finished run was also
    // cleared.
    static bool hasMaintenanceRun(const NoteSearchController &search)
    {
        return search.m_localReviewEventMaintenance.has_value();
    }
};

namespace {

// Holds every thread of a pool until it goes out of scope, then waits until each holder has
// returned, so no task of the test is left to run after it.
class PoolOccupation
{
public:
    // Starts one blocking task per thread the pool may use. With a maximum of 4, four tasks start
    // and none can end, so acquiring 4 permits of "started" succeeds only once all four hold a
    // thread at the same time.
    explicit PoolOccupation(QThreadPool &pool)
        : m_threads(pool.maxThreadCount()), m_state(std::make_shared<State>())
    {
        for (int thread = 0; thread < m_threads; ++thread) {
            // The task captures the shared pointer by value. It may still be inside
            // finished.release() when the destructor returns, and its own copy keeps the
            // semaphores alive until then.
            pool.start([state = m_state] {
                state->started.release();
                state->held.acquire();
                state->finished.release();
            });
        }
        // Tasks queued before these may still hold a thread; they end on their own.
        m_state->started.acquire(m_threads);
    }
    ~PoolOccupation()
    {
        // The permits must be released before the wait on the next line; the other way round,
        // tasks and destructor would wait for each other forever.
        m_state->held.release(m_threads);
        m_state->finished.acquire(m_threads);
    }
    // A copy would share the state but run the destructor a second time. With 4 threads only 4
    // "finished" permits ever arrive, so the second acquire(4) would never return.
    PoolOccupation(const PoolOccupation &) = delete;
    PoolOccupation &operator=(const PoolOccupation &) = delete;

private:
    // All three semaphores start with no permits, so each acquire waits for a matching release by
    // the other side.
    struct State
    {
        QSemaphore started;
        QSemaphore held;
        QSemaphore finished;
    };
    int m_threads;
    std::shared_ptr<State> m_state;
};

// The "v1" belongs to the key, not to the value: JSON of version 1 and of version 2 is stored
// under this same key.
const QString kImportedKey = QStringLiteral("local.review-events.imported-content.v1");

// Builds an event that differs between tests only in card, path and time. The second time lies
// 86,400 seconds, one day, after the first; the remaining values are the same for each event.
SrsReviewEvent reviewAt(const QString &cardId, const QString &path, const MkDateTime &at)
{
    return SrsReviewEvent(cardId, path, at, at.addSeconds(86'400), 0, QStringLiteral("1.3"),
                          {3, 0, 4});
}

// Extends the shared fixture with a working and a broken client id store and with helpers that
// read review events back from the index and from disk.
class NoteSearchControllerSrsTest : public NoteSearchControllerFixture
{
public:
    NoteSearchControllerSrsTest()
        : clientIds([this] { return QDir(temp.path()).filePath(QStringLiteral("roaming")); }),
          // A regular file where the folder of the client id should be: nothing can be appended
          // or compacted through this one.
          brokenClientIds(
              [this] { return QDir(temp.path()).filePath(QStringLiteral("blocked/roaming")); })
    {
        // Has to exist before a test uses brokenClientIds. Without this file the folder
        // "blocked/roaming" could be created, and the writes that tests expect to fail would
        // succeed.
        write(temp.path(), QStringLiteral("blocked"), QStringLiteral("a file"));
    }

    // Builds a controller from the current fixture settings and replaces the one before it. The
    // returned reference is valid until the next make() or controller.reset().
    NoteSearchController &make()
    {
        NoteSearchControllerOptions options;
        // Derives the database from the workspace id, so workspaces with different ids get
        // separate indexes even when they share a root folder.
        options.openIndex = [this](QString workspaceId) {
            SearchSyncWorkerOptions worker;
            worker.fileSystem = fileSystem;
            return openTestIndex(databasePath(workspaceId), worker, false);
        };
        options.reviewClientIds = controllerClientIds;
        options.clock = clock;
        options.timers = timers;
        controller = std::make_unique<NoteSearchController>(
            [this] { return mounted; }, [this](const QString &text) { messages.append(text); },
            reminders, model, std::move(options));
        return *controller;
    }
    // Writes through its own store with the working client ids, whatever the controller is given.
    // Event files can therefore be prepared for a controller whose own writes fail. The wait makes
    // sure that the files exist on return.
    void writeBatch(const QString &root, const QList<SrsReviewEvent> &events)
    {
        const MkLocalReviewEventStore store(root, kMkReviewEventMaxLineBytes, clientIds);
        mkWaitFor(store.writeInboxBatch(MkReviewEventBatch::fromEvents(events)));
    }
    // Collects the card ids first and then loads their events. Sorting makes the comparison
    // independent of load order, and the list keeps duplicates, so an event imported twice would
    // show up as two paths.
    QStringList reviewEventPaths(SearchIndex &index)
    {
        const QStringList ids = index.loadSrsReviewEventCardIds();
        QStringList paths;
        for (const SrsReviewEvent &event :
             index.loadSrsReviewEventsForCardIds(QSet<QString>(ids.begin(), ids.end()))) {
            paths.append(event.path());
        }
        paths.sort();
        return paths;
    }
    // Lists files only, at any depth, and gives an empty list when the folder does not exist. The
    // order is that of the iterator, so callers should not rely on it.
    QStringList reviewEventFiles(const QString &root)
    {
        QStringList files;
        QDirIterator it(QDir(root).filePath(QStringLiteral(".mnemark/review-events")), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.append(it.next());
        }
        return files;
    }

    MkReviewEventClientIdStore clientIds;
    MkReviewEventClientIdStore brokenClientIds;
    // Point this at brokenClientIds before make() to get a controller that cannot append or
    // compact.
    MkReviewEventClientIdStore *controllerClientIds = &clientIds;
    const MkTimerFactory *timers = nullptr;
};

} // namespace

// Import ------------------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, AWorkspaceWithoutReviewFilesSavesAnEmptySetForItsRoot)
{
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();

    mkWaitFor(search.syncAllLocalReviewEvents());

    // The root is recorded with an empty list. This differs from no value at all, which other
    // tests take as the sign that no import has been saved.
    EXPECT_EQ(index.metadataValue(kImportedKey),
              QStringLiteral("{\"version\":2,\"sources\":{\".\":[]}}"));
    EXPECT_TRUE(index.loadSrsReviewEventCardIds().isEmpty());
}

TEST_F(NoteSearchControllerSrsTest, NestedWorkspacesAreImportedUnderTheirRelativePath)
{
    const QString nested = QDir(rootA).filePath(QStringLiteral("sub"));
    QDir().mkpath(nested);
    model.workspaces.append(
        MkWorkspaceConfig(QStringLiteral("ws-sub"), QStringLiteral("Sub"), nested));
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-3600);
    // Event paths are relative to the root the batch is written for, so "top.md" here means a file
    // directly in rootA.
    writeBatch(rootA, {reviewAt(QStringLiteral("c1"), QStringLiteral("top.md"), recent)});
    // The writer refuses paths that climb out; the rebase test covers them.
    writeBatch(nested, {reviewAt(QStringLiteral("c2"), QStringLiteral("notes/a.md"), recent)});
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();

    mkWaitFor(search.syncAllLocalReviewEvents());

    // The import rewrites paths relative to the active root: "notes/a.md" from the workspace in
    // "sub" becomes "sub/notes/a.md", while "top.md" stays as it is.
    EXPECT_EQ(reviewEventPaths(index),
              (QStringList{QStringLiteral("sub/notes/a.md"), QStringLiteral("top.md")}));
    const MkJson saved = mkJsonParse(index.metadataValue(kImportedKey).value_or(QString()));
    // Sources are keyed by their path relative to rootA, with "." for rootA itself. One batch was
    // written to each, hence one content id per source.
    EXPECT_EQ(saved["sources"].size(), 2u);
    EXPECT_EQ(saved["sources"]["."].size(), 1u);
    EXPECT_EQ(saved["sources"]["sub"].size(), 1u);
}

TEST_F(NoteSearchControllerSrsTest, ASecondAutomaticImportReadsNoFileAgain)
{
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-3600);
    writeBatch(rootA, {reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent)});
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    mkWaitFor(search.syncAllLocalReviewEvents());
    const std::optional<QString> afterFirst = index.metadataValue(kImportedKey);
    // Unreadable now: a file read again would count as failed and be logged.
    for (const QString &file : reviewEventFiles(rootA)) {
        // The file must be gone before mkpath(), which cannot create a folder where a file stands.
        // The list being walked was complete before the first change, so replacing files with
        // folders does not disturb the loop.
        QFile(file).resize(0);
        QFile::remove(file);
        QDir().mkpath(file);
    }
    // Capture starts after the first import, so only entries of the second one can count here.
    SearchLogCapture log;

    mkWaitFor(search.syncRoot(rootA));
    // Leaves 600 ms beyond the two-second delay for the run itself.
    pumpSearchEventsFor(2600); // the maintenance runs 2 s after the served request

    EXPECT_TRUE(log.errors().isEmpty());
    // Ids and events both survive although the files can no longer be read: the automatic import
    // relies on the stored ids for files it has already seen.
    EXPECT_EQ(index.metadataValue(kImportedKey), afterFirst);
    EXPECT_EQ(reviewEventPaths(index), QStringList{QStringLiteral("a.md")});
}

TEST_F(NoteSearchControllerSrsTest, ImportRootsSkipMissingNestedFoldersAndSortByDepth)
{
    const QString deep = QDir(rootA).filePath(QStringLiteral("b/deeper"));
    const QString shallow = QDir(rootA).filePath(QStringLiteral("a"));
    QDir().mkpath(deep);
    QDir().mkpath(shallow);
    // Added with the deepest folder first, so the expected order cannot simply be the order of the
    // model.
    model.workspaces.append(MkWorkspaceConfig(QStringLiteral("deep"), QStringLiteral("D"), deep));
    model.workspaces.append(MkWorkspaceConfig(QStringLiteral("gone"), QStringLiteral("G"),
                                              QDir(rootA).filePath(QStringLiteral("deleted"))));
    model.workspaces.append(
        MkWorkspaceConfig(QStringLiteral("shallow"), QStringLiteral("S"), shallow));
    NoteSearchController &search = make();

    // The active root comes first, then "a" one level down, then "b/deeper" two levels down.
    // "deleted" is configured but was never created on disk, so it is left out.
    EXPECT_EQ(search.localReviewEventImportRoots(rootA), (QStringList{rootA, shallow, deep}));
}

TEST_F(NoteSearchControllerSrsTest, RebasingKeepsEventsOfTheirOwnWorkspaceOnly)
{
    const QString nested = QDir(rootA).filePath(QStringLiteral("sub"));
    const MkDateTime at = *MkDateTime::utc(2024, 5, 1);
    const SrsReviewEvent own = reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), at);

    // With the same source and target root the path comes back unchanged.
    const std::optional<SrsReviewEvent> same =
        NoteSearchController::rebaseLocalReviewEvent(own, rootA, rootA);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->path(), QStringLiteral("a.md"));

    // The path is resolved against the source root and then expressed relative to the target:
    // "notes/b.md" in "sub" gives "sub/notes/b.md". Card id and time must come through untouched.
    const std::optional<SrsReviewEvent> moved = NoteSearchController::rebaseLocalReviewEvent(
        reviewAt(QStringLiteral("c2"), QStringLiteral("notes/b.md"), at), nested, rootA);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->path(), QStringLiteral("sub/notes/b.md"));
    EXPECT_EQ(moved->id(), QStringLiteral("c2"));
    EXPECT_EQ(moved->at(), at);

    // From "sub", "../b.md" points at rootA/b.md. That is inside the target root but outside the
    // event's own workspace, so the source root decides and the event is dropped.
    EXPECT_FALSE(NoteSearchController::rebaseLocalReviewEvent(
                     reviewAt(QStringLiteral("c3"), QStringLiteral("../b.md"), at), nested, rootA)
                     .has_value());
}

TEST_F(NoteSearchControllerSrsTest, BookkeepingIsReadLeniently)
{
    struct Case
    {
        const char *stored;
        NoteSearchController::ContentIdsBySource expected;
    };
    // Unusable JSON, an unknown version or a wrong container type gives an empty result instead of
    // an error. Version 1 has no sources, so its ids go to "."; the number 7 among them is
    // skipped. In the last row "sub" holds a string instead of a list and is dropped alone, while
    // "." keeps "x".
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"[1,2]", {}},
        {"{\"version\":3,\"sources\":{}}", {}},
        {"{\"version\":1,\"contentIds\":[\"b\",\"\",7,\"a\"]}",
         {{QStringLiteral("."), {QStringLiteral("a"), QStringLiteral("b")}}}},
        {"{\"version\":2,\"sources\":[]}", {}},
        {"{\"version\":2,\"sources\":{\".\":[\"x\"],\"sub\":\"oops\"}}",
         {{QStringLiteral("."), {QStringLiteral("x")}}}},
    };
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    Q_UNUSED(search);
    for (const Case &example : cases) {
        // Each row overwrites the value of the row before it. The loader is static and gets the
        // index as an argument, so one index serves all rows.
        index.setMetadataValue(kImportedKey, QString::fromUtf8(example.stored));
        EXPECT_EQ(NoteSearchController::loadLocalReviewEventContentIdsBySource(index),
                  example.expected)
            << example.stored;
    }
}

TEST_F(NoteSearchControllerSrsTest, VersionOneBookkeepingIsSavedAgainAsVersionTwo)
{
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    index.setMetadataValue(kImportedKey,
                           QStringLiteral("{\"version\":1,\"contentIds\":[\"old\"]}"));

    // Only requests the sync; the rewrite of the stored value comes from the maintenance run that
    // follows.
    mkWaitFor(search.syncRoot(rootA));
    // The maintenance runs 2 s after the served request and imports with the automatic scope.
    ASSERT_TRUE(pumpSearchEventsUntil(
        [&] {
            // Dereferencing is fine because the value was set above and the import replaces it
            // rather than removing it.
            return index.metadataValue(kImportedKey)->contains(QStringLiteral("\"version\":2"));
        },
        6000));

    // "old" is kept under "." although no such file exists on disk. The automatic scope does not
    // forget ids; the full import in the next test does.
    EXPECT_EQ(index.metadataValue(kImportedKey),
              QStringLiteral("{\"version\":2,\"sources\":{\".\":[\"old\"]}}"));
}

TEST_F(NoteSearchControllerSrsTest, AFullImportForgetsFilesDeletedElsewhere)
{
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // "gone" names content that no file holds, and "old" is a source that matches no configured
    // workspace.
    index.setMetadataValue(
        kImportedKey,
        QStringLiteral("{\"version\":2,\"sources\":{\".\":[\"gone\"],\"old\":[\"x\"]}}"));

    // The full import rebuilds the bookkeeping from what is on disk, so the stale id and the stale
    // source both disappear and "." remains with an empty list.
    mkWaitFor(search.syncAllLocalReviewEvents());

    EXPECT_EQ(index.metadataValue(kImportedKey),
              QStringLiteral("{\"version\":2,\"sources\":{\".\":[]}}"));
}

TEST_F(NoteSearchControllerSrsTest, SwitchingWorkspacesWhileTheReaderRunsWritesNothing)
{
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-3600);
    // Gives the import something to write; with no event file, empty card lists below would prove
    // nothing.
    writeBatch(rootA, {reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent)});
    NoteSearchController &search = make();
    SearchIndex &first = openIndex();
    // Keeps the first index alive after the controller has switched, so that the reference "first"
    // can still be read at the end.
    std::shared_ptr<SearchIndex> firstHeld = search.index();

    // Declared outside the block because it must be awaited only after the pool threads are free
    // again.
    QCoro::Task<void> import;
    {
        // Every pool thread busy: the reader cannot finish before the switch.
        const PoolOccupation occupied(*QThreadPool::globalInstance());
        import = search.syncAllLocalReviewEvents();
        // The switch happens while the import still waits for a thread. Opening the other index is
        // awaited with the global pool full, so it must not depend on that pool, or this test
        // would hang.
        model.activeId = QStringLiteral("ws-b");
        mkWaitFor(search.openActiveWorkspaceIndex());
    }
    // The block has ended and released the threads, so the reader can finish now and the import
    // meets the changed workspace.
    mkWaitFor(std::move(import));

    // Both indexes are checked: the first is no longer the active one, and the second must not
    // receive events of another root. Even the bookkeeping stays absent, so a later import still
    // sees the file as new.
    EXPECT_EQ(first.metadataValue(kImportedKey), std::nullopt);
    EXPECT_TRUE(first.loadSrsReviewEventCardIds().isEmpty());
    EXPECT_EQ(search.index()->metadataValue(kImportedKey), std::nullopt);
    EXPECT_TRUE(search.index()->loadSrsReviewEventCardIds().isEmpty());
}

// Maintenance -------------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, ABurstOfFullSyncRequestsStartsOneMaintenanceAfterTheLast)
{
    // Time moves only through advance(), which makes the two-second delay testable to the
    // millisecond.
    MkManualClock manual(MkClock::system().now());
    MkManualTimerFactory manualTimers(manual);
    clock = &manual;
    timers = &manualTimers;
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();

    // Requests are made at 0, 400 and 800 ms, and the loop ends at 1200 ms, 400 ms after the last
    // request. Adding 1599 ms gives 1999 ms since that request, where nothing may have run; the
    // final 1 ms completes the 2000 ms.
    for (int request = 0; request < 3; ++request) {
        mkWaitFor(search.syncRoot(rootA));
        manualTimers.advance(400ms);
    }
    manualTimers.advance(1599ms);
    // Pumps in real time, so that a run started too early could have saved its result before the
    // check.
    pumpSearchEventsFor(50);
    EXPECT_EQ(index.metadataValue(kImportedKey), std::nullopt);

    manualTimers.advance(1ms);
    ASSERT_TRUE(
        pumpSearchEventsUntil([&] { return index.metadataValue(kImportedKey).has_value(); }));
    // No timer is left over from the first two requests, so the burst leads to a single run.
    EXPECT_EQ(manualTimers.activeTimerCount(), 0);
    // The controller was given pointers to the local clock and timer factory, so it is destroyed
    // before they go out of scope.
    controller.reset();
}

// Card cache --------------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, CardTotalsAndPerFileCountsShareOneThirtySecondWindow)
{
    MkManualClock manual(MkClock::system().now());
    clock = &manual;
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // The first letter of the file name starts the card id: "a.md" gets "aqu5m2o0". Going through
    // the controller, unlike the direct index writes below, lets it know about the change.
    const auto addCard = [&](const QString &name) {
        const QString path =
            write(rootA, name,
                  QStringLiteral("[Q](mk:card:id=") + name.left(1) + QStringLiteral("qu5m2o0)\n"));
        mkWaitFor(search.upsertMarkdownFile(path));
    };
    addCard(QStringLiteral("a.md"));
    // Fills the cache and opens the window at 0 s.
    EXPECT_EQ(search.loadSrsCardStats().totalCount, 1);

    // Written behind the controller's back: a cached value does not see it.
    index.upsertMarkdownContent(QStringLiteral("[Q](mk:card:id=bqu5m2o0)\n"), manual.now(),
                                QDir(rootA).filePath(QStringLiteral("b.md")), rootA, 10);
    // At 10 s the total is still the cached 1, although the index already holds two cards.
    manual.advanceMilliseconds(10'000);
    EXPECT_EQ(search.loadSrsCardStats().totalCount, 1);
    manual.advanceMilliseconds(10'000);
    // At 20 s the per-file counts have not been loaded yet, so they come from the index and
    // already include "b.md".
    EXPECT_EQ(search.loadSrsCardFiles().size(), 2); // first load of the files: queried now
    manual.advanceMilliseconds(10'000);
    // Added at 30 s, after both values were cached.
    index.upsertMarkdownContent(QStringLiteral("[Q](mk:card:id=cqu5m2o0)\n"), manual.now(),
                                QDir(rootA).filePath(QStringLiteral("c.md")), rootA, 10);
    EXPECT_EQ(search.loadSrsCardStats().totalCount, 3); // 30 s after the first load
    // The per-file counts are only 10 s old, yet they are queried again, because the window runs
    // from the first load of the totals and both values expire together.
    EXPECT_EQ(search.loadSrsCardFiles().size(), 3);
}

TEST_F(NoteSearchControllerSrsTest, DeletingNothingKeepsTheCardCache)
{
    MkManualClock manual(MkClock::system().now());
    clock = &manual;
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // Caches a total of 0 before a card is added directly to the index.
    EXPECT_EQ(search.loadSrsCardStats().totalCount, 0);
    index.upsertMarkdownContent(QStringLiteral("[Q](mk:card:id=bqu5m2o0)\n"), manual.now(),
                                QDir(rootA).filePath(QStringLiteral("b.md")), rootA, 10);

    // Both deletions find nothing to remove. The manual clock stands still, so the cache cannot
    // expire in the meantime either.
    EXPECT_EQ(mkWaitFor(search.deleteSrsReviewEventsOlderThan(manual.now())), 0);
    EXPECT_EQ(mkWaitFor(search.deleteOrphanedSrsReviewEvents()), 0);

    // Still the cached 0; had a deletion dropped the cache, this would be 1.
    EXPECT_EQ(search.loadSrsCardStats().totalCount, 0);
}

TEST_F(NoteSearchControllerSrsTest, CardsOfAnExcludedNoteAreListedOnceAndThenRemoved)
{
    const QString path =
        write(rootA, QStringLiteral("private/a.md"), QStringLiteral("[Q](mk:card:id=lqu5m2o0)\n"));
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    // The note is indexed before the rule is set, so its card is in the index when the exclusion
    // takes effect.
    mkWaitFor(search.upsertMarkdownFile(path));
    search.setWorkspaceIndexExcludeRules(
        {WorkspaceIndexExcludeRule(QStringLiteral("r"), WorkspaceIndexExcludeRuleType::pathPattern,
                                   QStringLiteral("private/**"))});

    // This load still returns the card and also triggers its removal, which happens later; hence
    // the pumping before the second load.
    EXPECT_EQ(search.loadDueSrsCards().size(), 1);
    ASSERT_TRUE(pumpSearchEventsUntil([&] { return index.loadAllSrsCards().isEmpty(); }));
    EXPECT_TRUE(search.loadDueSrsCards().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

// Claims ------------------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, AClaimOutsideTheRootGivesTheEmptyResultAndTouchesNothing)
{
    const QString card = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\n");
    // Carries the same card id as the indexed file inside the root. If the claim ignored the root,
    // it would find a duplicate to work on.
    const QString outside = write(temp.path(), QStringLiteral("elsewhere/x.md"), card);
    const QString inside = write(rootA, QStringLiteral("in.md"), card);
    NoteSearchController &search = make();
    openIndex();
    mkWaitFor(search.upsertMarkdownFile(inside));
    // Drops the calls made during setup, so the list shows only what the claim does.
    model.calls.clear();

    const SrsCardEditIdResult result = mkWaitFor(search.claimSrsCardIdsForEditedFile(outside));

    EXPECT_TRUE(result.unresolvedIds().isEmpty());
    EXPECT_TRUE(result.documents().isEmpty());
    EXPECT_TRUE(model.calls.isEmpty());
    // Reads the file back from disk to show that its id was not rewritten.
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), card);
}

TEST_F(NoteSearchControllerSrsTest, IdsThatStayDuplicatedAskForAnExplicitResolution)
{
    const QString card = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\n");
    // The id appears twice in the claimed file itself and once more in "copy.md". Claiming for the
    // edited file does not settle this, so the user gets a message.
    const QString saved =
        write(rootA, QStringLiteral("saved.md"), card + QStringLiteral("\n") + card);
    const QString copy = write(rootA, QStringLiteral("copy.md"), card);
    NoteSearchController &search = make();
    openIndex();
    mkWaitFor(search.upsertMarkdownFile(saved));
    mkWaitFor(search.upsertMarkdownFile(copy));

    const SrsCardEditIdResult result = mkWaitFor(search.claimSrsCardIdsForEditedFile(saved));

    EXPECT_FALSE(result.unresolvedIds().isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Some duplicate card IDs still need explicit resolution")});
    EXPECT_TRUE(model.calls.contains(QStringLiteral("results")));
}

// Review batches ----------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, WritingAReviewBatchNeedsAnExistingRootOnly)
{
    // No index is opened in this test; writing a batch depends only on the folder.
    NoteSearchController &search = make();
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-60);
    const QList<SrsReviewEvent> events{
        reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent)};

    // An empty batch counts as success and creates no file.
    EXPECT_TRUE(mkWaitFor(search.writeLocalReviewEventBatch({})));
    EXPECT_FALSE(mkWaitFor(search.writeLocalReviewEventBatch(
        events, QDir(temp.path()).filePath(QStringLiteral("missing")))));
    // Without an active workspace there is no default root, so the call that names none returns
    // false.
    model.activeId.reset();
    EXPECT_FALSE(mkWaitFor(search.writeLocalReviewEventBatch(events)));
    // A missing root is reported through the return value alone; the user sees no message.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(reviewEventFiles(rootA).isEmpty());

    // Naming the root is enough even though no workspace is active. The one event ends up in one
    // file.
    EXPECT_TRUE(mkWaitFor(search.writeLocalReviewEventBatch(events, rootA)));
    EXPECT_EQ(reviewEventFiles(rootA).size(), 1);
}

TEST_F(NoteSearchControllerSrsTest, AFailedAppendIsLoggedAndShown)
{
    SearchLogCapture log;
    // Must be set before make(), which passes the pointer on.
    controllerClientIds = &brokenClientIds;
    NoteSearchController &search = make();
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-60);

    EXPECT_FALSE(mkWaitFor(search.writeLocalReviewEventBatch(
        {reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent),
         reviewAt(QStringLiteral("c2"), QStringLiteral("b.md"), recent)})));

    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Could not save this recall session to the workspace")});
    // Only the last entry is compared, so earlier errors from lower layers do not matter.
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last().message, QStringLiteral("Could not write local review-event batch"));
    EXPECT_EQ(errors.last().area, QStringLiteral("local review events"));
    // The batch is logged once as a whole, with the number of its events.
    EXPECT_EQ(errors.last().details, QStringLiteral("root=") + rootA + QStringLiteral(" events=2"));
}

// Without an index --------------------------------------------------------------------------

TEST_F(NoteSearchControllerSrsTest, WithoutAnIndexEveryOperationGivesItsEmptyValue)
{
    // openIndex() is deliberately not called, so the controller has no index to work with.
    NoteSearchController &search = make();
    const MkDateTime now = MkClock::system().now();

    EXPECT_EQ(search.loadSrsCardStats(), SrsCardCacheStats{});
    EXPECT_TRUE(search.loadSrsCardFiles().isEmpty());
    EXPECT_TRUE(search.loadAllSrsCards().isEmpty());
    EXPECT_TRUE(search.loadDueSrsCards().isEmpty());
    EXPECT_TRUE(search.loadSrsCardIdCollisions().isEmpty());
    EXPECT_TRUE(search.loadSrsReviewEventCardIds().isEmpty());
    EXPECT_TRUE(search.loadSrsReviewEventsForCardIds({QStringLiteral("c1")}).isEmpty());
    EXPECT_EQ(search.previewSrsReviewHistoryCleanup(now), SrsReviewHistoryCleanupPreview{});
    const SrsReviewSummary summary = search.loadSrsReviewSummary(ReviewSummaryRange::last7Days, {});
    // The empty summary still carries the requested range instead of a default one.
    EXPECT_EQ(summary.range(), ReviewSummaryRange::last7Days);
    EXPECT_EQ(summary.reviewedCount(), 0);
    EXPECT_EQ(mkWaitFor(search.deleteOrphanedSrsReviewEvents()), 0);
    EXPECT_EQ(mkWaitFor(search.deleteSrsReviewEventsOlderThan(now)), 0);
    const SrsCardEditIdResult claim = mkWaitFor(
        search.claimSrsCardIdsForEditedFile(QDir(rootA).filePath(QStringLiteral("a.md"))));
    EXPECT_TRUE(claim.unresolvedIds().isEmpty());
    const SrsCardIdResolutionResult resolution = mkWaitFor(search.resolveSrsCardIdCollisions({}));
    EXPECT_TRUE(resolution.unresolvedIds().isEmpty());
    // Returns nothing to wait for, so the pumping below gives a late message the chance to appear
    // before the final checks.
    search.recordSrsReviewEvent(
        reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), now.toUtc()));
    mkWaitFor(search.syncAllLocalReviewEvents());
    pumpSearchEventsFor(20);

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(model.calls.isEmpty());
}

TEST_F(NoteSearchControllerSrsTest, AMaintenanceRunInProgressIsSharedAndReportsUnreadableFiles)
{
    const MkDateTime now = MkClock::system().now().toUtc();
    // The folder and file name come from the layout helpers, so the import discovers the file as a
    // daily log and fails only on its content.
    const QString garbage = write(
        MkLocalReviewEventLayout::clientLogRoot(rootA),
        MkLocalReviewEventLayout::dailyLogFileName(now, QStringLiteral("c1_") + QString(32, u'a')),
        QStringLiteral("not a batch\n"));
    Q_UNUSED(garbage);
    NoteSearchController &search = make();
    openIndex();
    SearchLogCapture log;

    // Both runs are requested without handling events in between, so the second call meets the
    // first run still in progress.
    const QFuture<void> first = NoteSearchControllerTestAccess::runMaintenance(search, rootA);
    const QFuture<void> second = NoteSearchControllerTestAccess::runMaintenance(search, rootA);
    ASSERT_TRUE(waitForSearchFuture(first));
    ASSERT_TRUE(waitForSearchFuture(second));

    // Once the shared run has ended it must be cleared, or later requests would be given a
    // finished run.
    EXPECT_FALSE(NoteSearchControllerTestAccess::hasMaintenanceRun(search));
    QList<ParsedLogEntry> failures;
    for (const ParsedLogEntry &entry : log.errors()) {
        if (entry.message
            == QStringLiteral("Some local review-event files could not be imported")) {
            failures.append(entry);
        }
    }
    // Exactly one entry: two separate runs would each have reported the file.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].area, QStringLiteral("local review events"));
    // Root and source are the same folder because the workspace itself is the only one imported
    // here.
    EXPECT_EQ(failures[0].details, QStringLiteral("root=") + rootA + QStringLiteral(" source=")
                                       + rootA + QStringLiteral(" failed=1 discovered=1"));
    // The entry sums up counts for a source, so it carries no single error.
    EXPECT_EQ(failures[0].error, std::nullopt);
}

TEST_F(NoteSearchControllerSrsTest, AFailingCompactionIsLoggedAndKeepsTheImportedEvents)
{
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-3600);
    // Written with the working store before the controller gets the broken one, so there is
    // something to import and compact.
    writeBatch(rootA, {reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent)});
    controllerClientIds = &brokenClientIds;
    NoteSearchController &search = make();
    SearchIndex &index = openIndex();
    SearchLogCapture log;

    // The future still finishes when compaction fails; the failure is visible only in the log.
    ASSERT_TRUE(waitForSearchFuture(NoteSearchControllerTestAccess::runMaintenance(search, rootA)));

    EXPECT_EQ(reviewEventPaths(index), QStringList{QStringLiteral("a.md")});
    QList<ParsedLogEntry> failures;
    for (const ParsedLogEntry &entry : log.errors()) {
        if (entry.message == QStringLiteral("Could not compact local review-event inbox")) {
            failures.append(entry);
        }
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].area, QStringLiteral("local review events"));
    EXPECT_EQ(failures[0].details, QStringLiteral("root=") + rootA);
    // Unlike the entry for unreadable files, this one carries the error that stopped the
    // compaction.
    EXPECT_TRUE(failures[0].error.has_value());
}

TEST_F(NoteSearchControllerSrsTest, EveryCardAndReviewFailureIsLoggedAndShownAsItsOwnText)
{
    const QString card = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\n");
    const QString saved = write(rootA, QStringLiteral("private/saved.md"), card);
    // Shares its card id with "saved.md", which gives the rows one collision to work on.
    const QString copy = write(rootA, QStringLiteral("copy.md"), card);
    const MkDateTime recent = MkClock::system().now().toUtc().addSeconds(-60);
    // Provokes a real database error: the next statement that needs the dropped table fails.
    const auto dropTable = [](SearchIndex &index, const char *table) {
        SearchIndexWriteAccess::database(index).exec(QStringLiteral("DROP TABLE ")
                                                     + QLatin1String(table) + QStringLiteral(";"));
    };
    using Act =
        std::function<void(NoteSearchControllerSrsTest &, NoteSearchController &, SearchIndex &)>;
    // One failure scenario: "act" provokes it, "message", "area" and "details" describe the
    // expected log entry, and "shown" lists the exact messages for the user.
    struct Row
    {
        const char *name;
        Act act;
        // Empty: nothing but the write queue's own entry is logged.
        QString message;
        QString area;
        std::optional<QString> details;
        QStringList shown;
    };
    const QString pathDetails = QStringLiteral("path=") + saved + QStringLiteral(" root=") + rootA;
    const Row rows[] = {
        {"excluded cards",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             // The cards can still be listed, but removing the excluded entries fails without this
             // table.
             dropTable(index, "todos");
             search.setWorkspaceIndexExcludeRules({WorkspaceIndexExcludeRule(
                 QStringLiteral("r"), WorkspaceIndexExcludeRuleType::pathPattern,
                 QStringLiteral("private/**"))});
             search.loadDueSrsCards();
         },
         QStringLiteral("Could not remove excluded SRS entries"),
         QStringLiteral("search"),
         std::nullopt,
         {QStringLiteral("Could not update text search index")}},
        {"claim, lease busy",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             // Takes the lease the claim needs, named after the database path plus
             // ".card-identity", so the claim finds it busy.
             MkLeaseHandle held = MkLeaseHandle::open(
                 MkCrossProcessLeaseService::instance()
                     .pathResources({index.databasePath() + QStringLiteral(".card-identity")})
                     .first());
             // A failed ASSERT leaves only this lambda; the loop still runs its own checks for the
             // row.
             ASSERT_TRUE(held.tryLock());
             const SrsCardEditIdResult result =
                 mkWaitFor(search.claimSrsCardIdsForEditedFile(saved));
             held.release();
             EXPECT_TRUE(result.unresolvedIds().isEmpty());
         },
         QStringLiteral("Could not resolve duplicate SRS card ids while the index lease was busy"),
         QStringLiteral("search"),
         pathDetails,
         {QStringLiteral("Note saved, but duplicate card IDs could not be resolved while another "
                         "instance is updating the search index")}},
        {"claim, other",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             dropTable(index, "srs_cards");
             mkWaitFor(search.claimSrsCardIdsForEditedFile(saved));
         },
         QStringLiteral("Could not update duplicate SRS card ids after editing"),
         QStringLiteral("search"),
         pathDetails,
         {QStringLiteral("Could not update duplicate card IDs")}},
        {"claim, unresolved",
         [&](NoteSearchControllerSrsTest &test, NoteSearchController &search, SearchIndex &) {
             // Puts the id into the file twice and indexes it again, so the claim succeeds but
             // leaves duplicates. The loop restores the file for the next row.
             test.write(test.rootA, QStringLiteral("private/saved.md"),
                        card + QStringLiteral("\n") + card);
             mkWaitFor(search.upsertMarkdownFile(saved));
             mkWaitFor(search.claimSrsCardIdsForEditedFile(saved));
         },
         QString(),
         QString(),
         std::nullopt,
         {QStringLiteral("Some duplicate card IDs still need explicit resolution")}},
        {"resolution",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             // The collision has to be read before the table is dropped; only the resolution
             // itself is meant to fail.
             const QList<SrsCardIdCollision> collisions = search.loadSrsCardIdCollisions();
             ASSERT_EQ(collisions.size(), 1);
             dropTable(index, "srs_cards");
             mkWaitFor(search.resolveSrsCardIdCollisions(
                 {{collisions[0].cardId, collisions[0].occurrences[0]}}));
         },
         QStringLiteral("Could not resolve duplicate SRS card ids"),
         QStringLiteral("search"),
         QStringLiteral("root=") + rootA,
         {QStringLiteral("Could not resolve duplicate card IDs")}},
        {"recording",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             dropTable(index, "srs_review_events");
             search.recordSrsReviewEvent(
                 reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent));
             // Recording is not awaited, so its failure needs time to surface.
             pumpSearchEventsFor(50);
         },
         QStringLiteral("Could not save recall review history"),
         QStringLiteral("srs"),
         std::nullopt,
         {QStringLiteral("Could not save recall review history")}},
        {"review batch",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &) {
             // Fails because the loop gives each controller the broken client id store.
             EXPECT_FALSE(mkWaitFor(search.writeLocalReviewEventBatch(
                 {reviewAt(QStringLiteral("c1"), QStringLiteral("a.md"), recent)})));
         },
         QStringLiteral("Could not write local review-event batch"),
         QStringLiteral("local review events"),
         QStringLiteral("root=") + rootA + QStringLiteral(" events=1"),
         {QStringLiteral("Could not save this recall session to the workspace")}},
        {"deletion",
         [&](NoteSearchControllerSrsTest &, NoteSearchController &search, SearchIndex &index) {
             dropTable(index, "srs_review_events");
             // A failed deletion is thrown to the caller. The controller neither shows it nor logs
             // an entry of its own, so the expectations below are empty.
             EXPECT_ANY_THROW(mkWaitFor(search.deleteOrphanedSrsReviewEvents()));
         },
         QString(),
         QString(),
         std::nullopt,
         {}},
    };
    int rowNumber = 0;
    for (const Row &row : rows) {
        // A fresh id such as "row-1" leads to a fresh database, so tables dropped by one row are
        // intact in the next, while all rows share the files in rootA.
        const QString id = QStringLiteral("row-") + QString::number(++rowNumber);
        model.workspaces.append(MkWorkspaceConfig(id, id, rootA));
        model.activeId = id;
        // Undoes the change that the "claim, unresolved" row makes to this file.
        write(rootA, QStringLiteral("private/saved.md"), card);
        controllerClientIds = &brokenClientIds;
        NoteSearchController &search = make();
        SearchIndex &index = openIndex();
        mkWaitFor(search.upsertMarkdownFile(saved));
        mkWaitFor(search.upsertMarkdownFile(copy));
        // Lets messages caused by the setup arrive before the list is cleared, so they are not
        // counted for the row.
        pumpSearchEventsFor(20);
        messages.clear();
        SearchLogCapture log;

        row.act(*this, search, index);
        pumpSearchEventsFor(30);

        EXPECT_EQ(messages, row.shown) << row.name;
        QList<ParsedLogEntry> logged;
        for (const ParsedLogEntry &entry : log.errors()) {
            // The write queue logs failed writes on its own; leaving those out keeps the entries
            // to be compared with the row.
            if (entry.message != QStringLiteral("Search write queue failed")) {
                logged.append(entry);
            }
        }
        if (row.message.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << row.name;
        } else {
            // Stops the whole test when the count is wrong, since logged[0] must exist for the
            // checks below.
            ASSERT_EQ(logged.size(), 1) << row.name;
            EXPECT_EQ(logged[0].message, row.message) << row.name;
            EXPECT_EQ(logged[0].area, row.area) << row.name;
            EXPECT_EQ(logged[0].details, row.details) << row.name;
        }
        // Ends this row's controller before the files and the active workspace change for the next
        // one. The references "search" and "index" must not be used after this.
        controller.reset();
    }
}
