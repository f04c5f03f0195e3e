/*
 * Treats a text node's own text as its Markdown, so content and source offsets are the same
 * number, limited to the text. The rich text strategy falls back on it for nodes without inline
 * children.
 */
#include "editor/mk_editor/document/content/mk_md_text_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

const std::shared_ptr<const MkMdTextContent> &MkMdTextContent::shared()
{
    static const auto instance = std::make_shared<const MkMdTextContent>();
    return instance;
}

// Any node that is not an MkTextNode yields an empty text, which makes its length 0 and maps every
// offset to 0.
static QString textOf(const MkNode &node)
{
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    return textNode ? textNode->text() : QString();
}

QString MkMdTextContent::sourceText(const MkNode &node) const
{
    return textOf(node);
}

qsizetype MkMdTextContent::sourceLength(const MkNode &node) const
{
    return textOf(node).size();
}

// For the text "abc", offset 5 gives 3 and offset -1 gives 0.
qsizetype MkMdTextContent::contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const
{
    return mkClampOffset(offset, 0, textOf(node).size());
}

qsizetype MkMdTextContent::sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const
{
    return mkClampOffset(offset, 0, textOf(node).size());
}

// Here the offset counts inside the inline child and the result in the whole block, so the
// one-to-one mapping above does not apply.
qsizetype MkMdTextContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                  const MkNode &inlineChild,
                                                                  qsizetype offset) const
{
    return mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, true);
}

qsizetype MkMdTextContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                 const MkNode &inlineChild,
                                                                 qsizetype offset) const
{
    return mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}
