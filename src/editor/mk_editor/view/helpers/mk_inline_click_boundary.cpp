/*
 * Translates clicks on inline nodes into offsets in their Markdown source. The block-level
 * function finds the child under a display offset, then picks the first rule that applies: the
 * caller's afterChild test, the edge rule, or the node's own offset conversion. The placeholder
 * function stands apart and works from pixel geometry instead of display offsets.
 */
#include "editor/mk_editor/view/helpers/mk_inline_click_boundary.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

#include <algorithm>
#include <cmath>

std::optional<qsizetype> rawInlineMarkdownOffsetAtClickBoundary(const MkNodeViewModel &viewModel,
                                                                qsizetype inlineDisplayOffset,
                                                                bool isActive,
                                                                bool activeForLength)
{
    if (isActive || !hasEditableRawDisplay(viewModel.node()))
        return std::nullopt;
    const qsizetype displayLength = viewModel.getDisplayLength(activeForLength);
    const qsizetype markdownLength = viewModel.node().markdownLength();
    // Clamping covers sources too short for the delimiter offsets: with a Markdown length of 0,
    // both 1 and -1 become 0.
    const auto clamp = [markdownLength](qsizetype offset) {
        return std::clamp<qsizetype>(offset, 0, markdownLength);
    };
    const bool math = viewModel.node().nodeKind() == MkNodeKind::InlineMath;
    // The leading edge is tested first, so a node with display length 0 resolves to its start. A
    // non-formula node of 6 Markdown characters shown as 2 maps offset 0 to 0, offset 2 to 6, and
    // offset 1 to no answer. A formula of length 3 gives 1 and 2 at its edges.
    if (inlineDisplayOffset < 1)
        return clamp(math ? 1 : 0);
    if (inlineDisplayOffset >= displayLength)
        return clamp(math ? markdownLength - 1 : markdownLength);
    return std::nullopt;
}

qsizetype rawInlineMathMarkdownOffsetAtPlaceholderClick(const MkInlineMathNode &math,
                                                        const QRectF &box, QPointF point)
{
    const qsizetype length = math.tex().size();
    qsizetype offset = 1;
    // An empty formula or a box without width keeps offset 1, just after the opening delimiter;
    // the width test also prevents a division by zero.
    if (length > 0 && box.width() > 0) {
        const double t = std::clamp((point.x() - box.left()) / box.width(), 0.0, 1.0);
        // Rounding picks the nearest gap between TeX characters, and 1 is added for the opening
        // "$". With 4 characters in a box 100 wide, a click 50 from the left gives 2 + 1 = 3. The
        // vertical position plays no part.
        offset = qsizetype(std::round(t * double(length))) + 1;
    }
    return std::clamp<qsizetype>(offset, 1, length + 1);
}

std::optional<DocumentPosition> inlineMarkdownPositionAtBlockDisplayOffset(
    const MkRichTextNodeViewModel &block, qsizetype offset, const std::optional<QString> &activeId,
    MkPositionAffinity affinity,
    const std::function<bool(const MkNodeViewModel &child, qsizetype inlineOffset)> &afterChild)
{
    const MkNodeViewModel::Ptr child = block.findChildViewModelAtBlockDisplayOffset(offset, activeId);
    if (!child)
        return std::nullopt;
    const qsizetype inlineOffset = block.blockDisplayOffsetToInlineDisplayOffset(*child, offset,
                                                                                 activeId);
    const bool childActive = activeId && *activeId == child->nodeId();
    qsizetype markdownOffset = inlineOffset;
    // The order matters: afterChild wins even for an active child. An active child gets no
    // boundary and keeps its inline offset unchanged as the Markdown offset. Passing false for the
    // length is sound because an active child returns before its length is read.
    if (afterChild && afterChild(*child, inlineOffset))
        markdownOffset = child->node().markdownLength();
    else if (const std::optional<qsizetype> boundary
             = rawInlineMarkdownOffsetAtClickBoundary(*child, inlineOffset, childActive, false))
        markdownOffset = *boundary;
    else if (!childActive)
        markdownOffset = child->nonActiveOffsetToActiveOffset(inlineOffset);
    return DocumentPosition(child->nodePtr(), TextNodePosition(markdownOffset), affinity,
                            OffsetSpace::markdown);
}
