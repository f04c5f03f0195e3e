/*
 * Clamps a range to a node's present text and hands what is left of it to the text node editing
 * helper.
 */
#include "editor/mk_editor/view_model/commands/search/mk_text_range_replacement.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

std::optional<qsizetype> replaceClampedTextRange(MkTextNode &node, const DocumentTextRange &range,
                                                 const QString &replacement,
                                                 const MkEditCodec &codec)
{
    const qsizetype length = node.text().size();
    const qsizetype start = std::clamp<qsizetype>(range.contentStart(), 0, length);
    // The lower bound is `start`, so the end never precedes it: 8..12 on 5 characters becomes
    // 5..5, which counts as empty.
    const qsizetype end = std::clamp<qsizetype>(range.contentEnd(), start, length);
    if (start == end) {
        return std::nullopt;
    }
    return replaceTextNodeRange(node, start, end, replacement, codec);
}
