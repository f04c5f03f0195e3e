#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include "editor/mk_editor/document/content/mk_node_content.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

QString richTextBlockMarkdown(const MkRichTextNode &node)
{
    const QString source = node.nodeContent()->sourceText(node);
    if (const auto *item = dynamic_cast<const MkListItemNode *>(&node)) {
        return item->markdownPrefix() + source;
    }
    return source;
}
