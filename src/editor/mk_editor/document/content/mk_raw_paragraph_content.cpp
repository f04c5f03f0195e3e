/*
 * Gives paragraphs of plain-text notes their source and offsets straight from the shared raw text
 * strategy, with no prefix to add or subtract. What it adds itself is the heading level, which
 * comes from a function handed in at construction. That function is why this strategy is not a
 * shared instance like the node and text ones.
 */
#include "editor/mk_editor/document/content/mk_raw_paragraph_content.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/content/mk_raw_text_content.h"

MkRawParagraphContent::MkRawParagraphContent(MkHeadingLevelOf headingLevelOf)
    : m_headingLevelOf(std::move(headingLevelOf))
{
}

// A paragraph that counts as a heading gets no marker added here, so its source is the same
// whatever its level.
QString MkRawParagraphContent::sourceText(const MkNode &node) const
{
    return MkRawTextContent::shared()->sourceText(node);
}

qsizetype MkRawParagraphContent::sourceLength(const MkNode &node) const
{
    return MkRawTextContent::shared()->sourceLength(node);
}

qsizetype MkRawParagraphContent::contentOffsetToSourceOffset(const MkNode &node,
                                                             qsizetype offset) const
{
    return MkRawTextContent::shared()->contentOffsetToSourceOffset(node, offset);
}

qsizetype MkRawParagraphContent::sourceOffsetToContentOffset(const MkNode &node,
                                                             qsizetype offset) const
{
    return MkRawTextContent::shared()->sourceOffsetToContentOffset(node, offset);
}

qsizetype MkRawParagraphContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                        const MkNode &inlineChild,
                                                                        qsizetype offset) const
{
    return MkRawTextContent::shared()->inlineContentOffsetToBlockSourceOffset(node, inlineChild,
                                                                              offset);
}

qsizetype MkRawParagraphContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                       const MkNode &inlineChild,
                                                                       qsizetype offset) const
{
    return MkRawTextContent::shared()->inlineSourceOffsetToBlockSourceOffset(node, inlineChild,
                                                                             offset);
}

// There is no prefix to cut off, unlike in MkMdParagraphContent.
QString MkRawParagraphContent::inlineSource(const MkRichTextNode &, const QString &markdown) const
{
    return markdown;
}

// Sets the heading level alone. The leading text stays empty, so containsLeadingSourceOffset() is
// false for every offset and no marker appears.
MkParagraphDisplay MkRawParagraphContent::display(const MkParagraphNode &paragraph) const
{
    MkParagraphDisplay display;
    // Calling an empty std::function would throw, so a strategy built without one reports no
    // heading level.
    display.headingLevel = m_headingLevelOf ? m_headingLevelOf(paragraph) : std::nullopt;
    return display;
}
