#pragma once

#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QList>
#include <QString>

class MkTextNode;

// The Tab key (Shift+Tab when reversed): indents or unindents inside a code block body, changes
// the list level at the start of a list item, and is consumed without a change anywhere else.
class HandleTabKeyCommand : public MkRecordedHistoryCommand
{
public:
    explicit HandleTabKeyCommand(bool reverse = false) : m_reverse(reverse) {}

    bool reverse() const { return m_reverse; }

    void execute(MkDocumentView &view) const override;

private:
    // How much unindenting removes at one line start of the code text.
    struct IndentRemoval
    {
        qsizetype lineStart = 0;
        qsizetype length = 0;
    };

    bool handleCodeBodyTab(MkDocumentView &view) const;
    void handleCodeBodySelectionTab(MkDocumentView &view, const DocumentSelection &selection) const;
    void insertIndentAtCaret(MkDocumentView &view, MkTextNode &body, qsizetype offset) const;
    void unindentAtCaret(MkDocumentView &view, MkTextNode &body, qsizetype offset) const;

    bool m_reverse;
};
