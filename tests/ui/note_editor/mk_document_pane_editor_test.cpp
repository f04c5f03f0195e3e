/*
 * Checks the widget that shows a document pane: clicks while the pane is suspended, the change of
 * view at each load, keyboard focus on entering edit mode, and the find bar opened by a revealed
 * search text. The fixture writes real files into a temporary folder and opens them through the
 * pane controller. Frames come from a manual scheduler, so tests call pump() after an action
 * before they read the selection, view or search state back.
 */
#include "ui/note_editor/mk_document_pane_editor.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MkDocumentPaneEditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QString text;
        for (int index = 0; index < 40; ++index) {
            // The blank line ends the paragraph, so each index makes one top block and block(3) is
            // "Paragraph 3".
            text += QStringLiteral("Paragraph %1 with a few words in it\n\n").arg(index);
        }
        open(QStringLiteral("a.md"), text);
        editor = buildEditor(pane);
        editor->resize(800, 600);
        editor->show();
        QApplication::processEvents();
        pump(4);
    }

    void TearDown() override { editor.reset(); }

    void open(const QString &name, const QString &text)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        mkWaitFor(pane.openMarkdownFileAtPath(path));
    }

    void pump(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            scheduler.pumpFrame();
        }
    }

    QWidget *surfaceViewport() const
    {
        return editor->documentWidget()->surface().viewport();
    }

    // Walks from the first top block, one sibling per step, so index 0 takes no step. The index
    // must be below the number of top blocks, because each step dereferences the node found before
    // it. Headings count as blocks too.
    MkNode::Ptr block(int index) const
    {
        MkNode::Ptr node = firstTopBlockNodeIn(*pane.editor()->document().root());
        for (int step = 0; step < index; ++step) {
            node = nextTopBlockNode(*node);
        }
        return node;
    }

    // A point on the first line of a laid-out top block.
    QPoint pointOn(int index, int x) const
    {
        // The view is looked up by node id, and its rectangle is in viewport coordinates, the same
        // ones the simulated clicks on surfaceViewport() use. The added 8 pixels move the point
        // from the block's top edge into its first line. The block must be laid out, so pump
        // frames before calling this.
        const MkNodeView::Ptr view =
            pane.documentView()->rootNodeView()->maybeGetNodeView(block(index)->id());
        EXPECT_TRUE(view && view->renderState().key());
        const std::optional<QRectF> rect = view->renderState().key()->viewportRect();
        EXPECT_TRUE(rect);
        return QPoint(x, int(rect ? rect->top() : 0) + 8);
    }

    // Refers to the view model's own value, so it shows later changes; use placeOfSelection() to
    // keep a state for comparison.
    const std::optional<DocumentSelection> &selection() const
    {
        return pane.editor()->documentViewModel().rootNodeViewModel().selection();
    }

    // Where the selection's ends are, to compare two selections.
    QString placeOfSelection() const
    {
        const std::optional<DocumentSelection> &current = selection();
        if (!current) {
            return QStringLiteral("none");
        }
        // Copies both ends into text of the form id:offset-id:offset. Base comes before extent, so
        // the same range selected in the other direction compares as different.
        return QStringLiteral("%1:%2-%3:%4")
            .arg(current->base().node()->id())
            .arg(current->base().offset())
            .arg(current->extent().node()->id())
            .arg(current->extent().offset());
    }

    // The order of these members matters, as they are destroyed in reverse: the editor goes before
    // the pane it shows, the pane before its services, and the scheduler is uninstalled before it
    // and its clock go. The scheduler is also installed before the pane is built.
    QTemporaryDir folder;
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
    std::unique_ptr<MkDocumentPaneEditor> editor;
};

TEST_F(MkDocumentPaneEditorTest, AClickPlacesTheCaretOnlyWhileThePaneIsResponsive)
{
    pane.setInteractionMode(NoteInteractionMode::edit);
    pump(2);
    QTest::mouseClick(surfaceViewport(), Qt::LeftButton, Qt::NoModifier, pointOn(1, 40));
    pump(4);
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->extent().node()->containingTopBlock(), block(1).get());
    const QString placed = placeOfSelection();

    mkWaitFor(pane.suspend());
    QTest::mouseClick(surfaceViewport(), Qt::LeftButton, Qt::NoModifier, pointOn(3, 40));
    // A double click is a separate event from a press and could select a word by itself, so it has
    // to be held back as well.
    QTest::mouseDClick(surfaceViewport(), Qt::LeftButton, Qt::NoModifier, pointOn(3, 60));
    pump(4);
    EXPECT_EQ(placeOfSelection(), placed);
    // Suspending keeps the chosen mode, so the pane can return to it, but isEditing() is false in
    // the meantime.
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    EXPECT_FALSE(pane.isEditing());

    mkWaitFor(pane.reactivate());
    // The same point as the ignored click above, which shows that the suspension stopped that one
    // and not a bad aim.
    QTest::mouseClick(surfaceViewport(), Qt::LeftButton, Qt::NoModifier, pointOn(3, 40));
    pump(4);
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->extent().node()->containingTopBlock(), block(3).get());
}

TEST_F(MkDocumentPaneEditorTest, EveryLoadShowsTheNewDocumentView)
{
    ASSERT_NE(editor->documentWidget(), nullptr);
    EXPECT_EQ(editor->documentWidget()->documentView(), pane.documentView());
    open(QStringLiteral("b.md"), QStringLiteral("Another note"));
    pump(2);
    // The widget is asked for again after each load instead of being kept in a variable, since a
    // load brings a new document view.
    ASSERT_NE(editor->documentWidget(), nullptr);
    EXPECT_EQ(editor->documentWidget()->documentView(), pane.documentView());
    EXPECT_EQ(editor->documentWidget()->parentWidget(), editor.get());

    pane.closeSourceFile();
    pump(2);
    // Closing the file also leaves the pane with a document view, and the editor has to show that
    // one.
    EXPECT_EQ(editor->documentWidget()->documentView(), pane.documentView());
    // Clicks on the new view are filtered as well.
    mkWaitFor(pane.suspend());
    // Edit mode is set while the pane is suspended, so the click is held back by the suspension
    // and not by the lack of edit mode.
    pane.setInteractionMode(NoteInteractionMode::edit);
    pump(2);
    const QString before = placeOfSelection();
    QTest::mouseClick(surfaceViewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    pump(2);
    EXPECT_EQ(placeOfSelection(), before);
}

TEST_F(MkDocumentPaneEditorTest, EnteringEditModeGivesTheEditorTheKeyboard)
{
    // The fixture's editor is removed first, so that the pane has only the editor built below.
    editor.reset();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    // The parent window deletes this editor, so the unique_ptr has to give it up; otherwise it
    // would be deleted twice.
    MkDocumentPaneEditor *paneEditor = buildEditor(pane, &window).release();
    layout->addWidget(paneEditor);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks mean nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    pane.toggleInteractionMode();
    QApplication::processEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The focus may rest on a widget deep inside the editor, so the test asks for an ancestor and
    // not for the editor itself.
    EXPECT_TRUE(paneEditor->isAncestorOf(focused));

    // Leaving edit mode leaves the keyboard where it is.
    field->setFocus();
    pane.toggleInteractionMode();
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
}

} // namespace

TEST_F(MkDocumentPaneEditorTest, ARevealedSearchTextIsMarkedFromItsBlockWithTheFindBarOpen)
{
    // Four top blocks: heading One is 0, its paragraph 1, heading Two 2 and the second paragraph
    // 3. The two matches therefore lie in blocks 1 and 3.
    open(QStringLiteral("b.md"),
         QStringLiteral("# One\n\nThe harvest began.\n\n# Two\n\nA second harvest.\n"));
    pump(4);
    // This pointer may be kept over the next reveals because no load comes between them; it ends
    // with the editor's reset below.
    MkDocumentWidget *widget = editor->documentWidget();
    ASSERT_NE(widget, nullptr);
    ASSERT_FALSE(widget->searchController().isOpen());

    // Search block 1 is the section under the second heading.
    pane.revealSearchText(QStringLiteral("harvest"), 1);
    pump(4);

    EXPECT_TRUE(widget->searchController().isOpen());
    EXPECT_EQ(widget->searchController().searchField().text(), QStringLiteral("harvest"));
    const MkDocumentRootNodeViewModel &root =
        pane.editor()->documentViewModel().rootNodeViewModel();
    EXPECT_EQ(root.createSearchMatchSnapshot().size(), 2);
    // Both matches are marked, but the active one is the match in the requested section, index 1,
    // and not the first in the document.
    EXPECT_EQ(root.activeSearchMatchIndex(), 1);
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->extent().node()->containingTopBlock(), block(3).get());

    widget->searchController().close();
    // Text of spaces only is nothing to search for. The bar was closed just before, so an open bar
    // could come only from this call.
    pane.revealSearchText(QStringLiteral("   "), 0);
    pump(2);
    EXPECT_FALSE(widget->searchController().isOpen());

    // The workspace makes the editor of a note just opened after the open: it still marks.
    editor.reset();
    // No editor exists at this moment, so the pane has to keep the request until one is built and
    // takes it.
    pane.revealSearchText(QStringLiteral("harvest"), 0);
    editor = buildEditor(pane);
    editor->resize(800, 600);
    editor->show();
    QApplication::processEvents();
    pump(4);
    ASSERT_NE(editor->documentWidget(), nullptr);
    EXPECT_TRUE(editor->documentWidget()->searchController().isOpen());
    EXPECT_EQ(pane.editor()->documentViewModel().rootNodeViewModel().activeSearchMatchIndex(), 0);
    // The request is handed out once. The new editor has taken it, so nothing is left that could
    // open the find bar again in a later editor.
    EXPECT_EQ(pane.takeSearchTextReveal(), std::nullopt);
}
