/*
 * Fires the pointer handler's callbacks directly, with no mouse events, and checks what they do to
 * the caret, the selection and the edit mode. The tests open a markdown note through the shared
 * fixture, build positions from its parsed nodes, call a callback and read the result back from
 * the root view model. Most of them attach a scroll position first and end by checking that the
 * document neither moved nor was asked to reveal the caret. That check compares against state
 * recorded on attaching, so attaching has to come before the action.
 */
#include "editor/mk_editor/view/mk_document_view_test_support.h"

#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include <QSignalSpy>

namespace {

// The pointer handler's reports, as the mouse handling will send them.
class DocumentViewPointerTest : public MkDocumentViewFixture
{
protected:
    const EditorPointerHandlerCallbacks &pointer() const
    {
        return view->pointerHandler()->callbacks();
    }

    // What no pointer action may do: ask to reveal the caret or move the document.
    void expectViewportLeftAlone()
    {
        // Setup steps that may raise a reveal request drain it before the action, so a request
        // found here comes from the pointer callback.
        EXPECT_FALSE(view->consumeCaretRevealRequest());
        EXPECT_EQ(view->scrollController().pixels(), scrollBefore);
    }

    // Gives the scroll position a 300 pixel viewport over the estimated document height and moves
    // it off the top. The offset is read back instead of taken as 40, so the later comparison also
    // holds if a short note cannot scroll that far.
    void attachScrollView()
    {
        MkScrollPosition &position = view->scrollController();
        position.applyViewportDimension(300);
        position.applyContentDimensions(view->lazyViewport().metrics().estimatedDocumentHeight());
        position.jumpTo(40);
        scrollBefore = position.pixels();
        static_cast<void>(view->consumeCaretRevealRequest());
    }

    // The inline child of block `block` at `child`.
    MkNode::Ptr inlineChild(int block, int child) const { return richBlock(block)->childAt(child); }

    const std::optional<DocumentPosition> &caret() const
    {
        return viewModel->rootNodeViewModel().caretPosition();
    }

    // Offset stored by attachScrollView(). It stays 0 in a test that does not call it, so
    // expectViewportLeftAlone() says something only after that call.
    double scrollBefore = 0;
};

TEST_F(DocumentViewPointerTest, ViewModeClickOnPlainTextCancelsTheSelectionAndKeepsTheCaret)
{
    open(QStringLiteral("alpha beta gamma\n\nsecond paragraph"));
    attachScrollView();
    viewModel->setSelectionSilently(DocumentSelection(at(0, 1), at(0, 4)));
    // A copy, because caret() returns a reference into the view model, which the tap is free to
    // change.
    const DocumentPosition before = *caret();
    // Offset 12 lies inside "gamma", well away from the selection's ends at 1 and 4, so a caret
    // that followed the click would show.
    pointer().onTapAtPosition(at(0, 12));
    const std::optional<DocumentSelection> &selection = viewModel->rootNodeViewModel().selection();
    EXPECT_TRUE(!selection || selection->isCollapsed());
    ASSERT_TRUE(caret());
    EXPECT_EQ(caret()->offset(), before.offset());
    expectViewportLeftAlone();
}

TEST_F(DocumentViewPointerTest, EditModeClickPlacesTheCaretAndOpensInput)
{
    open(QStringLiteral("alpha beta gamma"));
    attachScrollView();
    view->setEditable(true);
    // Drained again after setEditable(), so that a request from the mode switch is not blamed on
    // the tap.
    static_cast<void>(view->consumeCaretRevealRequest());
    int opened = 0;
    view->setOpenTextInput([&] { ++opened; });
    pointer().onTapAtPosition(at(0, 7));
    ASSERT_TRUE(caret());
    EXPECT_EQ(opened, 1);
    // Only the run that holds the caret is compared here, not the offset within it.
    EXPECT_EQ(viewModel->rootNodeViewModel().inlineCaretPosition()->node()->id(),
              inlineChild(0, 0)->id());
    expectViewportLeftAlone();
}

TEST_F(DocumentViewPointerTest, ViewModeClicksReachTodoLinksAndCardLinksStrictlyInside)
{
    open(QStringLiteral("see [todo](mk:later) and [card](mk:deck) end"));
    attachScrollView();
    const auto paragraph = richBlock(0);
    MkNode::Ptr todo;
    MkNode::Ptr card;
    for (const MkNode::Ptr &child : paragraph->children()) {
        // The links are told apart by their text. A child that is no inline link, such as the
        // words around them, is passed over.
        if (const auto *link = dynamic_cast<const MkInlineLinkNode *>(child.get())) {
            (link->text() == QLatin1String("todo") ? todo : card) = child;
        }
    }
    ASSERT_TRUE(todo && card) << "both are inline links";

    pointer().onTapAtPosition(DocumentPosition(todo, TextNodePosition(1)));
    ASSERT_TRUE(caret());
    EXPECT_EQ(caret()->node()->id(), todo->id());

    // The card is addressed by offsets in its markdown source. `[card](mk:deck)` is 15 characters
    // long, so 0 and the full length are its edges and 3 is strictly inside.
    const qsizetype cardLength = dynamic_cast<const MkInlineLinkNode &>(*card).markdownLength();
    pointer().onTapAtPosition(DocumentPosition(card, TextNodePosition(2)));
    EXPECT_EQ(caret()->node()->id(), todo->id()) << "content space is not enough for a card";
    pointer().onTapAtPosition(DocumentPosition::inlineMarkdown(card, 0));
    EXPECT_EQ(caret()->node()->id(), todo->id()) << "the edge of the source is outside";
    pointer().onTapAtPosition(DocumentPosition::inlineMarkdown(card, cardLength));
    EXPECT_EQ(caret()->node()->id(), todo->id());
    pointer().onTapAtPosition(DocumentPosition::inlineMarkdown(card, 3));
    EXPECT_EQ(caret()->node()->id(), card->id());
    expectViewportLeftAlone();
}

TEST_F(DocumentViewPointerTest, DoubleTapSelectsTheWordOrPlacesTheCaretOnWhiteSpace)
{
    open(QStringLiteral("alpha   beta"));
    attachScrollView();
    const MkNode::Ptr run = inlineChild(0, 0);
    pointer().onDoubleTapAtPosition(DocumentPosition(run, TextNodePosition(9)), false);
    const std::optional<DocumentSelection> &selection = viewModel->rootNodeViewModel().selection();
    ASSERT_TRUE(selection);
    // "alpha" covers 0 to 5, the three spaces 5 to 8 and "beta" 8 to 12, so a tap at 9 selects 8
    // to 12.
    EXPECT_EQ(selection->base().offset(), 8);
    EXPECT_EQ(selection->extent().offset(), 12);
    expectViewportLeftAlone();

    // On white space no word is found: in view mode nothing more happens.
    viewModel->setCaretPositionAtPositionSilently(DocumentPosition(run, TextNodePosition(0)));
    // Offset 6 has a space on both sides. The caret was parked at 0 so that an unwanted move would
    // be visible.
    pointer().onDoubleTapAtPosition(DocumentPosition(run, TextNodePosition(6)), false);
    EXPECT_EQ(caret()->offset(), 0);

    view->setEditable(true);
    static_cast<void>(view->consumeCaretRevealRequest());
    // The same tap as before; only the edit mode differs, and now the caret goes to the tapped
    // offset.
    pointer().onDoubleTapAtPosition(DocumentPosition(run, TextNodePosition(6)), false);
    const std::optional<DocumentSelection> &after = viewModel->rootNodeViewModel().selection();
    EXPECT_TRUE(!after || after->isCollapsed());
    EXPECT_EQ(caret()->offset(), 6);
    expectViewportLeftAlone();
}

TEST_F(DocumentViewPointerTest, DoubleTapThatMayActivateEditModeAsksThePaneThenPlacesTheCaret)
{
    open(QStringLiteral("alpha beta"));
    attachScrollView();
    int requests = 0;
    // The handler plays the pane and switches the mode itself before it returns. The caret lands
    // at 7 in the same callback, so the tap carries on after the request.
    view->setEditModeRequestHandler([&] {
        ++requests;
        view->setEditable(true);
    });
    static_cast<void>(view->consumeCaretRevealRequest());
    const MkNode::Ptr run = inlineChild(0, 0);
    pointer().onDoubleTapAtPosition(DocumentPosition(run, TextNodePosition(7)), true);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(view->editable());
    ASSERT_TRUE(caret());
    EXPECT_EQ(caret()->offset(), 7);
    expectViewportLeftAlone();

    pointer().onDoubleTapAtPosition(DocumentPosition(run, TextNodePosition(2)), true);
    EXPECT_EQ(requests, 1) << "already editable";
    EXPECT_EQ(caret()->offset(), 2);
}

TEST_F(DocumentViewPointerTest, ADragSelectionDifferingOnlyInAffinityIsNotStored)
{
    open(QStringLiteral("alpha beta"));
    const MkNode::Ptr run = inlineChild(0, 0);
    const DocumentSelection drag(DocumentPosition(run, TextNodePosition(1)),
                                 DocumentPosition(run, TextNodePosition(4)));
    // The spy counts whole-view notifications. The drag's notification waits for a frame, hence
    // the pump() before each count.
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    pointer().onDragSelectionChanged(drag);
    pump();
    EXPECT_EQ(whole.count(), 1);
    ASSERT_TRUE(viewModel->rootNodeViewModel().transientRenderActiveSelection());

    // The same offsets 1 and 4 as the first drag, with upstream affinity at both ends.
    const DocumentSelection upstream(
        DocumentPosition(run, TextNodePosition(1), MkPositionAffinity::upstream),
        DocumentPosition(run, TextNodePosition(4), MkPositionAffinity::upstream));
    pointer().onDragSelectionChanged(upstream);
    // No frame may even be requested: the report is dropped before anything is scheduled.
    EXPECT_FALSE(scheduler.isFrameRequested());
    pump();
    EXPECT_EQ(whole.count(), 1);
    // The stored selection is still the first one, with the downstream affinity its positions got
    // by default.
    EXPECT_EQ(viewModel->rootNodeViewModel().transientRenderActiveSelection()->base().affinity(),
              MkPositionAffinity::downstream);

    // An empty report clears the stored drag selection, and that does count as a change.
    pointer().onDragSelectionChanged(std::nullopt);
    pump();
    EXPECT_EQ(whole.count(), 2);
    EXPECT_FALSE(viewModel->rootNodeViewModel().transientRenderActiveSelection());
}

TEST_F(DocumentViewPointerTest, ASelectionRangeEndingInAnImageIsIgnored)
{
    open(QStringLiteral("before ![picture](image.png) after\n\nnext"));
    attachScrollView();
    view->setEditable(true);
    static_cast<void>(view->consumeCaretRevealRequest());
    const auto paragraph = richBlock(0);
    MkNode::Ptr image;
    for (const MkNode::Ptr &child : paragraph->children()) {
        // The paragraph is text, picture, text, so the one child that is not a text node is the
        // picture.
        if (!dynamic_cast<const MkTextNode *>(child.get())) {
            image = child;
        }
    }
    ASSERT_TRUE(image) << "the picture is not a text node";
    const std::optional<DocumentSelection> before = viewModel->rootNodeViewModel().selection();
    const MkNode::Ptr run = inlineChild(0, 0);
    pointer().onSelectionRange(DocumentPosition(run, TextNodePosition(1)),
                               DocumentPosition::inlineMarkdown(image, 1), std::nullopt);
    EXPECT_EQ(viewModel->rootNodeViewModel().selection().has_value(), before.has_value());

    // The same start with an end inside the text run is accepted, which ties the refusal above to
    // the picture.
    pointer().onSelectionRange(DocumentPosition(run, TextNodePosition(1)),
                               DocumentPosition(run, TextNodePosition(5)), std::nullopt);
    ASSERT_TRUE(viewModel->rootNodeViewModel().selection());
    EXPECT_FALSE(viewModel->rootNodeViewModel().selection()->isCollapsed());
    expectViewportLeftAlone();
}

TEST_F(DocumentViewPointerTest, ViewModeRequestReachesThePaneOnlyInEditMode)
{
    open(QStringLiteral("alpha"));
    int requests = 0;
    view->setViewModeRequestHandler([&] { ++requests; });
    // The view is not editable yet, so the request must stop before the handler.
    pointer().onViewModeRequest();
    EXPECT_EQ(requests, 0);
    view->setEditable(true);
    pointer().onViewModeRequest();
    EXPECT_EQ(requests, 1);
}

} // namespace
