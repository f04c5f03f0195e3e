#include "editor/mk_editor/view_model/node_view_model/mk_inline_text_node_view_model.h"

qsizetype MkInlineTextNodeViewModel::getDisplayLength(std::optional<bool> isActive) const
{
    const MkInlineTextNode &run = node();
    if (!resolveActive(isActive)) {
        return run.contentLength();
    }
    // A plain run's raw display is its text; anything with markers, escapes or a link syntax
    // shows its Markdown.
    const bool plainRun = run.nodeKind() == MkNodeKind::InlineText
        && run.markdownMarkerLength() == 0 && !run.hasEscapes();
    return plainRun ? run.contentLength() : run.markdownLength();
}
