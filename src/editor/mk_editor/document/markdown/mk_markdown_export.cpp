/*
 * Maps a node, by its id, to its recorded span, and offsets in its text to offsets in the
 * Markdown.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_export.h"

#include "editor/mk_editor/document/model/mk_node.h"

#include <algorithm>

std::optional<MkMarkdownSpan> MkMarkdownExport::spanOf(const MkNode &node) const
{
    const auto found = m_spans.constFind(node.id());
    if (found == m_spans.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<qsizetype> MkMarkdownExport::offsetFor(const MkNode &node, qsizetype offset) const
{
    const std::optional<MkMarkdownSpan> span = spanOf(node);
    if (!span) {
        return std::nullopt;
    }
    // For span [10, 14), offset 9 gives 14 and -3 gives 10; the inner max keeps clamp's bounds
    // ordered if end precedes start.
    return span->start + std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(0, span->length()));
}
