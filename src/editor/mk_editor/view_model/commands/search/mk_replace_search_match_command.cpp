/*
 * Replaces one match in a text node, then brings a code block's fields up to date and places the
 * caret after the new text. The steps after the replacement run only if it changed something.
 */
#include "editor/mk_editor/view_model/commands/search/mk_replace_search_match_command.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/search/mk_text_range_replacement.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

ReplaceSearchMatchCommand::ReplaceSearchMatchCommand(std::shared_ptr<MkTextNode> node,
                                                     DocumentTextRange range, QString replacement)
    : m_node(std::move(node)), m_range(range), m_replacement(std::move(replacement))
{
}

void ReplaceSearchMatchCommand::execute(MkDocumentView &view) const
{
    if (!m_node) {
        return;
    }
    const std::optional<qsizetype> caret =
        replaceClampedTextRange(*m_node, m_range, m_replacement, *view.document().editCodec());
    // None means that the clamped range was empty, for example because the text now ends before
    // the match; the caret then stays where it is.
    if (!caret) {
        return;
    }
    if (m_node->nodeKind() == MkNodeKind::CodeBody) {
        syncCodeBlockFieldsForBody(*m_node);
    }
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(m_node, TextNodePosition(*caret)));
}
