#pragma once

#include "editor/mk_editor/document/content/mk_node_content.h"

#include <memory>

// The Markdown content of a node without text of its own: its source is its children's Markdown
// one after another; an atom without children (an image, a rule) maps a content offset to the
// start or the end of its Markdown.
class MkMdNodeContent : public MkNodeContent
{
public:
    static const std::shared_ptr<const MkMdNodeContent> &shared();

    QString sourceText(const MkNode &node) const override;
    qsizetype sourceLength(const MkNode &node) const override;
    qsizetype contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                     const MkNode &inlineChild,
                                                     qsizetype offset) const override;
    qsizetype inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                    const MkNode &inlineChild,
                                                    qsizetype offset) const override;
};
