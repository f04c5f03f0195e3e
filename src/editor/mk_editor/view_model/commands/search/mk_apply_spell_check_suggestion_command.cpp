#include "editor/mk_editor/view_model/commands/search/mk_apply_spell_check_suggestion_command.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/search/mk_text_range_replacement.h"

ApplySpellCheckSuggestionCommand::ApplySpellCheckSuggestionCommand(std::shared_ptr<MkTextNode> node,
                                                                   MkSpellCheckRange range,
                                                                   QString replacement)
    : m_node(std::move(node)), m_range(std::move(range)), m_replacement(std::move(replacement))
{
}

void ApplySpellCheckSuggestionCommand::execute(MkDocumentView &view) const
{
    if (!m_node) {
        return;
    }
    const std::optional<qsizetype> caret = replaceClampedTextRange(
        *m_node, m_range.range(), m_replacement, *view.document().editCodec());
    if (caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(m_node, TextNodePosition(*caret)));
    }
}
