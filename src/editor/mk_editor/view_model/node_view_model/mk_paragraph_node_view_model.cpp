/*
 * Adds a heading's leading marker to the offset conversions of the rich-text base class. A
 * conversion first asks whether the offset falls in the visible marker and answers it there, since
 * marker characters map one to one. Otherwise it strips the marker's length, lets the base class
 * walk the inline children, and adds the marker's length in the target space. Visibility is worked
 * out anew from the root's caret at each call, so the same offset can map differently once the
 * caret moves.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"

#include "editor/mk_editor/document/content/mk_paragraph_content.h"
#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <algorithm>

MkParagraphDisplay MkParagraphNodeViewModel::display() const
{
    return node().paragraphContent().display(node());
}

int MkParagraphNodeViewModel::headingLevel() const
{
    const std::optional<int> level = display().headingLevel;
    // A level outside the range is pulled in, so 8 gives 6 and 0 gives 1; a result of 0 therefore
    // means only that there is no level.
    return level ? std::clamp(*level, 1, 6) : 0;
}

bool MkParagraphNodeViewModel::isLeadingTextVisible() const
{
    const MkDocumentRootNodeViewModel *root = rootNodeViewModel();
    if (root == nullptr || !root->editable()) {
        return false;
    }
    const std::optional<DocumentPosition> &caret = root->caretPosition();
    // Nodes are compared by identity, and a content-space caret on this very node still leaves the
    // marker hidden.
    if (!caret || caret->node().get() != &node() || caret->offsetSpace() != OffsetSpace::markdown) {
        return false;
    }
    return display().containsLeadingSourceOffset(caret->offset());
}

qsizetype MkParagraphNodeViewModel::visibleLeadingLength() const
{
    return isLeadingTextVisible() ? leadingTextLength() : 0;
}

qsizetype MkParagraphNodeViewModel::getDisplayLength(std::optional<bool> isActive) const
{
    // `isActive` overrides the caret test for the marker alone; the children are measured in their
    // own state either way.
    const qsizetype leading = hasLeadingText() && isActive.value_or(isLeadingTextVisible())
        ? leadingTextLength()
        : 0;
    return leading + inlineDisplayLength(Activity::ownState());
}

std::optional<qsizetype> MkParagraphNodeViewModel::displayOffsetInLeadingText(qsizetype offset) const
{
    const qsizetype leading = visibleLeadingLength();
    // The end of the marker counts as inside it: with a visible "## ", display offset 3 is
    // answered here as 3, and 4 goes to the inline text as 1.
    if (leading > 0 && offset <= leading) {
        return mkClampOffset(offset, 0, leading);
    }
    return std::nullopt;
}

std::optional<qsizetype>
MkParagraphNodeViewModel::markdownOffsetInLeadingText(qsizetype offset) const
{
    if (isLeadingTextVisible() && display().containsLeadingSourceOffset(offset)) {
        return mkClampOffset(offset, 0, leadingTextLength());
    }
    return std::nullopt;
}

qsizetype MkParagraphNodeViewModel::displayOffsetToMarkdownOffset(qsizetype offset,
                                                                  std::optional<bool> isActive,
                                                                  const ActiveId &activeNodeId) const
{
    if (const auto inLeading = displayOffsetInLeadingText(offset)) {
        return *inLeading;
    }
    // The two lengths differ while the marker is hidden: for "## Title", nothing is taken off the
    // display offset, yet 3 is added to the Markdown result.
    return inlineSourceOffset()
        + MkRichTextNodeViewModel::displayOffsetToMarkdownOffset(offset - visibleLeadingLength(),
                                                                 isActive, activeNodeId);
}

qsizetype MkParagraphNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    if (const auto inLeading = displayOffsetInLeadingText(offset)) {
        return *inLeading;
    }
    return inlineSourceOffset()
        + MkRichTextNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
               offset - visibleLeadingLength(), renderActiveIds);
}

qsizetype
MkParagraphNodeViewModel::blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                                  const ActiveId &activeNodeId) const
{
    if (const auto inLeading = markdownOffsetInLeadingText(offset)) {
        return *inLeading;
    }
    // With the marker hidden, a Markdown offset inside it clamps to inline offset 0, so offset 1
    // of "## Title" lands at the start of the displayed text.
    return visibleLeadingLength()
        + MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffset(
               clampedInlineMarkdownOffset(offset), activeNodeId);
}

qsizetype MkParagraphNodeViewModel::blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    if (const auto inLeading = markdownOffsetInLeadingText(offset)) {
        return *inLeading;
    }
    return visibleLeadingLength()
        + MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
               clampedInlineMarkdownOffset(offset), renderActiveIds);
}
