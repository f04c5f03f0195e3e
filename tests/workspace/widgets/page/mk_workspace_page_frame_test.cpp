/*
 * Drives the page frame through window resizes, key presses and drops, and checks the panels,
 * commands and child widgets that result. A resize makes the frame report its width into the
 * fixture's pageWidth, the panel actions read that same value, and after a drawn frame the right
 * panel is hidden or restored in the view model. Ctrl or Meta with S, N or O runs a command and
 * stops there, while other keys end up in the recording key actions. Commands finish
 * asynchronously, so their tests poll with settleUntil().
 */
#include "workspace/widgets/page/mk_workspace_page_frame.h"

#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_editor_area.h"
#include "workspace/widgets/mk_left_panel.h"
#include "workspace/widgets/mk_note_editor_menu_bar.h"
#include "workspace/widgets/mk_right_panel.h"
#include "workspace/widgets/mk_workspace_shell.h"
#include "workspace/widgets/page/mk_workspace_file_drop_target.h"
#include "workspace/widgets/page/mk_workspace_page_test_fixture.h"

#include <QShortcut>

namespace {

class MkWorkspacePageFrameTest : public MkWorkspacePageTest
{
protected:
    // Both side panels chosen, the window shown at the width.
    void showWithBothPanelsAt(int width)
    {
        h.viewModel.setLeftPanelVisible(true);
        h.viewModel.setRightPanelVisible(true);
        window.resize(width, 500);
        showWindow();
    }

    // "a.md" open in the active tab with an unsaved edit, the window shown.
    MkDocumentPaneController *showDirtyNote()
    {
        notePath = h.writeNote(QStringLiteral("a.md"), "Body\n");
        h.openInActivePane(notePath);
        showWindow();
        MkDocumentPaneController *pane = h.split->activeController();
        // EXPECT instead of ASSERT, which can be used only in functions returning void; hence the
        // null check by hand, and a caller may get null.
        EXPECT_NE(pane, nullptr);
        if (pane != nullptr) {
            // Puts "edit " in front of the text in the editor while the file keeps "Body\n"; the
            // tests recognise a save by the file starting with "edit Body".
            MkWorkspaceHarness::makeDirty(*pane);
        }
        return pane;
    }

    QString notePath;

    void resizeTo(int width)
    {
        // No build() follows: the frame has to react to the resize by itself. The hide or restore
        // waits for a drawn frame, so a second settle gives its effects time to run.
        window.resize(width, 500);
        settle();
        settle();
    }
};

TEST_F(MkWorkspacePageFrameTest, HidesTheRightPanelAfterAFrameWhenTooNarrowAndRestoresItWhenWide)
{
    showWithBothPanelsAt(1000);
    EXPECT_TRUE(h.viewModel.rightPanelVisible());

    // At 799 the right panel gives way and is remembered as auto-hidden; at 800, one pixel more,
    // it returns and the record is cleared.
    resizeTo(799);
    EXPECT_EQ(pageWidth, 799);
    EXPECT_TRUE(h.viewModel.leftPanelVisible());
    EXPECT_FALSE(h.viewModel.rightPanelVisible());
    EXPECT_EQ(panelActions.autoHiddenSidePanel(), MkWorkspaceSidePanel::right);
    EXPECT_TRUE(frame->menuBar()->isVisible());

    resizeTo(800);
    EXPECT_TRUE(h.viewModel.leftPanelVisible());
    EXPECT_TRUE(h.viewModel.rightPanelVisible());
    EXPECT_FALSE(panelActions.autoHiddenSidePanel().has_value());
}

TEST_F(MkWorkspacePageFrameTest, HidesOnlyOnceTheFrameIsDrawn)
{
    h.viewModel.setLeftPanelVisible(true);
    h.viewModel.setRightPanelVisible(true);
    // Shown by hand instead of with showWindow(), which would build, show and settle in one go and
    // leave no point between the build and the drawn frame to look at.
    window.resize(799, 500);
    build();
    // Built, but not drawn yet: both panels stay until the frame has been on screen.
    EXPECT_TRUE(h.viewModel.rightPanelVisible());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    EXPECT_FALSE(h.viewModel.rightPanelVisible());
}

TEST_F(MkWorkspacePageFrameTest, CompactWidthNeitherHidesNorRestoresAndHasNoMenuBar)
{
    showWithBothPanelsAt(599);
    EXPECT_TRUE(frame->buildState().isCompact);
    EXPECT_TRUE(h.viewModel.leftPanelVisible());
    EXPECT_TRUE(h.viewModel.rightPanelVisible());
    EXPECT_FALSE(frame->menuBar()->isVisible());
    EXPECT_FALSE(panelActions.autoHiddenSidePanel().has_value());

    // A panel hidden at a desktop width stays hidden while the window is compact.
    resizeTo(700);
    ASSERT_FALSE(h.viewModel.rightPanelVisible());
    resizeTo(599);
    EXPECT_FALSE(h.viewModel.rightPanelVisible());
    // The record survives the compact width, so it is still known which panel was hidden
    // automatically.
    EXPECT_EQ(panelActions.autoHiddenSidePanel(), MkWorkspaceSidePanel::right);
    EXPECT_FALSE(frame->menuBar()->isVisible());
}

TEST_F(MkWorkspacePageFrameTest, AScheduledHideDoesNothingOnceThePageIsUnmounted)
{
    h.viewModel.setLeftPanelVisible(true);
    h.viewModel.setRightPanelVisible(true);
    window.resize(799, 500);
    build();
    // Cleared after the build and before the first drawn frame. The isMounted callback reads this
    // flag when it is called, so the pending hide finds the page gone and leaves the panel.
    h.mounted = false;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    EXPECT_TRUE(h.viewModel.rightPanelVisible());
}

TEST_F(MkWorkspacePageFrameTest, PlacesTheMenuBarAboveTheShellWithTheHostsAndContent)
{
    showWithBothPanelsAt(1000);
    NoteEditorMenuBar *menuBar = frame->menuBar();
    ASSERT_TRUE(menuBar->isVisible());
    // The fixture's layout has no margins, so the menu bar starts at the window's origin and the
    // shell directly below it, with no gap.
    EXPECT_EQ(menuBar->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(frame->shell()->mapTo(&window, QPoint(0, 0)).y(), menuBar->height());
    EXPECT_EQ(frame->shell()->inputs().centre, content);
    EXPECT_EQ(frame->shell()->inputs().leftPanel, frame->leftPanel());
    EXPECT_EQ(frame->shell()->inputs().rightPanel, frame->rightPanel());
    EXPECT_TRUE(frame->leftPanel()->isVisible());
    EXPECT_TRUE(frame->rightPanel()->isVisible());
    EXPECT_TRUE(content->isVisible());
}

TEST_F(MkWorkspacePageFrameTest, MarksTheActiveNoteOfTheWorkspaceInTheSnapshot)
{
    const QString inside = h.writeNote(QStringLiteral("a.md"));
    h.openInActivePane(inside);
    showWindow();
    EXPECT_EQ(frame->buildState().rightPanel.localDocumentPath, inside);
    EXPECT_TRUE(frame->buildState().menuBar.hasSourceFile);

    // A note outside the active workspace is marked nowhere.
    const QString outside = h.writeOutside(QStringLiteral("b.md"));
    h.openInActivePane(outside);
    build();
    // The snapshot belongs to the build, so it can be read without settling; for a note outside,
    // the path is absent, not empty.
    EXPECT_EQ(frame->buildState().rightPanel.localDocumentPath, std::nullopt);
}

class MkWorkspacePageFrameSaveTest : public MkWorkspacePageFrameTest,
                                     public testing::WithParamInterface<Qt::KeyboardModifier>
{
};

TEST_P(MkWorkspacePageFrameSaveTest, TheModifierWithSSavesTheActiveNote)
{
    MkDocumentPaneController *pane = showDirtyNote();
    // The shortcuts work while the focus is in the frame or below it, so the key press needs the
    // focus here first.
    frame->setFocus();

    QTest::keyClick(frame, Qt::Key_S, GetParam());
    ASSERT_TRUE(settleUntil([&] { return !pane->isDirty(); }));
    EXPECT_TRUE(mkReadTestFile(notePath).startsWith("edit Body"));
    // An empty record shows that the shortcut took the key before it reached the key actions.
    EXPECT_TRUE(keys.keys.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ControlAndMeta, MkWorkspacePageFrameSaveTest,
                         testing::Values(Qt::ControlModifier, Qt::MetaModifier));

TEST_F(MkWorkspacePageFrameTest, CtrlSSavesWhileTheEditorHasTheFocus)
{
    MkDocumentPaneController *pane = showDirtyNote();
    MkDocumentPaneEditor *editor = content->editorArea()->editorFor(pane);
    ASSERT_NE(editor, nullptr);
    QWidget *focused = editor->focusProxy() != nullptr ? editor->focusProxy() : editor;
    focused->setFocus();
    settle();
    // Guards the premise: with the focus elsewhere, the save below would not show that the
    // shortcut works from inside the editor.
    ASSERT_TRUE(editor->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == editor);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] { return !pane->isDirty(); }));
    EXPECT_TRUE(mkReadTestFile(notePath).startsWith("edit Body"));
}

TEST_F(MkWorkspacePageFrameTest, OtherKeysReachTheKeyActionsAndSaveNothing)
{
    MkDocumentPaneController *pane = showDirtyNote();
    frame->setFocus();

    // Shift makes this a different key from Ctrl+S, so no shortcut matches and nothing is saved.
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(frame, Qt::Key_F5);
    settle();
    ASSERT_EQ(keys.keys.size(), 2);
    EXPECT_EQ(keys.keys[0], QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
    EXPECT_EQ(keys.keys[1], QKeyCombination(Qt::NoModifier, Qt::Key_F5));
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(mkReadTestFile(notePath), "Body\n");
}

TEST_F(MkWorkspacePageFrameTest, CtrlNStartsANewNoteOfTheWorkspace)
{
    const QString path = h.writeNote(QStringLiteral("a.md"));
    h.openInActivePane(path);
    showWindow();
    frame->setFocus();

    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] {
        MkDocumentPaneController *active = h.split->activeController();
        // A note that has not been saved has no path. The condition is false at first, because
        // a.md is active, so it waits for the new note.
        return active != nullptr && !active->filePath().has_value();
    }));
    EXPECT_EQ(h.scopes.draftMarkOf(*h.split->activeController()), MkWorkspaceHarness::kWorkspaceId);
    EXPECT_TRUE(keys.keys.isEmpty());
}

TEST_F(MkWorkspacePageFrameTest, CtrlOOpensTheChosenFile)
{
    const QString path = h.writeNote(QStringLiteral("chosen.md"), "Chosen\n");
    h.fileDialogs.openAnswers = {path};
    showWindow();
    frame->setFocus();

    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] {
        MkDocumentPaneController *active = h.split->activeController();
        return active != nullptr && active->filePath() == path;
    }));
    EXPECT_EQ(h.fileDialogs.openRequests.size(), 1);
    EXPECT_TRUE(keys.keys.isEmpty());
}

TEST_F(MkWorkspacePageFrameTest, ShortcutsAreBoundToControlAndMetaWithTheLetterAlone)
{
    QStringList bound;
    for (QShortcut *shortcut : frame->shortcuts()) {
        EXPECT_EQ(shortcut->context(), Qt::WidgetWithChildrenShortcut);
        bound.append(shortcut->key().toString(QKeySequence::PortableText));
    }
    // Three letters with two modifiers give six entries; sorting makes the order in which the
    // frame lists them irrelevant.
    bound.sort();
    EXPECT_EQ(bound, QStringList({QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+O"),
                                  QStringLiteral("Ctrl+S"), QStringLiteral("Meta+N"),
                                  QStringLiteral("Meta+O"), QStringLiteral("Meta+S")}));
}

TEST_F(MkWorkspacePageFrameTest, WiresTheDropTargetToTheSessionAndThePageMessages)
{
    showWindow();
    const QString path = h.writeNote(QStringLiteral("dropped.md"), "Dropped\n");
    mkWaitFor(frame->dropTarget()->handleDrop({{path, false}}));
    mkSettleEvents();
    ASSERT_NE(h.split->activeController(), nullptr);
    EXPECT_EQ(h.split->activeController()->filePath(), path);

    mkWaitFor(frame->dropTarget()->handleDrop({}));
    // An empty drop gets the one-file message too. The list has exactly one entry, so the
    // successful drop before it reported nothing.
    EXPECT_EQ(dropMessages, QStringList{MkWorkspaceFileDropTarget::kOneFileAtATime});
}

TEST_F(MkWorkspacePageFrameTest, AppliesTheDocumentFontsToTheContent)
{
    showWindow();
    MkWorkspacePageFrame::Inputs in = frameInputs();
    in.documentFontFamily = QStringLiteral("DejaVu Serif");
    in.documentCjkFontFamily = QStringLiteral("Noto Sans CJK SC");
    frame->setInputs(std::move(in));
    // families() returns the requested names in order, whether or not the fonts are installed; the
    // CJK family comes second, as the fallback.
    EXPECT_EQ(content->font().families(),
              QStringList({QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Sans CJK SC")}));
    EXPECT_EQ(content->palette().color(QPalette::WindowText),
              QColor::fromRgba(MkViewContext::themeOf(&window).colorScheme.onSurface));
}

} // namespace
