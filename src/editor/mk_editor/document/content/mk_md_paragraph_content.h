/*
 * Declares the strategy that Markdown notes give their paragraphs. It covers the source and offset
 * questions of every node strategy, and adds the inline source and what is shown ahead of the
 * content.
 */
#pragma once

#include "editor/mk_editor/document/content/mk_paragraph_content.h"

#include <memory>

// The Markdown content of a paragraph: the pending lazy source while there is one, else the
// heading prefix followed by the inline children's Markdown.
class MkMdParagraphContent : public MkParagraphContent
{
public:
    // One instance serves all paragraphs, since the methods take the node as an argument and the
    // class has no fields.
    static const std::shared_ptr<const MkMdParagraphContent> &shared();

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
    MkParagraphDisplay display(const MkParagraphNode &paragraph) const override;
    // Must stay overridden: display() calls this method, while the base version calls display(),
    // so the two would recurse without end.
    std::optional<int> displayedHeadingLevel(const MkParagraphNode &paragraph) const override;
};
