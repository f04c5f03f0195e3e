#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_range.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>
#include <optional>

class MkTextNode;

// Replaces a misspelled word by the suggestion the user chose; the caret lands after it. Given
// the word that was shown, it changes nothing unless the node is still in the document and the
// range still holds that word: the suggestion menu waits for the user, and an edit, a reload or
// an undo in between must not have its text overwritten. The range is clamped to the text.
class ApplySpellCheckSuggestionCommand : public MkRecordedHistoryCommand
{
public:
    ApplySpellCheckSuggestionCommand(std::shared_ptr<MkTextNode> node, MkSpellCheckRange range,
                                     QString replacement,
                                     std::optional<QString> expectedWord = std::nullopt);

    const std::shared_ptr<MkTextNode> &node() const { return m_node; }
    const MkSpellCheckRange &range() const { return m_range; }
    const QString &replacement() const { return m_replacement; }
    const std::optional<QString> &expectedWord() const { return m_expectedWord; }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkTextNode> m_node;
    MkSpellCheckRange m_range;
    QString m_replacement;
    std::optional<QString> m_expectedWord;
};
