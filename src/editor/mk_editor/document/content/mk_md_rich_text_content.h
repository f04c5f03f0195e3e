#pragma once

#include "editor/mk_editor/document/content/mk_rich_text_content.h"

#include <memory>

// The Markdown content of a text node with inline children: the children's Markdown when it has
// any, else its text; the inline source is the block's Markdown unchanged.
class MkMdRichTextContent : public MkRichTextContent
{
public:
    static const std::shared_ptr<const MkMdRichTextContent> &shared();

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
    QString inlineSource(const MkRichTextNode &node, const QString &markdown) const override;
};
