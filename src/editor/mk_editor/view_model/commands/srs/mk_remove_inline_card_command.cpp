/*
 * Takes the card link out of the line that holds the given link node. The line is read from the
 * node's rich-text block, matched as a question line, and written back without the link.
 */
#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_card_command.h"

#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "srs/cards/mk_srs_card_tag_codec.h"

RemoveInlineCardCommand::RemoveInlineCardCommand(std::shared_ptr<MkInlineLinkNode> link)
    : m_link(std::move(link))
{
}

void RemoveInlineCardCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkRichTextNode> block = m_link ? richTextBlockOfNode(m_link) : nullptr;
    if (!block) {
        return;
    }
    const QString line = richTextBlockLine(*block);
    // The match is made on the line's current text, not on the stored node; a line that no longer
    // matches stays as it is.
    if (const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(line)) {
        replaceRichTextBlockLine(view, *block,
                                 ToggleCardTagCommand::lineWithoutCardLink(line, *match));
    }
}
