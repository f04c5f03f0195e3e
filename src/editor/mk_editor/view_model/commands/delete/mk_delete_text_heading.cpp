/*
 * Both functions turn a keystroke at a raw heading offset into a half-open cut of the heading's
 * Markdown, or into a block join when there is nothing to cut on that side. The Markdown is read
 * afresh from the node and the offset clamped into it, so a stale offset cannot index outside the
 * text. One shared helper then rewrites the heading, refreshes its syntax index and answers the
 * caret.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_heading.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_rich_text.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <algorithm>

namespace {

// The cut is given in offsets of markdown, prefix included, while caretOffset counts in the text
// after the cut. Both callers pass cutStart for it, which the removal leaves in place.
DeleteTextResult applyHeadingMarkdownCut(MkDocumentView &view, MkParagraphNode &heading,
                                         const QString &markdown, qsizetype cutStart,
                                         qsizetype cutEnd, qsizetype caretOffset)
{
    const QString edited = QString(markdown).remove(cutStart, cutEnd - cutStart);
    const DocumentPosition caret =
        applyHeadingPrefixMarkdownEdit(heading, edited, caretOffset, *view.document().editCodec());
    // The index describes the heading's Markdown, so it is rebuilt only once the edit has been
    // applied.
    view.richTextSyntaxIndexes().rebuild(heading);
    return {caret};
}

} // namespace

std::optional<DeleteTextResult> deleteBackwardInActiveHeadingMarkdown(MkDocumentView &view,
                                                                      MkParagraphNode &node,
                                                                      qsizetype offset)
{
    const QString markdown = headingMarkdownText(node);
    const qsizetype end = std::clamp<qsizetype>(offset, 0, markdown.size());
    if (end == 0) {
        return joinWithPreviousScopedTextNode(view, node);
    }
    const qsizetype start = previousGraphemeBoundary(markdown, end);
    // With "## Ab" and offset 2 the cut is [1, 2), which leaves "# Ab" with the caret at 1.
    return applyHeadingMarkdownCut(view, node, markdown, start, end, start);
}

std::optional<DeleteTextResult> deleteForwardInActiveHeadingMarkdown(MkDocumentView &view,
                                                                     MkParagraphNode &node,
                                                                     qsizetype offset)
{
    const QString markdown = headingMarkdownText(node);
    const qsizetype start = std::clamp<qsizetype>(offset, 0, markdown.size());
    if (start == markdown.size()) {
        return joinWithNextScopedTextNode(view, node);
    }
    const qsizetype end = nextGraphemeBoundary(markdown, start);
    return applyHeadingMarkdownCut(view, node, markdown, start, end, start);
}
