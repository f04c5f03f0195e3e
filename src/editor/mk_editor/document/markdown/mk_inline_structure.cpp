/*
 * Finds inline nodes by walking a block's children in order and summing their markdownLength(),
 * and steps from a node to its neighbouring sibling. No offsets are stored, so a lookup starts
 * again from the first child and costs more the further it has to go. Children that fail
 * isInlineNode are not returned, yet their length still moves the running start, which keeps later
 * spans right.
 */
#include "editor/mk_editor/document/markdown/mk_inline_structure.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

#include <algorithm>

namespace {

bool isInlineNode(const MkNode &node)
{
    return isMkInlineTextKind(node.nodeKind()) || isMkInlineObjectKind(node.nodeKind());
}

} // namespace

QList<MkNode::Ptr> inlineNodesAtBlockMarkdownOffset(const QList<MkNode::Ptr> &children,
                                                    qsizetype offset)
{
    QList<MkNode::Ptr> found;
    qsizetype start = 0;
    for (const auto &child : children) {
        const qsizetype end = start + child->markdownLength();
        // Both ends are inclusive: with children of 3, 0 and 4 units, offset 3 lies in 0..3, 3..3
        // and 3..7, so an empty child is found as well.
        if (offset >= start && offset <= end && isInlineNode(*child)) {
            found.append(child);
        }
        start = end;
    }
    return found;
}

std::optional<DocumentPosition>
inlineMarkdownPositionAtBlockMarkdownOffset(const QList<MkNode::Ptr> &children, qsizetype offset)
{
    qsizetype start = 0;
    for (const auto &child : children) {
        const qsizetype length = child->markdownLength();
        // The earlier child wins at a boundary: with lengths 3 and 4, offset 3 gives position 3 in
        // the first child, not 0 in the second.
        if (offset >= start && offset <= start + length) {
            if (!isInlineNode(*child)) {
                // The search ends here even when an inline child begins at this same boundary.
                return std::nullopt;
            }
            return DocumentPosition::inlineMarkdown(child,
                                                    std::clamp<qsizetype>(offset - start, 0, length));
        }
        start += length;
    }
    // Reached for an empty list, a negative offset or one past the last child's end.
    return std::nullopt;
}

MkNode::Ptr findAdjacentInlineNodeAtMarkdownOffset(const MkNode &node, qsizetype offset)
{
    if (!isInlineNode(node)) {
        return nullptr;
    }
    const qsizetype length = node.markdownLength();
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, length);
    MkNode *sibling = nullptr;
    // The start is tested first, so a node of length 0 is asked only for its previous sibling.
    if (clamped == 0) {
        sibling = node.previousSibling();
    } else if (clamped == length) {
        sibling = node.nextSibling();
    }
    if (sibling == nullptr || !isInlineNode(*sibling)) {
        return nullptr;
    }
    // The sibling link is a raw pointer; this gives the caller shared ownership and needs a node
    // already held by a shared pointer.
    return sibling->shared_from_this();
}

bool hasEditableRawDisplay(const MkNode &node)
{
    const MkNodeKind kind = node.nodeKind();
    if (isMkInlineObjectKind(kind) || kind == MkNodeKind::InlineLink
        || kind == MkNodeKind::InlineReferenceLink) {
        return true;
    }
    if (kind != MkNodeKind::InlineText) {
        return false;
    }
    const auto &run = static_cast<const MkInlineTextNode &>(node);
    return run.hasEscapes() || run.isBold() || run.isItalic() || run.isCode()
        || run.isStrikethrough() || run.isHighlight();
}
