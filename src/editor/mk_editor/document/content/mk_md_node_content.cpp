/*
 * Answers source and offset questions for nodes in Markdown notes that hold children or are atoms.
 * With children, the work goes to the shared child-offset helpers, which see the node as its
 * children in a row. Without children, an offset can only land on one of the two ends of the
 * node's Markdown.
 */
#include "editor/mk_editor/document/content/mk_md_node_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_node.h"

const std::shared_ptr<const MkMdNodeContent> &MkMdNodeContent::shared()
{
    static const auto instance = std::make_shared<const MkMdNodeContent>();
    return instance;
}

QString MkMdNodeContent::sourceText(const MkNode &node) const
{
    return mkChildrenMarkdownText(node);
}

qsizetype MkMdNodeContent::sourceLength(const MkNode &node) const
{
    return mkChildrenMarkdownLength(node);
}

qsizetype MkMdNodeContent::contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const
{
    if (node.hasChildren()) {
        return mkChildrenContentOffsetToMarkdownOffset(node, offset);
    }
    // With a content length of 1, offset 0 gives 0 and offset 1 gives the full Markdown length. A
    // tie goes to the start: offset 1 of 2 gives 0, and so does an empty content.
    const qsizetype length = node.contentLength();
    const qsizetype clamped = mkClampOffset(offset, 0, length);
    // The first half of an atom belongs before its Markdown, the second half after it.
    return clamped * 2 <= length ? 0 : node.markdownLength();
}

qsizetype MkMdNodeContent::sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const
{
    if (node.hasChildren()) {
        return mkChildrenMarkdownOffsetToContentOffset(node, offset);
    }
    // Unlike the other direction this does not split at the middle: source offset 0 or less gives
    // 0, and anything beyond it gives the content's end.
    return mkClampOffset(offset, 0, node.markdownLength()) == 0 ? 0 : node.contentLength();
}

qsizetype MkMdNodeContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                  const MkNode &inlineChild,
                                                                  qsizetype offset) const
{
    return mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, true);
}

qsizetype MkMdNodeContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                 const MkNode &inlineChild,
                                                                 qsizetype offset) const
{
    return mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}
