#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_parse_plan.h"

#include <QString>

#include <optional>

class MkDocumentView;

// Typing: one text inserted at the caret. In a rich-text block the text goes into the block's
// Markdown and the syntax planner decides how much is parsed again: nothing (the text joins the
// run that holds the caret), the touched children, or the whole inline content. In any other
// text node (a code body) it is inserted as plain text. A given plan other than no re-parse
// replaces the planner's.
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
    QString m_text;
    std::optional<MkRichTextParsePlan> m_parsePlanOverride;
};
