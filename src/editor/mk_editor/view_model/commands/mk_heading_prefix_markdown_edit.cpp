/*
 * Applies an edited heading line, prefix included, to a paragraph: it sets or clears the level,
 * parses the inline part again if needed and works out the caret.
 */
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <QRegularExpression>

#include <algorithm>

DocumentPosition applyHeadingPrefixMarkdownEdit(MkParagraphNode &paragraph,
                                                const QString &markdown, qsizetype caretOffset,
                                                const MkEditCodec &codec)
{
    // The whole text must match: "## Title" gives level 2 and "Title", while seven "#" or a line
    // break give no heading.
    static const QRegularExpression headingLine(
        QRegularExpression::anchoredPattern(QStringLiteral("(#{1,6}) ([^\\n]*)")));
    const MkNode::Ptr node = paragraph.shared_from_this();
    const QRegularExpressionMatch match = headingLine.match(markdown);
    if (!match.hasMatch()) {
        paragraph.setHeadingLevel(std::nullopt);
        replaceRichTextChildrenFromMarkdown(paragraph, markdown, codec);
        return DocumentPosition(
            node, TextNodePosition(std::clamp<qsizetype>(caretOffset, 0, paragraph.text().size())));
    }
    const QString inlineSource = match.captured(2);
    // Read before the level changes; if only the prefix was edited, the inline children are kept.
    const QString currentInline = paragraph.inlineMarkdown(paragraph.markdownText());
    paragraph.setHeadingLevel(static_cast<int>(match.capturedLength(1)));
    if (inlineSource != currentInline) {
        replaceRichTextChildrenFromMarkdown(paragraph, inlineSource, codec);
    }
    const qsizetype offset = std::clamp<qsizetype>(caretOffset, 0, paragraph.markdownLength());
    // With a prefix of 3, Markdown offset 5 becomes content offset 2. An offset of 3 or less stays
    // in Markdown space, because content offsets cannot express a place within the prefix.
    if (offset > headingMarkdownPrefixLength(paragraph)) {
        return DocumentPosition(node, TextNodePosition(paragraph.markdownOffsetToContentOffset(offset)));
    }
    return DocumentPosition(node, TextNodePosition(offset), MkPositionAffinity::downstream,
                            OffsetSpace::markdown);
}
