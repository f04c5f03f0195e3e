/*
 * Carries out a word-wise Backspace as one content-range cut. The caret is first turned into an
 * offset in its whole text block, then the block kind and that offset decide: code and a block
 * start go to the supplied callback, the rest is cut back to the boundary found in the block's
 * text. Rich text and plain text use separate cutting helpers.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_word.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_rich_text.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

std::optional<DeleteTextResult> deleteWordBackward(const MkDeleteBackwardCase &deleteBackward,
                                                   MkDocumentView &view,
                                                   const DocumentPosition &position)
{
    MkNode::Ptr node = position.node();
    if (!node) {
        return std::nullopt;
    }
    qsizetype offset = position.offset();
    // A caret in an inline run counts from that run, so it is converted to the block's count; a
    // word spread over several runs can then go in one cut.
    if (const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node)) {
        offset = blockContentOffsetForPosition(view, *block, position, offset);
        node = block;
    }
    const auto textNode = std::dynamic_pointer_cast<MkTextNode>(node);
    if (!textNode) {
        return std::nullopt;
    }
    if (node->nodeKind() == MkNodeKind::CodeBlock || node->nodeKind() == MkNodeKind::CodeBody) {
        return deleteBackward(view, *textNode, offset);
    }
    const QString text = textNode->text();
    const qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    if (end == 0) {
        return deleteBackward(view, *textNode, 0);
    }
    // With "one two" and the caret at 7, a boundary at 4 cuts [4, 7) and leaves the caret at 4.
    const qsizetype start = previousWordBoundary(text, end, 0);
    if (start >= end) {
        return std::nullopt;
    }
    // No trigger and no syntax-index record: the cache checks the block's Markdown on next use.
    const MkEditCodec &codec = *view.document().editCodec();
    if (auto block = std::dynamic_pointer_cast<MkRichTextNode>(textNode)) {
        deletePlainRichTextRange(*block, start, end, codec);
        // A cut back to offset 0 changes what the line begins with, so the caret comes from the
        // helper for a reparsed line start.
        if (start == 0) {
            return DeleteTextResult{positionAtStartOfReparsedLine(textNode)};
        }
    } else {
        replacePlainTextRange(*textNode, start, end, QString(), codec);
    }
    return DeleteTextResult{DocumentPosition(textNode, TextNodePosition(start))};
}
