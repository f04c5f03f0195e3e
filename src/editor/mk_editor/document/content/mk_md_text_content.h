/*
 * Declares the simplest Markdown strategy, for nodes whose source is their own text. The last two
 * methods differ from the rest in that they start from an offset inside one inline child.
 */
#pragma once

#include "editor/mk_editor/document/content/mk_text_content.h"

#include <memory>

// The Markdown content of a text node: its source is its text, offsets map one to one.
class MkMdTextContent : public MkTextContent
{
public:
    // The instance is created on first use and kept in a static, so the returned reference stays
    // valid until the program ends.
    static const std::shared_ptr<const MkMdTextContent> &shared();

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
