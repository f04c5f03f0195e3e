/*
 * Checks what the menu bar offers for a given page state, from plain flags up to real documents
 * opened in a pane. Page bindings and a small state value go into WorkspaceMenuBar, which turns
 * them into the bar's Inputs; refreshMenus() then fills the menus from those inputs, so a test
 * applies, refreshes and only then looks for items. The first fixture sets the state flags by hand
 * over a bare view model, while the second derives them from the active pane through
 * WorkspaceBuildState. An empty callback in Inputs stands for an item that is not offered, which
 * is different from an item that is there but disabled.
 */
#include "workspace/widgets/mk_workspace_menu_bar.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/doc_type/mk_md_doc_actions.h"
#include "foundation/mk_async.h"
#include "l10n/mk_app_localizations.h"
#include "ui/note_export/mk_note_export_controller.h"
#include "ui/note_export/mk_pdf_export_controller.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_build_state.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_harness.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QMenu>
#include <QToolButton>

// Binds only the panel actions, so the tests here work on flags and view model state without any
// open document.
class WorkspaceMenuBarTest : public MkWorkspaceWidgetTest
{
protected:
    WorkspaceMenuBarTest()
    {
        bindings.panelActions = &panels;
        bar = new NoteEditorMenuBar(&window);
        layout->addWidget(bar);
    }

    // Builds a new set of inputs on each call. The shown flags in a returned value are a snapshot,
    // so a test that changes the view model calls this again to see the new flags.
    NoteEditorMenuBar::Inputs build(WorkspaceMenuBarState state = {})
    {
        return WorkspaceMenuBar(bindings, std::move(state)).build();
    }

    // Declared first because panels and core are constructed from it, and bindings from core;
    // members are initialised in declaration order.
    MkWorkspaceViewModel viewModel;
    double pageWidth = 1200;
    // The width is read through the lambda at call time, so a change to pageWidth reaches the
    // panel actions without rebuilding them.
    WorkspacePanelActions panels{viewModel, [this] { return pageWidth; }};
    WorkspaceCoreBindings core{viewModel};
    WorkspacePageBindings bindings{core};
    NoteEditorMenuBar *bar = nullptr;
};

TEST_F(WorkspaceMenuBarTest, OutlineItemHidesTheLeftPanelWhenItShowsTheOutline)
{
    viewModel.setActiveLeftPanelTab(MkLeftPanelTab::outline);
    panels.setLeftPanelVisible(true);
    NoteEditorMenuBar::Inputs in = build();
    // At most one of the two flags holds here although both items share the left panel: each needs
    // the panel visible and its own tab active.
    EXPECT_TRUE(in.outlineShown);
    EXPECT_FALSE(in.todoShown);
    in.onToggleOutlinePanel();
    EXPECT_FALSE(viewModel.leftPanelVisible());
    // Hiding the panel leaves the tab selection alone, so the outline is still the active tab
    // behind the hidden panel.
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::outline);
}

TEST_F(WorkspaceMenuBarTest, OutlineItemSwitchesTheTabWhileTheLeftPanelShowsTodos)
{
    viewModel.setActiveLeftPanelTab(MkLeftPanelTab::todo);
    panels.setLeftPanelVisible(true);
    NoteEditorMenuBar::Inputs in = build();
    EXPECT_TRUE(in.todoShown);
    EXPECT_FALSE(in.outlineShown);
    // The panel is visible but on the other tab, so the same callback that hides it in the test
    // above must switch tabs here and keep it open.
    in.onToggleOutlinePanel();
    EXPECT_TRUE(viewModel.leftPanelVisible());
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::outline);
    // Needs a new build, because the flags in the earlier inputs were taken before the toggle.
    EXPECT_TRUE(build().outlineShown);
}

TEST_F(WorkspaceMenuBarTest, RightPanelToggleShowsThenHidesTheTab)
{
    panels.setRightPanelVisible(false);
    // An empty state is enough, since the toggle works from the bindings and the view model and
    // not from the state flags.
    const WorkspaceMenuBar menuBar(bindings, {});
    menuBar.toggleRightPanelTab(MkRightPanelTab::search);
    EXPECT_TRUE(viewModel.rightPanelVisible());
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::search);
    // The flag is true with the search tab active, so it does not depend on a files tab being the
    // selected one.
    EXPECT_TRUE(build().filesShown);
    // The second call finds the panel visible on the requested tab, which is the case that hides
    // it.
    menuBar.toggleRightPanelTab(MkRightPanelTab::search);
    EXPECT_FALSE(viewModel.rightPanelVisible());
}

TEST_F(WorkspaceMenuBarTest, RecentEntryDoesNothingWhileTheSlotIsEmpty)
{
    const MkRecentDocument document = MkRecentDocument::local("/notes/a.md");
    // Guards the premise: the view model starts with no handler in this slot.
    ASSERT_FALSE(viewModel.openRecentDocument);
    // The callback is offered even while the slot is empty and has to return without calling it.
    build().onOpenRecentDocument(document);

    std::vector<QString> opened;
    // A QCoro task starts running when it is called, and this one has nothing to wait for, so the
    // path is recorded before the call returns.
    viewModel.openRecentDocument = [&opened](const MkRecentDocument &entry) -> QCoro::Task<void> {
        opened.push_back(entry.path());
        co_return;
    };
    // Built again after the slot is filled, so the check does not rest on whether the earlier
    // inputs look the slot up late.
    build().onOpenRecentDocument(document);
    EXPECT_EQ(opened, std::vector<QString>{"/notes/a.md"});
}

TEST_F(WorkspaceMenuBarTest, SaveAsRunsThePagesSaveAs)
{
    int saves = 0;
    // Set before the menu bar object is made, so the inputs are built from bindings that already
    // have the handler.
    bindings.saveActiveDocumentAs = [&saves]() -> QCoro::Task<void> {
        ++saves;
        co_return;
    };
    WorkspaceMenuBarState state;
    state.isDocumentSurface = true;
    WorkspaceMenuBar(bindings, state).applyTo(*bar);
    // Fills the menus from the inputs just applied; without it the loop below would not be looking
    // at the items for this state.
    bar->refreshMenus();
    QAction *saveAs = nullptr;
    for (QAction *action : bar->fileMenu()->actions()) {
        if (action->text() == "Save As") {
            saveAs = action;
        }
    }
    ASSERT_NE(saveAs, nullptr);
    // A disabled QAction ignores trigger(), so this separates a disabled item from one wired to
    // the wrong handler.
    ASSERT_TRUE(saveAs->isEnabled());
    saveAs->trigger();
    EXPECT_EQ(saves, 1);
}

TEST_F(WorkspaceMenuBarTest, NonDocumentSurfaceHasNoExportInsertOrDocumentButtons)
{
    // A child widget reports isVisible() only when its window is shown. The folder button's check
    // below proves that the hidden buttons are hidden for their own reasons.
    window.show();
    WorkspaceMenuBarState state;
    state.isDocumentSurface = false;
    // Unsaved changes must not bring the save button back on a surface that is not a document.
    state.isDirty = true;
    WorkspaceMenuBar(bindings, state).applyTo(*bar);
    bar->refreshMenus();
    const NoteEditorMenuBar::Inputs &in = bar->inputs();
    EXPECT_FALSE(in.onExportHtml);
    EXPECT_FALSE(in.onExportPdf);
    EXPECT_FALSE(in.onInsertTable);
    EXPECT_FALSE(in.onInsertImage);
    // The visibility of the menu's entry in the bar is asked of its menuAction(), since the QMenu
    // itself is a popup that is visible only while open.
    EXPECT_FALSE(bar->insertMenu()->menuAction()->isVisible());
    EXPECT_FALSE(bar->saveButton()->isVisible());
    EXPECT_FALSE(bar->closeButton()->isVisible());
    EXPECT_FALSE(bar->outlineButton()->isVisible());
    EXPECT_TRUE(bar->folderButton()->isVisible());
    for (QAction *action : bar->fileMenu()->actions()) {
        EXPECT_NE(action->text(), "Export");
    }
}

TEST_F(WorkspaceMenuBarTest, StateFlagsReachTheBar)
{
    WorkspaceMenuBarState state;
    state.hasSourceFile = true;
    state.isDocumentSurface = true;
    state.isEditable = true;
    state.hasEditTarget = true;
    state.canUndo = true;
    state.isSplit = true;
    state.documentFontFamily = "Georgia";
    state.documentZoomScale = 1.8;
    // Reads the inputs straight from build(), so no widget or menu takes part in this check.
    const NoteEditorMenuBar::Inputs in = build(state);
    EXPECT_TRUE(in.hasOpenFile);
    EXPECT_TRUE(in.showsDocument);
    EXPECT_TRUE(in.isEditing);
    EXPECT_TRUE(in.hasEditor);
    EXPECT_TRUE(in.canUndo);
    // Left at its default while canUndo is set, so a mix-up of the two flags would show.
    EXPECT_FALSE(in.canRedo);
    EXPECT_TRUE(in.isSplit);
    EXPECT_EQ(in.documentFontFamily, std::optional<QString>("Georgia"));
    EXPECT_DOUBLE_EQ(in.documentZoomScale, 1.8);
    EXPECT_TRUE(in.onFolderButton);
}

// The menu bar over the page's real document objects, with panes over files in a temporary
// folder; the menus are filled as when they open.
class WorkspaceMenuBarPaneTest : public MkWorkspaceWidgetTest
{
protected:
    // Builds the action objects the page would supply and binds them by raw pointer. The fixture
    // and its harness keep ownership, and the close, save and new tab handlers are stubs that do
    // nothing.
    WorkspaceMenuBarPaneTest()
    {
        ActiveEditorActionsDependencies dependencies;
        dependencies.isDocumentInteractionVisible = [] { return true; };
        // Asks the split for its active controller on each use, so the actions follow whichever
        // pane is active then.
        dependencies.activeInteractionPane = [this] { return harness.split->activeController(); };
        dependencies.saveActiveDocument = []() -> QCoro::Task<void> { co_return; };
        editorActions = std::make_unique<ActiveEditorActions>(std::move(dependencies));

        NoteExportCommandContext exportContext;
        exportContext.contextGetter = [this] { return &window; };
        exportContext.activeControllerGetter = [this] { return harness.split->activeController(); };
        noteExport = std::make_unique<NoteExportController>(exportContext);
        pdfExport = std::make_unique<PdfExportController>(exportContext);

        bindings.openedNoteActions = harness.openedNoteActions.get();
        bindings.documentActions = harness.documentActions.get();
        bindings.activeEditorActions = editorActions.get();
        bindings.noteExportController = noteExport.get();
        bindings.pdfExportController = pdfExport.get();
        bindings.closeActiveFile = []() -> QCoro::Task<void> { co_return; };
        bindings.createNewTabInActivePane = [] {};
        bar = new NoteEditorMenuBar(&window);
        layout->addWidget(bar);
    }

    // Looks the active pane up on every call and dereferences it unchecked, so the split must have
    // an active controller.
    MkDocumentPaneController &pane() { return *harness.split->activeController(); }

    // Builds the menu state from the active pane on the document surface, as the page does,
    // and hands the bar its inputs.
    void rebuild()
    {
        // The inputs below hold the address of this local, so the state has to be derived before
        // it goes out of scope.
        const WorkspaceBuildDocumentPane active(pane());
        WorkspaceBuildStateInputs inputs;
        inputs.activeController = &active;
        inputs.documentActions = harness.documentActions.get();
        inputs.splitController = harness.split.get();
        inputs.surface = MkWorkspaceSurface::document;
        inputs.viewModel = &harness.viewModel;
        const WorkspaceBuildState state = WorkspaceBuildState::from(inputs);
        // Nothing follows the pane by itself here: after opening a note or changing the mode, a
        // test must call rebuild() before it reads the inputs or the menus.
        WorkspaceMenuBar(bindings, state.menuBar).applyTo(*bar);
        bar->refreshMenus();
    }

    // Taken from the bar's own context, so the texts searched for are in the language the bar
    // uses.
    const AppLocalizations &texts() const { return MkViewContext::localizationsOf(bar); }

    // Returns the first visible item with exactly this text, or null. Disabled items are found
    // too, so a null result means the item is not offered at all.
    static QAction *findItem(const QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible() && action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Like findItem(), but records a failure naming the text. ADD_FAILURE does not stop the test
    // and null is still returned, so callers assert on the result before using it.
    static QAction *requireItem(const QMenu *menu, const QString &text)
    {
        QAction *action = findItem(menu, text);
        if (action == nullptr) {
            ADD_FAILURE() << "no item " << text.toStdString();
        }
        return action;
    }

    bool insertMenuShown() const { return bar->insertMenu()->menuAction()->isVisible(); }

    // Declared before the members that borrow from it: core is built from its view model, and the
    // bindings point at its actions. It is therefore also destroyed after them.
    MkWorkspaceHarness harness;
    std::unique_ptr<ActiveEditorActions> editorActions;
    std::unique_ptr<NoteExportController> noteExport;
    std::unique_ptr<PdfExportController> pdfExport;
    WorkspaceCoreBindings core{harness.viewModel};
    WorkspacePageBindings bindings{core};
    NoteEditorMenuBar *bar = nullptr;
};

TEST_F(WorkspaceMenuBarPaneTest, APlainTextNoteHasNoExportAndNoMediaItems)
{
    // The same bar over a Markdown note offers them, so their absence below is the note's type.
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md"), "alpha\n"));
    rebuild();
    ASSERT_NE(findItem(bar->fileMenu(), texts().menuExport()), nullptr);
    ASSERT_NE(findItem(bar->insertMenu(), texts().menuInsertImage()), nullptr);

    harness.openInActivePane(harness.writeNote(QStringLiteral("plain.txt"), "plain\n"));
    // Confirms that the type really changed; otherwise the missing items below could have another
    // cause.
    ASSERT_EQ(pane().docType(), MkDocTypes::text());
    rebuild();
    EXPECT_EQ(findItem(bar->fileMenu(), texts().menuExport()), nullptr);
    const NoteEditorMenuBar::Inputs &in = bar->inputs();
    // Both levels are checked: the callbacks are empty in the inputs, and the menus built from
    // them have no such items.
    EXPECT_FALSE(in.onExportHtml);
    EXPECT_FALSE(in.onExportPdf);
    EXPECT_FALSE(in.onInsertImage);
    EXPECT_FALSE(in.onInsertImageFromUrl);
    EXPECT_FALSE(in.onInsertAudio);
    EXPECT_FALSE(in.onRecordAudio);
    for (const QString &text : {texts().menuInsertImage(), texts().menuInsertImageFromUrl(),
                                texts().menuInsertAudio(), texts().menuRecordAudio()}) {
        EXPECT_EQ(findItem(bar->insertMenu(), text), nullptr) << text.toStdString();
    }
    // Nothing else is offered for plain text, so the whole menu goes.
    EXPECT_FALSE(insertMenuShown());
    // Save is still found, so the File menu was filled and the missing Export item is not the
    // result of an empty menu.
    EXPECT_NE(findItem(bar->fileMenu(), texts().menuSave()), nullptr);
}

// The actions a note type has, and which of the two items the Insert menu should then show.
struct InsertItemsCase
{
    // Also becomes the suffix of the generated test name, so it must be unique among the cases and
    // made of letters, digits or underscores.
    const char *name;
    QList<MkDocActionId> actions;
    bool table;
    bool codeBlock;
};

// Takes the pane fixture with its harness and adds the case parameter; it needs no setup of its
// own.
class WorkspaceMenuBarInsertItemsTest : public WorkspaceMenuBarPaneTest,
                                        public testing::WithParamInterface<InsertItemsCase>
{
};

TEST_P(WorkspaceMenuBarInsertItemsTest, TableAndCodeBlockFollowTheActivePanesActions)
{
    const InsertItemsCase &c = GetParam();
    QList<MkDocAction> chosen;
    const MkDocActionSet all = mkMdDocActions();
    for (MkDocActionId id : c.actions) {
        // The lookup result is dereferenced unchecked, so a case may only name actions that the
        // full Markdown set contains.
        chosen.append(*all.action(id));
    }
    // Markdown in every other respect, so only the action set differs between the cases.
    const auto type = std::make_shared<const MkDocType>(MkDocType::Options{
        .actions = MkDocActionSet(chosen),
        .createProcessor = [] { return MkDocTypes::markdown()->createProcessor(); },
        .extensions = {QStringLiteral(".md")},
        .id = QStringLiteral("partial"),
    });
    const QString path = harness.writeNote(QStringLiteral("a.md"), "alpha\n");
    // The type is passed explicitly instead of being left to the file extension, which ordinary
    // Markdown shares. The wait lets the open task finish before the pane is inspected.
    mkWaitFor(pane().openSourceFileAtPath(path, type));
    ASSERT_EQ(pane().docType(), type);
    // Comes before rebuild(), because the menu state is read from the pane at that moment.
    pane().setInteractionMode(NoteInteractionMode::edit);
    rebuild();

    EXPECT_EQ(findItem(bar->insertMenu(), texts().uiInsertTable()) != nullptr, c.table);
    EXPECT_EQ(findItem(bar->insertMenu(), texts().uiInsertCodeBlock()) != nullptr, c.codeBlock);
    // The chosen sets hold no media actions, so these two items alone decide whether the menu
    // appears. For "None", false || false expects it hidden; for "TableOnly", true || false
    // expects it shown.
    EXPECT_EQ(insertMenuShown(), c.table || c.codeBlock);
    if (QAction *table = findItem(bar->insertMenu(), texts().uiInsertTable())) {
        EXPECT_TRUE(table->isEnabled());
    }
}

// Covers the four combinations of two items. The last argument names each instance after its case,
// so a failure ends in "/TableOnly" and not in an index.
INSTANTIATE_TEST_SUITE_P(
    ActionSets, WorkspaceMenuBarInsertItemsTest,
    testing::Values(InsertItemsCase{"None", {}, false, false},
                    InsertItemsCase{"TableOnly", {MkDocActionId::insertTable}, true, false},
                    InsertItemsCase{"CodeBlockOnly", {MkDocActionId::insertCodeBlock}, false, true},
                    InsertItemsCase{"Both",
                                    {MkDocActionId::insertTable, MkDocActionId::insertCodeBlock},
                                    true, true}),
    [](const testing::TestParamInfo<InsertItemsCase> &info) { return info.param.name; });

TEST_F(WorkspaceMenuBarPaneTest, APlainTextNoteOffersNeitherTableNorCodeBlock)
{
    // The Markdown note comes first as a control: it proves that both items can be found in this
    // setup before their absence is checked.
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md"), "alpha\n"));
    pane().setInteractionMode(NoteInteractionMode::edit);
    rebuild();
    ASSERT_NE(findItem(bar->insertMenu(), texts().uiInsertTable()), nullptr);
    ASSERT_NE(findItem(bar->insertMenu(), texts().uiInsertCodeBlock()), nullptr);

    harness.openInActivePane(harness.writeNote(QStringLiteral("plain.txt"), "plain\n"));
    // Edit mode is set again for the new note, so the items cannot be missing merely because the
    // pane is not editing.
    pane().setInteractionMode(NoteInteractionMode::edit);
    rebuild();
    EXPECT_FALSE(bar->inputs().onInsertTable);
    EXPECT_FALSE(bar->inputs().onInsertCodeBlock);
    EXPECT_EQ(findItem(bar->insertMenu(), texts().uiInsertTable()), nullptr);
    EXPECT_EQ(findItem(bar->insertMenu(), texts().uiInsertCodeBlock()), nullptr);
}

TEST_F(WorkspaceMenuBarPaneTest, AnUntitledDraftKeepsOnlySaveEnabled)
{
    // No note is opened in this test, so the pane still holds the draft it starts with.
    ASSERT_FALSE(pane().hasOpenedFile());
    rebuild();
    const NoteEditorMenuBar::Inputs &in = bar->inputs();
    // Together these two flags describe a draft: a document is shown, but no file stands behind
    // it.
    ASSERT_TRUE(in.showsDocument);
    ASSERT_FALSE(in.hasOpenFile);

    QAction *save = requireItem(bar->fileMenu(), texts().menuSave());
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isEnabled());
    QAction *closeFile = requireItem(bar->fileMenu(), texts().menuCloseFile());
    ASSERT_NE(closeFile, nullptr);
    EXPECT_FALSE(closeFile->isEnabled());
    QAction *closeTab = requireItem(bar->viewMenu(), texts().menuCloseTab());
    ASSERT_NE(closeTab, nullptr);
    EXPECT_FALSE(closeTab->isEnabled());

    // The draft is a Markdown note, so the export and media items are there, only disabled.
    QAction *exportItem = requireItem(bar->fileMenu(), texts().menuExport());
    ASSERT_NE(exportItem, nullptr);
    // Export is a submenu, so its menu is checked before the format items are looked up in it.
    ASSERT_NE(exportItem->menu(), nullptr);
    for (const QString &text : {texts().menuExportHtml(), texts().menuExportPdf()}) {
        QAction *action = requireItem(exportItem->menu(), text);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled()) << text.toStdString();
    }
    // These are the items a plain text note lacks altogether. For the draft they must be present
    // and disabled, so a missing item fails in requireItem().
    for (const QString &text : {texts().menuInsertImage(), texts().menuInsertImageFromUrl(),
                                texts().menuInsertAudio(), texts().menuRecordAudio()}) {
        QAction *action = requireItem(bar->insertMenu(), text);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled()) << text.toStdString();
    }
}
