#include "workspace/widgets/mk_workspace_menu_bar.h"

#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QMenu>
#include <QToolButton>

class WorkspaceMenuBarTest : public MkWorkspaceWidgetTest
{
protected:
    WorkspaceMenuBarTest()
    {
        bindings.panelActions = &panels;
        bar = new NoteEditorMenuBar(&window);
        layout->addWidget(bar);
    }

    NoteEditorMenuBar::Inputs build(WorkspaceMenuBarState state = {})
    {
        return WorkspaceMenuBar(bindings, std::move(state)).build();
    }

    MkWorkspaceViewModel viewModel;
    double pageWidth = 1200;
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
    EXPECT_TRUE(in.outlineShown);
    EXPECT_FALSE(in.todoShown);
    in.onToggleOutlinePanel();
    EXPECT_FALSE(viewModel.leftPanelVisible());
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::outline);
}

TEST_F(WorkspaceMenuBarTest, OutlineItemSwitchesTheTabWhileTheLeftPanelShowsTodos)
{
    viewModel.setActiveLeftPanelTab(MkLeftPanelTab::todo);
    panels.setLeftPanelVisible(true);
    NoteEditorMenuBar::Inputs in = build();
    EXPECT_TRUE(in.todoShown);
    EXPECT_FALSE(in.outlineShown);
    in.onToggleOutlinePanel();
    EXPECT_TRUE(viewModel.leftPanelVisible());
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::outline);
    EXPECT_TRUE(build().outlineShown);
}

TEST_F(WorkspaceMenuBarTest, RightPanelToggleShowsThenHidesTheTab)
{
    panels.setRightPanelVisible(false);
    const WorkspaceMenuBar menuBar(bindings, {});
    menuBar.toggleRightPanelTab(MkRightPanelTab::search);
    EXPECT_TRUE(viewModel.rightPanelVisible());
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::search);
    EXPECT_TRUE(build().filesShown);
    menuBar.toggleRightPanelTab(MkRightPanelTab::search);
    EXPECT_FALSE(viewModel.rightPanelVisible());
}

TEST_F(WorkspaceMenuBarTest, RecentEntryDoesNothingWhileTheSlotIsEmpty)
{
    const MkRecentDocument document = MkRecentDocument::local("/notes/a.md");
    ASSERT_FALSE(viewModel.openRecentDocument);
    build().onOpenRecentDocument(document);

    std::vector<QString> opened;
    viewModel.openRecentDocument = [&opened](const MkRecentDocument &entry) -> QCoro::Task<void> {
        opened.push_back(entry.path());
        co_return;
    };
    build().onOpenRecentDocument(document);
    EXPECT_EQ(opened, std::vector<QString>{"/notes/a.md"});
}

TEST_F(WorkspaceMenuBarTest, SaveAsRunsThePagesSaveAs)
{
    int saves = 0;
    bindings.saveActiveDocumentAs = [&saves]() -> QCoro::Task<void> {
        ++saves;
        co_return;
    };
    WorkspaceMenuBarState state;
    state.isDocumentSurface = true;
    WorkspaceMenuBar(bindings, state).applyTo(*bar);
    bar->refreshMenus();
    QAction *saveAs = nullptr;
    for (QAction *action : bar->fileMenu()->actions()) {
        if (action->text() == "Save As") {
            saveAs = action;
        }
    }
    ASSERT_NE(saveAs, nullptr);
    ASSERT_TRUE(saveAs->isEnabled());
    saveAs->trigger();
    EXPECT_EQ(saves, 1);
}

TEST_F(WorkspaceMenuBarTest, NonDocumentSurfaceHasNoExportInsertOrDocumentButtons)
{
    window.show();
    WorkspaceMenuBarState state;
    state.isDocumentSurface = false;
    state.isDirty = true;
    WorkspaceMenuBar(bindings, state).applyTo(*bar);
    bar->refreshMenus();
    const NoteEditorMenuBar::Inputs &in = bar->inputs();
    EXPECT_FALSE(in.onExportHtml);
    EXPECT_FALSE(in.onExportPdf);
    EXPECT_FALSE(in.onInsertTable);
    EXPECT_FALSE(in.onInsertImage);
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
    const NoteEditorMenuBar::Inputs in = build(state);
    EXPECT_TRUE(in.hasOpenFile);
    EXPECT_TRUE(in.showsDocument);
    EXPECT_TRUE(in.isEditing);
    EXPECT_TRUE(in.hasEditor);
    EXPECT_TRUE(in.canUndo);
    EXPECT_FALSE(in.canRedo);
    EXPECT_TRUE(in.isSplit);
    EXPECT_EQ(in.documentFontFamily, std::optional<QString>("Georgia"));
    EXPECT_DOUBLE_EQ(in.documentZoomScale, 1.8);
    EXPECT_TRUE(in.onFolderButton);
}
