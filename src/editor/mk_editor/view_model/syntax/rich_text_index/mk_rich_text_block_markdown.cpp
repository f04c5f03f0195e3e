#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include "editor/mk_editor/document/content/mk_node_content.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

#include <memory>

namespace {

// Below this many inline children writing the Markdown out costs less than remembering it.
constexpr qsizetype kRememberedMarkdownMinimumChildren = 256;

// The last long block written out. One keystroke asks for the same block's Markdown several
// times (the command, the planner, the syntax index); the tree revision tells whether anything
// changed in between. The weak pointer, not an address, names the node.
struct RememberedBlockMarkdown
{
    std::weak_ptr<const MkNode> node;
    quint64 treeRevision = 0;
    QString markdown;
};

thread_local RememberedBlockMarkdown rememberedBlockMarkdown;

QString writeBlockMarkdown(const MkRichTextNode &node)
{
    const QString source = node.nodeContent()->sourceText(node);
    if (const auto *item = dynamic_cast<const MkListItemNode *>(&node)) {
        return item->markdownPrefix() + source;
    }
    return source;
}

} // namespace

QString richTextBlockMarkdown(const MkRichTextNode &node)
{
    if (node.childCount() < kRememberedMarkdownMinimumChildren) {
        return writeBlockMarkdown(node);
    }
    RememberedBlockMarkdown &remembered = rememberedBlockMarkdown;
    const quint64 revision = MkNode::treeRevision();
    if (remembered.treeRevision == revision && remembered.node.lock().get() == &node) {
        return remembered.markdown;
    }
    // The revision is read before writing, so a change made meanwhile is never taken as seen.
    QString markdown = writeBlockMarkdown(node);
    remembered = {node.weak_from_this(), revision, markdown};
    return markdown;
}

void rememberRichTextBlockMarkdown(const MkRichTextNode &node, const QString &markdown)
{
    if (node.childCount() >= kRememberedMarkdownMinimumChildren) {
        rememberedBlockMarkdown = {node.weak_from_this(), MkNode::treeRevision(), markdown};
    }
}
