// What taps, double taps and drag selections reported by the pointer handler do to the caret,
// the selection and the mode of the document. None of it scrolls to reveal the caret.

#include "editor/mk_editor/view/mk_document_view.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <algorithm>

namespace {

// The cast also accepts types derived from MkTextNode and gives false for a null pointer, so a
// caller may pass the node of a position that has none.
bool isTextNode(const MkNode *node)
{
    return dynamic_cast<const MkTextNode *>(node) != nullptr;
}

bool isRichTextNode(const MkNode *node)
{
    return dynamic_cast<const MkRichTextNode *>(node) != nullptr;
}

// Affinity does not make two drag selections differ.
bool sameDragEnd(const DocumentPosition &first, const DocumentPosition &second)
{
    // Nodes are matched by id when both ends have one, so two node objects with the same id count
    // as the same place. If either is missing the pointers are compared, which then match only
    // when both are null.
    const bool sameNode = first.node() && second.node() ? first.node()->id() == second.node()->id()
                                                        : first.node() == second.node();
    return sameNode && first.offsetSpace() == second.offsetSpace()
        && first.offset() == second.offset();
}

bool sameDragSelection(const std::optional<DocumentSelection> &first,
                       const std::optional<DocumentSelection> &second)
{
    if (!first || !second) {
        // Two absent selections are equal; an absent one and a present one are not.
        return first.has_value() == second.has_value();
    }
    // Base is compared with base and extent with extent, so a drag from 2 to 5 differs from one
    // from 5 to 2.
    return sameDragEnd(first->base(), second->base())
        && sameDragEnd(first->extent(), second->extent());
}

} // namespace

// Nests the action in two scopes, the viewport's outside and the document view model's inside, and
// hands back the action's result. The lambdas capture by reference, so they are valid only while
// this call lasts. As the return type is deduced, the definition has to stand ahead of its callers
// in this file.
template <typename Action>
auto MkDocumentView::runCaretAction(Action &&action)
{
    return m_viewport->runCaretAction(
        [&] { return m_documentViewModel.runCaretAction(std::forward<Action>(action)); });
}

void MkDocumentView::openInput()
{
    // A read-only view neither takes focus nor opens text input through here.
    if (!m_editable) {
        return;
    }
    m_focusNode->requestFocus();
    if (m_openTextInput) {
        m_openTextInput();
    }
}

// Acts on two kinds of position: one in a text node, and a markdown offset in an inline node
// directly under a rich text block. A tap on anything else leaves caret and selection as they are.
void MkDocumentView::handlePointerTapPosition(const DocumentPosition &position)
{
    const MkNode::Ptr &node = position.node();
    if (!node) {
        return;
    }
    if (isTextNode(node.get())) {
        runCaretAction([&] {
            DocumentPosition target = position;
            // A content offset in a rich text block is first turned into the position its node
            // view resolves, which may lie in an inline node. Without a root view, or a view for
            // this node, the plain block position is used.
            if (position.offsetSpace() == OffsetSpace::content && isRichTextNode(node.get())) {
                target = DocumentPosition(node, TextNodePosition(position.offset()),
                                          position.affinity(), OffsetSpace::content);
                if (m_rootNodeView) {
                    if (auto view = std::dynamic_pointer_cast<MkRichTextNodeView>(
                            m_rootNodeView->maybeGetNodeView(node->id()))) {
                        target = view->resolveInlinePosition(target);
                    }
                }
            }
            if (m_editable) {
                openInput();
            } else if (!isTagOverlayInlinePosition(target)) {
                m_documentViewModel.cancelSelection();
                return;
            }
            m_documentViewModel.moveCaretToPosition(target);
        });
        return;
    }
    // Text nodes have returned above, so this is an inline node already addressed in markdown
    // offsets and needs no resolving.
    if (position.offsetSpace() == OffsetSpace::markdown && isRichTextNode(node->parent())) {
        runCaretAction([&] {
            if (m_editable) {
                openInput();
            } else if (!isTagOverlayInlinePosition(position)) {
                m_documentViewModel.cancelSelection();
                return;
            }
            m_documentViewModel.moveCaretToPosition(position);
        });
    }
}

void MkDocumentView::handlePointerDoubleTapPosition(const DocumentPosition &position,
                                                    bool canActivateEditMode)
{
    // Activating edit mode takes precedence over selecting a word. Otherwise a double tap that
    // finds no word acts as a single tap, but only in an editable view.
    if (canActivateEditMode) {
        handlePointerActivateEditModePosition(position);
        return;
    }
    if (!selectWordAtPosition(position) && m_editable) {
        handlePointerTapPosition(position);
    }
}

bool MkDocumentView::selectWordAtPosition(const DocumentPosition &position)
{
    const auto *textNode = dynamic_cast<const MkTextNode *>(position.node().get());
    if (!textNode) {
        return false;
    }
    const QString text = textNode->text();
    // Keeps the lookup inside the text: with a text of 4 characters, offset 9 becomes 4 and a
    // negative one 0.
    const qsizetype offset = std::clamp<qsizetype>(position.offset(), 0, text.size());
    const std::optional<MkWordRange> word = wordRangeAtOffset(text, offset);
    if (!word) {
        return false;
    }
    runCaretAction([&] {
        // Focus is requested here and not through openInput(), which returns early in a read-only
        // view; a word can be selected there too, just without text input.
        m_focusNode->requestFocus();
        if (m_editable && m_openTextInput) {
            m_openTextInput();
        }
        const MkNode::Ptr &node = position.node();
        m_documentViewModel.moveSelectionToPosition(
            DocumentPosition(node, TextNodePosition(word->start), position.affinity(),
                             OffsetSpace::content),
            DocumentPosition(node, TextNodePosition(word->end), position.affinity(),
                             OffsetSpace::content));
    });
    return true;
}

void MkDocumentView::handlePointerActivateEditModePosition(const DocumentPosition &position)
{
    if (!m_editable && m_editModeRequestHandler) {
        m_editModeRequestHandler();
    }
    // Tested again because the handler may have changed the mode. The tap is applied only if the
    // view is editable once the handler has returned.
    if (m_editable) {
        handlePointerTapPosition(position);
    }
}

void MkDocumentView::handlePointerViewModeRequest()
{
    if (m_editable && m_viewModeRequestHandler) {
        m_viewModeRequestHandler();
    }
}

void MkDocumentView::handlePointerSelectionRange(
    const DocumentPosition &base, const DocumentPosition &extent,
    const std::optional<MkSelectionBoundaryContext> &context)
{
    // Both ends must lie in text nodes; otherwise the previous selection stays.
    if (!isTextNode(base.node().get()) || !isTextNode(extent.node().get())) {
        return;
    }
    runCaretAction([&] {
        // Takes focus without opening text input, whatever the mode.
        m_focusNode->requestFocus();
        m_documentViewModel.moveSelectionToPosition(base, extent, context);
    });
}

void MkDocumentView::handleTransientRenderActiveSelectionChanged(
    const std::optional<DocumentSelection> &selection)
{
    MkDocumentRootNodeViewModel &rootViewModel = m_documentViewModel.rootNodeViewModel();
    // Repeated reports of the same range stop here, so they do not schedule another view
    // notification.
    if (sameDragSelection(selection, rootViewModel.transientRenderActiveSelection())) {
        return;
    }
    rootViewModel.setTransientRenderActiveSelection(selection);
    scheduleViewNotify();
}

bool MkDocumentView::isTodoInlinePosition(const DocumentPosition &position) const
{
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(position.node().get());
    return link && MkInternalLinkTarget::isTodoLink(link->text(), link->url());
}

bool MkDocumentView::isCardInlinePosition(const DocumentPosition &position) const
{
    if (position.offsetSpace() != OffsetSpace::markdown) {
        return false;
    }
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(position.node().get());
    // Only offsets strictly inside the link count: for a markdown length of 10 those are 1 to 9,
    // while 0 and 10 belong to the edges.
    return link && MkInternalLinkTarget::isCardLink(link->text(), link->url())
        && position.offset() > 0 && position.offset() < link->markdownLength();
}

bool MkDocumentView::isTagOverlayInlinePosition(const DocumentPosition &position) const
{
    return isTodoInlinePosition(position) || isCardInlinePosition(position);
}
