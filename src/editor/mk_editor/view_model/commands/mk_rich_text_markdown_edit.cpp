/*
 * Applies an edit of a rich-text block's Markdown to its inline children at three widths: inside
 * one text run, over the children that a re-parse range overlaps, or over the whole inline part.
 * Offsets arrive counted from the start of the block's Markdown, while children know only their
 * own lengths, so the block prefix has to be taken off or stepped over first. Both re-parsing
 * functions replace children, then rebuild the syntax index, then resolve the caret against the
 * new nodes. The single-run edit reports only success and leaves the caret to its caller.
 */
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

std::shared_ptr<MkRichTextNode> richTextBlockOfNode(const MkNode::Ptr &node)
{
    for (MkNode *current = node.get(); current; current = current->parent()) {
        if (auto *richText = dynamic_cast<MkRichTextNode *>(current)) {
            // A rich-text node directly inside another is passed over, so the walk ends at the
            // outermost of such a chain. A node without a parent qualifies too, because the cast
            // of null gives null.
            if (!dynamic_cast<MkRichTextNode *>(current->parent())) {
                return std::static_pointer_cast<MkRichTextNode>(richText->shared_from_this());
            }
        }
    }
    return nullptr;
}

// The given Markdown must be the one the children currently stand for, otherwise the size
// difference of the edit is counted as prefix. For "## Hi" with a single child of length 2 the
// result is 5 - 2 = 3.
qsizetype richTextBlockPrefixLength(const MkRichTextNode &block, const QString &markdown)
{
    qsizetype inlineLength = 0;
    for (const MkNode::Ptr &child : block.children()) {
        inlineLength += child->markdownLength();
    }
    return std::max<qsizetype>(0, markdown.size() - inlineLength);
}

DocumentPosition resolveRichTextMarkdownOffset(MkDocumentView &view, MkRichTextNode &block,
                                               qsizetype offset)
{
    const DocumentPosition position(block.shared_from_this(), TextNodePosition(offset),
                                    MkPositionAffinity::downstream, OffsetSpace::markdown);
    return richTextViewModelForNode(view, block)
        ->resolveRichTextPosition(position);
}

namespace {

// The children whose Markdown spans overlap [start, end) of the inline Markdown: the first and
// one-past-last index with the start of the first span and the end of the last.
struct ChildMarkdownRange
{
    qsizetype firstIndex = 0;
    qsizetype endIndex = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Works in inline offsets, with the block prefix already subtracted. With children of lengths 4, 6
// and 3 the spans are 0-4, 4-10 and 10-13, so a range of 5 to 7 widens to 4 to 10 and index 1 up
// to 2.
std::optional<ChildMarkdownRange> expandToChildMarkdownBoundaries(const MkRichTextNode &block,
                                                                  qsizetype start, qsizetype end)
{
    const QList<MkNode::Ptr> &children = block.children();
    qsizetype inlineLength = 0;
    for (const MkNode::Ptr &child : children) {
        inlineLength += child->markdownLength();
    }
    start = std::clamp<qsizetype>(start, 0, inlineLength);
    end = std::clamp<qsizetype>(end, 0, inlineLength);
    std::optional<ChildMarkdownRange> range;
    qsizetype spanStart = 0;
    for (qsizetype index = 0; index < children.size(); ++index) {
        const qsizetype spanEnd = spanStart + children.at(index)->markdownLength();
        // Both comparisons are strict, so a child that only touches an end of the range stays out.
        // An empty range therefore finds a child only when it lies strictly inside one; on a
        // boundary between two children the result is none.
        if (spanStart < end && spanEnd > start) {
            if (!range) {
                range = ChildMarkdownRange{index, index + 1, spanStart, spanEnd};
            } else {
                range->endIndex = index + 1;
                range->end = spanEnd;
            }
        }
        spanStart = spanEnd;
    }
    return range;
}

} // namespace

std::optional<DocumentPosition>
reparseEditedRichTextMarkdownRange(qsizetype caretOffset, const QString &newMarkdown,
                                   MkRichTextNode &block, const QString &oldMarkdown,
                                   const MkRichTextSyntaxRange &range, MkDocumentView &view)
{
    // Measured with the old Markdown because the children have not been replaced yet.
    const qsizetype prefixLength = richTextBlockPrefixLength(block, oldMarkdown);
    // The old range must cover something, while the new one may be empty, as after a deletion.
    // Neither may start inside the prefix, which no child holds and which a parse of children
    // could not update.
    const bool wellFormed = range.oldStart() >= 0 && range.oldStart() < range.oldEnd()
        && range.newStart() >= 0 && range.newStart() <= range.newEnd()
        && range.oldStart() >= prefixLength && range.newStart() >= prefixLength
        && range.oldEnd() <= oldMarkdown.size() && range.newEnd() <= newMarkdown.size();
    if (!wellFormed) {
        return std::nullopt;
    }
    const std::optional<ChildMarkdownRange> widened = expandToChildMarkdownBoundaries(
        block, range.oldStart() - prefixLength, range.oldEnd() - prefixLength);
    if (!widened) {
        return std::nullopt;
    }
    const QString newInline = block.inlineMarkdown(newMarkdown);
    // Text outside the range is taken to be the same in both versions, so the widened start stays
    // valid and only the end moves. If 5 to 7 became 5 to 8 inside a widened 4 to 10, the change
    // is 1 and the new slice is 4 to 11.
    const qsizetype sizeChange =
        (range.newEnd() - range.newStart()) - (range.oldEnd() - range.oldStart());
    const qsizetype newEnd = widened->end + sizeChange;
    if (widened->start < 0 || newEnd < widened->start || newEnd > newInline.size()) {
        return std::nullopt;
    }
    const std::shared_ptr<const MkEditCodec> codec = view.document().editCodec();
    const QList<MkNode::Ptr> parsed =
        codec->parseInline(newInline.mid(widened->start, newEnd - widened->start));
    // Every return without a position lies above this call, which keeps the promise that a refused
    // range leaves the tree as it was.
    replaceRichTextChildRange(block, widened->firstIndex, widened->endIndex, parsed, true, false);
    refreshRichTextText(block);
    // The index has to follow the new children before the caret offset is resolved through the
    // view model.
    view.richTextSyntaxIndexes().rebuild(block);
    return resolveRichTextMarkdownOffset(view, block, caretOffset);
}

DocumentPosition replaceRichTextInlineMarkdown(MkDocumentView &view, MkRichTextNode &block,
                                               const QString &newMarkdown, qsizetype caretOffset)
{
    const std::shared_ptr<const MkEditCodec> codec = view.document().editCodec();
    // Only the inline part is parsed, yet the caret offset below still counts the prefix.
    replaceRichTextChildrenFromMarkdown(block, block.inlineMarkdown(newMarkdown), *codec);
    view.richTextSyntaxIndexes().rebuild(block);
    return resolveRichTextMarkdownOffset(view, block, caretOffset);
}

bool replaceRichTextMarkdownInRun(MkRichTextNode &block, qsizetype prefixLength, qsizetype start,
                                  qsizetype end, const QString &text,
                                  const QString &expectedMarkdown)
{
    const QList<MkNode::Ptr> &children = block.children();
    // Spans start behind the prefix, so subtracting a span's start from a block offset gives an
    // offset local to that run.
    qsizetype spanStart = prefixLength;
    for (const MkNode::Ptr &child : children) {
        const qsizetype length = child->markdownLength();
        auto *run = child->nodeKind() == MkNodeKind::InlineText
            ? static_cast<MkInlineTextNode *>(child.get())
            : nullptr;
        if (run) {
            const qsizetype marker = run->markdownMarkerLength();
            // The marker length is taken off both ends, so an edit that reaches into the markers
            // is not done here. A run of length 8 starting at 3 with a marker length of 2 accepts
            // offsets 5 to 9.
            const qsizetype regionStart = spanStart + marker;
            const qsizetype regionEnd = spanStart + length - marker;
            // Both region ends count as inside, so an insertion exactly between two unmarked runs
            // goes to the earlier one.
            if (start >= regionStart && end <= regionEnd && start <= end) {
                // Both offsets are mapped before setText, while the run still holds the text that
                // the old Markdown offsets refer to.
                const qsizetype contentStart = run->markdownOffsetToContentOffset(start - spanStart);
                const qsizetype contentEnd = run->markdownOffsetToContentOffset(end - spanStart);
                const QString current = run->text();
                run->setText(current.left(contentStart) + text + current.mid(contentEnd));
                refreshRichTextTextAfterRunEdit(block, *run, contentStart, contentEnd, text);
                // The block's Markdown is its prefix and its children's Markdown one after
                // another, and only this run changed: its span tells whether the block came out
                // as expected, without writing out every run of a long block.
                const qsizetype newLength = run->markdownLength();
                // A plain edit changes the length by exactly the inserted minus the removed
                // characters: inserting 1 into a run of 8 must give 9. An added escape makes it
                // longer and fails here before the texts are compared.
                if (newLength != length + text.size() - (end - start)
                    || QStringView(expectedMarkdown).mid(spanStart, newLength)
                        != run->markdownText()) {
                    return false;
                }
                // Only this run's span was compared, so the rest of the expected Markdown must
                // already be the old source with nothing but this edit applied.
                rememberRichTextBlockMarkdown(block, expectedMarkdown);
                return true;
            }
        }
        spanStart += length;
    }
    return false;
}
