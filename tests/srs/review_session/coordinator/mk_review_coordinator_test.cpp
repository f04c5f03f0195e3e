/*
 * Checks how the coordinator ties a review session to the search index and to the notes on disk.
 * Its fixture gives it a recording search, a real session and a workspace with notes in a
 * temporary root. Cards enter the queue through the start calls, review events flow from the
 * session's callback into pending batches, and leaving a session saves, writes and reindexes
 * before it resets. The search appends to a shared call list, so a test can compare the order of
 * steps, and it can hold, fail or throw to stop the coordinator halfway. The last group covers
 * resolving ids that several cards share.
 */
#include "srs/review_session/coordinator/mk_review_coordinator.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "search/mk_search_log_capture.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/coordinator/mk_review_coordinator_test_support.h"
#include "srs/review_session/mk_review_session_source_adapter.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The number goes into both the id and the time, so events can be told apart and sorted: 50 gives
// "card50", 50 ms after the base time.
SrsReviewEvent reviewEvent(int number)
{
    const MkDateTime at = MkDateTime::fromMillisecondsSinceEpoch(1'800'000'000'000 + number, true);
    return SrsReviewEvent(QStringLiteral("card%1").arg(number), QStringLiteral("a.md"), at, at, 0,
                          QStringLiteral("1.3"), {3, 0, 3});
}

// Stands for a cloud session's source: it is never asked anything here.
class IdleSourceAdapter final : public ReviewSessionSourceAdapter
{
public:
    std::optional<SrsCard> currentCard(const SrsCard &) override { return std::nullopt; }
    QCoro::Task<bool> ensureSourceAvailable(SrsCard) override { co_return false; }
    std::optional<QString> sourcePath(const SrsCard &) const override { return std::nullopt; }
    QCoro::Task<std::optional<SrsCard>> persistReview(SrsCard, SrsCard, SrsReviewEvent,
                                                      QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<void> persistSourceDocument(SrsCard, QString, QString) override { co_return; }
};

class ReviewCoordinatorTest : public ::testing::Test
{
public:
    ReviewCoordinatorTest()
    {
        // Set before the coordinator is built, so that it finds an active workspace from the
        // start. Tests that need none reset it later.
        search.root = root();
        coordinator = std::make_unique<ReviewCoordinator>(dependencies());
    }

    // Makes a new set on each call, so a test can alter one entry and build a second coordinator
    // from it. The callbacks read the fixture's members when they are called, which lets a test
    // change the exclusions after the coordinator exists.
    ReviewCoordinatorDependencies dependencies()
    {
        ReviewCoordinatorDependencies result;
        result.context = &page;
        result.documentControllers = [this] { return harness.documents.controllers(); };
        result.excludedFilePaths = [this] { return excludedFiles; };
        result.excludedFolderPaths = [this] { return excludedFolders; };
        result.searchController = &search;
        result.reviewSession = &session;
        result.showMessage = [this](const QString &message) { messages.append(message); };
        result.showResolutionDialog =
            [this](SrsCardIdOwners suggestions, QList<SrsCardIdCollision> collisions,
                   QWidget *context) -> QCoro::Task<std::optional<SrsCardIdOwners>> {
            calls.append(QStringLiteral("dialog"));
            dialogSuggestions = suggestions;
            dialogCollisions = collisions;
            dialogContext = context;
            co_return dialogAnswer ? std::optional<SrsCardIdOwners>(dialogAnswer(suggestions))
                                   : std::nullopt;
        };
        return result;
    }

    QString root() const { return harness.root(); }
    QString absolute(const QString &relative) const { return root() + u'/' + relative; }
    // Writes the note and gives its cards as the index holds them.
    QList<SrsCard> note(const QString &relative, const QByteArray &bytes)
    {
        // Creates the parent folders first, as for skip/b.md, because opening a file for writing
        // does not create them.
        QDir().mkpath(QFileInfo(absolute(relative)).absolutePath());
        EXPECT_TRUE(mkWriteTestFile(absolute(relative), bytes));
        return CardParser::parseMarkdown(QString::fromUtf8(bytes), relative);
    }
    // One path for each queued card, in queue order, so a note with two cards in the queue would
    // appear twice.
    static QStringList queuedPaths(const ReviewSessionViewModel &session)
    {
        QStringList paths;
        for (const SrsCard &card : session.cards()) {
            paths.append(card.filePath());
        }
        return paths;
    }
    // Runs the event loop for at most 100 rounds, so a task that hangs fails the test instead of
    // blocking it. The fatal assertion returns from this helper only; the calling test carries on
    // after it.
    static void settleUntil(const MkStartedTask<void> &task)
    {
        for (int round = 0; round < 100 && !task.done(); ++round) {
            mkSettleEvents();
        }
        ASSERT_TRUE(task.done());
        EXPECT_FALSE(task.failed());
    }
    // Sends the events through the session's callback, the way a rating would, so a coordinator
    // must have installed it before. The range is half open: record(3, 50) sends card50, card51
    // and card52.
    void record(int count, int first = 0)
    {
        for (int number = first; number < first + count; ++number) {
            session.onReviewEvent()(reviewEvent(number));
        }
    }

    // The order of the members matters. The search is built from the call list, so the list comes
    // first, and the coordinator comes last so that it is destroyed before the session, search and
    // page it was given pointers to.
    MkWorkspaceHarness harness;
    QWidget page;
    QStringList calls;
    RecordingReviewSearch search{calls};
    ReviewSessionViewModel session;
    QStringList excludedFiles;
    QStringList excludedFolders;
    QStringList messages;
    std::function<SrsCardIdOwners(const SrsCardIdOwners &)> dialogAnswer;
    SrsCardIdOwners dialogSuggestions;
    QList<SrsCardIdCollision> dialogCollisions;
    QWidget *dialogContext = nullptr;
    std::unique_ptr<ReviewCoordinator> coordinator;
};

// Starting ---------------------------------------------------------------------------------------

TEST_F(ReviewCoordinatorTest, StartRefusalsComeInTheirOrderAndLeaveTheSessionAsItWas)
{
    struct Case
    {
        const char *name;
        std::function<void(ReviewCoordinatorTest &)> arrange;
        QStringList messages;
        // Whether a batch write was attempted before the start was refused. The search notes the
        // attempt even when the write fails.
        bool written;
    };
    const QList<Case> cases = {
        {"a failed write of leftovers says nothing of its own, even without a root",
         [](ReviewCoordinatorTest &t) {
             // Recorded while the root is still set, since pending events keep the root they
             // belong to. They can therefore be written after the root is gone, and the failed
             // write ends the start before the missing root is mentioned.
             t.record(1);
             t.search.writeResult = false;
             t.search.root.reset();
         },
         {},
         true},
        {"no active workspace",
         [](ReviewCoordinatorTest &t) {
             t.search.root.reset();
             // Duplicates are present as well, yet the folder message alone is expected: the root
             // is checked before the ids.
             t.search.collisions = {{QStringLiteral("dup"), t.search.dueCards}};
         },
         {QStringLiteral("Choose a search folder first")},
         false},
        {"a missing folder",
         [](ReviewCoordinatorTest &t) { t.search.root = t.root() + QStringLiteral("/gone"); },
         {QStringLiteral("Choose a search folder first")},
         false},
        {"a queued id duplicated in a note outside the queue",
         [](ReviewCoordinatorTest &t) {
             // One holder of the id is queued and the other is not. A single queued copy is enough
             // to refuse the start.
             const QList<SrsCard> other =
                 t.note(QStringLiteral("other.md"), "[Copy](mk:card:id=lqu5m2o0)\nB\n");
             t.search.collisions = {{QStringLiteral("lqu5m2o0"),
                                     {t.search.dueCards.constFirst(), other.constFirst()}}};
         },
         {QStringLiteral("Resolve duplicate card IDs before starting recall")},
         false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        calls.clear();
        messages.clear();
        search.batches.clear();
        search.collisions.clear();
        search.writeResult = true;
        search.root = root();
        search.dueCards = note(QStringLiteral("a.md"), "[Q](mk:card:id=lqu5m2o0)\nA\n");
        // A new coordinator for each row, because the failed write in the first row leaves its
        // event pending and the next start would try to write it again.
        coordinator = std::make_unique<ReviewCoordinator>(dependencies());
        testCase.arrange(*this);

        mkWaitFor(coordinator->startReview({}));
        EXPECT_EQ(messages, testCase.messages);
        EXPECT_EQ(!search.batches.isEmpty(), testCase.written);
        EXPECT_EQ(session.state(), ReviewSessionState::idle);
        EXPECT_TRUE(session.cards().isEmpty());
    }
}

TEST_F(ReviewCoordinatorTest, ExclusionsKeepNotesOutOfScheduledReviewsButNotOutOfTheOpenNote)
{
    QList<SrsCard> cards = note(QStringLiteral("a.md"), "[A](mk:card)\nA\n");
    cards += note(QStringLiteral("skip/b.md"), "[B](mk:card)\nB\n");
    cards += note(QStringLiteral("c.md"), "[C](mk:card)\nC\n");
    cards += note(QStringLiteral("skipped.md"), "[D](mk:card)\nD\n");
    // Scheduled reviews draw on the due cards and custom recall on all cards. Both lists are equal
    // here, so a difference between the queues comes from the exclusions.
    search.dueCards = cards;
    search.allCards = cards;
    excludedFiles = {QStringLiteral("c.md")};
    // Stored in a Windows user's form; "skip" excludes what lies below it, not "skipped.md".
    excludedFolders = {QStringLiteral("\\skip\\")};

    mkWaitFor(coordinator->startReview({}));
    EXPECT_EQ(session.mode(), ReviewSessionMode::scheduled);
    EXPECT_EQ(queuedPaths(session), (QStringList{QStringLiteral("a.md"), QStringLiteral("skipped.md")}));

    // Empties the queue, so the paths checked next can only come from the new start.
    session.exit();
    mkWaitFor(coordinator->startCustomRecall({}, true));
    EXPECT_EQ(session.mode(), ReviewSessionMode::customRecall);
    EXPECT_EQ(queuedPaths(session), (QStringList{QStringLiteral("a.md"), QStringLiteral("skipped.md")}));

    session.exit();
    // c.md is on the excluded list, yet a recall that asks for this very note still queues it.
    mkWaitFor(coordinator->startCustomRecall({QStringLiteral("c.md")}, false));
    EXPECT_EQ(queuedPaths(session), QStringList{QStringLiteral("c.md")});
}

TEST_F(ReviewCoordinatorTest, GivenPathsKeepOnlyTheirOwnDueCardsComparedExactly)
{
    QList<SrsCard> cards = note(QStringLiteral("notes/a.md"), "[A](mk:card)\nA\n");
    // Differs from the wanted path in letter case alone, so a comparison that ignored case would
    // queue two cards instead of one.
    cards += note(QStringLiteral("notes/A.md"), "[Upper](mk:card)\nA\n");
    cards += note(QStringLiteral("b.md"), "[B](mk:card)\nB\n");
    search.dueCards = cards;

    mkWaitFor(coordinator->startReview({QStringLiteral("notes/a.md")}));
    EXPECT_EQ(queuedPaths(session), QStringList{QStringLiteral("notes/a.md")});

    session.exit();
    // An empty list means no restriction, and the path given to the previous start is not
    // remembered.
    mkWaitFor(coordinator->startReview({}));
    EXPECT_EQ(queuedPaths(session).size(), 3);
}

TEST_F(ReviewCoordinatorTest, EveryStartGivesTheSessionBackToLocalNotesAfterACloudSession)
{
    search.dueCards = note(QStringLiteral("a.md"), "[A](mk:card)\nA\n");
    QStringList cloud;
    // These three settings replace what the coordinator installed when it was built. A start has
    // to put back all of them, or local reviews would still reach the cloud handlers.
    session.setSourceAdapter(std::make_shared<IdleSourceAdapter>());
    session.setOnReviewEvent([&cloud](const SrsReviewEvent &) { cloud.append(QStringLiteral("event")); });
    session.setOnSourceFileChanged([&cloud](QString) -> QCoro::Task<void> {
        cloud.append(QStringLiteral("file"));
        co_return;
    });

    mkWaitFor(coordinator->startReview({}));
    EXPECT_EQ(session.sourceAdapter(), nullptr);
    session.onReviewEvent()(reviewEvent(1));
    mkWaitFor(session.onSourceFileChanged()(absolute(QStringLiteral("a.md"))));
    EXPECT_TRUE(cloud.isEmpty());
    // A local event goes two ways: it is recorded with the search at once, and it is kept as
    // pending until a batch writes it.
    EXPECT_EQ(search.recorded.size(), 1);
    EXPECT_EQ(coordinator->pendingEvents().size(), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("upsert file ") + absolute(QStringLiteral("a.md"))));
}

// Recording and flushing -------------------------------------------------------------------------

TEST_F(ReviewCoordinatorTest, TheFiftiethEventStartsAFlushAndEventsRecordedDuringItStay)
{
    // One short of the threshold: every event is recorded singly, but no batch is written yet.
    record(49);
    EXPECT_EQ(search.recorded.size(), 49);
    EXPECT_TRUE(search.batches.isEmpty());
    EXPECT_EQ(coordinator->pendingEventsRoot(), root());

    // Must come before the fiftieth event, because that event starts the write within the callback
    // itself, with no turn of the event loop in between.
    search.holdWrites();
    record(1, 49);
    ASSERT_EQ(search.batches.size(), 1);
    EXPECT_EQ(search.batches.constFirst().size(), 50);
    EXPECT_EQ(search.batchRoots.constFirst(), root());
    EXPECT_TRUE(coordinator->isFlushing());

    // Callers during the flush share it.
    QFuture<bool> first = coordinator->flushPendingReviewEvents();
    QFuture<bool> second = coordinator->flushPendingReviewEvents();
    // The running batch already holds card0 to card49. These three arrive after it was put
    // together and must not be dropped when it succeeds.
    record(3, 50);
    search.releaseWrites();
    // The futures are passed as parameters because those are copied into the coroutine's frame,
    // whereas captures would end with the temporary lambda. Both are awaited before the results
    // are combined, so a false first answer does not skip the second.
    EXPECT_TRUE(mkWaitFor([](QFuture<bool> a, QFuture<bool> b) -> QCoro::Task<bool> {
        const bool left = co_await a;
        const bool right = co_await b;
        co_return left && right;
    }(first, second)));
    mkSettleEvents();
    EXPECT_EQ(search.batches.size(), 1);
    // Just the 50 written events were removed, so card50 is now the oldest one and the root is
    // kept for the rest.
    ASSERT_EQ(coordinator->pendingEvents().size(), 3);
    EXPECT_EQ(coordinator->pendingEvents().constFirst().id(), QStringLiteral("card50"));
    EXPECT_EQ(coordinator->pendingEventsRoot(), root());
    EXPECT_FALSE(coordinator->isFlushing());
}

TEST_F(ReviewCoordinatorTest, FiftyEventsRecordedDuringAFlushStartTheNextOneAtOnce)
{
    search.holdWrites();
    record(50);
    // Reaches the threshold a second time while the first write is held. No second batch may start
    // beside it, so the count stays at one until the release.
    record(50, 50);
    ASSERT_EQ(search.batches.size(), 1);
    const QFuture<bool> first = coordinator->flushPendingReviewEvents();
    search.releaseWrites();
    EXPECT_TRUE(mkWaitFor([](QFuture<bool> flush) -> QCoro::Task<bool> {
        co_return co_await flush;
    }(first)));
    // The next flush is started by the end of the first one, not by a caller, so the event loop
    // needs to run before its batch can be seen.
    mkSettleEvents();
    ASSERT_EQ(search.batches.size(), 2);
    EXPECT_EQ(search.batches.at(1).size(), 50);
    EXPECT_EQ(search.batches.at(1).constFirst().id(), QStringLiteral("card50"));
    EXPECT_TRUE(coordinator->pendingEvents().isEmpty());
    // The root belongs to the pending events and is dropped with the last of them, so later events
    // can be tied to another workspace.
    EXPECT_EQ(coordinator->pendingEventsRoot(), std::nullopt);
}

TEST_F(ReviewCoordinatorTest, AThrowingWriteIsLoggedAnsweredFalseAndKeepsTheEvents)
{
    SearchLogCapture log;
    // Far below the threshold, so the explicit flush is the one write attempted.
    record(2);
    search.throwOnWrite = true;
    EXPECT_FALSE(mkWaitFor([](QFuture<bool> flush) -> QCoro::Task<bool> {
        co_return co_await flush;
    }(coordinator->flushPendingReviewEvents())));
    EXPECT_EQ(coordinator->pendingEvents().size(), 2);
    // The flag has to fall after an exception too, otherwise the retry below would be taken for a
    // caller joining a flush that has already ended.
    EXPECT_FALSE(coordinator->isFlushing());

    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.constFirst().message, QStringLiteral("Could not flush local review-event batch"));
    EXPECT_EQ(errors.constFirst().area, QStringLiteral("local review events"));
    EXPECT_TRUE(errors.constFirst().error.value_or(QString()).contains(QStringLiteral("disk full")));

    search.throwOnWrite = false;
    EXPECT_TRUE(mkWaitFor([](QFuture<bool> flush) -> QCoro::Task<bool> {
        co_return co_await flush;
    }(coordinator->flushPendingReviewEvents())));
    EXPECT_TRUE(coordinator->pendingEvents().isEmpty());
    // The search counts attempts: the one that threw and the one that succeeded.
    EXPECT_EQ(search.batches.size(), 2);
}

TEST_F(ReviewCoordinatorTest, AFinishedSessionWritesItsEvents)
{
    // A single card, so one rating finishes the session. Its one event is written then, without
    // waiting for the threshold of 50.
    search.dueCards = note(QStringLiteral("a.md"), "[Q](mk:card)\nA\n");
    mkWaitFor(coordinator->startReview({}));
    ASSERT_EQ(session.state(), ReviewSessionState::showingFront);
    mkWaitFor(session.revealBack());
    mkWaitFor(session.rate(SrsRating::good));
    mkSettleEvents();
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    ASSERT_EQ(search.batches.size(), 1);
    ASSERT_EQ(search.batches.constFirst().size(), 1);
    EXPECT_EQ(search.batches.constFirst().constFirst().path(), QStringLiteral("a.md"));
    EXPECT_EQ(search.recorded.size(), 1);
    EXPECT_TRUE(coordinator->pendingEvents().isEmpty());
}

// Leaving ----------------------------------------------------------------------------------------

TEST_F(ReviewCoordinatorTest, ExitSavesFlushesWaitsForTheChainReindexesAndThenResets)
{
    QList<SrsCard> cards = note(QStringLiteral("gone.md"), "[G](mk:card)\nG\n");
    // Two cards in this note, so the session is still open after one rating. The write seen below
    // therefore comes from the exit and not from finishing the queue.
    cards += note(QStringLiteral("a.md"), "[Q](mk:card)\nA\n\n[R](mk:card)\nB\n");
    search.dueCards = cards;
    // Removed after its card was taken, so the start meets a missing note and asks the index to
    // update it. Holding that path keeps the chain of index updates open while the exit runs.
    QFile::remove(absolute(QStringLiteral("gone.md")));
    search.holdPath(absolute(QStringLiteral("gone.md")));
    session.setPendingAnswerSaver([this]() -> QCoro::Task<std::optional<bool>> {
        calls.append(QStringLiteral("save answer"));
        co_return true;
    });

    mkWaitFor(coordinator->startReview({}));
    ASSERT_EQ(session.state(), ReviewSessionState::showingFront);
    mkWaitFor(session.revealBack());
    mkWaitFor(session.rate(SrsRating::good));
    // Drops what the start logged, so the lists below show the steps of the exit alone.
    calls.clear();

    MkStartedTask<void> exit(coordinator->exit());
    mkSettleEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("save answer"), QStringLiteral("write 1")}));
    // The answer is saved and the events are written, but the session must not reset while an
    // index update is still waiting.
    EXPECT_NE(session.state(), ReviewSessionState::idle);

    search.releasePath(absolute(QStringLiteral("gone.md")));
    settleUntil(exit);
    // The reviewed note is reindexed last, once the held update has gone through. Had the exit not
    // waited, this entry would already be in the first list.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("save answer"), QStringLiteral("write 1"),
                                  QStringLiteral("upsert file ") + absolute(QStringLiteral("a.md"))}));
    EXPECT_EQ(session.state(), ReviewSessionState::idle);
}

TEST_F(ReviewCoordinatorTest, AFailingSaveOrWriteKeepsTheSessionAndALaterExitWritesTheEventsOnce)
{
    // The second card keeps the session open after the rating, so each refused exit can be seen by
    // its front still showing.
    search.dueCards = note(QStringLiteral("a.md"), "[Q](mk:card)\nA\n\n[R](mk:card)\nB\n");
    bool answerSaved = false;
    session.setPendingAnswerSaver([&answerSaved]() -> QCoro::Task<std::optional<bool>> {
        co_return answerSaved;
    });
    mkWaitFor(coordinator->startReview({}));
    mkWaitFor(session.revealBack());
    mkWaitFor(session.rate(SrsRating::good));

    mkWaitFor(coordinator->exit());
    // A refused save ends the exit before the write, so not even an attempt is recorded.
    EXPECT_TRUE(search.batches.isEmpty());
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);

    answerSaved = true;
    search.writeResult = false;
    mkWaitFor(coordinator->exit());
    EXPECT_EQ(search.batches.size(), 1);
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);
    // The failed write leaves its event pending for the next try.
    EXPECT_EQ(coordinator->pendingEvents().size(), 1);

    search.writeResult = true;
    mkWaitFor(coordinator->exit());
    EXPECT_EQ(session.state(), ReviewSessionState::idle);
    ASSERT_EQ(search.batches.size(), 2);
    // One event, not two: the retry sends what was kept and does not add it again.
    EXPECT_EQ(search.batches.at(1).size(), 1);
    // The session is idle and nothing is pending, so another exit writes no empty batch.
    mkWaitFor(coordinator->exit());
    EXPECT_EQ(search.batches.size(), 2);
}

TEST_F(ReviewCoordinatorTest, StaleAndMissingNotesAreReconciledInReportOrderAndAFailureStopsTheRest)
{
    SearchLogCapture log;
    QList<SrsCard> cards = note(QStringLiteral("gone.md"), "[G](mk:card)\nG\n");
    QFile::remove(absolute(QStringLiteral("gone.md")));
    // The index still holds an older answer than the note.
    note(QStringLiteral("a.md"), "[Q](mk:card)\nOld answer\n");
    cards += CardParser::parseMarkdown(QStringLiteral("[Q](mk:card)\nOld answer\n"),
                                       QStringLiteral("a.md"));
    // As long as the old answer, so the size of the note does not show that the index is out of
    // date.
    const QByteArray current = "[Q](mk:card)\nNew answer\n";
    note(QStringLiteral("a.md"), current);
    search.dueCards = cards;
    search.holdPath(absolute(QStringLiteral("gone.md")));
    search.failingPaths.insert(absolute(QStringLiteral("gone.md")));

    mkWaitFor(coordinator->startReview({}));
    // The list holds the first update alone. The snapshot of a.md waits for it in the same chain,
    // although the start itself has already returned.
    EXPECT_EQ(calls, QStringList{QStringLiteral("upsert file ") + absolute(QStringLiteral("gone.md"))});
    // Begun while the first update is held, so the exit has to wait for the chain and then learns
    // that it failed.
    MkStartedTask<void> exit(coordinator->exit());
    search.releasePath(absolute(QStringLiteral("gone.md")));
    settleUntil(exit);

    // The snapshot behind the failed link never ran, and the exit was refused.
    EXPECT_FALSE(calls.contains(QStringLiteral("upsert snapshot ") + absolute(QStringLiteral("a.md"))));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not update text search index")});
    EXPECT_NE(session.state(), ReviewSessionState::idle);
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.constFirst().message,
              QStringLiteral("Could not reconcile local review sources with the search index"));
    EXPECT_EQ(errors.constFirst().area, QStringLiteral("search"));

    // With the index working again both reach it, in the order the session found them.
    calls.clear();
    search.failingPaths.clear();
    // Resets the session directly, since the coordinator's own exit was refused after the failure.
    session.exit();
    mkWaitFor(coordinator->startReview({}));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("upsert file ") + absolute(QStringLiteral("gone.md")),
                                  QStringLiteral("upsert snapshot ") + absolute(QStringLiteral("a.md"))}));
    ASSERT_EQ(search.snapshots.size(), 1);
    const RecordingReviewSearch::Snapshot &snapshot = search.snapshots.constFirst();
    EXPECT_EQ(snapshot.source, QString::fromUtf8(current));
    // The snapshot carries the type, size and time of the file it was read from along with the
    // text, so its receiver can tell whether the note has changed since.
    EXPECT_EQ(snapshot.expectedStat.type, WorkspaceEntryType::file);
    EXPECT_EQ(snapshot.expectedStat.size, current.size());
    EXPECT_EQ(snapshot.expectedStat.modifiedAtMs,
              QFileInfo(absolute(QStringLiteral("a.md"))).lastModified().toMSecsSinceEpoch());
}

// Resolving duplicate ids ------------------------------------------------------------------------

class ReviewCoordinatorResolutionTest : public ReviewCoordinatorTest
{
protected:
    ReviewCoordinatorResolutionTest()
    {
        a = note(QStringLiteral("a.md"), "[Shared](mk:card:id=lqu5m2o0)\nA\n");
        b = note(QStringLiteral("b.md"), "[Shared](mk:card:id=lqu5m2o0)\nB\n");
        search.collisions = {{QStringLiteral("lqu5m2o0"), {a.constFirst(), b.constFirst()}}};
        // Two of the id's events were recorded in b.md, so b.md's copy is suggested.
        const MkDateTime at = MkDateTime::fromMillisecondsSinceEpoch(1'800'000'000'000, true);
        for (int index = 0; index < 2; ++index) {
            search.events.append(SrsReviewEvent(QStringLiteral("lqu5m2o0"), QStringLiteral("b.md"),
                                                at, at, 0, QStringLiteral("1.3"), {3, 0, 3}));
        }
    }

    QList<SrsCard> a;
    QList<SrsCard> b;
};

TEST_F(ReviewCoordinatorResolutionTest, AnUnsavedAffectedNoteStopsTheResolutionBeforeAnything)
{
    // The note has to be open in a pane to have unsaved edits, and it is one of the two a
    // resolution could rewrite. The empty call list below shows that neither the import nor the
    // dialog was reached.
    harness.openInActivePane(absolute(QStringLiteral("a.md")));
    MkWorkspaceHarness::makeDirty(*harness.split->activeController());
    mkWaitFor(coordinator->resolveCardIdCollisions());
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Save or close affected notes before resolving duplicate card IDs")});
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ReviewCoordinatorResolutionTest, ImportSuggestChooseResolveReloadAndReport)
{
    // Open but without edits, so the resolution may go ahead, and the pane has to be reloaded once
    // the file changes beneath it.
    harness.openInActivePane(absolute(QStringLiteral("a.md")));
    MkDocumentPaneController *pane = harness.split->activeController();
    dialogAnswer = [](const SrsCardIdOwners &suggestions) { return suggestions; };
    // Rewrites the file in the middle of the resolve step, giving the copy in a.md a new id. The
    // pane can show that id only if it is read again afterwards.
    search.onResolve = [this] {
        mkWriteTestFile(absolute(QStringLiteral("a.md")), "[Shared](mk:card:id=lqu5m2o0.0)\nA\n");
    };
    // Two ids left over, which become the "2 still need resolution" in the message.
    MkOrderedIdSet unresolved;
    unresolved.insert(QStringLiteral("x"));
    unresolved.insert(QStringLiteral("y"));
    search.resolution = SrsCardIdResolutionResult(1, 1, {QStringLiteral("a.md")}, unresolved, {});

    mkWaitFor(coordinator->resolveCardIdCollisions());
    // The import comes before the dialog because the suggestion is drawn from the events: both of
    // them name b.md, so that copy is proposed and kept as the owner.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("import review events"), QStringLiteral("dialog"),
                                  QStringLiteral("resolve")}));
    EXPECT_EQ(dialogContext, &page);
    ASSERT_EQ(dialogCollisions.size(), 1);
    ASSERT_TRUE(dialogSuggestions.contains(QStringLiteral("lqu5m2o0")));
    EXPECT_EQ(dialogSuggestions.value(QStringLiteral("lqu5m2o0")).filePath(), QStringLiteral("b.md"));
    ASSERT_TRUE(search.chosenOwners.has_value());
    EXPECT_EQ(search.chosenOwners->value(QStringLiteral("lqu5m2o0")).filePath(), QStringLiteral("b.md"));
    EXPECT_TRUE(pane->exportSource().contains(QStringLiteral("lqu5m2o0.0")));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Resolved 1 duplicate card ID group; 2 still need resolution")});
}

TEST_F(ReviewCoordinatorResolutionTest, TheMessageTellsWhatTheResolutionChanged)
{
    struct Case
    {
        const char *name;
        SrsCardIdResolutionResult result;
        QString message;
    };
    MkOrderedIdSet leftOver;
    leftOver.insert(QStringLiteral("lqu5m2o0"));
    // The first number of a result counts the groups: 2 and 3 give "Resolved 2 duplicate card ID
    // groups". With no group resolved, leftover ids or a conflicting note lead to the advice to
    // try again, and a wholly empty result gets the plain message.
    const QList<Case> cases = {
        {"two groups, none left",
         SrsCardIdResolutionResult(2, 3, {QStringLiteral("a.md"), QStringLiteral("b.md")}, {}, {}),
         QStringLiteral("Resolved 2 duplicate card ID groups")},
        {"nothing written, ids left",
         SrsCardIdResolutionResult(0, 0, {}, leftOver, {}),
         QStringLiteral("Duplicate card IDs were not changed. Save, close, or refresh affected "
                        "notes, then try again.")},
        {"a note that conflicted",
         SrsCardIdResolutionResult(
             0, 0, {}, {},
             {{QStringLiteral("a.md"), SrsCardIdDocumentUpdateStatus::conflict}}),
         QStringLiteral("Duplicate card IDs were not changed. Save, close, or refresh affected "
                        "notes, then try again.")},
        {"the empty result of a failure", SrsCardIdResolutionResult(),
         QStringLiteral("No duplicate card IDs were changed")},
    };
    dialogAnswer = [](const SrsCardIdOwners &suggestions) { return suggestions; };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        messages.clear();
        search.resolution = testCase.result;
        mkWaitFor(coordinator->resolveCardIdCollisions());
        EXPECT_EQ(messages, QStringList{testCase.message});
    }
}

TEST_F(ReviewCoordinatorResolutionTest, ACancelledDialogOrAGonePageChangesNothing)
{
    // No dialogAnswer is set yet, so this dialog counts as cancelled and the resolve step must not
    // follow.
    mkWaitFor(coordinator->resolveCardIdCollisions());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("import review events"), QStringLiteral("dialog")}));

    calls.clear();
    // From here a dialog would be answered, so if one were shown without a page, the call list
    // would reveal both it and the resolve step.
    dialogAnswer = [](const SrsCardIdOwners &suggestions) { return suggestions; };
    ReviewCoordinatorDependencies withoutPage = dependencies();
    withoutPage.context = nullptr;
    coordinator = std::make_unique<ReviewCoordinator>(std::move(withoutPage));
    mkWaitFor(coordinator->resolveCardIdCollisions());
    EXPECT_EQ(calls, QStringList{QStringLiteral("import review events")});
    EXPECT_TRUE(messages.isEmpty());

    calls.clear();
    // Without collisions there is nothing to suggest an owner for, so even the import of events is
    // skipped.
    search.collisions.clear();
    mkWaitFor(coordinator->resolveCardIdCollisions());
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
