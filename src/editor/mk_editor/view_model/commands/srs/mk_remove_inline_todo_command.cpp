#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_todo_command.h"

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"

RemoveInlineTodoCommand::RemoveInlineTodoCommand(std::shared_ptr<MkInlineLinkNode> link)
    : m_link(std::move(link))
{
}

void RemoveInlineTodoCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkRichTextNode> block = m_link ? richTextBlockOfNode(m_link) : nullptr;
    if (!block) {
        return;
    }
    const QString line = richTextBlockLine(*block);
    if (const std::optional<TodoTagMatch> match = TodoTagMetadata::matchLine(line)) {
        replaceRichTextBlockLine(view, *block, match->unwrapFrom(line));
    }
}
