#pragma once

#include "editor/mk_editor/document/content/mk_paragraph_content.h"

// The content of a paragraph (one line) of a plain-text note: the line is its own source and
// the outline's rules decide whether it counts as a heading.
class MkRawParagraphContent : public MkParagraphContent
{
public:
    explicit MkRawParagraphContent(MkHeadingLevelOf headingLevelOf);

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

private:
    MkHeadingLevelOf m_headingLevelOf;
};
