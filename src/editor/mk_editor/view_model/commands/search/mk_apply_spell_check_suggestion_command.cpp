/*
 * Puts the chosen suggestion into the node's text and moves the caret to the offset which that
 * replacement returns. When an expected word was given, the node and the text in the range are
 * checked first, and a mismatch ends the command before anything changes. Without one, the clamped
 * range alone decides what is replaced.
 */
#include "editor/mk_editor/view_model/commands/search/mk_apply_spell_check_suggestion_command.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/search/mk_text_range_replacement.h"

#include <algorithm>

ApplySpellCheckSuggestionCommand::ApplySpellCheckSuggestionCommand(std::shared_ptr<MkTextNode> node,
                                                                   MkSpellCheckRange range,
                                                                   QString replacement,
                                                                   std::optional<QString> expectedWord)
    : m_node(std::move(node)),
      m_range(std::move(range)),
      m_replacement(std::move(replacement)),
      m_expectedWord(std::move(expectedWord))
{
}

void ApplySpellCheckSuggestionCommand::execute(MkDocumentView &view) const
{
    if (!m_node) {
        return;
    }
    if (m_expectedWord) {
        const MkNode::Ptr live = view.document().root()->nodeById(m_node->id());
        // Compares the objects, not just the ids: another node may now carry the same id, and then
        // an edit of `m_node` would not reach the document.
        if (live.get() != m_node.get()) {
            return;
        }
        const QString text = m_node->text();
        const qsizetype start = std::clamp<qsizetype>(m_range.range().contentStart(), 0, text.size());
        // A range 4..9 on a text of 6 characters becomes 4..6, whose two characters cannot equal a
        // five-letter word.
        const qsizetype end = std::clamp<qsizetype>(m_range.range().contentEnd(), start, text.size());
        if (text.mid(start, end - start) != *m_expectedWord) {
            return;
        }
    }
    const std::optional<qsizetype> caret = replaceClampedTextRange(
        *m_node, m_range.range(), m_replacement, *view.document().editCodec());
    if (caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(m_node, TextNodePosition(*caret)));
    }
}
