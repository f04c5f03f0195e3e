/*
 * Follows Ctrl+S from the key event to the committed cloud save, with the real controllers joined
 * together and only the runtime, clock and timers replaced. A note is opened through the harness's
 * session. The key handler then calls the active-editor actions, which call the opened-note save,
 * which hands the pane to the cloud save controller through the harness's trackedSave. Because the
 * save goes on after the key call, the tests wait for its effects. The second test adds the
 * lifecycle controller, to check that suspending and resuming a pane does not break this path.
 */
#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "key_commands/mk_key_event_result.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

// A cloud note opened through the document session into a real pane, typed into and saved with
// Ctrl+S through the opened-note actions, as the workspace page binds the cloud controllers.

namespace {

const QString kCloudSaveKeyWorkspace = QStringLiteral("webdav-0000abcd");

class MkCloudDocumentSaveKeyTest : public testing::Test
{
protected:
    MkCloudDocumentSaveKeyTest()
    {
        // The folder is created before the fake runtime is given its path.
        QDir().mkpath(cacheFolder());
        runtime = std::make_unique<MkFakeCloudRuntimeClient>(kCloudSaveKeyWorkspace, cacheFolder());

        // The operations look up the harness's split and documents at each call, so the controller
        // works on whichever pane is active at that time.
        MkCloudDocumentOpenOperations operations;
        operations.activeController = [this] { return h.split->activeController(); };
        operations.controllerForPath = [this](const QString &path) {
            return h.documents.controllerForPath(path);
        };
        operations.showDocumentInActivePane = [this](MkDocumentPaneController &pane) {
            h.split->showDocumentInActivePane(pane);
        };
        operations.confirmCloseIfDirty = [this](MkDocumentPaneController &pane) {
            return h.openedNoteActions->confirmCloseIfDirty(false, &pane);
        };
        operations.closeController = [this](MkDocumentPaneController &pane) {
            h.documents.closeController(pane);
        };
        open = std::make_unique<MkCloudDocumentOpenController>(std::move(operations));
        // A borrowed pointer; the destructor has to clear it, because the harness outlives the
        // controller.
        h.cloudDocumentOpenController = open.get();

        MkCloudDocumentSaveDependencies save;
        save.openController = open.get();
        save.currentWorkspaceId = [] { return std::optional<QString>(kCloudSaveKeyWorkspace); };
        save.cloudWorkspaces = [] {
            // Uses the same workspace and account ids as cachedNote, so an opened note belongs to
            // a workspace the save controller knows.
            return QList<MkCloudWorkspaceConfig> {MkCloudWorkspaceConfig(
                kCloudSaveKeyWorkspace, QStringLiteral("webdav"), QStringLiteral("Vault"),
                QStringLiteral("u"), QStringLiteral("account-1"), QStringLiteral("root"),
                QStringLiteral("/Vault"))};
        };
        save.showMessage = [this](const QString &message) { h.messages.append(message); };
        save.activeCloudRuntime = [this]() -> MkCloudRuntimeClient * { return runtime.get(); };
        saver = std::make_unique<MkCloudDocumentSaveController>(std::move(save));
        // Without this hook the opened-note actions could not hand the pane to the cloud
        // controller.
        h.trackedSave = [this](MkDocumentPaneController &pane, MkDocumentSaveAttempt attempt) {
            return saver->saveIfTracked(pane, std::move(attempt));
        };

        ActiveEditorActionsDependencies active;
        active.isDocumentInteractionVisible = [] { return true; };
        active.activeInteractionPane = [this] { return h.split->activeController(); };
        // The step between the key and the save: the key actions know only the active-editor
        // actions, which reach the opened-note save through this callback.
        active.saveActiveDocument = [this]() -> QCoro::Task<void> {
            co_await h.openedNoteActions->saveSourceFile();
        };
        activeEditor = std::make_unique<ActiveEditorActions>(std::move(active));
        // These are plain addresses of fixture members, so each of them must outlive the key
        // actions.
        WorkspaceKeyActionsDependencies keyDependencies;
        keyDependencies.viewModel = &h.viewModel;
        keyDependencies.activeEditorActions = activeEditor.get();
        keyDependencies.panelActions = &panels;
        keyDependencies.normalizer = &normalizer;
        keyDependencies.timers = &timers;
        keyDependencies.activePane = [this] { return h.split->activeController(); };
        keyDependencies.isDocumentSurface = [this] {
            return h.surface->selectedSurface() == MkWorkspaceSurface::document;
        };
        keyDependencies.isStartPageVisible = [this] { return h.surface->isStartPageVisible(); };
        keys = std::make_unique<WorkspaceKeyActions>(std::move(keyDependencies));
    }

    // The harness is the first member and so is destroyed last. Its callback and its pointer are
    // cleared here, since they would otherwise refer to controllers that are already gone. Events
    // are settled while all members still exist, so work that is still queued does not run against
    // destroyed objects.
    ~MkCloudDocumentSaveKeyTest() override
    {
        h.trackedSave = {};
        h.cloudDocumentOpenController = nullptr;
        open->dispose();
        mkSettleEvents();
    }

    QString cacheFolder() const { return h.m_folder.filePath(QStringLiteral("cloud-cache")); }

    // A note of the server ("i1", version "e1") with its worker's cached copy.
    MkCloudCachedFile cachedNote(const QString &remotePath, const QByteArray &bytes)
    {
        runtime->putFile(remotePath, QStringLiteral("i1"), bytes, QStringLiteral("e1"));
        // The server and the cache start with the same bytes, so a later difference in the cache
        // comes from the save.
        runtime->writeCachedCopy(remotePath, bytes);
        // The name is the last part of the path: "Notes/plan.md" gives "plan.md".
        return {runtime->cachePathFor(remotePath), kCloudSaveKeyWorkspace,
                QStringLiteral("account-1"), QStringLiteral("i1"), remotePath.section(u'/', -1),
                remotePath, QStringLiteral("e1"), QStringLiteral("text/markdown")};
    }

    // The normalizer asks the fixture which modifiers are held, so Ctrl has to be set there as
    // well as in the event. It is cleared afterwards, or a later key would look as if Ctrl were
    // still down. The result says only that the key was taken, not that the save is done.
    MkKeyEventResult pressControlS()
    {
        held = MkKeyEventModifiers::fromQt(Qt::ControlModifier);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
        const MkKeyEventResult result = keys->handleKeyEvent(down);
        held = {};
        return result;
    }

    // Kept first: the members below hold references or callbacks into the harness, and members are
    // destroyed in reverse order.
    MkWorkspaceHarness h;
    std::unique_ptr<MkFakeCloudRuntimeClient> runtime;
    std::unique_ptr<MkCloudDocumentOpenController> open;
    std::unique_ptr<MkCloudDocumentSaveController> saver;
    MkManualClock clock;
    // Built on the clock, which must therefore be declared before it.
    MkManualTimerFactory timers {clock};
    MkKeyEventModifiers held;
    MkKeyEventNormalizer normalizer {[this] { return held; }};
    WorkspacePanelActions panels {h.viewModel, [] { return 2000.0; }};
    std::unique_ptr<ActiveEditorActions> activeEditor;
    // Last, so it is destroyed before the normalizer, timers, panels and editor actions it points
    // to.
    std::unique_ptr<WorkspaceKeyActions> keys;
};

TEST_F(MkCloudDocumentSaveKeyTest, ANoteOpenedThroughTheSessionTakesTypingAndCtrlSCommitsOneSave)
{
    const QString remotePath = QStringLiteral("Notes/plan.md");
    const MkCloudCachedFile file = cachedNote(remotePath, "# Plan\n\nFirst paragraph.\n");

    mkWaitFor(h.session->openMkCloudCachedFile(file));
    MkDocumentPaneController *pane = h.split->activeController();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->filePath(), file.cachePath);
    // The pane must be tracked as a cloud document; otherwise Ctrl+S would end in a purely local
    // save and nothing would reach the runtime.
    ASSERT_TRUE(open->referenceForController(*pane));
    mkTypeAtNoteStart(*pane, QStringLiteral("typed "));
    ASSERT_TRUE(pane->isDirty());
    // Captured before the key press, to have the exact bytes that the queue and the cache should
    // hold.
    const QByteArray typed = pane->captureSaveAttempt().source.toUtf8();
    // Typing at the start lands after the heading mark, so "# Plan" becomes "# typed Plan".
    ASSERT_TRUE(typed.startsWith("# typed Plan")) << typed.toStdString();

    EXPECT_EQ(pressControlS(), MkKeyEventResult::handled);

    // Waits for both signs, as a queued save alone does not mean that the local write has
    // happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->saves().isEmpty() && !pane->isDirty(); }, 5000));
    // A pane can be clean while its save is still held, because the commit follows the local
    // write. Settling lets the commit finish, and lets an unwanted second save show up in the
    // count below.
    mkSettleEvents();
    ASSERT_EQ(runtime->saves().size(), 1);
    EXPECT_EQ(runtime->saves().first().state, MkFakeCloudRuntimeClient::SaveState::committed);
    EXPECT_EQ(runtime->saves().first().remotePath, remotePath);
    EXPECT_EQ(runtime->saves().first().bytes, typed);
    EXPECT_EQ(mkReadTestFile(file.cachePath), typed);
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.join(u'|').toStdString();
}

// A review suspends the open documents; a cloud note the user comes back to on the document page
// while the review runs, or after it finished, takes Ctrl+S again: its one save is committed,
// none is queued and then discarded.
TEST_F(MkCloudDocumentSaveKeyTest, ANoteShownAgainDuringAReviewCommitsItsSave)
{
    // As the workspace page binds them: the documents follow the centre surface.
    MkWorkspaceDocumentLifecycleController lifecycle(h.documents, *h.split);
    // The lifecycle object is the connection's context, so the connection ends when that local
    // goes out of scope, before the fixture's surface is destroyed.
    QObject::connect(h.surface.get(), &MkWorkspaceSurfaceController::changed, &lifecycle, [&] {
        lifecycle.setDocumentPageShown(h.surface->selectedSurface() == MkWorkspaceSurface::document);
    });
    const MkCloudCachedFile file = cachedNote(QStringLiteral("Notes/plan.md"), "# Plan\n");
    mkWaitFor(h.session->openMkCloudCachedFile(file));
    MkDocumentPaneController *pane = h.split->activeController();
    ASSERT_NE(pane, nullptr);

    // The review starts and covers the document page.
    mkWaitFor(lifecycle.suspendForReview());
    h.surface->showReviewSessionPage();
    mkSettleEvents();
    // Confirms that the pane really was suspended; otherwise the rest would only repeat the plain
    // save.
    ASSERT_EQ(pane->lifecycleState(), MkDocumentPaneLifecycleState::suspended);

    // The note is shown again, as a click on it in the folder panel shows it.
    h.surface->showDocumentPage();
    // Resuming is not immediate, so typing has to wait until the pane is responsive again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane->lifecycleState() == MkDocumentPaneLifecycleState::responsive; }, 5000));
    mkTypeAtNoteStart(*pane, QStringLiteral("typed "));
    // Taken after resuming and typing, so the comparison also shows that the pane came back with
    // its text.
    const QByteArray typed = pane->captureSaveAttempt().source.toUtf8();
    EXPECT_EQ(pressControlS(), MkKeyEventResult::handled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime->saves().isEmpty() && !pane->isDirty(); }, 5000))
        << h.messages.join(u'|').toStdString();
    mkSettleEvents();
    ASSERT_EQ(runtime->saves().size(), 1);
    // The count alone is not enough: a save that was queued and then discarded would also leave
    // one entry, so the state is checked too.
    EXPECT_EQ(runtime->saves().first().state, MkFakeCloudRuntimeClient::SaveState::committed)
        << "held, committed, discarded: " << int(runtime->saves().first().state);
    EXPECT_EQ(mkReadTestFile(file.cachePath), typed);

    // Back on the review page the note is suspended again.
    h.surface->showReviewSessionPage();
    // Waits because suspending after a surface change also takes time. Having resumed once must
    // not keep the pane awake.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->lifecycleState() == MkDocumentPaneLifecycleState::suspended; }, 5000));
    // Checked at the end, so a message shown during the save or the second suspension fails the
    // test as well.
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.join(u'|').toStdString();
}

} // namespace
