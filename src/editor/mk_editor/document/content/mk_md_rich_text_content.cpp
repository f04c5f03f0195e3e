/*
 * Chooses, for each question, between the node's children and its own text. With inline children
 * the child-offset helpers answer, otherwise the shared MkMdTextContent does. MkMdParagraphContent
 * builds on this strategy and adds its prefix and tail on top.
 */
#include "editor/mk_editor/document/content/mk_md_rich_text_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/content/mk_md_text_content.h"
#include "editor/mk_editor/document/model/mk_node.h"

const std::shared_ptr<const MkMdRichTextContent> &MkMdRichTextContent::shared()
{
    static const auto instance = std::make_shared<const MkMdRichTextContent>();
    return instance;
}

// The test on hasChildren() is the same in the four methods from here on, so text, length and both
// offset mappings describe the same source. A node's own text is not consulted once it has
// children.
QString MkMdRichTextContent::sourceText(const MkNode &node) const
{
    return node.hasChildren() ? mkChildrenMarkdownText(node)
                              : MkMdTextContent::shared()->sourceText(node);
}

qsizetype MkMdRichTextContent::sourceLength(const MkNode &node) const
{
    return node.hasChildren() ? mkChildrenMarkdownLength(node)
                              : MkMdTextContent::shared()->sourceLength(node);
}

// Without children the offset is clamped to the text and otherwise unchanged; with children it can
// move, since an inline child's Markdown may be longer than its content.
qsizetype MkMdRichTextContent::contentOffsetToSourceOffset(const MkNode &node,
                                                           qsizetype offset) const
{
    return node.hasChildren() ? mkChildrenContentOffsetToMarkdownOffset(node, offset)
                              : MkMdTextContent::shared()->contentOffsetToSourceOffset(node, offset);
}

qsizetype MkMdRichTextContent::sourceOffsetToContentOffset(const MkNode &node,
                                                           qsizetype offset) const
{
    return node.hasChildren() ? mkChildrenMarkdownOffsetToContentOffset(node, offset)
                              : MkMdTextContent::shared()->sourceOffsetToContentOffset(node, offset);
}

// Makes no test for children, because the caller names the inline child the offset belongs to.
qsizetype MkMdRichTextContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                      const MkNode &inlineChild,
                                                                      qsizetype offset) const
{
    return mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, true);
}

qsizetype MkMdRichTextContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                     const MkNode &inlineChild,
                                                                     qsizetype offset) const
{
    return mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}

// No prefix is known at this level, so the block's Markdown is already the inline source;
// MkMdParagraphContent overrides this to cut its prefix off.
QString MkMdRichTextContent::inlineSource(const MkRichTextNode &, const QString &markdown) const
{
    return markdown;
}
