#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_range.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>

class MkTextNode;

// Replaces a misspelled word by the suggestion the user chose; the caret lands after it. The
// spell-check interaction runs it only while the node is attached and the range still holds the
// word, and the range is clamped to the text all the same.
class ApplySpellCheckSuggestionCommand : public MkRecordedHistoryCommand
{
public:
    ApplySpellCheckSuggestionCommand(std::shared_ptr<MkTextNode> node, MkSpellCheckRange range,
                                     QString replacement);

    const std::shared_ptr<MkTextNode> &node() const { return m_node; }
    const MkSpellCheckRange &range() const { return m_range; }
    const QString &replacement() const { return m_replacement; }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkTextNode> m_node;
    MkSpellCheckRange m_range;
    QString m_replacement;
};
