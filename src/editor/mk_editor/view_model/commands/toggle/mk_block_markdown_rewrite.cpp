#include "editor/mk_editor/view_model/commands/toggle/mk_block_markdown_rewrite.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"

#include <algorithm>

void replaceTextNodeMarkdown(MkDocumentView &view, MkTextNode &node, const QString &markdown)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        const qsizetype prefixLength =
            richTextBlockPrefixLength(*block, richTextBlockMarkdown(*block));
        replaceRichTextChildrenFromMarkdown(*block, markdown.mid(prefixLength),
                                            *view.document().editCodec());
        view.richTextSyntaxIndexes().rebuild(*block);
        return;
    }
    replacePlainTextRange(node, 0, node.text().size(), markdown, *view.document().editCodec());
    syncCodeBlockFieldsForBody(node);
}

DocumentPosition positionForNodeMarkdownOffset(MkTextNode &node, qsizetype offset,
                                               bool clampFallback)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        const qsizetype inlineStart =
            richTextBlockPrefixLength(*block, richTextBlockMarkdown(*block));
        const qsizetype inlineLength = richTextBlockMarkdown(*block).size() - inlineStart;
        const qsizetype inlineOffset = std::clamp<qsizetype>(offset - inlineStart, 0, inlineLength);
        if (auto position =
                inlineMarkdownPositionAtBlockMarkdownOffset(block->children(), inlineOffset)) {
            return *position;
        }
        if (!clampFallback) {
            return DocumentPosition::inlineMarkdown(block->shared_from_this(), offset);
        }
    }
    return DocumentPosition::inlineMarkdown(
        node.shared_from_this(), std::clamp<qsizetype>(offset, 0, node.markdownLength()));
}
