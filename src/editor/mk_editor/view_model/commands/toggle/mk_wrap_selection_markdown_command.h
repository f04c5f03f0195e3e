#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <optional>

class MkTextNode;

// Writes a Markdown marker pair around the selection, or around the word at the caret, or an
// empty pair at the caret; the formatting toggles fall back to it where they find no text runs
// to style (a code block body, a selection across blocks, a caret between blanks).
class WrapSelectionMarkdownCommand : public MkRecordedHistoryCommand
{
public:
    WrapSelectionMarkdownCommand(QString marker, std::optional<DocumentPosition> position);

    const QString &marker() const { return m_marker; }
    const std::optional<DocumentPosition> &position() const { return m_position; }

    void execute(MkDocumentView &view) const override;

private:
    // The node to rewrite and the selection's start and end in its Markdown.
    struct WrapTarget
    {
        std::shared_ptr<MkTextNode> node;
        qsizetype start = 0;
        qsizetype end = 0;
    };

    bool wrapSelectionInNode(MkDocumentView &view) const;
    void wrapAtPosition(MkDocumentView &view) const;
    std::optional<WrapTarget> wrapTargetForSelection(MkDocumentView &view) const;

    QString m_marker;
    std::optional<DocumentPosition> m_position;
};
