/*
 * Builds the two end positions of a block as inline-Markdown offsets, taking the end from the size
 * of the block's full Markdown at the time of the call.
 */
#include "editor/mk_editor/view_model/commands/mk_text_block_selection.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

DocumentPosition startOfTextBlockMarkdown(const std::shared_ptr<MkRichTextNode> &block)
{
    return DocumentPosition::inlineMarkdown(block, 0);
}

DocumentPosition endOfTextBlockMarkdown(const std::shared_ptr<MkRichTextNode> &block)
{
    return DocumentPosition::inlineMarkdown(block, richTextBlockMarkdown(*block).size());
}
