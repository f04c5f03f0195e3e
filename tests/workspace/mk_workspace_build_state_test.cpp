/*
 * Builds a WorkspaceBuildState from prepared inputs and checks the menu bar, shell and panel
 * states that come out. The active pane, the review source pane and the answer editor are fakes
 * with settable answers, while the document, split and view model objects are real. A test first
 * changes a fake or an input field and then calls from, building again after a change. One test
 * instead wraps real pane controllers in WorkspaceBuildDocumentPane, to show that they answer the
 * same questions the fakes do.
 */
#include "workspace/mk_workspace_build_state.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/mk_fake_review_answer_editor.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

// A pane whose every answer is set by the test; it counts how often its outline is read.
class FakeBuildPane : public WorkspaceBuildPane
{
public:
    // The defaults describe a responsive pane in edit mode with a saved, unchanged note, so a test
    // changes just what it is about.
    MkDocumentPaneLifecycleState lifecycle = MkDocumentPaneLifecycleState::responsive;
    NoteInteractionMode mode = NoteInteractionMode::edit;
    bool dirty = false;
    bool selection = false;
    bool undo = false;
    bool redo = false;
    bool hasFile = true;
    // Independent of hasFile: a test that makes the pane untitled has to clear both to stay
    // consistent.
    std::optional<QString> path = QStringLiteral("/ws/notes/a.md");
    bool media = true;
    QList<NoteOutlineItem> outline;
    // Empty means the pane has no outline rules at all, which is not the same as an empty list of
    // rules.
    std::optional<QList<MkOutlineRule>> rules;
    std::optional<QString> ruleError;
    // Mutable because outlineItems is const yet has to count its calls.
    mutable int outlineReads = 0;

    MkDocumentPaneLifecycleState lifecycleState() const override { return lifecycle; }
    NoteInteractionMode interactionMode() const override { return mode; }
    bool isDirty() const override { return dirty; }
    bool hasSelection() const override { return selection; }
    bool canUndo() const override { return undo; }
    bool canRedo() const override { return redo; }
    bool hasOpenedFile() const override { return hasFile; }
    std::optional<QString> filePath() const override { return path; }
    bool supportsMedia() const override { return media; }
    QList<NoteOutlineItem> outlineItems() const override
    {
        ++outlineReads;
        return outline;
    }
    std::optional<QList<MkOutlineRule>> outlineRules() const override { return rules; }
    std::optional<QString> outlineRuleError() const override { return ruleError; }
};


// The edit flags of one build: edit target, editable, dirty, selection, undo, redo.
using EditFlags = std::tuple<bool, bool, bool, bool, bool, bool>;

// Packs the menu bar's flags in the order of EditFlags, so that one comparison covers all six.
// shellFlags does the same for the shell, and both can be held against the same expected value.
EditFlags menuFlags(const WorkspaceBuildState &state)
{
    const WorkspaceMenuBarState &m = state.menuBar;
    return {m.hasEditTarget, m.isEditable, m.isDirty, m.hasSelection, m.canUndo, m.canRedo};
}

EditFlags shellFlags(const WorkspaceBuildState &state)
{
    const WorkspaceShellState &m = state.shell;
    return {m.hasEditTarget, m.isEditable, m.isDirty, m.hasSelection, m.canUndo, m.canRedo};
}

// Gives failure messages a readable surface name in the tests that loop over surfaces.
const char *surfaceName(MkWorkspaceSurface surface)
{
    switch (surface) {
    case MkWorkspaceSurface::start:
        return "start";
    case MkWorkspaceSurface::document:
        return "document";
    case MkWorkspaceSurface::reviewSession:
        return "reviewSession";
    case MkWorkspaceSurface::reviewSummary:
        return "reviewSummary";
    case MkWorkspaceSurface::agenda:
        return "agenda";
    }
    // Reached just for a value outside the enumerators above. With no default label, a compiler
    // can warn when an enumerator is added and not handled.
    return "?";
}

class WorkspaceBuildStateTest : public testing::Test
{
protected:
    WorkspaceBuildStateTest()
    {
        // Each source of edit flags answers differently, so a row shows which one was read.
        activePane.dirty = true;
        // The active pane is dirty with undo, the source pane has a selection with redo, and the
        // answer editor is dirty with a selection but not editing. No two of these patterns match.
        activePane.undo = true;
        sourcePane.selection = true;
        sourcePane.redo = true;
        answerEditor.dirty = true;
        answerEditor.selection = true;
        answerEditor.editing = false;
    }

    // The smallest set of inputs the tests share. The review editors and document actions are left
    // for a test to add. The inputs hold pointers into the fixture, so a later change to a fake is
    // seen by the next build.
    WorkspaceBuildStateInputs inputs(MkWorkspaceSurface surface)
    {
        WorkspaceBuildStateInputs in;
        in.activeController = &activePane;
        in.splitController = &split;
        in.surface = surface;
        in.viewModel = &model;
        return in;
    }

    // Removed with its contents when the fixture is destroyed, so tests that write files leave
    // nothing behind.
    QTemporaryDir folder;
    // Declared before documents, which creates panes from it, and documents before split, which
    // works on it. Members are destroyed in reverse order, so a user goes before what it uses.
    MkEditorServices services;
    // The first function makes further panes on demand, and the last argument is the untitled pane
    // that exists from the start.
    MkDocumentsController documents{
        [this] { return std::make_unique<MkDocumentPaneController>(services); },
        [](MkDocumentPaneController &) {}, std::make_unique<MkDocumentPaneController>(services)};
    WorkspaceEditorSplitController split{documents, [] { return true; },
                                         WorkspaceEditorSplitController::OpenInActivePane()};
    MkWorkspaceViewModel model;
    FakeBuildPane activePane;
    FakeBuildPane sourcePane;
    MkFakeReviewAnswerEditor answerEditor;
};

TEST_F(WorkspaceBuildStateTest, TheEditTargetFollowsTheSurface)
{
    using S = MkWorkspaceSurface;
    struct Case
    {
        const char *name;
        S surface;
        bool withAnswerEditor;
        bool withSourcePane;
        EditFlags expected;
    };
    // The order is edit target, editable, dirty, selection, undo, redo. The active pane is in edit
    // mode and has edits and undo, hence true for the first three and the fifth.
    const EditFlags fromActive{true, true, true, false, true, false};
    const EditFlags fromSource{true, true, false, true, false, true};
    // There is an edit target, but it is not editable, because the fake answer editor starts with
    // editing false.
    const EditFlags fromAnswer{true, false, true, true, false, false};
    // Value-initialised, so all six flags are false: nothing on screen can be edited.
    const EditFlags none{};
    // On the review page the source pane wins over the answer editor, and the active pane is not
    // used even when both are missing. On a document the active pane wins. The agenda, summary and
    // start rows supply both review editors, to show that these are ignored there.
    const QList<Case> cases = {
        {"answer editor without source pane", S::reviewSession, true, false, fromAnswer},
        {"source pane takes over from the answer editor", S::reviewSession, true, true,
         fromSource},
        {"source pane alone", S::reviewSession, false, true, fromSource},
        {"review page without either", S::reviewSession, false, false, none},
        {"document ignores the review page's editors", S::document, true, true, fromActive},
        {"agenda", S::agenda, true, true, none},
        {"summary", S::reviewSummary, true, true, none},
        {"start", S::start, true, true, none},
    };
    for (const Case &example : cases) {
        WorkspaceBuildStateInputs in = inputs(example.surface);
        // Null is how the inputs say that the review page has no such editor.
        in.reviewEditor = example.withAnswerEditor ? &answerEditor : nullptr;
        in.reviewSourceController = example.withSourcePane ? &sourcePane : nullptr;

        const WorkspaceBuildState state = WorkspaceBuildState::from(in);

        // The menu bar and the shell are compared with the same value, so the two cannot drift
        // apart.
        EXPECT_EQ(menuFlags(state), example.expected) << example.name;
        EXPECT_EQ(shellFlags(state), example.expected) << example.name;
    }
}

TEST_F(WorkspaceBuildStateTest, AnAnswerEditorInEditModeIsEditable)
{
    // The one flag that differs from the fixture's setup, where the same editor gives a target
    // that is not editable.
    answerEditor.editing = true;
    WorkspaceBuildStateInputs in = inputs(MkWorkspaceSurface::reviewSession);
    in.reviewEditor = &answerEditor;

    EXPECT_TRUE(WorkspaceBuildState::from(in).menuBar.isEditable);
}

TEST_F(WorkspaceBuildStateTest, OnlyAResponsivePaneInEditModeIsEditable)
{
    using L = MkDocumentPaneLifecycleState;
    using M = NoteInteractionMode;
    struct Case
    {
        L lifecycle;
        M mode;
        bool editable;
    };
    // The first row meets both conditions. The second fails on the mode alone and the last two on
    // the lifecycle alone.
    for (const Case &example : {Case{L::responsive, M::edit, true}, Case{L::responsive, M::view, false},
                                Case{L::suspended, M::edit, false}, Case{L::reconciling, M::edit, false}}) {
        activePane.lifecycle = example.lifecycle;
        activePane.mode = example.mode;

        const WorkspaceBuildState state = WorkspaceBuildState::from(inputs(MkWorkspaceSurface::document));

        // The pane remains the edit target in each row, even when it cannot be edited.
        EXPECT_TRUE(state.menuBar.hasEditTarget);
        EXPECT_EQ(state.menuBar.isEditable, example.editable)
            << int(example.lifecycle) << " " << int(example.mode);
        EXPECT_EQ(state.shell.isEditable, example.editable);
    }
}

TEST_F(WorkspaceBuildStateTest, AnUntitledNoteWithEditsGoesToTheDailyNoteWithoutASelection)
{
    struct Case
    {
        const char *name;
        MkWorkspaceSurface surface;
        bool hasFile;
        bool dirty;
        bool selection;
        bool canAddToDaily;
    };
    // On a document, a selection is enough, and so are edits in a note without a file. Edits in a
    // saved note are not, and neither are the edits of an untitled note while the agenda is shown.
    const QList<Case> cases = {
        {"untitled with edits", MkWorkspaceSurface::document, false, true, false, true},
        {"untitled without edits", MkWorkspaceSurface::document, false, false, false, false},
        {"saved note with edits", MkWorkspaceSurface::document, true, true, false, false},
        {"saved note with a selection", MkWorkspaceSurface::document, true, false, true, true},
        {"untitled with edits off the document", MkWorkspaceSurface::agenda, false, true, false,
         false},
    };
    for (const Case &example : cases) {
        activePane.hasFile = example.hasFile;
        // Path and hasFile change together, as an untitled note has neither.
        activePane.path = example.hasFile ? std::optional<QString>("/ws/notes/a.md") : std::nullopt;
        activePane.dirty = example.dirty;
        activePane.selection = example.selection;

        const WorkspaceBuildState state = WorkspaceBuildState::from(inputs(example.surface));

        EXPECT_EQ(state.shell.canAddToDaily, example.canAddToDaily) << example.name;
        // The pane may have a file, but it counts just while the document surface is shown.
        EXPECT_EQ(state.menuBar.hasSourceFile,
                  example.hasFile && example.surface == MkWorkspaceSurface::document)
            << example.name;
        // Deleting needs a selection and nothing else from the row, again on the document surface.
        EXPECT_EQ(state.menuBar.canDeleteSelection,
                  example.selection && example.surface == MkWorkspaceSurface::document)
            << example.name;
    }
}

TEST_F(WorkspaceBuildStateTest, TheOutlineIsReadOnlyWhileItIsOnScreen)
{
    // One item is enough: a read outline gives size 1, a skipped one size 0.
    activePane.outline = {NoteOutlineItem(QStringLiteral("n1"), 1, QStringLiteral("Intro"))};
    struct Case
    {
        const char *name;
        MkWorkspaceSurface surface;
        bool leftPanelVisible;
        MkLeftPanelTab tab;
        bool read;
    };
    // The first row meets the three conditions: document surface, visible left panel and outline
    // tab. Each later row breaks exactly one of them.
    const QList<Case> cases = {
        {"outline tab shown", MkWorkspaceSurface::document, true, MkLeftPanelTab::outline, true},
        {"left panel hidden", MkWorkspaceSurface::document, false, MkLeftPanelTab::outline, false},
        {"review tab", MkWorkspaceSurface::document, true, MkLeftPanelTab::review, false},
        {"todo tab", MkWorkspaceSurface::document, true, MkLeftPanelTab::todo, false},
        {"agenda in the centre", MkWorkspaceSurface::agenda, true, MkLeftPanelTab::outline, false},
    };
    for (const Case &example : cases) {
        // A new view model for each row, so no tab or visibility carries over. It replaces the
        // fixture's model in the inputs below.
        MkWorkspaceViewModel panels;
        panels.setActiveLeftPanelTab(example.tab);
        panels.setLeftPanelVisible(example.leftPanelVisible);
        // The counter adds up over builds, so it starts again from zero for each row.
        activePane.outlineReads = 0;
        WorkspaceBuildStateInputs in = inputs(example.surface);
        in.viewModel = &panels;

        const WorkspaceBuildState state = WorkspaceBuildState::from(in);

        EXPECT_EQ(state.leftPanel.outlineItems.size(), example.read ? 1 : 0) << example.name;
        // Checks the cost as well as the result: one build reads the outline exactly once when it
        // is shown, and not at all when it would be thrown away.
        EXPECT_EQ(activePane.outlineReads, example.read ? 1 : 0) << example.name;
    }
}

TEST_F(WorkspaceBuildStateTest, MediaInsertionFollowsTheDocumentTypeOnTheDocumentSurfaceOnly)
{
    struct Case
    {
        MkWorkspaceSurface surface;
        bool media;
        bool canInsert;
    };
    // The first two rows differ in the document type alone. The others have a pane that supports
    // media, so the surface must be what turns insertion off.
    for (const Case &example :
         {Case{MkWorkspaceSurface::document, true, true},
          Case{MkWorkspaceSurface::document, false, false},
          Case{MkWorkspaceSurface::reviewSession, true, false},
          Case{MkWorkspaceSurface::agenda, true, false},
          Case{MkWorkspaceSurface::start, true, false}}) {
        activePane.media = example.media;
        WorkspaceBuildStateInputs in = inputs(example.surface);
        in.reviewSourceController = &sourcePane; // a source pane on the review page changes nothing

        const WorkspaceBuildState state = WorkspaceBuildState::from(in);

        EXPECT_EQ(state.shell.canInsertImage, example.canInsert) << surfaceName(example.surface);
        EXPECT_EQ(state.shell.canRecordAudio, example.canInsert) << surfaceName(example.surface);
        // Stays false in these rows, even for a document that takes images and audio.
        EXPECT_FALSE(state.shell.canInsertPhoto) << surfaceName(example.surface);
    }
}

TEST_F(WorkspaceBuildStateTest, RecallExclusionsAreThoseOfTheActiveLocalWorkspace)
{
    // The two lists after the empty argument are the excluded files and the excluded folders,
    // given relative to the workspace root.
    const MkWorkspaceConfig notes("w", "Notes", "/ws/notes", {}, {"a.md", "b/c.md"}, {"archive"});
    struct Case
    {
        const char *name;
        bool local;
        bool cloudActive;
        QSet<QString> files;
        QSet<QString> folders;
        std::optional<QString> root;
    };
    // In the second row the local workspace is still configured, yet its exclusions and root must
    // vanish because a cloud workspace is active.
    const QList<Case> cases = {
        {"local workspace", true, false, {"a.md", "b/c.md"}, {"archive"}, "/ws/notes"},
        {"cloud workspace active", true, true, {}, {}, std::nullopt},
        {"no workspace", false, false, {}, {}, std::nullopt},
    };
    for (const Case &example : cases) {
        MkWorkspaceViewModel workspaces;
        if (example.local) {
            // The first argument names the active workspace by its id, which matches the id in
            // notes.
            workspaces.setLocalWorkspaces("w", {notes});
        }
        if (example.cloudActive) {
            // Runs after the local setup, so the model knows both kinds and the cloud one is
            // active.
            workspaces.setCloudWorkspaces(
                "c", {MkCloudWorkspaceConfig("c", "dropbox", "Cloud", "me", "acc", "root", "/c")});
        }
        WorkspaceBuildStateInputs in = inputs(MkWorkspaceSurface::document);
        in.viewModel = &workspaces;

        const WorkspaceBuildState state = WorkspaceBuildState::from(in);

        EXPECT_EQ(state.leftPanel.recallExcludedFilePaths, example.files) << example.name;
        EXPECT_EQ(state.leftPanel.recallExcludedFolderPaths, example.folders) << example.name;
        EXPECT_EQ(state.leftPanel.workspaceRootDirectory, example.root) << example.name;
    }
}

TEST_F(WorkspaceBuildStateTest, InputsPassThroughToTheirStates)
{
    activePane.path = "/ws/notes/sub/Plan.md";
    // Set but empty, so the check below can tell an empty list that was passed on from a missing
    // one.
    activePane.rules = QList<MkOutlineRule>{};
    activePane.ruleError = "Invalid pattern";
    WorkspaceBuildStateInputs in = inputs(MkWorkspaceSurface::document);
    in.isCompact = true;
    // An unusual scale, so a default of 1 in one of the three states would be noticed.
    in.documentZoomScale = 1.3;
    in.documentFontFamily = "Serif";
    in.documentCjkFontFamily = std::nullopt;
    in.localDocumentPath = "/ws/notes/sub/Plan.md";
    in.cloudDocumentRemotePath = std::nullopt;
    in.cardStats = SrsCardCacheStats{5, 2};
    in.cardFiles = {SrsCardFileStat{"sub/Plan.md", 5, 2}};

    const WorkspaceBuildState state = WorkspaceBuildState::from(in);

    EXPECT_TRUE(state.isCompact);
    EXPECT_TRUE(state.shell.isCompact);
    EXPECT_EQ(state.shell.surface, MkWorkspaceSurface::document);
    EXPECT_EQ(state.menuBar.documentFontFamily, "Serif");
    EXPECT_EQ(state.menuBar.documentCjkFontFamily, std::nullopt);
    // The same scale reaches the menu bar and both side panels, so they are checked together.
    for (const double scale : {state.menuBar.documentZoomScale, state.leftPanel.documentZoomScale,
                               state.rightPanel.documentZoomScale}) {
        EXPECT_DOUBLE_EQ(scale, 1.3);
    }
    // The left panel gets the last part of the pane's path, not the whole of it.
    EXPECT_EQ(state.leftPanel.activeFileName, "Plan.md");
    EXPECT_EQ(state.leftPanel.outlineRules, QList<MkOutlineRule>{});
    EXPECT_EQ(state.leftPanel.outlineRuleError, "Invalid pattern");
    EXPECT_EQ(state.leftPanel.cardStats, (SrsCardCacheStats{5, 2}));
    EXPECT_EQ(state.leftPanel.cardFiles, (QList<SrsCardFileStat>{{"sub/Plan.md", 5, 2}}));
    EXPECT_EQ(state.rightPanel.localDocumentPath, "/ws/notes/sub/Plan.md");
    EXPECT_EQ(state.rightPanel.cloudDocumentRemotePath, std::nullopt);
}

TEST_F(WorkspaceBuildStateTest, SplitStateAndTitlesComeFromTheSplitController)
{
    // Built before the split, as the reference for the second build below.
    WorkspaceBuildState single = WorkspaceBuildState::from(inputs(MkWorkspaceSurface::document));
    EXPECT_FALSE(single.menuBar.isSplit);
    EXPECT_FALSE(single.leftPanel.isSplit);
    EXPECT_EQ(single.leftPanel.primaryTitle, "Untitled");
    EXPECT_EQ(single.leftPanel.secondaryTitle, std::nullopt);
    EXPECT_EQ(single.leftPanel.activePaneIndex, 0);

    const QString path = folder.filePath("Second.md");
    ASSERT_TRUE(mkWriteTestFile(path, "# Second\n"));
    // The split comes first, because the file is opened in the secondary pane that it creates.
    mkWaitFor(split.toggleSplit());
    mkWaitFor(split.secondaryController()->openMarkdownFileAtPath(path));

    WorkspaceBuildState splitState = WorkspaceBuildState::from(inputs(MkWorkspaceSurface::document));
    EXPECT_TRUE(splitState.menuBar.isSplit);
    EXPECT_TRUE(splitState.leftPanel.isSplit);
    EXPECT_EQ(splitState.leftPanel.primaryTitle, "Untitled");
    EXPECT_EQ(splitState.leftPanel.secondaryTitle, "Second.md");
    // The test does not choose a pane itself: splitting made the second one active, which is index
    // 1.
    EXPECT_EQ(splitState.leftPanel.activePaneIndex, 1);
}

TEST_F(WorkspaceBuildStateTest, ARealPaneAnswersThroughItsBuildView)
{
    const QString notePath = folder.filePath("Note.md");
    const QString textPath = folder.filePath("Plain.txt");
    ASSERT_TRUE(mkWriteTestFile(notePath, "# Heading\n\nBody\n"));
    ASSERT_TRUE(mkWriteTestFile(textPath, "plain\n"));
    MkDocumentPaneController note(services);
    MkDocumentPaneController text(services);
    MkDocumentPaneController untitled(services);
    // Both files are loaded to the end before their views are asked, while the third pane keeps no
    // file.
    mkWaitFor(note.openMarkdownFileAtPath(notePath));
    mkWaitFor(text.openSourceFileAtPath(textPath, MkDocTypes::text()));
    // Edit mode comes before typing, as the typed character is what makes the note dirty and gives
    // it an undo step.
    note.setInteractionMode(NoteInteractionMode::edit);
    mkTypeAtNoteStart(note, "x");

    // The view wraps the controller and answers from it, in place of the fakes used by the other
    // tests.
    const WorkspaceBuildDocumentPane noteView(note);
    EXPECT_TRUE(noteView.hasOpenedFile());
    EXPECT_EQ(noteView.filePath(), notePath);
    EXPECT_TRUE(noteView.supportsMedia());
    EXPECT_TRUE(noteView.isDirty());
    EXPECT_TRUE(noteView.canUndo());
    // Typing adds an undo step, but nothing has been undone yet.
    EXPECT_FALSE(noteView.canRedo());
    EXPECT_EQ(noteView.interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(noteView.lifecycleState(), MkDocumentPaneLifecycleState::responsive);
    // The note's single heading gives one outline item; the body line gives none. The assertion
    // guards the count of a real outline, which the fake could not show.
    ASSERT_EQ(noteView.outlineItems().size(), 1);
    EXPECT_EQ(noteView.outlineRules(), std::nullopt);

    const WorkspaceBuildDocumentPane textView(text);
    EXPECT_FALSE(textView.supportsMedia());
    // A plain text file has outline rules where the Markdown note above has none, which is why the
    // answer is optional.
    EXPECT_TRUE(textView.outlineRules().has_value());

    const WorkspaceBuildDocumentPane untitledView(untitled);
    EXPECT_FALSE(untitledView.hasOpenedFile());
    EXPECT_EQ(untitledView.filePath(), std::nullopt);
    EXPECT_FALSE(untitledView.isDirty());
}

TEST_F(WorkspaceBuildStateTest, StatusDocumentsAreListedOnTheDocumentSurfaceOnly)
{
    // The workspace root is the temporary folder, so the label checked below can be written
    // relative to it.
    model.setLocalWorkspaces("w", {MkWorkspaceConfig("w", "Notes", folder.path())});
    const QString path = folder.filePath("sub/Plan.md");
    // The subfolder must exist before the file can be written into it.
    ASSERT_TRUE(QDir(folder.path()).mkpath("sub"));
    ASSERT_TRUE(mkWriteTestFile(path, "Plan\n"));
    mkWaitFor(documents.activeController().openMarkdownFileAtPath(path));
    // Adds a second, untitled pane beside the one that now holds the file, so both kinds of label
    // can be checked.
    documents.createControllerAfter(nullptr);
    WorkspaceDocumentActionsDependencies dependencies;
    dependencies.documents = &documents;
    // Asks the split controller at the time of the call, so the actions follow a later change of
    // the active pane.
    dependencies.activePane = [this] { return split.activeController(); };
    WorkspaceDocumentActions documentActions(std::move(dependencies));

    for (const MkWorkspaceSurface surface :
         {MkWorkspaceSurface::document, MkWorkspaceSurface::start, MkWorkspaceSurface::agenda,
          MkWorkspaceSurface::reviewSession, MkWorkspaceSurface::reviewSummary}) {
        WorkspaceBuildStateInputs in = inputs(surface);
        in.documentActions = &documentActions;

        const QList<MkOpenDocumentStatus> status = WorkspaceBuildState::from(in).shell.statusDocuments;

        // The same two documents stay open on the other surfaces, so an empty list there comes
        // from the surface and not from a lack of documents.
        if (surface != MkWorkspaceSurface::document) {
            EXPECT_TRUE(status.isEmpty()) << surfaceName(surface);
            continue;
        }
        ASSERT_EQ(status.size(), 2);
        // Labelled relative to the active local workspace's root.
        EXPECT_EQ(status.at(0).label, "sub/Plan.md");
        // Without a file there is no path to shorten, so the label is the untitled name.
        EXPECT_EQ(status.at(1).label, "Untitled");
    }
}

} // namespace
