/*
 * Answers source and offset questions for nodes in plain-text notes. Nodes with children use the
 * same helpers as Markdown notes, since the source is again the children's source in a row. The
 * difference lies in the leaves, where an offset is kept and not moved to one end.
 */
#include "editor/mk_editor/document/content/mk_raw_node_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_node.h"

const std::shared_ptr<const MkRawNodeContent> &MkRawNodeContent::shared()
{
    static const auto instance = std::make_shared<const MkRawNodeContent>();
    return instance;
}

QString MkRawNodeContent::sourceText(const MkNode &node) const
{
    return mkChildrenMarkdownText(node);
}

qsizetype MkRawNodeContent::sourceLength(const MkNode &node) const
{
    return mkChildrenMarkdownLength(node);
}

// A leaf with a content length of 4 maps offset 3 to 3, and offset 9 to 4. MkMdNodeContent would
// send both to the end of the leaf's Markdown.
qsizetype MkRawNodeContent::contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const
{
    return node.hasChildren() ? mkChildrenContentOffsetToMarkdownOffset(node, offset)
                              : mkClampOffset(offset, 0, node.contentLength());
}

// Clamps a leaf to the content length as well, so both directions agree and an offset survives the
// round trip.
qsizetype MkRawNodeContent::sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const
{
    return node.hasChildren() ? mkChildrenMarkdownOffsetToContentOffset(node, offset)
                              : mkClampOffset(offset, 0, node.contentLength());
}

qsizetype MkRawNodeContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                   const MkNode &inlineChild,
                                                                   qsizetype offset) const
{
    // The last argument is false here, where the Markdown strategies pass true.
    return mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, false);
}

qsizetype MkRawNodeContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                  const MkNode &inlineChild,
                                                                  qsizetype offset) const
{
    return mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}
