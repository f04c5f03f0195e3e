/*
 * Handles single-step deletion in the body of a code block. Inside the text one grapheme goes and
 * the block's fields are synced with the changed body. At the edges the code is left untouched:
 * the backward case looks for another place for the caret, the forward case gives no result.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_code_block.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

// The end of a code block's body, else the end of the node's text.
DocumentPosition endPositionForTextNode(MkDocumentView &view,
                                        const std::shared_ptr<MkTextNode> &node)
{
    // The block is materialized before its children are read, because the body is looked for among
    // them.
    if (node->nodeKind() == MkNodeKind::CodeBlock) {
        view.document().ensureNodeMaterialized(*node);
        for (const MkNode::Ptr &child : node->children()) {
            if (child->nodeKind() == MkNodeKind::CodeBody) {
                return DocumentPosition(child, TextNodePosition(child->contentLength()));
            }
        }
    }
    return DocumentPosition(node, TextNodePosition(node->text().size()));
}

bool isCodeBlockTopBlockParent(const MkNode &node)
{
    return node.asDocumentRoot() || node.isSectionNode();
}

} // namespace

std::optional<DeleteTextResult> deleteBackwardInCodeBody(MkDocumentView &view, MkTextNode &body,
                                                         qsizetype offset)
{
    const QString text = body.text();
    // An offset outside the text is pulled to its nearest end, so the boundary search works on a
    // valid index.
    const qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    if (end > 0) {
        // The caret ends at the start of the removed grapheme, which may span several UTF-16 units
        // of the QString.
        const qsizetype start = previousGraphemeBoundary(text, end);
        replacePlainTextRange(body, start, end, QString());
        syncCodeBlockFieldsForBody(body);
        return DeleteTextResult{DocumentPosition(body.shared_from_this(), TextNodePosition(start))};
    }
    // Reached with the caret at offset 0. From here on no code is deleted, and a body that does
    // not stand in a code block yields no result.
    MkNode *codeBlock = body.parent();
    if (!codeBlock || codeBlock->nodeKind() != MkNodeKind::CodeBlock) {
        return std::nullopt;
    }
    if (const std::shared_ptr<MkTextNode> previous = view.previousScopedTextNode(*codeBlock)) {
        return DeleteTextResult{endPositionForTextNode(view, previous)};
    }
    MkNode *parent = codeBlock->parent();
    if (!parent) {
        return std::nullopt;
    }
    // Nothing comes before the code block: a paragraph above gives the caret somewhere to go.
    const std::shared_ptr<MkParagraphNode> paragraph = emptyParagraphNode();
    // Under the root or a section the paragraph goes in through the top-block helper. In another
    // parent it takes the code block's child index, which moves the block down by one.
    if (isCodeBlockTopBlockParent(*parent)) {
        insertTopBlockNodeBefore(*codeBlock, paragraph);
    } else {
        parent->insertChildAt(parent->indexOfChild(*codeBlock), paragraph);
    }
    return DeleteTextResult{DocumentPosition(paragraph, TextNodePosition(0))};
}

std::optional<DeleteTextResult> deleteForwardInCodeBody(MkDocumentView &view, MkTextNode &body,
                                                        qsizetype offset)
{
    Q_UNUSED(view);
    const QString text = body.text();
    const qsizetype start = std::clamp<qsizetype>(offset, 0, text.size());
    // An empty result tells the caller to leave the caret as it is.
    if (start == text.size()) {
        return std::nullopt;
    }
    // The removed text lies after the caret, so `start` is still the right offset afterwards.
    replacePlainTextRange(body, start, nextGraphemeBoundary(text, start), QString());
    syncCodeBlockFieldsForBody(body);
    return DeleteTextResult{DocumentPosition(body.shared_from_this(), TextNodePosition(start))};
}
