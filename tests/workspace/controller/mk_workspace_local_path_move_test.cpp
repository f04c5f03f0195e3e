/*
 * Checks what happens to open notes and the recent list when a file or folder of the workspace is
 * moved. The session first asks about dirty notes under the path; then the move is made on disk,
 * and reconciling reopens the affected panes at their new paths and rewrites the recent entries.
 * The tests do the disk move themselves, because reconciling reads the files from where they now
 * are. Recent files exist twice, in the stored configuration and in the view model, and both
 * copies must agree.
 */
#include "workspace/controller/mk_workspace_document_session_controller.h"

#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_source_bookmark.h"
#include "foundation/mk_async.h"
#include "platform/window/mk_frame_scheduler.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Long enough for the caret to stand on line 7 (counted from 0, as the pane counts).
const QByteArray kLongNote =
    "# Title\n\nline two\n\nline four\nline five\n\nline seven here\n\nline nine\n";

// Real files in the harness's folder are combined with a frame scheduler that advances only when a
// test pumps it.
class WorkspaceLocalPathMoveTest : public testing::Test
{
protected:
    WorkspaceLocalPathMoveTest() : scoped(scheduler) {}

    QString at(const QString &relative) const { return QDir(harness.root()).filePath(relative); }

    // Stores the workspace's recent list and shows it, as an earlier session left them.
    void storeRecentFiles(const QStringList &files)
    {
        // The update replaces the list of every local workspace in the configuration, which is
        // enough here as the tests look at a single one.
        mkWaitFor(harness.configStore.update([files](const MkAppConfig &config) {
            QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
            for (MkWorkspaceConfig &workspace : workspaces) {
                workspace = workspace.copyWith(files);
            }
            MkAppConfig::Changes changes;
            changes.localWorkspaces = workspaces;
            return config.copyWith(changes);
        }));
        // Storing does not stand in for showing: the view model gets the same list separately, so
        // that both copies start equal.
        harness.viewModel.applyLocalWorkspaceRecentFiles(files, MkWorkspaceHarness::kWorkspaceId);
    }

    QStringList shownRecentFiles() const
    {
        return harness.viewModel.activeLocalWorkspace()->recentFiles();
    }

    void moveOnDisk(const QString &from, const QString &to)
    {
        // ASSERT_TRUE returns from the function it stands in, which is why this helper must return
        // void.
        ASSERT_TRUE(QDir().rename(from, to));
    }

    // The order matters: the scoped object is built from the scheduler, and the harness is created
    // after both and destroyed before them.
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped;
    MkWorkspaceHarness harness;
};

// The function works on path text alone, so none of these paths has to exist. A result without a
// value means the move does not touch the path.
TEST_F(WorkspaceLocalPathMoveTest, ThePathAfterAMoveFollowsTheMovedFolderOnly)
{
    struct Case
    {
        QString path;
        QString source;
        std::optional<QString> expected;
    };
    // What follows the source is kept: "/w/sub/deep/b.md" keeps "/deep/b.md" behind "/w/notes".
    // Dot segments are resolved before comparing. "/w/sub-old" shares the letters but not a whole
    // folder name, and "/w/Sub" differs in case, so neither matches.
    const QList<Case> cases = {
        {"/w/sub/a.md", "/w/sub", QString("/w/notes/a.md")},
        {"/w/sub/deep/b.md", "/w/sub", QString("/w/notes/deep/b.md")},
        {"/w/sub", "/w/sub", QString("/w/notes")},
        {"/w/sub/../sub/a.md", "/w/sub", QString("/w/notes/a.md")},
        {"/w/sub-old/a.md", "/w/sub", std::nullopt},
        {"/w/other.md", "/w/sub", std::nullopt},
        {"/w/Sub/a.md", "/w/sub", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MkWorkspaceDocumentSessionController::pathAfterLocalMove(
                      c.path, c.source, QStringLiteral("/w/notes")),
                  c.expected)
            << c.path.toStdString();
    }
}

TEST_F(WorkspaceLocalPathMoveTest, RenamingAFolderReopensItsNotesWhereTheyWere)
{
    const QString first = harness.writeNote(QStringLiteral("sub/a.md"), kLongNote);
    const QString second = harness.writeNote(QStringLiteral("sub/deep/b.md"), "# B\n\nbee\n");
    const QString outside = harness.writeNote(QStringLiteral("x.md"));
    harness.openInActivePane(first);
    // The second note goes into the split pane, so the test covers both a main and a secondary
    // pane affected by one move.
    mkWaitFor(harness.split->openFileInSplitView(second));
    mkSettleEvents();
    MkDocumentPaneController *primary = harness.documents.controllerForPath(first);
    MkDocumentPaneController *secondary = harness.documents.controllerForPath(second);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    ASSERT_EQ(harness.split->secondaryController(), secondary);

    // The first note edited with a selection from line 4 to line 7, scrolled down.
    primary->setInteractionMode(NoteInteractionMode::edit);
    const QString source = primary->exportSource();
    // The second position is where the caret ends up, on the line of "seven", so the caret line
    // checked below is 7.
    const MkSourceSelectionBookmark selection{
        MkSourcePositionBookmark::at(source, source.indexOf(QStringLiteral("line four")),
                                     MkSourceBookmarkAffinity::downstream),
        MkSourcePositionBookmark::at(source, source.indexOf(QStringLiteral("seven")),
                                     MkSourceBookmarkAffinity::downstream),
        false};
    ASSERT_TRUE(primary->restoreSourceSelectionBookmark(selection));
    ASSERT_EQ(primary->currentCaretLineNumber(), 7);
    MkScrollPosition *scroll = primary->editorScrollSignal();
    // The extents come before the jump so that 900 lies within the scrollable range.
    scroll->applyViewportDimension(400);
    scroll->applyContentDimensions(5000);
    scroll->jumpTo(900);
    // Two entries lie inside the folder and two outside, one of them without a file, to show that
    // places in the list are kept and missing files are not dropped.
    storeRecentFiles({outside, second, at("gone.md"), first});

    moveOnDisk(at("sub"), at("notes"));
    mkWaitFor(harness.session->reconcileLocalPathMove(at("sub"), at("notes")));
    mkSettleEvents();

    // The same two controllers now carry the new paths: panes are reused, not replaced, so
    // pointers and the split arrangement stay valid.
    EXPECT_EQ(primary->filePath(), at("notes/a.md"));
    EXPECT_EQ(secondary->filePath(), at("notes/deep/b.md"));
    EXPECT_EQ(harness.split->secondaryController(), secondary);
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_EQ(primary->interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(secondary->interactionMode(), NoteInteractionMode::view);
    EXPECT_EQ(primary->currentCaretLineNumber(), 7);
    // The bookmark is compared as a whole, because the caret line alone would not reveal a lost
    // selection start.
    EXPECT_EQ(primary->captureSourceSelectionBookmark(), selection);
    EXPECT_FALSE(primary->isDirty());
    // The offset comes back once the reopened view has its extents.
    MkScrollPosition *reopened = primary->editorScrollSignal();
    reopened->applyViewportDimension(400);
    reopened->applyContentDimensions(5000);
    // Frames advance only by hand here, so the loop gives the pending scroll restore its chance to
    // run.
    for (int frame = 0; frame < 10; ++frame) {
        scheduler.pumpFrame();
    }
    EXPECT_EQ(reopened->pixels(), 900);

    // Only the two entries under the folder are rewritten, each in its old place.
    const QStringList expected = {outside, at("notes/deep/b.md"), at("gone.md"), at("notes/a.md")};
    EXPECT_EQ(shownRecentFiles(), expected);
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), expected);
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join(u',').toStdString();
}

TEST_F(WorkspaceLocalPathMoveTest, AFileMovedOntoARecentPathLeavesOneEntryAtTheFirstPlace)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    // The last entry turns into c.md, which is already second. The duplicate at the end goes,
    // leaving x, c, y.
    storeRecentFiles({at("x.md"), at("c.md"), at("y.md"), note});
    moveOnDisk(note, at("c.md"));
    mkWaitFor(harness.session->reconcileLocalPathMove(note, at("c.md")));
    EXPECT_EQ(shownRecentFiles(), (QStringList{at("x.md"), at("c.md"), at("y.md")}));

    // The moved entry first: it keeps its own place and the later one goes.
    storeRecentFiles({at("c.md"), at("x.md"), at("d.md")});
    // Relies on c.md being on disk from the first move. The list c, x, d becomes d, x, d, and the
    // first d stays.
    moveOnDisk(at("c.md"), at("d.md"));
    mkWaitFor(harness.session->reconcileLocalPathMove(at("c.md"), at("d.md")));
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), (QStringList{at("d.md"), at("x.md")}));
}

TEST_F(WorkspaceLocalPathMoveTest, EveryDirtyNoteInsideIsAskedAboutUntilOneIsKept)
{
    const QString first = harness.writeNote(QStringLiteral("sub/a.md"));
    const QString second = harness.writeNote(QStringLiteral("sub/b.md"));
    const QString outside = harness.writeNote(QStringLiteral("c.md"));
    harness.openInActivePane(first);
    MkWorkspaceHarness::makeDirty(*harness.split->activeController());
    MkWorkspaceHarness::makeDirty(harness.openInNewTab(outside));
    MkWorkspaceHarness::makeDirty(harness.openInNewTab(second));

    // The note outside is not asked about; the second one is kept.
    harness.decisions = {NoteCloseDecision::discard, NoteCloseDecision::cancel};
    // The discard for the first note lets the questions go on; the cancel for the second refuses
    // the whole move. The dirty c.md lies outside the folder and adds no question, hence 2.
    EXPECT_FALSE(mkWaitFor(harness.session->confirmLocalPathMove(at("sub"))));
    EXPECT_EQ(harness.confirmations, 2);

    harness.decisions = {NoteCloseDecision::discard};
    // A single file can be the moved path as well. Its note is still dirty after the cancel, so it
    // is asked about once more and the running count reaches 3.
    EXPECT_TRUE(mkWaitFor(harness.session->confirmLocalPathMove(at("sub/b.md"))));
    EXPECT_EQ(harness.confirmations, 3);
    // Clean notes and paths without open notes ask nothing.
    EXPECT_TRUE(mkWaitFor(harness.session->confirmLocalPathMove(at("elsewhere"))));
    EXPECT_EQ(harness.confirmations, 3);
}

TEST_F(WorkspaceLocalPathMoveTest, AReopenThatFailsReachesTheCallerAndChangesNothingAfterIt)
{
    const QString first = harness.writeNote(QStringLiteral("sub/a.md"));
    const QString second = harness.writeNote(QStringLiteral("sub/b.md"));
    harness.openInActivePane(first);
    MkDocumentPaneController &secondPane = harness.openInNewTab(second);
    storeRecentFiles({first, second});
    // The folder is moved first, so that the unreadable bytes are written to the path the first
    // pane will be reopened from.
    moveOnDisk(at("sub"), at("notes"));
    // The first note's new file is no longer text: reading it fails.
    ASSERT_TRUE(mkWriteTestFile(at("notes/a.md"), QByteArray("\xff\xfe\xfd", 3)));

    bool failed = false;
    try {
        // The wait throws the task's exception again, so a failed reopen can be caught here.
        mkWaitFor(harness.session->reconcileLocalPathMove(at("sub"), at("notes")));
    } catch (const std::exception &) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    // The pane still names the old path although its file has moved: the first failure ends the
    // work before the second note is reached.
    EXPECT_EQ(secondPane.filePath(), second);
    // The recent entries are rewritten only after the reopening has succeeded, so both the shown
    // and the stored list keep the old paths.
    EXPECT_EQ(shownRecentFiles(), (QStringList{first, second}));
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), (QStringList{first, second}));
}

} // namespace
