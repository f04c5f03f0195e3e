#include "editor/mk_editor/document/content/mk_raw_text_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

const std::shared_ptr<const MkRawTextContent> &MkRawTextContent::shared()
{
    static const auto instance = std::make_shared<const MkRawTextContent>();
    return instance;
}

QString mkRawTextOf(const MkNode &node)
{
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    return textNode ? textNode->text() : QString();
}

QString MkRawTextContent::sourceText(const MkNode &node) const
{
    return mkRawTextOf(node);
}

qsizetype MkRawTextContent::sourceLength(const MkNode &node) const
{
    return mkRawTextOf(node).size();
}

qsizetype MkRawTextContent::contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const
{
    return mkClampOffset(offset, 0, mkRawTextOf(node).size());
}

qsizetype MkRawTextContent::sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const
{
    return mkClampOffset(offset, 0, mkRawTextOf(node).size());
}

qsizetype MkRawTextContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                   const MkNode &inlineChild,
                                                                   qsizetype offset) const
{
    return mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, false);
}

qsizetype MkRawTextContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                  const MkNode &inlineChild,
                                                                  qsizetype offset) const
{
    return mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}
