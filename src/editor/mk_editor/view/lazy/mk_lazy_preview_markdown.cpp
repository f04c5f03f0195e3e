/*
 * Picks the preview text by falling through sources in order; an empty result means the source had
 * none.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_markdown.h"

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

std::optional<QString> lazyPreviewMarkdown(const MkNode &node)
{
    if (const MkLazyMarkdownBlock *block = node.lazyMarkdownBlock()) {
        if (std::optional<QString> markdown = block->lazyMarkdown())
            return markdown;
        if (std::optional<QString> markdown = block->preservedMarkdown())
            return markdown;
    }
    // Reached also by a lazy block that offered neither text, provided it is a text node.
    if (dynamic_cast<const MkTextNode *>(&node))
        return node.markdownText();
    return std::nullopt;
}
