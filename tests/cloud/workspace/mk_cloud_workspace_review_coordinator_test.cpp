/*
 * Runs the cloud review coordinator against a fake cloud runtime, an on-disk search index and a
 * live review session. It checks how sessions start and end, how rating events are counted and
 * flushed, and how card ids shared by several notes are resolved. A test that needs other notes
 * changes `notes` first, then calls buildCoordinator, which attaches workspace w1, waits for the
 * index pass and wires the coordinator to the fixture's members. Cards flow from the index through
 * the search double into the session, and rating events flow back to the double and the runtime.
 * Outcomes are read from `messages`, the fake's records and the session state.
 */
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"

#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "search/mk_search_log_capture.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/mk_review_session_source_adapter.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "support/mk_cloud_actions_test_fixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <memory>

namespace {

// The cloud index as the page's search controller reads it, with the collisions replaceable
// and every recorded event kept.
class CloudReviewCoordinatorTestSearch final : public ReviewCoordinatorSearch
{
public:
    QList<SrsCard> loadDueSrsCards() override { return index->loadDueSrsCards(); }
    QList<SrsCard> loadAllSrsCards() override { return index->loadAllSrsCards(); }
    QList<SrsCardIdCollision> loadSrsCardIdCollisions() override
    {
        // A set but empty list still replaces the index, so a test can tell "no collisions" apart
        // from "ask the index".
        return collisions ? *collisions : index->loadSrsCardIdCollisions();
    }
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &) override
    {
        // Events kept in `recorded` are not read back here, so cards get no history from ratings
        // given earlier in the same test.
        return {};
    }
    void recordSrsReviewEvent(const SrsReviewEvent &event) override { recorded.append(event); }

    // Must be set before any load call, because the loads go straight through it. SetUp points it
    // at the fixture's own index, so page and coordinator see the same cards.
    std::shared_ptr<SearchIndex> index;
    std::optional<QList<SrsCardIdCollision>> collisions;
    QList<SrsReviewEvent> recorded;
};

// Owns everything the coordinator points to. The search double, session and page are plain members
// handed over by address, so the coordinator has to be disposed and released while they still
// exist.
class MkCloudWorkspaceReviewCoordinatorTest : public CloudActionsTest
{
protected:
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        index = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
        search.index = index;
        // Filled in before the pane controller is built, since the pane is constructed from these
        // services.
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        pane = std::make_unique<MkDocumentPaneController>(services);
        MkCloudDocumentOpenOperations operations;
        operations.activeController = [this] { return pane.get(); };
        // Gives null unless the single pane holds exactly this path, so a lookup succeeds only for
        // the file that openNoteInEditor loaded.
        operations.controllerForPath = [this](const QString &path) -> MkDocumentPaneController * {
            return pane->filePath() == path ? pane.get() : nullptr;
        };
        open = std::make_unique<MkCloudDocumentOpenController>(operations);
        // The controller is looked up when the hook runs, not when it is stored, so `open` has to
        // be alive at that time.
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.documentOpenController = open.get();
        };
        // Only stored here. The loop reads `notes` when the hook runs, which is why tests can
        // still add or replace notes after SetUp.
        prepareRuntime = [this](MkFakeCloudRuntimeHandle &runtime) {
            for (auto note = notes.cbegin(); note != notes.cend(); ++note) {
                // For A.md this gives the strings "item-A.md" and "e-A.md". openNoteInEditor
                // builds the same strings, so a change here has to be made there too.
                runtime.fake().putFile(note.key(), QStringLiteral("item-") + note.key(), note.value(),
                                       QStringLiteral("e-") + note.key());
            }
        };
    }
    void TearDown() override
    {
        // A test that ends early may leave the coordinator or the actions null, so both are
        // checked. The coordinator is disposed before the index passes stop and before the base
        // fixture is torn down.
        if (coordinator) {
            coordinator->dispose();
        }
        if (actions) {
            actions->localIndexController().stop();
        }
        CloudActionsTest::TearDown();
        coordinator.reset();
        // Goes before the pane because its callbacks reach for the pane.
        open.reset();
        pane->dispose();
        pane.reset();
        // Lets work that is still queued run while the index is open; disposing the index first
        // would leave that work with a closed one.
        mkSettleEvents();
        index->dispose();
    }

    // The coordinator over w1 with the notes indexed, or with no workspace at all.
    void buildCoordinator(bool attach = true)
    {
        build();
        if (attach) {
            activate(QStringLiteral("w1"));
            // Attaching hands over the shared index, and settlePass then waits for the pass under
            // way, so the cards are searchable before the coordinator exists.
            drive(actions->attachConnectedWorkspace(actions->activationGeneration(), index,
                                                    session(), workspace(QStringLiteral("w1"))));
            settlePass();
        }
        MkCloudWorkspaceReviewCoordinatorDependencies dependencies;
        dependencies.cloudWorkspaceActions = actions.get();
        // Plays the page taking its local bindings back. The counter shows whether an exit was
        // completed, and clearing the adapter detaches the session from its cloud source.
        dependencies.restoreLocalBindings = [this] {
            ++localRestores;
            reviewSession.setSourceAdapter(nullptr);
        };
        dependencies.searchController = &search;
        dependencies.reviewSession = &reviewSession;
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        dependencies.context = &page;
        // Counting each opening lets a test tell a refusal before the dialog (count 0) from a
        // dialog that was closed without a choice (count 1).
        dependencies.showResolutionDialog =
            [this](SrsCardIdOwners suggestions, QList<SrsCardIdCollision>,
                   QWidget *) -> QCoro::Task<std::optional<SrsCardIdOwners>> {
            ++dialogCount;
            co_return chooseOwners ? chooseOwners(suggestions) : std::optional(suggestions);
        };
        coordinator = std::make_unique<MkCloudWorkspaceReviewCoordinator>(std::move(dependencies));
    }
    // Runs the task to its end while the index passes pause on the manual timers.
    void drive(QCoro::Task<void> task)
    {
        bool done = false;
        std::exception_ptr failure;
        // Takes its state as parameters because a coroutine frame keeps its parameters but not the
        // captures of the lambda it came from.
        auto runner = [](QCoro::Task<void> running, bool &finished,
                         std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                co_await std::move(running);
            } catch (...) {
                // Caught here so that `finished` is set on failure too; otherwise the loop below
                // would keep waiting until its time limit.
                error = std::current_exception();
            }
            finished = true;
        };
        QCoro::Task<void> started = runner(std::move(task), done, failure);
        // Notes are indexed on worker threads, so real time must pass too.
        QElapsedTimer elapsed;
        elapsed.start();
        // Gives up after 60 seconds of real time. A round sleeps 2 ms but moves the manual timers
        // by 200 ms, so delays on those timers pass up to about a hundred times faster than real
        // time.
        while (!done && elapsed.elapsed() < 60'000) {
            mkSettleEvents();
            if (!done) {
                QThread::msleep(2);
                timers.advance(std::chrono::milliseconds(200));
            }
        }
        ASSERT_TRUE(done);
        if (failure) {
            // Rethrown outside the coroutine, so the error reaches the calling test instead of
            // staying inside a finished task.
            std::rethrow_exception(failure);
        }
    }
    void settlePass()
    {
        // An invalid future means there is no pass to wait for. The settle at the end still runs,
        // so that continuations of a finished pass get their turn.
        const QFuture<void> pass = actions->localIndexController().currentPass();
        if (pass.isValid()) {
            drive([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
        }
        mkSettleEvents();
    }
    MkFakeCloudRuntimeClient &fake() { return lastRuntime().fake(); }
    // Gives one entry per card, in session order, so a note with two cards appears twice.
    QStringList sessionPaths() const
    {
        QStringList paths;
        for (const SrsCard &card : reviewSession.cards()) {
            paths.append(card.filePath());
        }
        return paths;
    }
    SrsReviewEvent event(int number) const
    {
        // The number shifts the time by that many seconds, which keeps the events of one
        // recordEvents call apart. Event 3, for example, lies three seconds after the clock's time
        // and its second time is one day (86400 s) after that.
        const MkDateTime at = clock.now().addSeconds(number);
        return SrsReviewEvent(QStringLiteral("k1"), QStringLiteral("A.md"), at, at.addSeconds(86400),
                              0, QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0});
    }
    // Hands the running session's sink `count` events, as that many ratings would.
    void recordEvents(int count)
    {
        // Calls the sink directly and skips reveal and rate, so a session must have been started
        // first. Numbers begin at 0 in each call, and queued work is settled only after all events
        // are handed over.
        for (int number = 0; number < count; ++number) {
            reviewSession.onReviewEvent()(event(number));
        }
        mkSettleEvents();
    }
    int flushCount() { return fake().requestCount(QStringLiteral("flushStagedReviewEventBatches")); }
    void openNoteInEditor(const QString &remotePath)
    {
        // The path should be a key of `notes`; for an unknown name the lookup yields empty bytes
        // and an empty file would be opened.
        const QString cache = root.filePath(QStringLiteral("open-") + remotePath);
        ASSERT_TRUE(mkWriteTestFile(cache, notes.value(remotePath)));
        const MkCloudCachedFile file {cache,
                                      QStringLiteral("w1"),
                                      workspace(QStringLiteral("w1")).providerAccountId(),
                                      QStringLiteral("item-") + remotePath,
                                      remotePath,
                                      remotePath,
                                      QStringLiteral("e-") + remotePath,
                                      QStringLiteral("text/markdown")};
        ASSERT_TRUE(mkWaitFor(open->openInActiveTab(file)));
    }

    // Three cards with distinct ids: k1 and k2 in A.md, k3 in B.md. Tests that need a duplicate
    // add C.md with k3, and several expected counts depend on A.md having two cards and B.md one.
    QHash<QString, QByteArray> notes {
        {QStringLiteral("A.md"), "[Alpha](mk:card:id=k1)\none\n\n[Beta](mk:card:id=k2)\ntwo\n"},
        {QStringLiteral("B.md"), "[Gamma](mk:card:id=k3)\nthree\n"}};
    CloudReviewCoordinatorTestSearch search;
    ReviewSessionViewModel reviewSession {clock};
    QWidget page;
    MkFakeFileDialogs dialogs;
    // Has to stay above `plugins`, which is constructed from it, because members are initialised
    // in declaration order.
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins {channel, MkNativePlatform::windows};
    MkEditorServices services;
    std::unique_ptr<MkDocumentPaneController> pane;
    std::unique_ptr<MkCloudDocumentOpenController> open;
    std::unique_ptr<MkCloudWorkspaceReviewCoordinator> coordinator;
    // When empty, the suggested owners are accepted as they are. Returning an empty optional plays
    // a dialog closed without a choice.
    std::function<std::optional<SrsCardIdOwners>(const SrsCardIdOwners &)> chooseOwners;
    int dialogCount = 0;
    int localRestores = 0;
};

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, WithoutARuntimeNothingStarts)
{
    buildCoordinator(false);
    EXPECT_FALSE(coordinator->isAvailable());

    mkWaitFor(coordinator->startReview({}));
    drive(coordinator->resolveCardIdCollisions());

    // One message comes from startReview and one from resolveCardIdCollisions: both entry points
    // report the absent workspace and leave the session idle.
    EXPECT_EQ(messages, (QStringList {QStringLiteral("The local cloud workspace cache is not available."),
                                      QStringLiteral("The local cloud workspace cache is not available.")}));
    EXPECT_EQ(reviewSession.state(), ReviewSessionState::idle);
    EXPECT_FALSE(coordinator->active());
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, AnEmptyPathSetTakesAllDueCardsAndASetOnlyItsNotes)
{
    buildCoordinator();
    ASSERT_TRUE(coordinator->isAvailable());

    mkWaitFor(coordinator->startReview({}));
    QStringList all = sessionPaths();
    // Sorted so that the check doesn't depend on the order in which the session deals the cards.
    // A.md is listed twice because it holds k1 and k2.
    all.sort();
    EXPECT_EQ(all, (QStringList {QStringLiteral("A.md"), QStringLiteral("A.md"), QStringLiteral("B.md")}));
    EXPECT_TRUE(coordinator->active());
    EXPECT_NE(reviewSession.sourceAdapter(), nullptr);
    mkSettleEvents();
    EXPECT_EQ(fake().reviewWorkingSets().size(), 1);

    // Started while the first review is still running: the new session replaces the old one
    // without an exit in between.
    mkWaitFor(coordinator->startCustomRecall({QStringLiteral("B.md")}));
    EXPECT_EQ(sessionPaths(), QStringList {QStringLiteral("B.md")});
    EXPECT_EQ(reviewSession.mode(), ReviewSessionMode::customRecall);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, ARecallOverAnIdAnotherNoteSharesIsRefused)
{
    // The recall below asks for B.md alone, yet k3 now also occurs in C.md. The refusal therefore
    // has to consider owners outside the chosen paths.
    notes.insert(QStringLiteral("C.md"), "[Copy](mk:card:id=k3)\n");
    buildCoordinator();

    mkWaitFor(coordinator->startCustomRecall({QStringLiteral("B.md")}));

    EXPECT_EQ(messages, QStringList {QStringLiteral("Resolve duplicate card IDs before starting recall.")});
    EXPECT_EQ(reviewSession.state(), ReviewSessionState::idle);
    EXPECT_FALSE(coordinator->active());
    // No adapter was bound, so a refused start leaves nothing to undo.
    EXPECT_EQ(reviewSession.sourceAdapter(), nullptr);
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, ARatingIsQueuedRecordedAndCounted)
{
    buildCoordinator();
    mkWaitFor(coordinator->startReview({QStringLiteral("A.md")}));
    mkSettleEvents();
    ASSERT_EQ(reviewSession.state(), ReviewSessionState::showingFront);

    // The session shows the front first, so the back must be revealed before a rating is given.
    mkWaitFor(reviewSession.revealBack());
    mkWaitFor(reviewSession.rate(SrsRating::good));

    ASSERT_EQ(fake().cardRatings().size(), 1);
    EXPECT_EQ(fake().cardRatings().first().expected.filePath(), QStringLiteral("A.md"));
    EXPECT_TRUE(fake().cardRatings().first().reviewSessionKey->startsWith(QStringLiteral("9:scheduled:")));
    ASSERT_EQ(search.recorded.size(), 1);
    EXPECT_EQ(search.recorded.first().path(), QStringLiteral("A.md"));
    EXPECT_EQ(fake().stagedReviewEventCount(), 1);
    // One event is well below the flush limit, so it is staged in the runtime and still counted as
    // pending.
    EXPECT_EQ(coordinator->pendingEventCount(), 1);
    // A.md has two cards, so after the first rating the session moves on to the other front
    // instead of finishing.
    EXPECT_EQ(reviewSession.state(), ReviewSessionState::showingFront);
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, TheFiftiethEventStartsAFlushAndTheFortyNinthDoesNot)
{
    buildCoordinator();
    mkWaitFor(coordinator->startReview({}));

    recordEvents(49);
    EXPECT_EQ(flushCount(), 0);
    EXPECT_EQ(coordinator->pendingEventCount(), 49);

    // The count carries over between calls: 49 + 1 = 50 reaches the limit. The flush resets the
    // pending count to 0, while the search double keeps all 50 events.
    recordEvents(1);
    EXPECT_EQ(flushCount(), 1);
    EXPECT_EQ(coordinator->pendingEventCount(), 0);
    EXPECT_EQ(search.recorded.size(), 50);
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, EventsCountedDuringAFlushStayCounted)
{
    buildCoordinator();
    mkWaitFor(coordinator->startReview({}));
    // Holds the flush open, so that events can arrive between its request and its answer.
    fake().holdReviewEventFlushes();

    recordEvents(50);
    recordEvents(3);
    // Every request during the flush shares it.
    EXPECT_EQ(flushCount(), 1);
    EXPECT_EQ(coordinator->pendingEventCount(), 53);

    fake().releaseReviewEventFlushes();
    mkSettleEvents();
    // A finished flush takes off only the events it started with: 50 + 3 = 53 pending, minus 50,
    // leaves 3. Resetting to zero would lose track of the three late ones.
    EXPECT_EQ(coordinator->pendingEventCount(), 3);
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, AFailedFlushKeepsTheCountAndTheSessionOpen)
{
    buildCoordinator();
    mkWaitFor(coordinator->startReview({}));
    // The failure is used up by one call. It is set again before the first exit below, and the
    // second exit then succeeds.
    fake().failCall(QStringLiteral("flushStagedReviewEventBatches"), 1,
                    QStringLiteral("The update queue is full."));

    QList<ParsedLogEntry> errors;
    {
        // Limited to this block so that only the failed flush is captured; the entries are copied
        // out before the capture ends.
        SearchLogCapture log;
        recordEvents(50);
        errors = log.errors();
    }

    const QString failure = QStringLiteral("Could not save this recall session to the local cloud "
                                           "update queue. Try again before leaving recall.");
    EXPECT_EQ(messages, QStringList {failure});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not stage cloud review-event batch"));
    EXPECT_EQ(errors[0].area, QStringLiteral("cloud review events"));
    EXPECT_EQ(errors[0].details, QStringLiteral("workspace=w1"));
    EXPECT_EQ(coordinator->pendingEventCount(), 50);

    fake().failCall(QStringLiteral("flushStagedReviewEventBatches"), 1,
                    QStringLiteral("The update queue is full."));
    // Exit flushes before it lets go of anything. When that fails it repeats the message and keeps
    // the session, its events and the cloud bindings, so the user can try again.
    mkWaitFor(coordinator->exit());
    EXPECT_EQ(messages, (QStringList {failure, failure}));
    EXPECT_TRUE(coordinator->active());
    EXPECT_NE(reviewSession.state(), ReviewSessionState::idle);
    EXPECT_EQ(localRestores, 0);

    // Once a flush succeeds the session can be left.
    mkWaitFor(coordinator->exit());
    EXPECT_FALSE(coordinator->active());
    EXPECT_EQ(reviewSession.state(), ReviewSessionState::idle);
    EXPECT_EQ(coordinator->pendingEventCount(), 0);
    EXPECT_EQ(localRestores, 1);
    // Leaving sends an empty working set, which replaces the notes announced when the session
    // started.
    EXPECT_EQ(fake().reviewWorkingSets().last(), QStringList());
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, AFinishedSessionClearsTheWorkingSetAndFlushes)
{
    buildCoordinator();
    mkWaitFor(coordinator->startReview({QStringLiteral("B.md")}));
    mkSettleEvents();
    EXPECT_EQ(fake().reviewWorkingSets(), QList<QStringList> {QStringList {QStringLiteral("B.md")}});

    // B.md has a single card, so this one rating finishes the session.
    mkWaitFor(reviewSession.revealBack());
    mkWaitFor(reviewSession.rate(SrsRating::good));
    mkSettleEvents();

    EXPECT_EQ(reviewSession.state(), ReviewSessionState::finished);
    EXPECT_EQ(fake().reviewWorkingSets().last(), QStringList());
    // With only one event pending, the flush comes from finishing the session and not from the
    // limit of 50.
    EXPECT_EQ(flushCount(), 1);
    EXPECT_EQ(coordinator->pendingEventCount(), 0);
    // A finished session still belongs to the coordinator until exit is called.
    EXPECT_TRUE(coordinator->active());
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, ExitWithoutACloudSessionDoesNothing)
{
    buildCoordinator();
    // Started directly on the session and not through the coordinator, which therefore doesn't
    // count it as its own and must leave it alone on exit.
    reviewSession.startWithCards(search.loadAllSrsCards(), ReviewSessionMode::customRecall,
                                 root.path());
    const ReviewSessionState before = reviewSession.state();

    mkWaitFor(coordinator->exit());

    EXPECT_EQ(reviewSession.state(), before);
    EXPECT_EQ(localRestores, 0);
    EXPECT_EQ(flushCount(), 0);
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, DuplicateIdsOfANoteOpenInAnEditorAreNotResolved)
{
    notes.insert(QStringLiteral("C.md"), "[Copy](mk:card:id=k3)\n");
    buildCoordinator();
    // C.md shares k3 with B.md, and one open note is enough to stop the whole run before the
    // dialog appears and before anything is saved.
    openNoteInEditor(QStringLiteral("C.md"));

    drive(coordinator->resolveCardIdCollisions());

    EXPECT_EQ(messages,
              QStringList {QStringLiteral("Close affected cloud notes before resolving duplicate card IDs.")});
    EXPECT_EQ(dialogCount, 0);
    EXPECT_TRUE(fake().saves().isEmpty());
}

// One row of the resolution test: how the collisions and the chosen owners are set up, and the
// single message the user should then see.
struct CloudReviewResolutionCase
{
    const char *name;
    // Ids whose chosen owner matches no occurrence, which leaves them unresolved.
    QSet<QString> unmatchedIds;
    // The page's search still lists a collision that the cloud index no longer has.
    bool fabricatedCollision;
    const char *message;
};

// Adds a parameter to the fixture above, so each row runs with the same setup and helpers.
class MkCloudWorkspaceReviewResolutionTest
    : public MkCloudWorkspaceReviewCoordinatorTest,
      public testing::WithParamInterface<CloudReviewResolutionCase>
{
};

TEST_P(MkCloudWorkspaceReviewResolutionTest, ReportsWhatChanged)
{
    const CloudReviewResolutionCase &test = GetParam();
    if (test.fabricatedCollision) {
        notes = {{QStringLiteral("A.md"), "[Alpha](mk:card:id=k1)\n"},
                 {QStringLiteral("B.md"), "[Beta](mk:card:id=k9)\n"}};
    } else {
        // Each of k1, k2 and k3 occurs in both notes, which makes three duplicate groups.
        notes = {{QStringLiteral("A.md"),
                  "[Alpha](mk:card:id=k1)\n[Beta](mk:card:id=k2)\n[Gamma](mk:card:id=k3)\n"},
                 {QStringLiteral("B.md"),
                  "[One](mk:card:id=k1)\n[Two](mk:card:id=k2)\n[Three](mk:card:id=k3)\n"}};
    }
    buildCoordinator();
    if (test.fabricatedCollision) {
        const QList<SrsCard> cards = index->loadAllSrsCards();
        // Guards the two element accesses below, which need both notes to be indexed.
        ASSERT_EQ(cards.size(), 2);
        // The copy carries k1 only in the page's view. The index still holds k1 and k9 as separate
        // ids, so the run finds nothing to change.
        search.collisions = QList<SrsCardIdCollision> {
            {QStringLiteral("k1"), {cards[0], cards[1].copyWith(QStringLiteral("k1"))}}};
    }
    chooseOwners = [&test](const SrsCardIdOwners &suggestions) {
        SrsCardIdOwners owners = suggestions;
        for (const QString &id : test.unmatchedIds) {
            // No note is called Elsewhere.md, so this owner matches no occurrence and the id stays
            // a duplicate.
            owners.insert(id, SrsCard(id, QStringLiteral("Elsewhere.md"), QStringLiteral("?"), {}, 0,
                                      std::nullopt, 1, false, false, {}));
        }
        return std::optional(owners);
    };

    drive(coordinator->resolveCardIdCollisions());
    // Waits for any index pass that the changed notes may have set off before the results are
    // read.
    settlePass();

    EXPECT_EQ(dialogCount, 1);
    EXPECT_EQ(messages, QStringList {QString::fromUtf8(test.message)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkCloudWorkspaceReviewResolutionTest,
    testing::Values(
        CloudReviewResolutionCase {"ThreeResolved", {}, false,
                                   "Resolved 3 duplicate card ID groups."},
        CloudReviewResolutionCase {"NothingChangedChangesLeft",
                                   {QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")},
                                   false,
                                   "Duplicate card IDs were not changed. Close or refresh affected "
                                   "notes, then try again."},
        CloudReviewResolutionCase {"NothingChangedNothingLeft", {}, true,
                                   "No duplicate card IDs were changed."}),
    [](const testing::TestParamInfo<CloudReviewResolutionCase> &info) {
        // Becomes part of the test name, where GoogleTest accepts only letters, digits and
        // underscores.
        return std::string(info.param.name);
    });

TEST(MkCloudWorkspaceReviewReportTest, NamesResolvedAndUnresolvedGroups)
{
    const QList<SrsCardIdDocumentUpdateResult> applied {
        {QStringLiteral("A.md"), SrsCardIdDocumentUpdateStatus::queued}};
    const QStringList changed {QStringLiteral("A.md")};
    // The rows cover singular and plural wording and the unresolved count: one resolved group with
    // k2 and k3 left gives "1 duplicate card ID group; 2 still need resolution". With nothing
    // resolved, a conflict asks the user to try again, while an empty result only says that
    // nothing changed.
    const struct
    {
        SrsCardIdResolutionResult result;
        const char *message;
    } cases[] {
        {SrsCardIdResolutionResult(1, 1, changed,
                                   MkOrderedIdSet {QStringLiteral("k2"), QStringLiteral("k3")},
                                   applied),
         "Resolved 1 duplicate card ID group; 2 still need resolution."},
        {SrsCardIdResolutionResult(1, 1, changed, {}, applied), "Resolved 1 duplicate card ID group."},
        {SrsCardIdResolutionResult(2, 2, changed, MkOrderedIdSet {QStringLiteral("k9")}, applied),
         "Resolved 2 duplicate card ID groups; 1 still need resolution."},
        {SrsCardIdResolutionResult(0, 0, {}, {},
                                   {{QStringLiteral("A.md"), SrsCardIdDocumentUpdateStatus::conflict}}),
         "Duplicate card IDs were not changed. Close or refresh affected notes, then try again."},
        {SrsCardIdResolutionResult(), "No duplicate card IDs were changed."},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(MkCloudWorkspaceReviewCoordinator::resolutionReport(test.result),
                  QString::fromUtf8(test.message));
    }
}

TEST_F(MkCloudWorkspaceReviewCoordinatorTest, ADialogClosedWithoutAChoiceEndsSilently)
{
    notes.insert(QStringLiteral("C.md"), "[Copy](mk:card:id=k3)\n");
    buildCoordinator();
    // An empty optional means no choice was made, which differs from an empty set of owners; it
    // ends the run without a message or a save.
    chooseOwners = [](const SrsCardIdOwners &) { return std::optional<SrsCardIdOwners>(); };

    drive(coordinator->resolveCardIdCollisions());

    EXPECT_EQ(dialogCount, 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(fake().saves().isEmpty());
}

} // namespace
