#include "editor/mk_editor/view_model/commands/srs/mk_update_inline_todo_command.h"

#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"

UpdateInlineTodoCommand::UpdateInlineTodoCommand(std::shared_ptr<MkInlineLinkNode> link,
                                                 TodoTagMetadata metadata)
    : m_link(std::move(link)), m_metadata(std::move(metadata))
{
}

void UpdateInlineTodoCommand::execute(MkDocumentView &view) const
{
    // The link must be a direct child of a rich-text node; the null test comes first because the
    // parent is read through the link.
    const bool inRichText = m_link && dynamic_cast<MkRichTextNode *>(m_link->parent());
    const std::shared_ptr<MkRichTextNode> block = inRichText ? richTextBlockOfNode(m_link) : nullptr;
    if (!block) {
        return;
    }
    // Read before the rewrite, while the offset still refers to the link's old Markdown.
    const qsizetype caretOffset = caretMarkdownOffsetInLink(view, *m_link);
    const QString target = TodoTagMetadata::formatLinkTarget(m_metadata);
    // The label's Markdown stays as written, so the link changes exactly when its target does.
    if (m_link->isComplete() && m_link->url() == target) {
        return;
    }
    // Also reached when the target is equal but the link is incomplete, since the rewrite marks it
    // complete.
    rewriteLinkTarget(view, *m_link, *block, target, caretOffset);
}
