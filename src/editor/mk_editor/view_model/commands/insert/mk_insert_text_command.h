#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QString>

#include <optional>

class MkDocumentView;

// Typing: one text inserted at the caret. In a rich-text block a typed backtick may close a code
// fence with a later fence line, a typed closer steps over the closer already there, a typed
// opener inserts its pair, and a blank after a block marker applies the block shortcut; the
// syntax planner decides how much inline content is parsed again. In any other text node (a code
// body) the text goes in as plain text. A given plan other than no re-parse replaces the
// planner's.
class InsertTextCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertTextCommand(QString text,
                               std::optional<MkRichTextParsePlan> parsePlanOverride = std::nullopt)
        : m_text(std::move(text)), m_parsePlanOverride(std::move(parsePlanOverride))
    {
    }

    const QString &text() const { return m_text; }
    const std::optional<MkRichTextParsePlan> &parsePlanOverride() const
    {
        return m_parsePlanOverride;
    }

    void execute(MkDocumentView &view) const override;

private:
    struct InsertOptions
    {
        std::optional<DocumentPosition> position;
        std::optional<qsizetype> caretDelta;
        std::optional<MkRichTextParsePlan> parsePlanOverride;
        bool setCaret = true;
        bool allowAutocorrect = true;
    };
    struct InsertResult
    {
        bool inserted = false;
    };

    bool commitPlannedCodeFenceClosure(MkDocumentView &view) const;
    bool overtypeCloser(MkDocumentView &view) const;
    // True when the command ended there; false sends the text to the plain insertion.
    bool openPair(MkDocumentView &view) const;
    static InsertResult insertText(MkDocumentView &view, const QString &text,
                                   const InsertOptions &options);

    QString m_text;
    std::optional<MkRichTextParsePlan> m_parsePlanOverride;
};
