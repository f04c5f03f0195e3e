/*
 * Adds the parts only a paragraph has around its inline Markdown: a prefix in front and possibly a
 * pending tail behind. Text, length and offsets of the inline part come from MkMdRichTextContent,
 * and the methods here shift them by the prefix length. While lazy Markdown is present, it stands
 * for the whole source, and both sourceText() and sourceLength() answer from it.
 */
#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/content/mk_md_rich_text_content.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

namespace {

const MkParagraphNode *asParagraph(const MkNode &node)
{
    return dynamic_cast<const MkParagraphNode *>(&node);
}

// A node that is not a paragraph counts as having no prefix, so the offset methods then behave
// just like those of the rich text strategy.
qsizetype prefixLengthOf(const MkNode &node)
{
    const MkParagraphNode *paragraph = asParagraph(node);
    return paragraph ? paragraph->markdownPrefixLength() : 0;
}

const MkMdRichTextContent &richText()
{
    return *MkMdRichTextContent::shared();
}

} // namespace

const std::shared_ptr<const MkMdParagraphContent> &MkMdParagraphContent::shared()
{
    static const auto instance = std::make_shared<const MkMdParagraphContent>();
    return instance;
}

QString MkMdParagraphContent::sourceText(const MkNode &node) const
{
    const MkParagraphNode *paragraph = asParagraph(node);
    // The lazy source is returned alone: neither prefix nor tail is added to it.
    if (paragraph && paragraph->lazyMarkdown()) {
        return *paragraph->lazyMarkdown();
    }
    QString source = (paragraph ? paragraph->markdownPrefix() : QString())
        + richText().sourceText(node);
    if (paragraph && paragraph->pendingTail()) {
        source.append(paragraph->pendingTail()->source());
    }
    return source;
}

// Must add up the same parts as sourceText(), or offsets counted from the length would miss the
// real end of the source.
qsizetype MkMdParagraphContent::sourceLength(const MkNode &node) const
{
    const MkParagraphNode *paragraph = asParagraph(node);
    if (paragraph && paragraph->lazyMarkdownView()) {
        return paragraph->lazyMarkdownView()->size();
    }
    const qsizetype tail =
        paragraph && paragraph->pendingTail() ? paragraph->pendingTail()->source().size() : 0;
    return prefixLengthOf(node) + richText().sourceLength(node) + tail;
}

qsizetype MkMdParagraphContent::contentOffsetToSourceOffset(const MkNode &node,
                                                            qsizetype offset) const
{
    // The prefix is source without content, so content offset 0 maps behind it: with the prefix
    // "## ", content offset 2 of plain text gives source offset 5.
    return prefixLengthOf(node) + richText().contentOffsetToSourceOffset(node, offset);
}

qsizetype MkMdParagraphContent::sourceOffsetToContentOffset(const MkNode &node,
                                                            qsizetype offset) const
{
    // An offset inside the prefix becomes negative here: source offset 1 behind "## " gives -2,
    // which MkMdTextContent clamps to content offset 0 for a paragraph without children.
    return richText().sourceOffsetToContentOffset(node, offset - prefixLengthOf(node));
}

qsizetype MkMdParagraphContent::inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                                       const MkNode &inlineChild,
                                                                       qsizetype offset) const
{
    return prefixLengthOf(node)
        + mkInlineContentOffsetToBlockSourceOffset(node, inlineChild, offset, true);
}

qsizetype MkMdParagraphContent::inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                                      const MkNode &inlineChild,
                                                                      qsizetype offset) const
{
    return prefixLengthOf(node) + mkInlineSourceOffsetToBlockSourceOffset(node, inlineChild, offset);
}

// Cuts the prefix off the block's Markdown, so "## Title" leaves "Title"; a text shorter than the
// prefix leaves an empty string.
QString MkMdParagraphContent::inlineSource(const MkRichTextNode &node,
                                           const QString &markdown) const
{
    return markdown.mid(prefixLengthOf(node));
}

std::optional<int>
MkMdParagraphContent::displayedHeadingLevel(const MkParagraphNode &paragraph) const
{
    return paragraph.headingLevel();
}

MkParagraphDisplay MkMdParagraphContent::display(const MkParagraphNode &paragraph) const
{
    MkParagraphDisplay display;
    display.headingLevel = displayedHeadingLevel(paragraph);
    if (display.headingLevel) {
        // The marker is built from the level and not copied from the source, so level 2 gives "##
        // ". Only the number of "#" is clamped to 1 to 6; headingLevel keeps the value the
        // paragraph gave.
        display.leadingText =
            QString(std::clamp(*display.headingLevel, 1, 6), QLatin1Char('#')) + QLatin1Char(' ');
    }
    // The range covers the paragraph's whole Markdown prefix, whose length need not equal that of
    // leadingText.
    display.leadingSourceStart = 0;
    display.leadingSourceEnd = paragraph.markdownPrefixLength();
    return display;
}
