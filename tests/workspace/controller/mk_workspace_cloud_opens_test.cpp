/*
 * Runs a workspace document session against cached cloud files and checks what each way of opening
 * does: the location passed on, what is recorded afterwards, where a pane lands, whether it
 * scrolls and which mode it gets. Two fakes stand behind the session and append to one shared
 * event list, so the order of opening and recording can be compared as plain strings. The fixture
 * wires the fakes and a workspace harness into the session, and each test drives a session
 * coroutine to its end with mkWaitFor before looking at the results.
 */
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/window/mk_frame_scheduler.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

// Answers as scripted and records how it was asked; a new target is made by the session's
// callback, and shown through the callback for new or for existing panes.
class MkFakeCloudDocumentOpenController : public MkCloudDocumentOpenController
{
public:
    bool succeeds = true;
    bool alreadyShown = false;
    // One entry per open in the active tab, line first and block second. Opens into a new target
    // add nothing here.
    QList<std::pair<std::optional<int>, std::optional<int>>> activeTabOpens;
    // Borrowed, and null until openInNewTarget has run. Each later new-target open replaces it.
    MkDocumentPaneController *lastTarget = nullptr;
    // Must be set before the first open, because both methods dereference it without a check.
    QStringList *events = nullptr;

    // The arguments are taken by value, so they live in the coroutine frame and do not depend on
    // the caller's temporaries.
    QCoro::Task<bool> openInActiveTab(MkCloudCachedFile file, std::optional<int> line,
                                      std::optional<int> block) override
    {
        activeTabOpens.append({line, block});
        events->append(QStringLiteral("open ") + file.itemName);
        co_return succeeds;
    }

    QCoro::Task<bool> openInNewTarget(MkCloudCachedFile file,
                                      std::function<MkDocumentPaneController &()> createTarget,
                                      PaneCallback showNewlyOpened, PaneCallback showExisting) override
    {
        // Logged before the outcome is returned, so a failing open still leaves its "open" entry.
        events->append(QStringLiteral("open ") + file.itemName);
        MkDocumentPaneController &target = createTarget();
        // The target is created and shown even when succeeds is false. With alreadyShown at its
        // default, the pane goes to showNewlyOpened.
        lastTarget = &target;
        (alreadyShown ? showExisting : showNewlyOpened)(target);
        co_return succeeds;
    }
};

class MkRecordingCloudWorkspaceActions : public MkCloudWorkspaceActions
{
public:
    QStringList *events = nullptr;

    QCoro::Task<void> recordRecentDocument(MkCloudCachedFile file) override
    {
        events->append(QStringLiteral("record ") + file.itemName);
        co_return;
    }
};

// The fakes put itemName into their events, which is why the expected strings end in "plan.md".
MkCloudCachedFile cachedFile()
{
    MkCloudCachedFile file;
    file.cachePath = QStringLiteral("/cache/plan.md");
    file.workspaceId = QStringLiteral("cloud-1");
    file.itemId = QStringLiteral("item-1");
    file.itemName = QStringLiteral("plan.md");
    file.remotePath = QStringLiteral("/Notes/plan.md");
    return file;
}

class WorkspaceCloudOpensTest : public testing::Test
{
protected:
    WorkspaceCloudOpensTest()
    {
        opener.events = &events;
        cloud.events = &events;
        MkWorkspaceDocumentSessionDependencies dependencies;
        // The lambdas look their value up at each call, while documents, split, scopes, view model
        // and config store are handed over once as plain pointers and must stay in place for the
        // session's lifetime.
        dependencies.isMounted = [this] { return harness.mounted; };
        dependencies.documents = &harness.documents;
        dependencies.split = harness.split.get();
        dependencies.documentActions = [this] { return harness.documentActions.get(); };
        dependencies.openedNoteActions = [this] { return harness.openedNoteActions.get(); };
        dependencies.cloudDocumentOpenController = [this] { return &opener; };
        dependencies.cloudWorkspaceActions = [this] { return &cloud; };
        dependencies.scopeController = &harness.scopes;
        dependencies.viewModel = &harness.viewModel;
        dependencies.configStore = &harness.configStore;
        dependencies.surfaceController = [this] { return harness.surface.get(); };
        session = std::make_unique<MkWorkspaceDocumentSessionController>(std::move(dependencies));
    }

    // The session holds pointers into the harness and the fakes, so it has to go before them. Its
    // place as last member gives the same order.
    ~WorkspaceCloudOpensTest() override { session.reset(); }

    MkWorkspaceHarness harness;
    QStringList events;
    MkFakeCloudDocumentOpenController opener;
    MkRecordingCloudWorkspaceActions cloud;
    std::unique_ptr<MkWorkspaceDocumentSessionController> session;
};

TEST_F(WorkspaceCloudOpensTest, EachOpenRecordsTheRecentDocumentOnlyAfterSuccess)
{
    const QList<std::pair<const char *, std::function<QCoro::Task<void>()>>> opens{
        {"active tab", [this] { return session->openMkCloudCachedFile(cachedFile()); }},
        {"indexed", [this] { return session->openCloudCachedIndexedDocument(cachedFile(), std::nullopt); }},
        {"anchor",
         [this]() -> QCoro::Task<void> {
             // This lambda is itself a coroutine, and its captured this lives in the closure, not
             // in the coroutine frame. The opens list keeps the closure alive until mkWaitFor
             // returns. Awaiting here also drops the bool result, so the entry fits Task<void>.
             const std::optional<QString> anchor = QStringLiteral("goals");
             co_await session->openMkCloudCachedFileAtAnchor(cachedFile(), anchor);
         }},
        {"created", [this] { return session->openCreatedCloudFile(cachedFile()); }},
        {"new tab", [this] { return session->openMkCloudCachedFileInNewTab(cachedFile()); }},
        {"split view", [this] { return session->openMkCloudCachedFileInSplitView(cachedFile()); }},
    };
    for (const auto &[name, open] : opens) {
        SCOPED_TRACE(name);
        for (const bool succeeds : {true, false}) {
            // The list is shared by all runs, so without clearing, entries of the previous run
            // would be compared too.
            events.clear();
            opener.succeeds = succeeds;
            mkWaitFor(open());
            // Comparing the whole list checks order as well as content: a record before the open,
            // or one after a failed open, makes it differ.
            const QStringList expected =
                succeeds ? QStringList{QStringLiteral("open plan.md"), QStringLiteral("record plan.md")}
                         : QStringList{QStringLiteral("open plan.md")};
            EXPECT_EQ(events, expected) << (succeeds ? "succeeding" : "failing");
        }
    }
}

TEST_F(WorkspaceCloudOpensTest, TheIndexedOpenPassesTheLineOrTheBlock)
{
    // A line location of 7 arrives as {7, nullopt} and a block location of 3 as {nullopt, 3};
    // without a location both stay empty.
    mkWaitFor(session->openCloudCachedIndexedDocument(
        cachedFile(), MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::line, 7}));
    mkWaitFor(session->openCloudCachedIndexedDocument(
        cachedFile(), MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::block, 3}));
    mkWaitFor(session->openCloudCachedIndexedDocument(cachedFile(), std::nullopt));
    using Location = std::pair<std::optional<int>, std::optional<int>>;
    EXPECT_EQ(opener.activeTabOpens,
              (QList<Location>{{7, std::nullopt}, {std::nullopt, 3}, {std::nullopt, std::nullopt}}));
}

TEST_F(WorkspaceCloudOpensTest, ANewTabOpenShowsANewPaneInThePrimaryPaneAndTheSplitOpenInPaneOne)
{
    mkWaitFor(session->openMkCloudCachedFileInNewTab(cachedFile()));
    ASSERT_NE(opener.lastTarget, nullptr);
    // The harness starts with one pane, so one new target makes two, and the split open below
    // makes three.
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_TRUE(harness.split->paneControllers(0).contains(opener.lastTarget));
    EXPECT_EQ(harness.split->activePane(), 0);
    EXPECT_EQ(harness.split->activeController(), opener.lastTarget);

    mkWaitFor(session->openMkCloudCachedFileInSplitView(cachedFile()));
    EXPECT_EQ(harness.documents.controllers().size(), 3);
    EXPECT_TRUE(harness.split->isSplit());
    // lastTarget now points to the pane of the second open, so pane one must hold exactly that one
    // and not the earlier tab.
    EXPECT_EQ(harness.split->paneControllers(1), QList<MkDocumentPaneController *>{opener.lastTarget});
}

TEST_F(WorkspaceCloudOpensTest, TheAnchorOpenScrollsOnlyForANonBlankAnchor)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "# Top\n\ntext\n\n# Goals\n\nmore\n");
    // The fake loads no document, so a real note with a "Goals" heading has to be in the active
    // pane for the scroll to find a target.
    harness.openInActivePane(note);
    // A scroll to a heading waits for the next frame, which it requests.
    MkManualFrameScheduler frames;
    // Installed after the note is open, so frames requested by that opening are not counted.
    MkFrameScheduler::install(&frames);
    struct Case
    {
        std::optional<QString> anchor;
        bool scrolls;
    };
    // The scrolling case must come last: nothing here runs the requested frame, so its callback
    // would still be pending in a case after it. The padded " goals " still counts as an anchor,
    // while two spaces count as none.
    for (const Case &test : {Case{std::nullopt, false}, Case{QStringLiteral("  "), false},
                             Case{QStringLiteral(" goals "), true}}) {
        SCOPED_TRACE(test.anchor.value_or(QStringLiteral("(none)")).toStdString());
        // The counter keeps growing across the cases, so each one compares with its own starting
        // value.
        const int before = frames.frameRequests();
        EXPECT_TRUE(mkWaitFor(session->openMkCloudCachedFileAtAnchor(cachedFile(), test.anchor)));
        EXPECT_EQ(frames.frameRequests() > before, test.scrolls);
        EXPECT_EQ(frames.hasPendingCallbacks(), test.scrolls);
    }
    opener.succeeds = false;
    const int before = frames.frameRequests();
    // The anchor is valid, so only the failed open can hold the scroll back. Pending callbacks are
    // not checked, as the one from " goals " is still waiting.
    EXPECT_FALSE(mkWaitFor(session->openMkCloudCachedFileAtAnchor(cachedFile(), QStringLiteral("goals"))));
    EXPECT_EQ(frames.frameRequests(), before);
    // The scheduler is a local object, so it has to be uninstalled before it is destroyed.
    MkFrameScheduler::install(nullptr);
}

TEST_F(WorkspaceCloudOpensTest, ACreatedFileOpensInEditMode)
{
    // The fake opens nothing: a note stands for the created one, so the page is no start page.
    harness.openInActivePane(harness.writeNote(QStringLiteral("created.md")));
    MkDocumentPaneController *pane = harness.split->activeController();
    // Starting from view mode makes the switch to edit visible.
    pane->setInteractionMode(NoteInteractionMode::view);
    mkWaitFor(session->openCreatedCloudFile(cachedFile()));
    EXPECT_EQ(pane->interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(harness.surface->surface(), MkWorkspaceSurface::document);

    // Back to view mode, so that a failed open which still switched to edit would be noticed.
    pane->setInteractionMode(NoteInteractionMode::view);
    opener.succeeds = false;
    mkWaitFor(session->openCreatedCloudFile(cachedFile()));
    EXPECT_EQ(pane->interactionMode(), NoteInteractionMode::view);
}

} // namespace
