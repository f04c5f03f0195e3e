/*
 * Sums child lengths, joins child Markdown and translates offsets between a block and its
 * children. The translating walks keep the start of the current child, where needed both in
 * content and in Markdown units, and add the child's own mapping to it. Nothing is inserted
 * between children, so each starts where the one before it ends.
 */
#include "editor/mk_editor/document/model/mk_child_offsets.h"

#include "editor/mk_editor/document/model/mk_node.h"

qsizetype mkChildrenContentLength(const MkNode &node)
{
    qsizetype total = 0;
    for (const auto &child : node.children()) {
        total += child->contentLength();
    }
    return total;
}

qsizetype mkChildrenMarkdownLength(const MkNode &node)
{
    qsizetype total = 0;
    for (const auto &child : node.children()) {
        total += child->markdownLength();
    }
    return total;
}

QString mkChildrenMarkdownText(const MkNode &node)
{
    QString text;
    // One allocation for a block of many children instead of a growth per child.
    text.reserve(mkChildrenMarkdownLength(node));
    for (const auto &child : node.children()) {
        text += child->markdownText();
    }
    return text;
}

qsizetype mkChildrenContentOffsetToMarkdownOffset(const MkNode &node, qsizetype offset)
{
    const qsizetype clamped = mkClampOffset(offset, 0, mkChildrenContentLength(node));
    qsizetype content = 0;
    qsizetype markdown = 0;
    for (const auto &child : node.children()) {
        const qsizetype length = child->contentLength();
        // The comparison includes equality to keep a boundary in the earlier child: for "**ab**"
        // followed by "c", content offset 2 gives 4, before the closing marker, not 6.
        if (content + length >= clamped) {
            return markdown
                + child->contentOffsetToMarkdownOffset(mkClampOffset(clamped - content, 0, length));
        }
        content += length;
        markdown += child->markdownLength();
    }
    return markdown;
}

qsizetype mkChildrenMarkdownOffsetToContentOffset(const MkNode &node, qsizetype offset)
{
    // The limit is the node's own Markdown length; an offset beyond the children's total leaves
    // the loop and gives their full content length.
    const qsizetype clamped = mkClampOffset(offset, 0, node.markdownLength());
    qsizetype content = 0;
    qsizetype markdown = 0;
    for (const auto &child : node.children()) {
        const qsizetype length = child->markdownLength();
        // For "**ab**" followed by "c", Markdown offset 6 stays in the first child and gives
        // content 2.
        if (markdown + length >= clamped) {
            return content
                + child->markdownOffsetToContentOffset(mkClampOffset(clamped - markdown, 0, length));
        }
        markdown += length;
        content += child->contentLength();
    }
    return content;
}

qsizetype mkInlineContentOffsetToBlockSourceOffset(const MkNode &node, const MkNode &inlineChild,
                                                   qsizetype offset, bool convertContentOffset)
{
    qsizetype before = 0;
    for (const auto &child : node.children()) {
        // Compared by id, so another object with the same id also finds its child.
        if (child->hasSameId(inlineChild)) {
            const qsizetype clamped = mkClampOffset(offset, 0, child->contentLength());
            // For a child "a\*b", content offset 2 adds 3 when converted and 2 when not.
            return before
                + (convertContentOffset ? child->contentOffsetToMarkdownOffset(clamped) : clamped);
        }
        before += child->markdownLength();
    }
    // With no matching child the result is the end of the children's Markdown.
    return before;
}

qsizetype mkInlineSourceOffsetToBlockSourceOffset(const MkNode &node, const MkNode &inlineChild,
                                                  qsizetype offset)
{
    qsizetype before = 0;
    for (const auto &child : node.children()) {
        if (child->hasSameId(inlineChild)) {
            // The offset is already in Markdown units, so it is only clamped to the child.
            return before + mkClampOffset(offset, 0, child->markdownLength());
        }
        before += child->markdownLength();
    }
    return before;
}
