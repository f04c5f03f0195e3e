#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>

class MkTextNode;

// Replaces the find bar's active match: a content range of a rich-text block or a code body.
// The caret lands just after the new text; a code body's block takes its fields from it again.
class ReplaceSearchMatchCommand : public MkRecordedHistoryCommand
{
public:
    ReplaceSearchMatchCommand(std::shared_ptr<MkTextNode> node, DocumentTextRange range,
                              QString replacement);

    const std::shared_ptr<MkTextNode> &node() const { return m_node; }
    const DocumentTextRange &range() const { return m_range; }
    const QString &replacement() const { return m_replacement; }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkTextNode> m_node;
    DocumentTextRange m_range;
    QString m_replacement;
};
