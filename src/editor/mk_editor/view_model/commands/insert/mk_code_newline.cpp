/*
 * Decides what Enter does in code: either a new line goes into the code text, or an empty
 * paragraph is added after the block and the text stays as it is. Both newline entry points clamp
 * the offset, then ask whether the caret is on a trailing blank line and whether the following top
 * block permits leaving; only if both hold does the caret leave.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_code_newline.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_rich_text_split.h"
#include "editor/mk_editor/view_model/helpers/mk_text_lines.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

// The caret stands on a last line that holds only white space, and it is not the first line.
bool isTrailingEmptyLineExit(const QString &text, qsizetype offset)
{
    const qsizetype lineStart = lineStartBeforeOffset(text, offset);
    if (lineStart == 0 || offset < lineStart) {
        return false;
    }
    // The scan runs to the end of the text, not of the line, and line breaks count as white space.
    // With "a" and a line break, offset 2 leaves nothing to read and the exit is allowed.
    for (qsizetype index = lineStart; index < text.size(); ++index) {
        if (!text.at(index).isSpace()) {
            return false;
        }
    }
    return true;
}

// Leaving is for a code block that no body paragraph follows yet.
bool shouldExitCodeBlock(MkNode &codeBlock)
{
    // The neighbour is looked for at the top level, so a code block nested in another block is
    // judged by what follows that outer block. A heading, or no block at all, still permits
    // leaving.
    const MkNode::Ptr top = topBlockNodeOf(codeBlock);
    const MkNode::Ptr next = top ? nextTopBlockNode(*top) : nullptr;
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(next.get());
    return !paragraph || paragraph->headingLevel();
}

InsertParagraphResult insertIndentedLineBreak(MkDocumentView &view, MkTextNode &node,
                                              qsizetype offset, bool body)
{
    const QString text = node.text();
    // After four spaces and "foo", offset 7 inserts a line break plus four spaces, five
    // characters, and the caret lands at 12.
    const QString inserted = QLatin1Char('\n') + lineIndentBeforeOffset(text, offset);
    replacePlainTextRange(node, offset, offset, inserted, *view.document().editCodec());
    if (body) {
        syncCodeBlockFieldsForBody(node);
    }
    return {DocumentPosition(node.shared_from_this(),
                             TextNodePosition(offset + inserted.size()))};
}

} // namespace

InsertParagraphResult exitCodeBlock(MkDocumentView &view, MkNode &codeBlock)
{
    // Without a parent there is nowhere to insert a sibling, so the empty result is returned.
    if (!codeBlock.parent()) {
        return {};
    }
    const MkNode::Ptr paragraph = view.document().editCodec()->parseParagraph(QString());
    insertBlockNodeAfter(codeBlock, paragraph);
    return {DocumentPosition(paragraph, TextNodePosition(0))};
}

InsertParagraphResult insertNewlineInCodeBody(MkDocumentView &view, MkTextNode &body,
                                              qsizetype offset)
{
    const qsizetype at = std::clamp<qsizetype>(offset, 0, body.text().size());
    MkNode *codeBlock = body.parent();
    if (codeBlock && codeBlock->nodeKind() == MkNodeKind::CodeBlock
        && isTrailingEmptyLineExit(body.text(), at) && shouldExitCodeBlock(*codeBlock)) {
        return exitCodeBlock(view, *codeBlock);
    }
    return insertIndentedLineBreak(view, body, at, true);
}

InsertParagraphResult insertNewlineInCodeBlock(MkDocumentView &view, MkTextNode &codeBlock,
                                               qsizetype offset)
{
    const qsizetype at = std::clamp<qsizetype>(offset, 0, codeBlock.text().size());
    if (isTrailingEmptyLineExit(codeBlock.text(), at) && shouldExitCodeBlock(codeBlock)) {
        return exitCodeBlock(view, codeBlock);
    }
    return insertIndentedLineBreak(view, codeBlock, at, false);
}
