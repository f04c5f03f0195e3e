/*
 * Chooses a preview's look from the node's kind and the first line of its Markdown. Headings are
 * settled first, then body text and quotes, and what remains is code. Each style carries a single
 * vertical inset, half the sum of the block's top and bottom spacing.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_style.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

// Uneven paddings are averaged: 10 above and 6 below give an inset of 8.
LazyPreviewStyle headingPreviewStyle(int level, const AppMarkdownTypography &typography)
{
    return {typography.headingSizeForLevel(level), typography.headingLineHeight,
            (typography.headingPadding.top + typography.headingPadding.bottom) / 2, 0, 700, false,
            false};
}

} // namespace

LazyPreviewStyle LazyPreviewStyle::fromMarkdown(const MkNode &node, const QString &markdown,
                                                const AppMarkdownTypography &typography)
{
    // Needs white space after one to six hashes, so seven hashes do not match, nor does a line of
    // hashes alone once its trailing space is trimmed.
    static const QRegularExpression headingMarker(QStringLiteral("^(#{1,6})\\s+"));
    const qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'));
    const QString firstLine = mkTrimRight(lineEnd < 0 ? markdown : markdown.left(lineEnd));

    // A paragraph's own heading level decides, and its text is not searched for a marker. One
    // without a level goes on to the checks below.
    if (node.nodeKind() == MkNodeKind::Paragraph) {
        const auto &paragraph = static_cast<const MkParagraphNode &>(node);
        if (const std::optional<int> level = paragraph.headingLevel())
            return headingPreviewStyle(*level, typography);
    } else if (const QRegularExpressionMatch match = headingMarker.match(firstLine);
               match.hasMatch()) {
        // The level is the number of hashes captured, so "### Plan" gives 3.
        return headingPreviewStyle(int(match.capturedLength(1)), typography);
    }

    const bool fenced = firstLine.startsWith(QStringLiteral("```"));
    if (node.nodeKind() != MkNodeKind::CodeBlock && !fenced) {
        const bool quote = node.nodeKind() == MkNodeKind::Quote
            || firstLine.startsWith(QLatin1Char('>'));
        return {typography.bodyFontSize,
                typography.bodyLineHeight,
                (typography.paragraphPadding.top + typography.paragraphPadding.bottom) / 2,
                0,
                400,
                false,
                quote};
    }
    // Code counts its margins in the vertical inset as well as its padding, while the horizontal
    // inset takes the padding alone.
    const MkEdgeInsets &padding = typography.codeBlockPadding;
    const MkEdgeInsets &margin = typography.codeBlockMargin;
    return {typography.codeBlockFontSize,
            typography.codeBlockLineHeight,
            (padding.top + padding.bottom + margin.top + margin.bottom) / 2,
            (padding.left + padding.right) / 2,
            400,
            true,
            false};
}
