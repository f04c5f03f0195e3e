/*
 * Settles whether an offset on a node counts Markdown or content characters, and derives
 * positions, texts and lengths from that choice. shouldUseMarkdownCaretPosition() decides, and the
 * helpers for a node's position, text and display length all ask it, so their results for one node
 * fit together as long as the caret does not change in between. The functions read the caret from
 * the root view model and change nothing.
 */
#include "editor/mk_editor/view_model/helpers/mk_caret_position.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

namespace {

// Compares node objects by address, so another object with the same id is not the caret's node.
bool isCaretNode(const MkDocumentRootNodeViewModel &root, const MkNode &node)
{
    const std::optional<DocumentPosition> &caret = root.caretPosition();
    return caret && caret->node().get() == &node;
}

} // namespace

bool shouldUseMarkdownCaretPosition(const MkDocumentRootNodeViewModel &root, const MkNode &node)
{
    if (isCaretNode(root, node)) {
        return root.caretPosition()->offsetSpace() == OffsetSpace::markdown;
    }
    // Only the direct parent counts; a node without a parent, or nested deeper inside the block,
    // gets content offsets.
    return dynamic_cast<const MkRichTextNode *>(node.parent()) != nullptr;
}

// The offset is passed on unclamped, so the caller must keep it within the node's length in the
// chosen space.
DocumentPosition positionAtCaretNodeOffset(const MkDocumentRootNodeViewModel &root,
                                           const MkNode::Ptr &node, qsizetype offset)
{
    if (shouldUseMarkdownCaretPosition(root, *node)) {
        return DocumentPosition::inlineMarkdown(node, offset);
    }
    return DocumentPosition(node, TextNodePosition(offset));
}

// Uses content space whatever the caret's space is. For a text of length 5, an offset of 9 becomes
// 5 and -1 becomes 0.
DocumentPosition positionAtTextNodeBoundary(const std::shared_ptr<MkTextNode> &textNode,
                                            qsizetype offset)
{
    return DocumentPosition(textNode,
                            TextNodePosition(mkClampOffset(offset, 0, textNode->contentLength())));
}

std::optional<QString> caretTextForNode(const MkDocumentRootNodeViewModel &root,
                                        const MkNode &node)
{
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    if (textNode == nullptr) {
        return std::nullopt;
    }
    // A rich-text block's Markdown is its line: a heading's "#" prefix or a list item's marker,
    // then its inline source.
    return shouldUseMarkdownCaretPosition(root, node) ? textNode->markdownText() : textNode->text();
}

// The node needs a view model registered under its id, as the lookup's result is used at once.
qsizetype caretDisplayLength(const MkDocumentRootNodeViewModel &root, const MkNode &node)
{
    return root.getNodeViewModel(node.id())
        ->getDisplayLength(shouldUseMarkdownCaretPosition(root, node));
}

// The length used as the limit is measured in the caret's own offset space; a limit from the other
// space could cut off a valid offset.
std::optional<MkCaretTextState> currentCaretTextState(const MkDocumentRootNodeViewModel &root)
{
    const std::optional<DocumentPosition> &caret = root.caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    return MkCaretTextState{
        caret->node(),
        mkClampOffset(caret->offset(), 0, caretDisplayLength(root, *caret->node())),
    };
}

bool isActiveHeadingRaw(const MkDocumentRootNodeViewModel &root, const MkTextNode &textNode)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&textNode);
    // isCaretNode() must stay ahead of the offset space test, because it also ensures that the
    // caret position dereferenced there exists.
    return paragraph != nullptr && paragraph->headingLevel() && isCaretNode(root, textNode)
        && root.caretPosition()->offsetSpace() == OffsetSpace::markdown;
}

MkNode::Ptr activeEditableInlineNode(const MkDocumentRootNodeViewModel &root)
{
    MkNode::Ptr active = root.caretActiveNode();
    if (!active) {
        return nullptr;
    }
    const MkNodeKind kind = active->nodeKind();
    return isMkInlineTextKind(kind) || kind == MkNodeKind::InlineMath ? active : nullptr;
}

std::optional<QString> activeEditableInlineNodeId(const MkDocumentRootNodeViewModel &root)
{
    const MkNode::Ptr active = activeEditableInlineNode(root);
    return active ? std::optional<QString>(active->id()) : std::nullopt;
}
